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

if ! command -v jackd >/dev/null || ! command -v jack_lsp >/dev/null; then
    echo "jackd or jack_lsp is not installed; skipping"
    exit 77
fi

export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="kettlor-test-$$"
workdir=$(mktemp -d)
jack_pid=""
peer_pid=""

stop() {  # stop <pid>: TERM, then KILL if it lingers
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    [ -n "$peer_pid" ] && stop "$peer_pid"
    [ -n "$jack_pid" ] && stop "$jack_pid"
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_jack <-R|-r>: realtime where the system allows it, else without.
start_jack() {
    jackd -n "$JACK_DEFAULT_SERVER" "$1" -d dummy -r 48000 -p 256 >"$workdir/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 50); do
        if ! kill -0 "$jack_pid" 2>/dev/null; then
            wait "$jack_pid" 2>/dev/null
            jack_pid=""
            return 1
        fi
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    stop "$jack_pid"
    jack_pid=""
    return 1
}

if ! start_jack -R && ! start_jack -r; then
    echo "jackd did not start:"
    cat "$workdir/jackd.log"
    exit 1
fi

"$peer" >"$workdir/peer.log" 2>&1 &
peer_pid=$!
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
