#!/usr/bin/env bash
# kettlor-sysex.exe under Wine against the build machine's kettlor-sysex,
# built from the same sources: every golden frame of the three protocols
# decoded, and each decoded line encoded again, must give the same output
# and the same exit status from both, to the byte (less Windows' line ends).
#
# usage: sysex_golden.sh <test dir> <golden_print> <kettlor-sysex> <kettlor-sysex.exe>
set -u
# Decoded lines are split into arguments; none may be taken for a pattern.
set -f

dir=$1
frames=$2
linux=$3
windows=$4

. "$(dirname "$0")/lib.sh"

wine_test "$dir"

"$frames" >"$workdir/frames" || fail "golden_print failed"
count=$(wc -l <"$workdir/frames")
[ "$count" -gt 0 ] || fail "no golden frames"

failed=0
compared=0
# Runs both programs with the arguments; prints "<status>:<stdout>" of the
# Linux one when they agree.
both() {
    local rc_l=0 rc_w=0 out_l out_w
    out_l=$("$linux" "$@" 2>&1) || rc_l=$?
    out_w=$(timeout 60 "$wine_runner" "$windows" "$@" 2>&1) || rc_w=$?
    out_w=${out_w//$'\r'/}
    if [ "$rc_l" != "$rc_w" ] || [ "$out_l" != "$out_w" ]; then
        echo "FAIL: kettlor-sysex $*" >&2
        echo "  Linux   $rc_l: $out_l" >&2
        echo "  Windows $rc_w: $out_w" >&2
        return 1
    fi
    printf '%s:%s' "$rc_l" "$out_l"
}

while IFS=$'\t' read -r proto name hex; do
    compared=$((compared + 1))
    decoded=$(both decode "$hex") || { failed=1; continue; }
    line=${decoded#*:}
    if [ "${decoded%%:*}" != 0 ] || [ "${line%% *}" != "$proto" ]; then
        echo "FAIL: $proto golden frame '$name' decodes to '$line'"
        failed=1
        continue
    fi
    compared=$((compared + 1))
    # shellcheck disable=SC2086  # the line's words are the arguments
    both encode $line >/dev/null || failed=1
done <"$workdir/frames"

echo "$count golden frames, $compared runs of each program compared"
[ $failed -eq 0 ] && echo "all passed"
exit $failed
