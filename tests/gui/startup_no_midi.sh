#!/usr/bin/env bash
# kettlor-update on a bare X server with no MIDI system: it must show the
# port dialog with "<Disabled>" alone in both lists, say nothing on the
# console, and end cleanly once the dialog is cancelled and the window
# closed. Driven from outside, through the accessibility tree.
#
# usage: run_gui.sh startup_no_midi.sh <kettlor-update>
set -u

program=$1

command -v xdotool >/dev/null || { echo "xdotool is not installed; skipping"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is not installed; skipping"; exit 77; }

. "$(dirname "$0")/../../scripts/lib/procs.sh"
procs_begin
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
private_a11y || exit 1

spawn app_pid "$program" >"$workdir/out" 2>"$workdir/err"
/usr/bin/python3 "$(dirname "$0")/../support/window_driver.py" bare-start "$(basename "$program")" || exit 1

for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "kettlor-update is still running after its window was closed"
    exit 1
fi
wait "$app_pid"
status=$?

fail=0
if [ "$status" -ne 0 ]; then
    echo "kettlor-update ended with status $status"
    fail=1
fi
if [ -s "$workdir/out" ] || [ -s "$workdir/err" ]; then
    echo "kettlor-update wrote to the console:"
    cat "$workdir/out" "$workdir/err"
    fail=1
fi
exit $fail
