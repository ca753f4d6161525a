#!/usr/bin/env bash
# kettlor-flash against kettlor-emulator over a private JACK server (jackd, or
# PipeWire through its JACK layer with KETTLOR_MIDI_SERVER=pipewire). A case
# is the rows of its name in the table at the end, run in order.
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

drum="Kettlor Emulator"

fail() {
    echo "FAILED: $*"
    for f in flash.out flash.err emu.log emu2.log through.log jackd.log pipewire.log; do
        [ -f "$workdir/$f" ] && { echo "--- $f:"; tail -n 40 "$workdir/$f"; }
    done
    exit 1
}

# start_emulator [options...]: one instrument on the shared state file.
# shellcheck disable=SC2120 # the rows' options reach it through eval
start_emulator() {
    rm -f "$workdir/ready"
    spawn emu_pid "$emulator" --state "$workdir/drum.state" --ready-file "$workdir/ready" "$@" \
        >"$workdir/emu.log" 2>&1
    wait_for_file "$workdir/ready" "$emu_pid" 10 || fail "the emulator never became ready"
}

stop_emulator() {
    kill -TERM "$emu_pid"
    wait "$emu_pid" || fail "the emulator did not end cleanly"
}

# run_flash [options...]: kettlor-flash in the foreground; its status in
# $flash_status, its time in $took ms, what it says in flash.out, its trace
# and errors in flash.err and, each line stamped with the ms it came at, in
# flash.timed.
run_flash() {
    local start
    start=$(now_ms)
    "$flash" "$@" 2>&1 >"$workdir/flash.out" | stamp_lines >"$workdir/flash.timed"
    flash_status=${PIPESTATUS[0]}
    took=$(($(now_ms) - start))
    cut -d' ' -f2- "$workdir/flash.timed" >"$workdir/flash.err"
}

# start_flash PATTERN LOOKS [options...]: kettlor-flash on the emulator's
# ports in the background ($flash_pid), returning once a line of what it
# says matches PATTERN (grep -E), or after LOOKS looks 50 ms apart.
start_flash() {
    local pattern=$1 looks=$2
    shift 2
    "$flash" --in "$drum" --out "$drum" "$@" >"$workdir/flash.out" 2>"$workdir/flash.err" &
    flash_pid=$!
    for _ in $(seq "$looks"); do
        grep -qE "$pattern" "$workdir/flash.out" && break
        sleep 0.05
    done
}

# last_said: the text that ended a run, before the line that says where its
# report went.
# PipeWire's JACK library writes its own checks on stderr ("'mb != NULL'
# failed at ..."), also after the tool's last line: they are not the tool's.
last_said() {
    local said
    said=$(grep -v "^'.*' failed at .*pipewire-jack" "$workdir/flash.err" | tail -n 2)
    case $(tail -n 1 <<<"$said") in
    "A report was saved to "*) head -n 1 <<<"$said" ;;
    *) echo "$(tail -n 1 <<<"$said") (no report)" ;;
    esac
}

# expect_end END: the run ended as a row's "ends" column says: "done" (0 and
# the success line), a status ("!0": any but 0), or a status and the text
# that ended it.
expect_end() {
    local status=${1%% *} text=
    [ "$1" = "$status" ] || text=${1#* }
    case $status in
    done)
        [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status: $(last_said)"
        grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line"
        return
        ;;
    !0) [ "$flash_status" -ne 0 ] || fail "kettlor-flash ended in success" ;;
    *) [ "$flash_status" -eq "$status" ] || fail "kettlor-flash ended with $flash_status, not $status: $(last_said)" ;;
    esac
    [ -z "$text" ] || [ "$(last_said)" = "$text" ] || fail "it ended with: $(last_said); expected: $text"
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

installed() {
    stop_emulator
    expect_installed
}

# --- what the rows' "then" column runs, after the row's run and its end

# The first version reply came twice: the second, during the reboot wait,
# answered nothing asked after it.
update_traced() {
    grep -q "^Your current OS is v2.00.$" "$workdir/flash.out" || fail "the old version was not shown"
    grep -q -- "^-> drum ctrl CQryVersion$" "$workdir/flash.err" || fail "no traced query"
    grep -q -- "^<- drum ctrl CRpyVersion .*Mode=0 .*Version=300 Build=222" "$workdir/flash.err" ||
        fail "no traced reply with the new version"
    grep -q -- "^<- drum (dropped: came before the restart) ctrl CRpyVersion .*Mode=0 " "$workdir/flash.err" ||
        fail "the repeated version reply was not dropped"
    installed
    echo "update over $midi_server: $took ms"
}

