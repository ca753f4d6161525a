#!/usr/bin/env bash
# kettlor-flash against kettlor-emulator over a private JACK server (jackd, or
# PipeWire through its JACK layer with KETTLOR_MIDI_SERVER=pipewire).
#   update:   from v2.00 to the embedded image, the first version reply
#             repeated and dropped after the reboot; the emulator's summary
#             shows the image's version and build and the section's CRC-32
#   recovery: the instrument falls silent mid-transfer, the tool ends with the
#             time-out text; run again on the same state, it completes; a
#             Ctrl-C during an update ends the run with its own text
#   pulled:   the instrument's process is killed mid-transfer, its ports
#             vanish as with a pulled cable: the tool ends at once with a
#             text that says so; started again on its state file, a new run
#             completes
#   image:    --image: a file that does not validate, holds no section or
#             cannot be read is refused with the embedded image's texts and
#             nothing is sent; a good one is installed, with the rate and time
#             left on the way
#   thru:     an instrument with soft thru echoes every frame ahead of its
#             answer: the update completes, the image in flash byte for byte
#   reenumerate: the drum's ports go away on each reboot request and come
#             back: after 1500 ms under the same names; after 4000 ms with
#             the update program under a name of its own; never: the run
#             ends with its text 20 s after they went. Prints the time from
#             the ports coming back to the version query on them
#   period:   over PipeWire only: while the update runs, the nodes of the
#             tool's clients that carry its ports have node.force-quantum =
#             256 and its watch client's node none; the server's own
#             settings stay as they were, and nothing of the tool is left
#             after it
#   detect:   finding the drum among ports that do not answer (a through
#             port that sends our query back, a sequencer's notes): --detect
#             lists it, a run without ports updates it; with a second
#             instrument left in its update program --detect lists both and
#             a run without ports refuses, naming both; remembered ports
#             that are gone give way to a search;
#             the through port given as the drum's ports: the loop is named
#             within 3 s (the wait for an answer after the echo is 2 s)
#
# usage: flash.sh <update|recovery|pulled|image|thru|reenumerate|period|detect> <kettlor-emulator> <kettlor-flash> <image>
#                 [<kettlor-pnc> <through port>]
set -u

case=$1
emulator=$2
flash=$3
image=$4
pnc=${5:-}
through=${6:-}

. "$(dirname "$0")/../../scripts/lib/procs.sh"
procs_begin
. "$(dirname "$0")/../../scripts/lib/timing.sh"
# The tool reads remembered ports from the user's settings, and keeps the
# reports of failed runs in its state: keep it away from both.
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config" XDG_STATE_HOME="$workdir/home/.local/state"
mkdir -p "$XDG_CONFIG_HOME"
start_private_midi_server || exit 1

fail() {
    echo "FAILED: $*"
    for f in flash.out flash.err emu.log emu2.log through.log jackd.log pipewire.log; do
        [ -f "$workdir/$f" ] && { echo "--- $f:"; tail -n 40 "$workdir/$f"; }
    done
    exit 1
}

# start_emulator [options...]: one instrument on the shared state file.
start_emulator() {
    rm -f "$workdir/ready"
    spawn emu_pid "$emulator" --state "$workdir/drum.state" --ready-file "$workdir/ready" "$@" \
        >"$workdir/emu.log" 2>&1
    wait_for_file "$workdir/ready" "$emu_pid" 10 || fail "the emulator never became ready"
}

# last_said FILE: the text that ended a run, before the line that says where
# its report went.
# PipeWire's JACK library writes its own checks on stderr ("'mb != NULL'
# failed at ..."), also after the tool's last line: they are not the tool's.
last_said() {
    local said
    said=$(grep -v "^'.*' failed at .*pipewire-jack" "$1" | tail -n 2)
    case $(tail -n 1 <<<"$said") in
    "A report was saved to "*) head -n 1 <<<"$said" ;;
    *) echo "$(tail -n 1 <<<"$said") (no report)" ;;
    esac
}

