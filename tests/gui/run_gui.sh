#!/usr/bin/env bash
# Runs one command under a private X server, which it starts and stops by
# pid on every way out. No JACK server of the user's is reached.
#
# usage: run_gui.sh <command> [args...]
set -u

if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed; skipping"
    exit 77
fi

workdir=$(mktemp -d)
xvfb_pid=""

cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill -TERM "$xvfb_pid" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server picks a free display and writes its number to fd 3.
exec 3>"$workdir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$workdir/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$workdir/xvfb.log" >&2
        xvfb_pid=""
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$workdir/display" ]; then
    echo "Xvfb gave no display" >&2
    exit 1
fi

export DISPLAY=":$(head -n1 "$workdir/display")"
export JACK_DEFAULT_SERVER="kettlor-gui-none-$$"
unset WAYLAND_DISPLAY

"$@"
exit $?
