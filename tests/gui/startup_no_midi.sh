#!/usr/bin/env bash
# kettlor-update on a bare X server with no MIDI system: it must show the
# port dialog with "<Disabled>" alone in both lists, say nothing on the
# console, and end cleanly once the dialog is cancelled and the window
# closed (KETTLOR_UPDATE_PROBE does both and writes what the dialog held).
#
# usage: run_gui.sh startup_no_midi.sh <kettlor-update>
set -u

program=$1
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

export HOME="$workdir/home"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_CONFIG_HOME"

KETTLOR_UPDATE_PROBE="$workdir/dialog.txt" timeout 30 "$program" >"$workdir/out" 2>"$workdir/err"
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
if [ ! -s "$workdir/dialog.txt" ]; then
    echo "the port dialog never appeared"
    exit 1
fi

expected=$'title: MIDI Interfaces\nin: <Disabled>\nout: <Disabled>'
if [ -e /dev/snd/seq ]; then
    # An ALSA sequencer lists its own ports; only the head can be checked.
    got=$(grep -E '^(title|in: <Disabled>|out: <Disabled>)' "$workdir/dialog.txt")
else
    got=$(cat "$workdir/dialog.txt")
fi
if [ "$got" != "$expected" ]; then
    echo "the port dialog held:"
    cat "$workdir/dialog.txt"
    fail=1
fi
exit $fail
