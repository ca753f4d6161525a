#!/usr/bin/env bash
# The console programs under Wine with Windows' own MIDI service (winmm),
# which has no device here: each starts, lists no port, says what it could
# not find, and ends with its documented status and nothing else on the
# console (a crash would leave Wine's backtrace there; a run that never
# reached a drum leaves no report, so no line says where one went).
# kettlor-pnc, which needs no MIDI, writes an image and reads it back, byte
# for byte and word for word as the build machine's kettlor-pnc does. The
# window's side of the same is window_ports.sh.
#
# usage: no_device.sh <test dir> <kettlor-flash.exe> <kettlor-sysex.exe> <kettlor-pnc.exe>
#                     <the build machine's kettlor-pnc>
set -u

dir=$1
flash=$2
sysex=$3
pnc=$4
host_pnc=$5

. "$(dirname "$0")/lib.sh"

wine_test "$dir"
# Nothing remembered: kettlor-flash then asks every port for the drum.
wine_run reg delete 'HKCU\Software\Quorlin\Kettlor OS Update' /f >/dev/null 2>&1 || true

failed=0
# check <status> <stdout> <stderr> <program> [args...]: the whole output,
# less Windows' line ends.
check() {
    local want_rc=$1 want_out=$2 want_err=$3
    shift 3
    local rc=0 out err
    timeout 60 "$wine_runner" "$@" >"$workdir/run.out" 2>"$workdir/run.err" || rc=$?
    out=$(tr -d '\r' <"$workdir/run.out")
    err=$(tr -d '\r' <"$workdir/run.err")
    if [ "$rc" != "$want_rc" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
        echo "FAIL: $(basename "$1") ${*:2}"
        echo "  want $want_rc, stdout '$want_out', stderr '$want_err'"
        echo "  got  $rc, stdout '$out', stderr '$err'"
        failed=1
    else
        echo "ok: $(basename "$1") ${*:2}"
    fi
}

no_drum="No Kettlor answered on any MIDI port."
check 0 "" "" "$sysex" ports
check 0 "" "" "$flash" --list-ports
check 1 "" "$no_drum" "$flash" --detect
check 1 "version v3.00
Looking for the Kettlor on every MIDI port..." \
    "ERROR: $no_drum Connect it and switch it on, or give its ports with --in/--out; --list-ports shows them." \
    "$flash"
check 1 "version v3.00" \
    "ERROR: No MIDI input named \"Kettlor MIDI 1\". Give one with --in/--out; --list-ports shows them." \
    "$flash" --in "Kettlor MIDI 1" --out "Kettlor MIDI 1"
check 2 "" "kettlor-sysex: no MIDI input named 'Kettlor MIDI 1' (kettlor-sysex ports lists them)
Run with --help for more information." \
    "$sysex" query --in "Kettlor MIDI 1" --out "Kettlor MIDI 1" ctrl CQryVersion

# kettlor-pnc: an image written (replacing the last run's) and read back.
mkdir -p "$dir"
section="id=0,version=300,build=222,address=0x8000,standin=990"
"$host_pnc" -o "$dir/host.pnc" --section "$section" || exit 1
check 0 "" "" "$pnc" -o "$dir/image.pnc" --section "$section"
cmp "$dir/host.pnc" "$dir/image.pnc" || { echo "FAIL: the images differ"; failed=1; }
check 0 "$("$host_pnc" info "$dir/host.pnc")" "" "$pnc" info "$dir/image.pnc"
check 0 "$("$host_pnc" --version)" "" "$pnc" --version

[ $failed -eq 0 ] && echo "all passed"
exit $failed
