#!/usr/bin/env bash
# kettlor-flash against kettlor-emulator over real USB MIDI, inside the test
# machine (scripts/vm/run, as root; `make test-usb`). The emulator speaks
# through a USB MIDI gadget (scripts/vm/gadget.sh) that the same kernel sees
# plugged in and drives with snd-usb-audio; the tool reaches it through the
# ALSA sequencer as it reaches a drum on a USB cable, as "Kettlor MIDI 1".
# Every update is checked byte for byte: the emulator's summary must name the
# image's OS with the CRC-32 of its section. One line a case, with its
# result and time; a failed case shows the end of its logs.
#
# The cases (the table at the end):
#   find          no ports given: the tool finds the drum and updates it
#   whole-image   the ports given, the whole image of kettlor-flash
#   thru          a drum with soft thru: every frame echoed ahead of its answer
#   pulled        the cable pulled mid-transfer (the gadget unplugged): the run
#                 ends within 5 s with its text; plugged in again, the next
#                 run finishes from the update program
#   back-*        the drum leaves the bus at each reboot request and comes
#                 back after 0.3, 1.5, 2.4 s (inside the tool's 2500 ms wait)
#                 and 3 s (after it) under the same name, after 1 and 4 s with
#                 the update program under a name of its own ("Kettlor
#                 Updater"), or leaves only 3 s after the request: updated,
#                 with the time from each return to the tool's next query
#   never-back    the drum never comes back: the run ends with its text 20 s
#                 after the drum left
#   announce      the MIDI service over the real ALSA sequencer: ports that
#                 start and exit are told to the device lists' watchers and
#                 to who has them open
#   window-back-1.5s  the window (kettlor-update) on an X server of its own,
#                 driven from outside through the accessibility bus
#                 (tests/support/window_driver.py): the drum's ports chosen
#                 in the dialog, Update pressed, the drum followed as it
#                 leaves the bus at each reboot request and comes back after
#                 1.5 s; Done ends the program
#   wine-*        kettlor-flash.exe, the Windows program, under Wine, through
#                 Windows' winmm on Wine's ALSA driver and the same sequencer
#                 ("Kettlor - Kettlor MIDI 1" there): wine-find as find,
#                 wine-back-* as back-*; the image given with --image. Wine's
#                 winmm reads the sequencer's ports once, when a process
#                 first asks: a drum back under another name is listed under
#                 its old one, which names the same sequencer address
#
# usage: flash.sh [--windows WINDOWS-BUILD] BUILD [CASE...]
#   BUILD          the default preset's build tree
#   WINDOWS-BUILD  the windows preset's (kettlor-flash.exe); its Wine prefix,
#                  WINDOWS-BUILD/usb-wineprefix, is best made before the
#                  machine boots (tests/usb/wine-prefix). Without it the
#                  wine-* cases are skipped, each saying so
#   no CASE runs them all
set -u
windows=
if [ "${1:-}" = --windows ]; then
    windows=$(realpath "$2")
    shift 2
fi
build=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
emulator=$build/emulator/kettlor-emulator
flash=$build/tests/e2e/e2e-kettlor-flash
image=$build/tests/e2e/e2e.pnc
whole_flash=$build/tools/flash/kettlor-flash
whole_image=$build/resources/kettlor-os.pnc
midi_tests=$build/tests/unit/platform/midi/unit_platform_midi
window=$build/tests/e2e/e2e-kettlor-update
window_driver=$here/../support/window_driver.py
flash_exe=$windows/tools/flash/kettlor-flash.exe
wine_runner=$here/../../scripts/windows/wine-run

. "$here/../../scripts/lib/procs.sh"
procs_begin
. "$here/../../scripts/lib/timing.sh"
. "$here/../../scripts/vm/gadget.sh"
# The tool reads remembered ports from the user's settings and keeps the
# reports of failed runs in its state: keep it away from both.
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config" XDG_STATE_HOME="$workdir/home/.local/state"
mkdir -p "$XDG_CONFIG_HOME"
port="Kettlor MIDI 1"
wine_port="Kettlor - Kettlor MIDI 1"
gone_text="ERROR: MIDI port \"$port\" has gone away."
never_text="ERROR: The drum did not come back after its restart. Reconnect it and choose its ports again."

