#!/usr/bin/env bash
# Runs a test up to N times while it ends with 75, the status of a run that
# lost MIDI in cycles the transport's clients slept through (failed_status in
# scripts/lib/procs.sh): the machine stood still, not the tool. Any other end
# is the test's result at once; 75 on the last try is a failure.
#
# usage: attempts.sh N command [args...]
set -u

tries=$1
shift
for ((try = 1; ; try++)); do
    "$@"
    status=$?
    [ "$status" -eq 75 ] || exit "$status"
    if [ "$try" -ge "$tries" ]; then
        echo "FAILED: the transport lost MIDI in each of $tries tries"
        exit 1
    fi
    echo "=== try $try of $tries lost MIDI while the machine stood still; trying again"
done
