#!/usr/bin/env bash
# Runs an end-to-end test, and runs it again when it failed in a run whose
# MIDI server's graph missed wakeups of our clients: five tries at most.
#
# PipeWire has nothing like jackd's -S: when the machine stands still for a
# few cycles (a virtual machine does, now and then, for tens of
# milliseconds), the graph runs the missed cycles back to back, a client
# woken for several of them runs once, and MIDI of the others is lost. The
# machine stood still, not the tool. PipeWire's JACK layer notes each such
# wakeup ("missed N wakeups") in its clients' log, which the test's private
# PipeWire writes where KETTLOR_PIPEWIRE_CLIENT_LOG says
# (start_private_pipewire in scripts/lib/procs.sh). Over jackd nothing is
# noted, and a failure counts at once, as does any failure of a run that
# missed no wakeup; a run that missed wakeups on its last try is a failure.
#
# usage: attempts.sh command [args...]
set -u

tries=5
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export KETTLOR_PIPEWIRE_CLIENT_LOG=$log

for ((try = 1; ; try++)); do
    : >"$log"
    "$@"
    status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] && exit "$status"
    missed=$(grep -o "missed [0-9]* wakeups" "$log" | awk '{ n += $2 } END { print n + 0 }')
    [ "$missed" -gt 0 ] || exit "$status"
    echo "PipeWire's JACK clients missed $missed wakeups of the graph during this run: MIDI sent in those cycles is lost"
    if [ "$try" -ge "$tries" ]; then
        echo "FAILED: the transport lost MIDI in each of $tries tries"
        exit 1
    fi
    echo "=== try $try of $tries lost MIDI while the machine stood still; trying again"
done
