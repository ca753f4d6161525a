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

for tool in xdotool dbus-daemon /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed; skipping"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is not installed; skipping"; exit 77; }

. "$(dirname "$0")/../../scripts/lib/procs.sh"
mkdir -p "$shots"
# Settings, caches and the accessibility bus's socket stay in the work directory.
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config" XDG_RUNTIME_DIR="$workdir/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

fail() {
    echo "FAILED: $*"
    for f in app.log emu.log; do
        [ -f "$workdir/$f" ] && { echo "--- $f:"; tail -n 30 "$workdir/$f"; }
    done
    exit 1
}

private_xvfb || exit 1
# A session bus of our own, and the accessibility bus on it: the window's
# widgets are found the way a screen reader finds them.
spawn bus_pid dbus-daemon --session --nofork --nopidfile --print-address=1 >"$workdir/bus" 2>/dev/null
for _ in $(seq 50); do [ -s "$workdir/bus" ] && break; sleep 0.1; done
[ -s "$workdir/bus" ] || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$workdir/bus")
spawn a11y_pid /usr/libexec/at-spi-bus-launcher --launch-immediately >"$workdir/a11y.log" 2>&1
start_private_jack || exit 1

spawn emu_pid "$emulator" --trace --ready-file "$workdir/ready" >"$workdir/emu.log" 2>&1
wait_for_file "$workdir/ready" "$emu_pid" 10 || fail "the emulator never became ready"

"$app" >"$workdir/app.log" 2>&1 &
app_pid=$!
_owned_pids+=("$app_pid")

/usr/bin/python3 "$(dirname "$0")/window_driver.py" "$(basename "$app")" "$workdir/emu.log" "$shots" ||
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