not_intact() {
    stop_emulator
    grep -q "^OS in flash: none intact$" "$workdir/emu.log" || fail "a half-written OS counts as intact"
    echo "ok: time-out after a silent instrument, OS not intact"
}

# Interrupted by the user: asks nothing, says so, fails.
interrupted() {
    start_flash '^Sending update\.\.\.$' 200
    kill -INT "$flash_pid"
    wait "$flash_pid"
    flash_status=$?
    [ "$flash_status" -ne 0 ] || fail "an interrupted update ended in success"
    grep -q "^ERROR: Update interrupted" "$workdir/flash.err" || fail "no interruption text"
    echo "ok: Ctrl-C ends the run with its text"
}

# The drum waited in its update program: the run went on from there.
from_update_program() {
    grep -q "^Rebooting to update mode...$" "$workdir/flash.out" && fail "the drum was not in its update program"
    installed
}

pulled_mid_transfer() {
    start_flash '^progress ([3-9][0-9])%' 400 --trace
    grep -qE '^progress ([3-9][0-9])%' "$workdir/flash.out" || fail "the transfer never got under way"
    # No goodbye from a pulled cable: the process goes as it stands.
    kill -KILL "$emu_pid"
    local pulled said
    pulled=$(now_ms)
    wait "$emu_pid" 2>/dev/null
    wait "$flash_pid"
    flash_status=$?
    took=$(($(now_ms) - pulled))
    [ "$flash_status" -eq 1 ] || fail "kettlor-flash ended with $flash_status after the cable was pulled"
    said=$(last_said)
    [ "$said" = "ERROR: MIDI port \"$drum\" has gone away." ] || fail "not the text of a pulled cable: $said"
    [ "$took" -lt 5000 ] || fail "the end took $took ms: that is the time-out's"
    echo "--- kettlor-flash after the cable was pulled (in $took ms; the last frames of its trace):"
    grep -v '^progress' "$workdir/flash.out" | tail -n 2
    grep -- '^[-<]' "$workdir/flash.err" | tail -n 3
    echo "$said"
    grep -q -- '^-> drum refused ' "$workdir/flash.err" && grep -- '^-> drum refused ' "$workdir/flash.err"
}

# A header whose used entry has an all-ones build does not validate; four
# unused entries validate, but hold nothing to install.
bad_images() {
    python3 -c '
import struct, sys
entries = [(0, 301, 0xFFFFFFFF, 0x8000, 0)] + [(0xFFFFFFFF,) * 5] * 3
open(sys.argv[1], "wb").write(b"".join(struct.pack(">5I", *e) for e in entries))' "$workdir/bad.pnc"
    python3 -c '
import sys
open(sys.argv[1], "wb").write(b"\xff" * 80)' "$workdir/empty.pnc"
}

# said_last TEXT: the last line on stdout; said_anywhere TEXT: a line on stderr.
said_last() {
    [ "$(tail -n 1 "$workdir/flash.out")" = "$1" ] || fail "not the last text: $1"
}
said_anywhere() {
    grep -qxF "$1" "$workdir/flash.err" || fail "no text: $1"
}

nothing_sent() {
    grep -q -- '^-> drum' "$workdir/emu.log" && fail "something was sent for an image that was refused"
    echo "ok: images that do not validate, hold no section or cannot be read are refused, nothing sent"
}

good_image() {
    "$pnc" -o "$workdir/good.pnc" --section "id=0,version=301,build=7,address=0x8000,standin=29700" ||
        fail "kettlor-pnc"
    "$flash" --version --image "$workdir/good.pnc" >"$workdir/flash.out" || fail "--version --image"
    grep -qxF "OS image v3.01, build 7 ($workdir/good.pnc)" "$workdir/flash.out" || fail "--version: no image version"
}

# Not a terminal: a line per value, the rate and time left once known.
good_image_installed() {
    grep -vE '^progress [0-9]+%( [0-9]+ B/s [0-9]+ s left)?$' "$workdir/flash.out" | grep -q '^progress' &&
        fail "a progress line of another form"
    grep -qE '^progress [0-9]+% [1-9][0-9]* B/s [0-9]+ s left$' "$workdir/flash.out" || fail "no rate shown"
    grep -E '^progress' "$workdir/flash.out" | tail -n 2
    stop_emulator
    grep -q "^OS in flash: v3.01 build 7, 29700 bytes" "$workdir/emu.log" || fail "the file's OS is not in flash"
    echo "ok: --image installs the file"
}

echoed() {
    grep -q -- "^<- drum ctrl CQryVersion$" "$workdir/flash.err" || fail "no echo of the tool's own query came back"
    installed
    echo "ok: a drum with soft thru is updated"
}

