#!/usr/bin/env bash
# kettlor-update.exe under Wine on a private X server, with Windows' own
# MIDI service (winmm), which has no device here, driven with the keyboard
# as a user would:
#
# 1. a first start: the window, then about half a second later the port
#    dialog; Home in each list and Enter store the first item of each,
#    "<Disabled>", in the registry where the tool keeps its settings
#    (HKCU\Software\Quorlin\Kettlor OS Update, MIDI\In and MIDI\Out);
# 2. a second start: End in each list and Enter store "<Disabled>" again, so
#    it is the last item too: winmm lists nothing;
# 3. a third start: Enter alone closes the dialog, which it does only when
#    both lists have a selection: the stored choice comes preselected;
# 4. kettlor-flash.exe reads the same store: it names the remembered ports
#    it cannot open, "<Disabled>" and then one written with `reg add`, and
#    looks for the drum on every port instead, finding none.
#
# Each start ends by closing the window (Alt+F4): the tool is waiting for
# the drum's version reply then, so it asks whether to quit; Enter says Yes.
# The programs must end with status 0 and print nothing.
#
# usage: window_ports.sh <test dir> <kettlor-update.exe> <kettlor-flash.exe> <screenshot dir>
set -u

dir=$1
update=$2
flash=$3
shots=$4

. "$(dirname "$0")/lib.sh"

wine_test "$dir" x
mkdir -p "$shots"

readonly window="Kettlor OS Update"
readonly dialog="MIDI Interfaces"
readonly store='HKCU\Software\Quorlin\Kettlor OS Update'

# A first start of the tool: nothing stored (the prefix is made now when
# this is its first use).
wine_run reg delete "$store" /f >/dev/null 2>&1 || true

# Starts the tool and waits for its port dialog; sets app_pid, window_id,
# dialog_id and waited (ms from the window to the dialog).
start() {
    local run=$1
    spawn app_pid "$wine_runner" "$update" >"$workdir/$run.out" 2>"$workdir/$run.err"
    window_id=$(wait_visible "$window" 120 "$app_pid") || fail "$run: no window"
    local shown
    shown=$(now_ms)
    [ -z "$(visible "$dialog")" ] || fail "$run: the port dialog came with the window, not after it"
    dialog_id=$(wait_visible "$dialog" 30 "$app_pid") || fail "$run: no port dialog"
    waited=$(($(now_ms) - shown))
    # Wine gives the dialog the focus as it shows it; let it settle.
    sleep 0.5
}

# Sends keys to the dialog and waits for it to close.
answer() {
    local run=$1
    shift
    xdotool key --delay 100 "$@"
    wait_gone "$dialog" 10 || fail "$run: the port dialog stayed open after $*"
}

# Closes the window; the question whether to quit comes while the tool
# waits for the drum, and Enter answers Yes.
close() {
    local run=$1
    sleep 0.3
    xdotool key alt+F4
    local box
    box=$(wait_visible "Halvo Update Tool" 10 "$app_pid") || fail "$run: no question on closing"
    [ "$run" != first ] || shot "$box" "$shots/quit-question.png"
    sleep 0.3
    xdotool key Return
    local status=0
    wait_exit "$app_pid" 20 || status=$?
    [ $status -ne 124 ] || fail "$run: kettlor-update.exe still runs after Yes"
    [ $status -eq 0 ] || fail "$run: kettlor-update.exe ended with status $status"
    if [ -s "$workdir/$run.out" ] || [ -s "$workdir/$run.err" ]; then
        fail "$run: kettlor-update.exe wrote to the console"
    fi
}

expect_stored() {
    local run=$1 got
    for key in 'MIDI\In' 'MIDI\Out'; do
        got=$(reg_value "$store\\$key" Name)
        [ "$got" = "<Disabled>" ] || fail "$run: $store\\$key has Name '$got', not <Disabled>"
    done
    got="$(reg_value "$store\\MIDI\\In" BufferCnt) $(reg_value "$store\\MIDI\\In" BufferSize)"
    [ "$got" = "0x8 0x800" ] || fail "$run: the buffer figures read '$got', not 8 and 2048"
}

# 1. The first item.
start first
echo "first start: the port dialog $waited ms after the window"
# The timer is started before the window is shown, half a second long;
# polling sees the window a little late.
[ "$waited" -ge 300 ] || fail "the port dialog came $waited ms after the window, not about 500"
shot "$window_id" "$shots/main-with-port-dialog.png"
shot "$dialog_id" "$shots/port-dialog.png"
answer first Home Tab Home Return
expect_stored first
shot "$window_id" "$shots/main-ports-chosen.png"
close first

# 2. The last item.
start second
answer second End Tab End Return
expect_stored second
close second

# 3. The stored choice preselected.
start third
shot "$dialog_id" "$shots/port-dialog-stored.png"
answer third Return
expect_stored third
close third

# 4. kettlor-flash.exe, with what the window stored and then with a port
# that is not there.
check_flash() {
    local name=$1 status=0
    wine_run "$flash" >"$workdir/flash.out" 2>"$workdir/flash.err" || status=$?
    [ $status -eq 1 ] || fail "kettlor-flash.exe ended with status $status, not 1"
    grep -qF "The remembered MIDI input \"$name\" is not there." "$workdir/flash.out" ||
        fail "kettlor-flash.exe does not name the remembered input $name"
    grep -qF "ERROR: No Kettlor answered on any MIDI port." "$workdir/flash.err" ||
        fail "kettlor-flash.exe did not look for the drum instead"
}
check_flash "<Disabled>"
wine_run reg add "$store\\MIDI\\In" /v Name /d "Kettlor MIDI 1" /f >/dev/null || fail "reg add"
check_flash "Kettlor MIDI 1"

echo "all passed"