# --- the pieces of a case; each case runs in a subshell of its own, which
# ends at the first failure and stops what it started.

fail() {
    echo "FAILED: $*"
    for f in flash.out flash.err emu.log app.log; do
        [ -f "$case_dir/$f" ] && { echo "--- $f:"; tail -n 25 "$case_dir/$f"; }
    done
    exit 1
}

# start_emulator [options...]: the drum plugged in, the host's side of it
# listed by the sequencer.
start_emulator() {
    rm -f "$case_dir/ready"
    spawn emu_pid "$emulator" --usb-gadget --gadget "$gadget" --name Kettlor --state "$case_dir/drum.state" \
        --ready-file "$case_dir/ready" "$@" >>"$case_dir/emu.log" 2>&1
    wait_for_file "$case_dir/ready" "$emu_pid" 10 || fail "the emulator never became ready"
    await_client Kettlor || fail "the sequencer never listed the drum"
}

stop_emulator() {
    kill -TERM "$emu_pid"
    wait "$emu_pid" || fail "the emulator did not end cleanly"
    await_client -Kettlor || fail "the drum stayed listed after the emulator ended"
}

# run_flash PROGRAM [options...]: status in $flash_status, stdout in
# flash.out, the trace and errors in flash.err and, each line stamped with
# the ms it came at, in flash.timed; Windows' line ends taken off.
run_flash() {
    local program=$1
    shift
    "$program" --trace "$@" 2>&1 >"$case_dir/flash.out" | stamp_lines >"$case_dir/flash.timed"
    flash_status=${PIPESTATUS[0]}
    sed -i 's/\r$//' "$case_dir/flash.out" "$case_dir/flash.timed"
    cut -d' ' -f2- "$case_dir/flash.timed" >"$case_dir/flash.err"
}

# wine_flash [options...]: kettlor-flash.exe under Wine with the test image.
# Through `start /wait`, which ends with the program's status as Windows
# saw it: Wine's own process often dies by SIGSEGV once the program has
# ended (scripts/windows/wine-run).
wine_flash() {
    "$wine_runner" start /wait /b /unix "$flash_exe" --image "$image" "$@"
}

# on_wine CASE [ARGS...]: the case with kettlor-flash.exe under Wine in the
# place of kettlor-flash, on the names winmm gives the drum's ports.
on_wine() {
    [ -n "$windows" ] || { echo "skipped: no Windows build given (--windows)"; exit 77; }
    flash=wine_flash
    port=$wine_port
    "$@"
}

# last_said: the text that ended a run, before the line that says where its
# report went.
last_said() {
    local said
    said=$(tail -n 2 "$case_dir/flash.err")
    case $(tail -n 1 <<<"$said") in
    "A report was saved to "*) head -n 1 <<<"$said" ;;
    *) echo "$(tail -n 1 <<<"$said") (no report)" ;;
    esac
}

