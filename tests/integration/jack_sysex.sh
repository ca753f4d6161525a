#!/usr/bin/env bash
# Runs the JACK SysEx test: a private JACK server on the dummy backend, the
# stand-in drum as one process and the tool's port as another, both through
# port and stream. Every process
# started here is stopped here, by pid, on every way out.
#
# usage: jack_sysex.sh <drum peer> <tool> [frames]
set -u

peer=$1
tool=$2
frames=${3:-30}

. "$(dirname "$0")/../../scripts/lib/procs.sh"
procs_begin
start_private_jack || exit 1

spawn peer_pid "$peer" >"$workdir/peer.log" 2>&1
# The drum says so once its ports are published and its stream is open.
for _ in $(seq 100); do
    grep -q "ready" "$workdir/peer.log" && break
    if ! kill -0 "$peer_pid" 2>/dev/null; then
        echo "the drum peer ended early:"
        cat "$workdir/peer.log"
        exit 1
    fi
    sleep 0.1
done

"$tool" "$frames"
status=$?

# The peer reports through its exit status whether anything reached it broken.
kill -TERM "$peer_pid" 2>/dev/null
wait "$peer_pid"
peer_status=$?
peer_pid=""
cat "$workdir/peer.log"

if [ "$status" -ne 0 ]; then
    exit "$status"
fi
exit "$peer_status"