# followed_back HOW: the drum's ports went at each reboot request and came
# back as --reenumerate HOW says. Back within the wait after the reboot
# request, the drum is asked on its devices opened anew; later, the tool says
# it waits.
followed_back() {
    local how=$1
    if [ "${how%%:*}" -gt 2500 ]; then
        grep -qx "Waiting for the drum to come back..." "$workdir/flash.out" || fail "the wait was not said ($how)"
    fi
    [ "$(grep -c '^ports back' "$workdir/emu.log")" -eq 2 ] || fail "the ports did not go twice ($how)"
    [ "$(back_to_query "$workdir/emu.log" "$workdir/flash.timed" | wc -l)" -eq 2 ] ||
        fail "no version query followed the ports' return ($how)"
    installed
    echo "ok: ports back after $how: the update finished; ports back to the version query on them ($midi_server):" \
        "$(back_to_query "$workdir/emu.log" "$workdir/flash.timed" | tr '\n' ' ')ms"
}

# The update program under another name was found without touching what is
# remembered.
nothing_stored() {
    [ -e "$XDG_CONFIG_HOME/Kettlor OS Update.conf" ] && fail "kettlor-flash stored ports"
}

never_back() {
    stop_emulator
    echo "ok: a drum that never comes back ends the run with its text ($took ms after the start)"
}

detect_among_others() {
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

    run_flash --detect
    [ "$flash_status" -eq 0 ] || fail "--detect found nothing"
    one='MIDI in "Kettlor Emulator", out "Kettlor Emulator": OS v2.00 (mode 0, version 200, build 100)'
    [ "$(cat "$workdir/flash.out")" = "$one" ] || fail "--detect listed other than the one drum"
    echo "ok: --detect finds the one drum among these ports:"
    cat "$workdir/ports"

    # Our own frames come back and nothing answers: named within 3 s of the
    # first frame sent, long before the reply time-out.
    run_flash --in "MIDI Through" --out "MIDI Through" --trace
    local loop sent named
    loop="ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports."
    expect_end "1 $loop"
    grep -q "Timeout" "$workdir/flash.out" && fail "the loop waited for the time-out"
    sent=$(grep -m 1 -- '^[0-9]* -> drum ' "$workdir/flash.timed" | cut -d' ' -f1)
    named=$(grep -m 1 -F -- "$loop" "$workdir/flash.timed" | cut -d' ' -f1)
    [ -n "$sent" ] || fail "no frame was traced"
    took=$((named - sent))
    [ "$took" -lt 3000 ] || fail "the loop was named $took ms after the first frame"
    echo "ok: the through port as the drum's ports: the loop named $took ms after the first frame"

    run_flash
    expect_end "done"
    grep -qxF "Found the Kettlor on $one" "$workdir/flash.out" || fail "the run did not say which drum"
    echo "ok: a run without ports updates the drum it found"

    # A second instrument, stuck in its update program after a failed update.
    rm -f "$workdir/ready2"
    spawn emu2_pid "$emulator" --name "Kettlor Emulator 2" --mode 4 --ready-file "$workdir/ready2" \
        >"$workdir/emu2.log" 2>&1
    wait_for_file "$workdir/ready2" "$emu2_pid" 10 || fail "the second emulator never became ready"
    run_flash --detect --wait 400
    [ "$flash_status" -eq 0 ] || fail "--detect found nothing"
    two='MIDI in "Kettlor Emulator 2", out "Kettlor Emulator 2": update program v1.00 (mode 4, version 100, build 1)'
    [ "$(LC_ALL=C sort "$workdir/flash.out")" = "$(printf '%s\n%s\n' "$two" \
        'MIDI in "Kettlor Emulator", out "Kettlor Emulator": OS v3.00 (mode 0, version 300, build 222)' |
        LC_ALL=C sort)" ] ||
        fail "--detect did not list both drums: $(cat "$workdir/flash.out")"
    echo "--- kettlor-flash --detect:"
    cat "$workdir/flash.out"

    run_flash
    [ "$flash_status" -eq 1 ] || fail "a run without ports and two drums ended with $flash_status"
    grep -q '^ERROR: 2 Kettlors answered: .*"Kettlor Emulator".*"Kettlor Emulator 2".*Choose one with --in/--out\.$' \
        "$workdir/flash.err" || fail "the refusal does not name both drums"
    cat "$workdir/flash.err"
    echo "ok: two drums: a run without ports refuses, naming both"

    # Remembered ports that are not there give way to a search, which says
    # so: here it finds both drums and refuses.
    printf '[MIDI/In]\nName=Gone\n[MIDI/Out]\nName=Gone\n' >"$XDG_CONFIG_HOME/Kettlor OS Update.conf"
    run_flash
    [ "$flash_status" -ne 0 ] || fail "a run on ports that are gone succeeded"
    grep -qxF 'The remembered MIDI input "Gone" is not there.' "$workdir/flash.out" ||
        fail "the remembered port that is gone is not named"
    grep -q '^Looking for' "$workdir/flash.out" || fail "did not look for the drum"
    grep -q '^ERROR: 2 Kettlors answered: ' "$workdir/flash.err" || fail "not the refusal of two drums"
    echo "ok: remembered ports that are gone give way to a search"

    stop_pid "$through_pid"
    grep -qE '^through: [1-9][0-9]* messages passed back$' "$workdir/through.log" ||
        fail "the through port sent nothing back"
}