stop_emulator() {
    kill -TERM "$emu_pid"
    wait "$emu_pid" || fail "the emulator did not end cleanly"
}

# run_flash [options...]: exit status in $flash_status.
run_flash() {
    "$flash" --in "Kettlor Emulator" --out "Kettlor Emulator" "$@" >"$workdir/flash.out" 2>"$workdir/flash.err"
    flash_status=$?
}

# flash_until_sending [tries]: kettlor-flash started on the emulator's
# ports in the background ($flash_pid), returning once it says it sends the
# update, or after that many looks 50 ms apart.
flash_until_sending() {
    "$flash" --in "Kettlor Emulator" --out "Kettlor Emulator" >"$workdir/flash.out" 2>"$workdir/flash.err" &
    flash_pid=$!
    for _ in $(seq "${1:-200}"); do
        grep -q "^Sending update...$" "$workdir/flash.out" && break
        sleep 0.05
    done
}

expect_installed() {
    local want
    want=$(python3 -c '
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
length = struct.unpack(">I", data[16:20])[0]
print("OS in flash: v3.00 build 222, %d bytes at 0x00008000, CRC-32 0x%08X"
      % (length, zlib.crc32(data[80:80 + length])))' "$image")
    grep -qxF "$want" "$workdir/emu.log" || fail "expected the summary line: $want"
    echo "ok: $want"
}

case $case in
update)
    # The first version reply comes twice: the second arrives during the
    # reboot wait and must answer nothing asked after it.
    start_emulator --fault "CRpyVersion@1:duplicate"
    start=$(date +%s%N)
    run_flash --trace
    end=$(date +%s%N)
    [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status"
    grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line"
    grep -q "^Your current OS is v2.00.$" "$workdir/flash.out" || fail "the old version was not shown"
    grep -q -- "^-> drum ctrl CQryVersion$" "$workdir/flash.err" || fail "no traced query"
    grep -q -- "^<- drum ctrl CRpyVersion .*Mode=0 .*Version=300 Build=222" "$workdir/flash.err" ||
        fail "no traced reply with the new version"
    grep -q -- "^<- drum (dropped: came before the restart) ctrl CRpyVersion .*Mode=0 " "$workdir/flash.err" ||
        fail "the repeated version reply was not dropped"
    stop_emulator
    expect_installed
    echo "update over $midi_server: $(((end - start) / 1000000)) ms"
    ;;
recovery)
    # Silent from the 100th block on: the tool waits out its time-out.
    start_emulator --fault "CReqXfrData@100+:drop"
    run_flash
    [ "$flash_status" -ne 0 ] || fail "a silent instrument ended in success"
    [ "$(last_said "$workdir/flash.err")" = "ERROR: Timeout: No reply from drum. Please try again." ] ||
        fail "not the time-out text"
    stop_emulator
    grep -q "^OS in flash: none intact$" "$workdir/emu.log" || fail "a half-written OS counts as intact"
    echo "ok: time-out after a silent instrument, OS not intact"

    # Interrupted by the user: asks nothing, says so, fails.
    start_emulator
    flash_until_sending
    kill -INT "$flash_pid"
    wait "$flash_pid"
    flash_status=$?
    [ "$flash_status" -ne 0 ] || fail "an interrupted update ended in success"
    grep -q "^ERROR: Update interrupted" "$workdir/flash.err" || fail "no interruption text"
    echo "ok: Ctrl-C ends the run with its text"

    # Run again on the same instrument: it waits in its update program.
    run_flash
    [ "$flash_status" -eq 0 ] || fail "the second run ended with $flash_status"
    grep -q "^Rebooting to update mode...$" "$workdir/flash.out" && fail "the second run rebooted first"
    stop_emulator
    expect_installed
    ;;
