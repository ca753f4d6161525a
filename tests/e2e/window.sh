#!/usr/bin/env bash
# kettlor-update, the window, against kettlor-emulator over a private JACK
# server, on a private X server: the ports are chosen in the real dialog and
# Update is pressed from outside the process; the run ends when the emulator
# reports the new OS and the button reads Done, which ends the program.
#
# usage: window.sh <kettlor-emulator> <kettlor-update> <screenshot dir>
set -u

emulator=$1
app=$2
shots=$3

command -v xdotool >/dev/null || { echo "xdotool is not installed; skipping"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is not installed; skipping"; exit 77; }

. "$(dirname "$0")/../../scripts/lib/procs.sh"
mkdir -p "$shots"
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
# The driver finds the widgets by their English texts.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

fail() {
    echo "FAILED: $*"
    for f in app.log emu.log jackd.log; do
        [ -f "$workdir/$f" ] && { echo "--- $f:"; tail -n 30 "$workdir/$f"; }
    done
    exit 1
}

private_xvfb || exit 1
private_a11y || exit 1
start_private_jack || exit 1

spawn emu_pid "$emulator" --trace --ready-file "$workdir/ready" >"$workdir/emu.log" 2>&1
wait_for_file "$workdir/ready" "$emu_pid" 10 || fail "the emulator never became ready"

spawn app_pid "$app" >"$workdir/app.log" 2>&1

/usr/bin/python3 "$(dirname "$0")/../support/window_driver.py" update "$(basename "$app")" "$workdir/emu.log" "$shots" ||
    fail "the window did not get through the update"

# Done ends the program.
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program is still running after Done"
wait "$app_pid" || fail "the program ended with an error"

kill -TERM "$emu_pid"
wait "$emu_pid" || fail "the emulator did not end cleanly"
grep -q "^OS in flash: v3.00 build 222" "$workdir/emu.log" || fail "the emulator's summary shows no new OS"
echo "all passed"
