#!/usr/bin/env bash
# kettlor-flash against kettlor-emulator over a private JACK server.
#   update:   from v2.00 to the embedded image; the emulator's summary shows
#             the image's version and build and the section's CRC-32
#   recovery: the instrument falls silent mid-transfer, the tool ends with the
#             time-out text; run again on the same state, it completes; a
#             Ctrl-C during an update ends the run with its own text
#
# usage: flash.sh <update|recovery> <kettlor-emulator> <kettlor-flash> <image>
set -u

case=$1
emulator=$2
flash=$3
image=$4

. "$(dirname "$0")/../../scripts/lib/procs.sh"
# The tool reads remembered ports from the user's settings: keep it away.
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
start_private_jack || exit 1

fail() {
    echo "FAILED: $*"
    for f in flash.out flash.err emu.log jackd.log; do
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

stop_emulator() {
    kill -TERM "$emu_pid"
    wait "$emu_pid" || fail "the emulator did not end cleanly"
}

# run_flash [options...]: exit status in $flash_status.
run_flash() {
    "$flash" --in "Kettlor Emulator" --out "Kettlor Emulator" "$@" >"$workdir/flash.out" 2>"$workdir/flash.err"
    flash_status=$?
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
    start_emulator
    start=$(date +%s%N)
    run_flash --trace
    end=$(date +%s%N)
    [ "$flash_status" -eq 0 ] || fail "kettlor-flash ended with $flash_status"
    grep -qx "Update completed successfully." "$workdir/flash.out" || fail "no success line"
    grep -q "^Your current OS is v2.00.$" "$workdir/flash.out" || fail "the old version was not shown"
    grep -q -- "^-> drum ctrl CQryVersion$" "$workdir/flash.err" || fail "no traced query"
    grep -q -- "^<- drum ctrl CRpyVersion .*Mode=0 .*Version=300 Build=222" "$workdir/flash.err" ||
        fail "no traced reply with the new version"
    stop_emulator
    expect_installed
    echo "update over JACK (period 256 frames at 48 kHz): $(((end - start) / 1000000)) ms"
    ;;
recovery)
    # Silent from the 100th block on: the tool waits out its time-out.
    start_emulator --fault "CReqXfrData@100+:drop"
    run_flash
    [ "$flash_status" -ne 0 ] || fail "a silent instrument ended in success"
    [ "$(tail -n 1 "$workdir/flash.err")" = "ERROR: Timeout: No reply from drum. Please try again." ] ||
        fail "not the time-out text"
    stop_emulator
    grep -q "^OS in flash: none intact$" "$workdir/emu.log" || fail "a half-written OS counts as intact"
    echo "ok: time-out after a silent instrument, OS not intact"

    # Interrupted by the user: asks nothing, says so, fails.
    start_emulator
    "$flash" --in "Kettlor Emulator" --out "Kettlor Emulator" >"$workdir/flash.out" 2>"$workdir/flash.err" &
    flash_pid=$!
    for _ in $(seq 200); do
        grep -q "^Sending update...$" "$workdir/flash.out" && break
        sleep 0.05
    done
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
*)
    fail "unknown case $case"
    ;;
esac
echo "all passed"