pulled)
    start_emulator
    "$flash" --in "Kettlor Emulator" --out "Kettlor Emulator" --trace >"$workdir/flash.out" \
        2>"$workdir/flash.err" &
    flash_pid=$!
    for _ in $(seq 400); do
        grep -qE '^progress ([3-9][0-9])%' "$workdir/flash.out" && break
        sleep 0.05
    done
    grep -qE '^progress ([3-9][0-9])%' "$workdir/flash.out" || fail "the transfer never got under way"
    # No goodbye from a pulled cable: the process goes as it stands.
    kill -KILL "$emu_pid"
    pulled=$(date +%s%N)
    wait "$emu_pid" 2>/dev/null
    wait "$flash_pid"
    flash_status=$?
    took=$((($(date +%s%N) - pulled) / 1000000))
    [ "$flash_status" -eq 1 ] || fail "kettlor-flash ended with $flash_status after the cable was pulled"
    said=$(last_said "$workdir/flash.err")
    [ "$said" = 'ERROR: MIDI port "Kettlor Emulator" has gone away.' ] || fail "not the text of a pulled cable: $said"
    [ "$took" -lt 5000 ] || fail "the end took $took ms: that is the time-out's"
    echo "--- kettlor-flash after the cable was pulled (in $took ms; the last frames of its trace):"
    grep -v '^progress' "$workdir/flash.out" | tail -n 2
    grep -- '^[-<]' "$workdir/flash.err" | tail -n 3
    echo "$said"
    grep -q -- '^-> drum refused ' "$workdir/flash.err" && grep -- '^-> drum refused ' "$workdir/flash.err"

    # Plugged in again: the drum starts from its state file, in its update
    # program, and the next run finishes.
    start_emulator
    run_flash
    [ "$flash_status" -eq 0 ] || fail "the run after the drum came back ended with $flash_status"
    grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line"
    grep -q "^Rebooting to update mode...$" "$workdir/flash.out" && fail "the drum was not in its update program"
    stop_emulator
    expect_installed
    echo "ok: a pulled cable ends the run at once; plugged in again, the next run finishes"
    ;;
image)
    start_emulator --trace
    # A header whose used entry has an all-ones build does not validate.
    python3 -c '
import struct, sys
entries = [(0, 301, 0xFFFFFFFF, 0x8000, 0)] + [(0xFFFFFFFF,) * 5] * 3
open(sys.argv[1], "wb").write(b"".join(struct.pack(">5I", *e) for e in entries))' "$workdir/bad.pnc"
    run_flash --image "$workdir/bad.pnc"
    [ "$flash_status" -eq 1 ] || fail "an image that does not validate ended with $flash_status"
    [ "$(tail -n 1 "$workdir/flash.out")" = "ERROR: Resource PNC-file does note validate." ] ||
        fail "not the texts of an embedded image that does not validate"
    # Four unused entries validate, but hold nothing to install.
    python3 -c '