# Over PipeWire only: the period asked on the update's clients alone.
period_on_update_clients() {
    [ "${KETTLOR_MIDI_SERVER:-jackd}" = pipewire ] || { echo "a PipeWire property; skipping"; exit 77; }
    local settings_before during
    settings_before=$(pw-metadata -n settings 0 2>/dev/null | grep -o "clock\.force-quantum.*")
    start_emulator
    start_flash '^Sending update\.\.\.$' 600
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
    installed
    echo "ok: the period on the update's clients only"
}

# our_nodes PID: one line a node of process PID: its forced quantum ("-":
# none) and how many ports it has.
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

# --- the cases: a row is a run of kettlor-flash on the emulator's ports.
#   emulator: the options of an emulator started on the state file ("fresh":
#             on none), "same": the one running, "none": none started
#   kettlor-flash: its options; "-": no run (the "then" column runs it)
#   ends:     how the run must end (expect_end)
#   then:     what is checked or run after it
timeout_text="ERROR: Timeout: No reply from drum. Please try again."
never_text="ERROR: The drum did not come back after its restart. Reconnect it and choose its ports again."
# case      | emulator                              | kettlor-flash                     | ends         | then
rows=(
    "update      | --fault CRpyVersion@1:duplicate       | --trace                           | done         | update_traced"
    "recovery    | --fault CReqXfrData@100+:drop         |                                   | !0 $timeout_text | not_intact"
    "recovery    |                                       | -                                 |              | interrupted"
    "recovery    | same                                  |                                   | 0            | from_update_program"
    "pulled      |                                       | -                                 |              | pulled_mid_transfer"
    "pulled      |                                       |                                   | done         | from_update_program; echo 'ok: a pulled cable ends the run at once; plugged in again, the next run finishes'"
    "image       | --trace                               | -                                 |              | bad_images"
    "image       | same                                  | --image \"\$workdir/bad.pnc\"     | 1            | said_last 'ERROR: Resource PNC-file does note validate.'"
    "image       | same                                  | --image \"\$workdir/empty.pnc\"   | 1            | said_last 'ERROR: The update image holds no section to send.'"
    "image       | same                                  | --image \"\$workdir/none.pnc\"    | 1            | said_anywhere \"ERROR: Cannot read \$workdir/none.pnc: No such file or directory.\"; nothing_sent; good_image"
    "image       | same                                  | --image \"\$workdir/good.pnc\"    | 0            | good_image_installed"
    "thru        | --thru                                | --trace                           | done         | echoed"
    "reenumerate | fresh --reenumerate 1500              | --trace                           | done         | followed_back 1500"
    "reenumerate | fresh --reenumerate '4000:Kettlor Updater' | --trace                      | done         | followed_back '4000:Kettlor Updater'; nothing_stored"
    "reenumerate | fresh --reenumerate 1000 --never-return |                                  | 1 $never_text | never_back"
    "period      | none                                  | -                                 |              | period_on_update_clients"
    "detect      | none                                  | -                                 |              | detect_among_others"
)

trim() {
    local s=$1
    s=${s#"${s%%[![:space:]]*}"}
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}

ran=
for row in "${rows[@]}"; do
    IFS="|" read -r name emu tool ends after <<<"$row"
    [ "$(trim "$name")" = "$case" ] || continue
    ran=yes
    emu=$(trim "$emu") tool=$(trim "$tool") ends=$(trim "$ends") after=$(trim "$after")
    case $emu in
    none | same) ;;
    fresh*)
        rm -f "$workdir/drum.state"
        eval "start_emulator ${emu#fresh}"
        ;;
    *) eval "start_emulator $emu" ;;
    esac
    if [ "$tool" != - ]; then
        eval "run_flash --in \"\$drum\" --out \"\$drum\" $tool"
        expect_end "$ends"
    fi
    eval "$after"
done
[ -n "$ran" ] || fail "unknown case $case"
echo "all passed"
