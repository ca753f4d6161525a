#!/usr/bin/env bash
# kettlor-emulator over a private JACK server: kettlor-sysex queries its
# versions and protocols, a scripted mini update moves it to a new OS, and
# its state file carries that OS into the next run. Every process started
# here is stopped here, by pid, on every way out.
#
# usage: emulator_jack.sh <kettlor-emulator> <kettlor-sysex> <update driver>
set -u

emulator=$1
sysex=$2
driver=$3

. "$(dirname "$0")/../../scripts/lib/procs.sh"
procs_begin
emu_pid=""

fail() {
    echo "FAILED: $*"
    [ -f "$workdir/emu.log" ] && { echo "--- emulator:"; cat "$workdir/emu.log"; }
    exit 1
}

start_emulator() {
    rm -f "$workdir/ready"
    spawn emu_pid "$emulator" --trace --reboot-ms 200 --flash-size 0x9000 --state "$workdir/drum.state" \
        --ready-file "$workdir/ready" >"$workdir/emu.log" 2>&1
    wait_for_file "$workdir/ready" "$emu_pid" 10 || fail "the emulator never became ready"
}

# stop_emulator: a clean exit on SIGTERM, with its summary.
stop_emulator() {
    kill -TERM "$emu_pid"
    wait "$emu_pid"
    local status=$?
    emu_pid=""
    [ "$status" -eq 0 ] || fail "the emulator ended with $status on SIGTERM"
}

# expect_answer <expected line> <query arguments...>
expect_answer() {
    local want=$1
    shift
    local out
    out=$("$sysex" query --in "Kettlor Emulator" --out "Kettlor Emulator" --wait 500 "$@")
    grep -qxF -- "<- $want" <<<"$out" || fail "$* answered:"$'\n'"$out"$'\n'"expected: <- $want"
    echo "ok: $* -> $want"
}

start_private_jack || exit 1

start_emulator
expect_answer "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=200 Build=100 Info4=0" ctrl CQryVersion
expect_answer "ctrl CRpyVersionSpec Target=0 Version=200 Build=100" ctrl CQryVersionSpec Target=0
expect_answer "ctrl CRpyVersionSpec Target=4 Version=100 Build=1" ctrl CQryVersionSpec Target=4
expect_answer "ctrl CRpyVersionSpec Target=3 Version=65535 Build=65535" ctrl CQryVersionSpec Target=1
expect_answer "ctrl CRpyProtocol Protocols=1,7:0" ctrl CQryProtocol

"$driver" "Kettlor Emulator" 4096 >"$workdir/driver.log" 2>&1 || { cat "$workdir/driver.log"; fail "the mini update"; }
tail -n 3 "$workdir/driver.log"
expect_answer "ctrl CRpyProtocol Protocols=1,7:0" ctrl CQryProtocol
grep -q -- '-> drum it CReqXfrEnd' "$workdir/emu.log" || fail "no section end in the trace"
grep -q -- '<- drum it CAckXfrEnd Result=0' "$workdir/emu.log" || fail "no section acknowledged in the trace"
stop_emulator
grep -q "OS in flash: v3.00 build 222" "$workdir/emu.log" || fail "the summary shows no new OS"

# The state file keeps the new OS for the next run.
start_emulator
expect_answer "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=300 Build=222 Info4=0" ctrl CQryVersion
stop_emulator
echo "all passed"