import sys
open(sys.argv[1], "wb").write(b"\xff" * 80)' "$workdir/empty.pnc"
    run_flash --image "$workdir/empty.pnc"
    [ "$flash_status" -eq 1 ] || fail "an image without a section ended with $flash_status"
    [ "$(tail -n 1 "$workdir/flash.out")" = "ERROR: The update image holds no section to send." ] ||
        fail "no text for an image without a section"
    run_flash --image "$workdir/none.pnc"
    [ "$flash_status" -eq 1 ] || fail "a missing image ended with $flash_status"
    grep -qxF "ERROR: Cannot read $workdir/none.pnc: No such file or directory." "$workdir/flash.err" ||
        fail "no text for an image that cannot be read"
    grep -q -- '^-> drum' "$workdir/emu.log" && fail "something was sent for an image that was refused"
    echo "ok: images that do not validate, hold no section or cannot be read are refused, nothing sent"

    "$pnc" -o "$workdir/good.pnc" --section "id=0,version=301,build=7,address=0x8000,standin=29700" ||
        fail "kettlor-pnc"
    "$flash" --version --image "$workdir/good.pnc" >"$workdir/flash.out" || fail "--version --image"
    grep -qxF "OS image v3.01, build 7 ($workdir/good.pnc)" "$workdir/flash.out" || fail "--version: no image version"
    run_flash --image "$workdir/good.pnc"
    [ "$flash_status" -eq 0 ] || fail "kettlor-flash --image ended with $flash_status"
    # Not a terminal: a line per value, the rate and time left once known.
    grep -vE '^progress [0-9]+%( [0-9]+ B/s [0-9]+ s left)?$' "$workdir/flash.out" | grep -q '^progress' &&
        fail "a progress line of another form"
    grep -qE '^progress [0-9]+% [1-9][0-9]* B/s [0-9]+ s left$' "$workdir/flash.out" || fail "no rate shown"
    grep -E '^progress' "$workdir/flash.out" | tail -n 2
    stop_emulator
    grep -q "^OS in flash: v3.01 build 7, 29700 bytes" "$workdir/emu.log" || fail "the file's OS is not in flash"
    echo "ok: --image installs the file"
    ;;
