#!/usr/bin/env bash
# kettlor-update, the window, against kettlor-emulator over a private JACK
# server, on a private X server: the ports are chosen in the real dialog and
# Update is pressed from outside the process; the run ends when the emulator
# reports the new OS and the button reads Done, which ends the program.
#   update:  straight through
#   pulled:  the emulator's process is killed mid-transfer (its ports vanish
#            as with a pulled cable) and started again on its state file;
#            the window says so at once, the ports are chosen again in the
#            dialog that comes back, and Update then finishes
#   reenumerate-same, reenumerate-renamed: the emulator's ports go at each
#            reboot request and come back after 1500 ms under the same names,
#            or after 4000 ms with the update program under a name of its
#            own; the window follows them (the status line says it waits,
#            no port dialog) and Update finishes
#
# usage: window.sh <update|pulled|reenumerate-same|reenumerate-renamed> <kettlor-emulator> <kettlor-update> <screenshot dir>
set -u

case=$1
emulator=$2
app=$3
shots=$4

command -v xdotool >/dev/null || { echo "xdotool is not installed; skipping"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "pyatspi is not installed; skipping"; exit 77; }

. "$(dirname "$0")/../../scripts/lib/procs.sh"
procs_begin
mkdir -p "$shots"
export HOME="$workdir/home" XDG_CONFIG_HOME="$workdir/home/.config"
mkdir -p "$XDG_CONFIG_HOME"
# The driver finds the widgets by their English texts.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

fail() {
    echo "FAILED: $*"
    for f in app.log emu.log jackd.log pipewire.log; do
        [ -f "$workdir/$f" ] && { echo "--- $f:"; tail -n 30 "$workdir/$f"; }
    done
    exit 1
}

private_xvfb || exit 1
private_a11y || exit 1
start_private_midi_server || exit 1

# start_emulator [options...]: one instrument on the shared state file; its
# trace is appended to emu.log.
start_emulator() {
    rm -f "$workdir/ready"
    spawn emu_pid "$emulator" --trace --state "$workdir/drum.state" --ready-file "$workdir/ready" "$@" \
        >>"$workdir/emu.log" 2>&1
    wait_for_file "$workdir/ready" "$emu_pid" 10 || fail "the emulator never became ready"
}

case $case in
reenumerate-same) start_emulator --reenumerate 1500 ;;
reenumerate-renamed) start_emulator --reenumerate "4000:Kettlor Updater" ;;
*) start_emulator ;;
esac
spawn app_pid "$app" >"$workdir/app.log" 2>&1
driver=("/usr/bin/python3" "$(dirname "$0")/../support/window_driver.py")

case $case in
update)
    "${driver[@]}" update "$(basename "$app")" "$workdir/emu.log" "$shots" ||
        fail "the window did not get through the update"
    ;;
pulled)
    mkdir -p "$workdir/signals"
    spawn driver_pid "${driver[@]}" pulled "$(basename "$app")" "$workdir/emu.log" "$shots" "$workdir/signals"
    wait_for_file "$workdir/signals/pull" "$driver_pid" 120 || fail "the driver never got to the transfer"
    kill -KILL "$emu_pid"
    wait "$emu_pid" 2>/dev/null
    wait_for_file "$workdir/signals/seen" "$driver_pid" 30 || fail "the window did not say the drum went"
    start_emulator
    touch "$workdir/signals/plugged"
    wait "$driver_pid" || fail "the window did not get through the update after the drum came back"
    ;;
reenumerate-same | reenumerate-renamed)
    shown=$([ "$case" = reenumerate-renamed ] && echo wait-shown || echo any)
    "${driver[@]}" reenumerate "$(basename "$app")" "$workdir/emu.log" "$shots" "$shown" ||
        fail "the window did not follow the drum through its reboots"
    # Nothing chosen while the drum was away was stored: only the pair chosen in the dialog.
    grep -q "Kettlor Updater" "$XDG_CONFIG_HOME/Kettlor OS Update.conf" && fail "the update program's ports were stored"
    ;;
*)
    fail "unknown case $case"
    ;;
esac

# Done ends the program.
ended_by_itself "$app_pid" 10 || fail "the program is still running after Done"
[ "$ended_status" -eq 0 ] || fail "the program ended with an error"

kill -TERM "$emu_pid"
wait "$emu_pid" || fail "the emulator did not end cleanly"
grep -q "^OS in flash: v3.00 build 222" "$workdir/emu.log" || fail "the emulator's summary shows no new OS"
echo "all passed"
