#!/usr/bin/env bash
# Runs kettlor-sysex as a user would and checks what it prints and returns.
#   sysex_cli.sh [RUNNER...] KETTLOR-SYSEX   (RUNNER: what starts a cross-built program)
set -u
tool=("$@")
failed=0

check() {  # expected-exit expected-stdout args...
    local want_rc=$1 want_out=$2
    shift 2
    local out rc
    out=$("${tool[@]}" "$@" 2>/dev/null)
    rc=$?
    out=${out//$'\r'/}  # a Windows program's line ends
    if [ "$rc" != "$want_rc" ] || [ "$out" != "$want_out" ]; then
        echo "FAIL: kettlor-sysex $*"
        echo "  want rc $want_rc: $want_out"
        echo "  got  rc $rc: $out"
        failed=1
    fi
}

check 0 "ctrl CQryVersion" decode F0 7D 7F 7F 07 00 00 5F F7
check 0 "ctrl CQryVersion" decode "F07D7F7F0700005FF7"
check 0 "ctrl CReqReboot Target=4" decode "F0 7D 7F7F 07 00 04 04 1B F7"
check 1 "error 2: Message CRC error" decode F0 7D 7F 7F 07 00 00 5E F7
check 1 "ignored type 7 version 0 id 10" decode F0 7D 7F 7F 07 00 0A 0F F7
check 0 "F0 7D 7F 7F 07 00 04 04 1B F7" encode ctrl CReqReboot Target=0x84
check 0 "F0 7D 7F 7F 06 01 07 00 00 00 32 3F F7" encode ui CReqProgress Value=50
# The class encodes: an omitted Result is its default 1.
check 0 "F0 7D 7F 7F 06 01 05 00 00 00 01 00 64 F7" encode ui CRpyInfo
check 0 "F0 7D 7F 7F 02 01 02 00 00 00 00 00 00 00 00 10 00 00 00 01 70 00 00 6B F7" \
    encode it CReqXfrBegin Address=0x8000 Size=491520
check 2 "" encode ctrl CNope
check 2 "" encode it CReqErase Blok=1
check 2 "" decode F0 7D ZZ
check 2 "" frobnicate

# Decode output fed back to encode gives the same frame.
frame="F0 7D 7F 7F 02 01 04 00 00 00 00 18 00 40 40 30 3C F7"
line=$("${tool[@]}" decode $frame)
line=${line//$'\r'/}
# shellcheck disable=SC2086
check 0 "$frame" encode $line

# A report's frames, the lines around them skipped; a frame that does not
# decode says so and makes the status 1.
report=$(mktemp)
printf '%s\n' "Result: failed" "" \
    "  12 ms -> drum [F0 7D 7F 7F 07 00 00 5F F7] ctrl CQryVersion" \
    "345 ms <- drum [F0 7D 7F 7F 07 00 00 5E F7] error 2: Message CRC error" >"$report"
check 1 "12 ms -> drum ctrl CQryVersion
345 ms <- drum error 2: Message CRC error" decode --report "$report"
printf '%s\n' "Result: failed" >"$report"
check 1 "" decode --report "$report"
check 2 "" decode --report "$report" F0 7D 7F 7F 07 00 00 5F F7
rm -f "$report"
check 1 "" decode --report /nonexistent/report.txt

[ $failed -eq 0 ] && echo "kettlor-sysex command line: all checks passed"
exit $failed