thru)
    start_emulator --thru
    run_flash --trace
    [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status on a drum with soft thru"
    grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line"
    grep -q -- "^<- drum ctrl CQryVersion$" "$workdir/flash.err" || fail "no echo of the tool's own query came back"
    stop_emulator
    expect_installed
    echo "ok: a drum with soft thru is updated"
    ;;
reenumerate)
    # run_timed [options...]: the trace stamped line by line as it comes.
    run_timed() {
        "$flash" --in "Kettlor Emulator" --out "Kettlor Emulator" --trace "$@" 2>&1 >"$workdir/flash.out" |
            stamp_lines >"$workdir/flash.timed"
        flash_status=${PIPESTATUS[0]}
        cut -d' ' -f2- "$workdir/flash.timed" >"$workdir/flash.err"
    }
    for how in "1500" "4000:Kettlor Updater"; do
        rm -f "$workdir/drum.state"
        start_emulator --reenumerate "$how"
        run_timed
        [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status (--reenumerate $how)"
        grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line ($how)"
        # Back within the wait after the reboot request, the drum is asked
        # on its devices opened anew; later, the tool says it waits.
        if [ "${how%%:*}" -gt 2500 ]; then
            grep -qx "Waiting for the drum to come back..." "$workdir/flash.out" || fail "the wait was not said ($how)"
        fi
        [ "$(grep -c '^ports back' "$workdir/emu.log")" -eq 2 ] || fail "the ports did not go twice ($how)"
        [ "$(back_to_query "$workdir/emu.log" "$workdir/flash.timed" | wc -l)" -eq 2 ] || fail "no version query followed the ports' return ($how)"
        stop_emulator
        expect_installed
        echo "ok: ports back after $how: the update finished; ports back to the version query on them ($midi_server):" \
            "$(back_to_query "$workdir/emu.log" "$workdir/flash.timed" | tr '\n' ' ')ms"
    done
    # The update program under another name was found without touching
    # what is remembered.
    [ -e "$XDG_CONFIG_HOME/Kettlor OS Update.conf" ] && fail "kettlor-flash stored ports"

    rm -f "$workdir/drum.state"
    start_emulator --reenumerate 1000 --never-return
    start=$(date +%s%N)
    run_flash
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$flash_status" -eq 1 ] || fail "a drum that never came back ended with $flash_status"
    said=$(last_said "$workdir/flash.err")
    [ "$said" = "ERROR: The drum did not come back after its restart. Reconnect it and choose its ports again." ] ||
        fail "not the text of a drum that did not come back: $said"
    stop_emulator
    echo "ok: a drum that never comes back ends the run with its text ($took ms after the start)"
    ;;
detect)
    spawn through_pid "$through" "MIDI Through" >"$workdir/through.log" 2>&1
    for _ in $(seq 100); do
        grep -q '^ready' "$workdir/through.log" && break
        sleep 0.1
    done
    grep -q '^ready' "$workdir/through.log" || fail "the through port never became ready"
    # Notes on an input that is listened to, where the jackd package has its
    # example sequencer.
    if command -v jack_midiseq >/dev/null; then
        spawn seq_pid jack_midiseq Sequencer 4800 0 60 2400 >"$workdir/seq.log" 2>&1
    fi
    start_emulator
    "$flash" --list-ports >"$workdir/ports"

    "$flash" --detect >"$workdir/flash.out" 2>"$workdir/flash.err" || fail "--detect found nothing"
    one='MIDI in "Kettlor Emulator", out "Kettlor Emulator": OS v2.00 (mode 0, version 200, build 100)'
    [ "$(cat "$workdir/flash.out")" = "$one" ] || fail "--detect listed other than the one drum"
    echo "ok: --detect finds the one drum among these ports:"
    cat "$workdir/ports"

    # Our own frames come back and nothing answers: named within 3 s of the
    # first frame sent, long before the reply time-out. Each line of the
    # trace is stamped as it comes.
    "$flash" --in "MIDI Through" --out "MIDI Through" --trace 2>&1 >"$workdir/flash.out" |
        stamp_lines >"$workdir/flash.timed"
    flash_status=${PIPESTATUS[0]}
    cut -d' ' -f2- "$workdir/flash.timed" >"$workdir/flash.err"
    [ "$flash_status" -eq 1 ] || fail "a run on the through port ended with $flash_status"
    loop="ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports."
    [ "$(last_said "$workdir/flash.err")" = "$loop" ] || fail "the loop was not named"
    grep -q "Timeout" "$workdir/flash.out" && fail "the loop waited for the time-out"
    sent=$(grep -m 1 -- '^[0-9]* -> drum ' "$workdir/flash.timed" | cut -d' ' -f1)
    named=$(grep -m 1 -F -- "$loop" "$workdir/flash.timed" | cut -d' ' -f1)
    [ -n "$sent" ] || fail "no frame was traced"
    took=$((named - sent))
    [ "$took" -lt 3000 ] || fail "the loop was named $took ms after the first frame"
    echo "ok: the through port as the drum's ports: the loop named $took ms after the first frame"

    "$flash" >"$workdir/flash.out" 2>"$workdir/flash.err"
    flash_status=$?
    [ "$flash_status" -eq 0 ] || fail "a run without ports ended with $flash_status"
    grep -qxF "Found the Kettlor on $one" "$workdir/flash.out" || fail "the run did not say which drum"
    grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line"
    echo "ok: a run without ports updates the drum it found"

    # A second instrument, stuck in its update program after a failed update.
    rm -f "$workdir/ready2"
    spawn emu2_pid "$emulator" --name "Kettlor Emulator 2" --mode 4 --ready-file "$workdir/ready2" \
        >"$workdir/emu2.log" 2>&1
    wait_for_file "$workdir/ready2" "$emu2_pid" 10 || fail "the second emulator never became ready"
    "$flash" --detect --wait 400 >"$workdir/detect.out" 2>"$workdir/flash.err" || fail "--detect found nothing"
    two='MIDI in "Kettlor Emulator 2", out "Kettlor Emulator 2": update program v1.00 (mode 4, version 100, build 1)'
    [ "$(LC_ALL=C sort "$workdir/detect.out")" = "$(printf '%s\n%s\n' "$two" \
        'MIDI in "Kettlor Emulator", out "Kettlor Emulator": OS v3.00 (mode 0, version 300, build 222)' |
        LC_ALL=C sort)" ] ||
        fail "--detect did not list both drums: $(cat "$workdir/detect.out")"
    echo "--- kettlor-flash --detect:"
    cat "$workdir/detect.out"

    "$flash" >"$workdir/flash.out" 2>"$workdir/flash.err"
    flash_status=$?
    [ "$flash_status" -eq 1 ] || fail "a run without ports and two drums ended with $flash_status"
    grep -q '^ERROR: 2 Kettlors answered: .*"Kettlor Emulator".*"Kettlor Emulator 2".*Choose one with --in/--out\.$' \
        "$workdir/flash.err" || fail "the refusal does not name both drums"
    cat "$workdir/flash.err"
    echo "ok: two drums: a run without ports refuses, naming both"

    # Remembered ports that are not there give way to a search, which says
    # so: here it finds both drums and refuses.
    printf '[MIDI/In]\nName=Gone\n[MIDI/Out]\nName=Gone\n' >"$XDG_CONFIG_HOME/Kettlor OS Update.conf"
    "$flash" >"$workdir/flash.out" 2>"$workdir/flash.err" && fail "a run on ports that are gone succeeded"
    grep -qxF 'The remembered MIDI input "Gone" is not there.' "$workdir/flash.out" ||
        fail "the remembered port that is gone is not named"
    grep -q '^Looking for' "$workdir/flash.out" || fail "did not look for the drum"
    grep -q '^ERROR: 2 Kettlors answered: ' "$workdir/flash.err" || fail "not the refusal of two drums"
    echo "ok: remembered ports that are gone give way to a search"

    stop_pid "$through_pid"
    grep -qE '^through: [1-9][0-9]* messages passed back$' "$workdir/through.log" ||
        fail "the through port sent nothing back"
    ;;