expect_success() {
    [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status: $(last_said)"
    grep -qx "Update completed successfully." "$case_dir/flash.out" || fail "no success line"
}

# expect_installed IMAGE: the emulator's summary names the image's OS and the
# CRC-32 of its section, once the emulator has ended. The header's first
# entry is id, version, build, address and length, big-endian; its section
# follows the 80-byte header. gzip's trailer holds the CRC-32 of what it
# packed.
expect_installed() {
    local id version build address length crc want
    read -r id version build address length < <(od -An -tu4 --endian=big -w20 -N20 "$1")
    crc=$(tail -c +81 "$1" | head -c "$length" | gzip -1 -c | tail -c 8 | od -An -tx4 -N4 | tr -d ' ')
    printf -v want "OS in flash: v%d.%02d build %d, %d bytes at 0x%08X, CRC-32 0x%s" \
        $((version / 100)) $((version % 100)) "$build" "$length" "$address" "${crc^^}"
    grep -qxF "$want" "$case_dir/emu.log" || fail "expected the summary line: $want"
    echo "$want"
}

# --- the cases

case_find() {
    start_emulator
    run_flash "$flash"
    expect_success
    grep -qxF "Found the Kettlor on MIDI in \"$port\", out \"$port\": OS v2.00 (mode 0, version 200, build 100)" \
        "$case_dir/flash.out" || fail "the run did not say which drum it found"
    stop_emulator
    expect_installed "$image"
}

case_whole_image() {
    start_emulator
    local start
    start=$(now_ms)
    run_flash "$whole_flash" --in "$port" --out "$port"
    local took=$(($(now_ms) - start))
    expect_success
    stop_emulator
    expect_installed "$whole_image"
    echo "the whole image in $((took / 1000)).$((took % 1000 / 100)) s," \
        "$(($(stat -c %s "$whole_image") * 1000 / took)) B/s"
}

case_thru() {
    start_emulator --thru
    run_flash "$flash" --in "$port" --out "$port"
    expect_success
    grep -q -- "^<- drum ctrl CQryVersion$" "$case_dir/flash.err" || fail "no echo of the tool's own query came back"
    stop_emulator
    expect_installed "$image"
}

case_pulled() {
    start_emulator
    local flash_pid pulled took
    spawn flash_pid "$flash" --in "$port" --out "$port" --trace >"$case_dir/flash.out" 2>"$case_dir/flash.err"
    for _ in $(seq 600); do
        grep -qE '^progress ([3-9][0-9])%' "$case_dir/flash.out" && break
        sleep 0.05
    done
    grep -qE '^progress ([3-9][0-9])%' "$case_dir/flash.out" || fail "the transfer never got under way"
    pulled=$(now_ms)
    gadget_unplug || fail "the gadget did not unplug"
    wait "$flash_pid"
    flash_status=$?
    took=$(($(now_ms) - pulled))
    [ "$flash_status" -eq 1 ] || fail "kettlor-flash ended with $flash_status after the cable was pulled"
    [ "$(last_said)" = "$gone_text" ] || fail "not the text of a pulled cable: $(last_said)"
    [ "$took" -lt 5000 ] || fail "the end took $took ms: that is the time-out's"
    echo "pulled at $(grep '^progress' "$case_dir/flash.out" | tail -n 1): \"$(last_said)\" after $took ms"

    # Plugged in again, the drum waits in its update program: the next run
    # goes on from there.
    gadget_plug Kettlor || fail "the gadget did not plug in again"
    await_client Kettlor || fail "the sequencer never listed the drum again"
    run_flash "$flash" --in "$port" --out "$port"
    expect_success
    grep -q "^Rebooting to update mode...$" "$case_dir/flash.out" && fail "the drum was not in its update program"
    stop_emulator
    expect_installed "$image"
}

# case_returns EMULATOR-OPTIONS...: ports given, the drum leaves the bus at
# each of the two reboot requests.
case_returns() {
    start_emulator "$@"
    run_flash "$flash" --in "$port" --out "$port"
    expect_success
    [ "$(grep -c '^ports gone' "$case_dir/emu.log")" -eq 2 ] || fail "the drum did not leave twice"
    [ "$(grep -c '^ports back' "$case_dir/emu.log")" -eq 2 ] || fail "the drum did not come back twice"
    [ "$(back_to_query "$case_dir/emu.log" "$case_dir/flash.timed" | wc -l)" -eq 2 ] || fail "no version query followed the drum's return"
    stop_emulator
    expect_installed "$image"
    echo "from each return to the version query:" \
        "$(back_to_query "$case_dir/emu.log" "$case_dir/flash.timed" | tr '\n' ' ')ms"
}

case_never_back() {
    start_emulator --reenumerate 1000 --never-return
    run_flash "$flash" --in "$port" --out "$port"
    [ "$flash_status" -eq 1 ] || fail "a drum that never came back ended with $flash_status"
    [ "$(last_said)" = "$never_text" ] || fail "not the text of a drum that did not come back: $(last_said)"
    grep -q '^ports gone' "$case_dir/emu.log" || fail "the drum never left"
    local asked said
    asked=$(grep -m 1 -E -- ' -> drum ctrl CReq(Re)?[Bb]oot( |$)' "$case_dir/flash.timed" | cut -d' ' -f1)
    said=$(grep -m 1 -F -- "$never_text" "$case_dir/flash.timed" | cut -d' ' -f1)
    [ -n "$asked" ] || fail "no reboot request was traced"
    stop_emulator
    echo "its text $((said - asked)) ms after the reboot request"
}

# case_window EMULATOR-OPTIONS...: the ports chosen in the window's dialog,
# the drum leaving the bus at each of the two reboot requests.
case_window() {
    mkdir -p "$case_dir/shots"
    private_xvfb || fail "no X server"
    private_a11y || fail "no accessibility bus"
    start_emulator --trace "$@"
    spawn app_pid "$window" >"$case_dir/app.log" 2>&1
    KETTLOR_DRUM_PORT=$port /usr/bin/python3 "$window_driver" reenumerate "$(basename "$window")" \
        "$case_dir/emu.log" "$case_dir/shots" any || fail "the window did not follow the drum through its reboots"
    # Done ends the program.
    ended_by_itself "$app_pid" 10 || fail "the program is still running after Done"
    [ "$ended_status" -eq 0 ] || fail "the program ended with an error"
    [ "$(grep -c '^ports back' "$case_dir/emu.log")" -eq 2 ] || fail "the drum did not come back twice"
    stop_emulator
    expect_installed "$image"
}

case_announce() {
    "$midi_tests" --gtest_filter='AlsaSequencer.*' >"$case_dir/gtest.log" 2>&1 ||
        { tail -n 30 "$case_dir/gtest.log"; fail "the sequencer test failed"; }
    grep -q '\[  SKIPPED \]' "$case_dir/gtest.log" && fail "the sequencer test was skipped: $(cat "$case_dir/gtest.log")"
    grep -E '^\[ +(OK|PASSED) +\]' "$case_dir/gtest.log"
}

# name | what it runs
cases=(
    "find|case_find"
    "whole-image|case_whole_image"
    "thru|case_thru"
    "pulled|case_pulled"
    "back-0.3s|case_returns --reenumerate 300"
    "back-1.5s|case_returns --reenumerate 1500"
    "back-2.4s|case_returns --reenumerate 2400"
    "back-3s|case_returns --reenumerate 3000"
    "back-renamed-1s|case_returns --reenumerate '1000:Kettlor Updater'"
    "back-renamed-4s|case_returns --reenumerate '4000:Kettlor Updater'"
    "back-leaves-late|case_returns --reenumerate 1500 --leave-after 3000"
    "never-back|case_never_back"
    "announce|case_announce"
    "window-back-1.5s|case_window --reenumerate 1500"
    "wine-find|on_wine case_find"
    "wine-back-1.5s|on_wine case_returns --reenumerate 1500"
    "wine-back-renamed-1s|on_wine case_returns --reenumerate '1000:Kettlor Updater'"
)

gadget_create || { echo "the USB gadget could not be made"; exit 1; }
echo "USB MIDI gadget on $(ls /sys/class/udc), kernel $(uname -r)"
if [ -n "$windows" ]; then
    [ -x /usr/lib/wine/wine64 ] || { echo "a Windows build was given, but wine64 is not installed"; exit 1; }
    # Every case under Wine on one prefix, with Wine's ALSA driver on; its
    # server, whose start costs seconds here, stays up between the cases.
    private_wine "$windows/usb-wineprefix"
    export KETTLOR_WINE_SOUND=alsa KETTLOR_WINE_LINGER=60
fi
failed=()
skipped=()
passed=0
for row in "${cases[@]}"; do
    name=${row%%|*}
    run=${row#*|}
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
        continue
    fi
    case_dir=$workdir/$name
    mkdir -p "$case_dir"
    started=$(now_ms)
    (
        trap stop_spawned EXIT
        eval "$run"
    ) >"$case_dir/case.log" 2>&1
    status=$?
    took=$(($(now_ms) - started))
    took="$((took / 1000)).$((took % 1000 / 100)) s"
    if [ $status -eq 0 ]; then
        passed=$((passed + 1))
        printf '%-20s ok      %7s\n' "$name" "$took"
    elif [ $status -eq 77 ]; then
        skipped+=("$name")
        printf '%-20s skipped %7s\n' "$name" "$took"
    else
        failed+=("$name")
        printf '%-20s FAILED  %7s\n' "$name" "$took"
    fi
    sed 's/^/    /' "$case_dir/case.log"
    # Whatever the case left behind, the next one starts unplugged.
    [ -z "$(cat "$gadget/UDC")" ] || gadget_unplug
done
echo "$passed passed, ${#skipped[@]} skipped, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