period)
    [ "${KETTLOR_MIDI_SERVER:-jackd}" = pipewire ] || { echo "a PipeWire property; skipping"; exit 77; }
    # One line a node of process $1: its forced quantum ("-": none) and how
    # many ports it has.
    our_nodes() {
        pw-dump 2>/dev/null | python3 -c '
import json, sys
objects = json.load(sys.stdin)
ports = {}
for o in objects:
    if o.get("type") == "PipeWire:Interface:Port":
        node = ((o.get("info") or {}).get("props") or {}).get("node.id")
        ports[node] = ports.get(node, 0) + 1
def props(o):
    return (o.get("info") or {}).get("props") or {}
ours = {o["id"] for o in objects if o.get("type") == "PipeWire:Interface:Client"
        and str(props(o).get("application.process.id")) == sys.argv[1]}
for o in objects:
    p = props(o)
    if o.get("type") == "PipeWire:Interface:Node" and (p.get("client.id") in ours
            or str(p.get("application.process.id")) == sys.argv[1]):
        print(p.get("node.force-quantum", "-"), ports.get(o["id"], 0))' "$1" | sort
    }
    settings_before=$(pw-metadata -n settings 0 2>/dev/null | grep -o "clock\.force-quantum.*")
    start_emulator
    flash_until_sending 600
    during=$(our_nodes "$flash_pid")
    echo "during the update (quantum, ports): $(tr '\n' ';' <<<"$during")"
    wait "$flash_pid"
    flash_status=$?
    [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status"
    # The update's input and output, with the period; the watch, without.
    [ "$(grep -c "^256 [1-9]" <<<"$during")" -eq 2 ] || fail "not two update clients with the period: $during"
    grep -q "^- 0$" <<<"$during" || fail "no watch client without the period: $during"
    [ "$(grep -vc "^256 [1-9]\|^- 0$" <<<"$during")" -eq 0 ] || fail "another node of ours: $during"
    [ -z "$(our_nodes "$flash_pid")" ] || fail "nodes of the tool outlived it"
    [ "$(pw-metadata -n settings 0 2>/dev/null | grep -o "clock\.force-quantum.*")" = "$settings_before" ] ||
        fail "the server's settings changed"
    stop_emulator
    expect_installed
    echo "ok: the period on the update's clients only"
    ;;
*)
    fail "unknown case $case"
    ;;
esac
echo "all passed"
