#!/usr/bin/env bash
# kettlor-update.exe under Wine at 100, 150 and 200 % (LogPixels 96, 144
# and 192 under HKCU\Control Panel\Desktop, each in a prefix of its own), as
# shipped, with its manifest's DPI awareness: the window and, half a second
# later, the port dialog, each as large as the scale says (400 x 300 and
# 400 x 200 at 100 %; the X windows are the client areas, since Wine draws
# no frame without a window manager: the dialog's is smaller by its frame
# and caption), a screenshot of each kept. Escape cancels the
# dialog and Alt+F4 closes the idle window.
#
# Prints one line per scale: "scaling DPI: window WxH, port dialog WxH".
#
# usage: scaling.sh <test dir> <kettlor-update.exe> <screenshot dir>
set -u

dir=$1
update=$2
shots=$3

. "$(dirname "$0")/lib.sh"

command -v xdotool >/dev/null || { echo "xdotool is not installed; skipping"; exit 77; }
private_xvfb -screen 0 1920x1200x24 || exit 1
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8
mkdir -p "$shots"

readonly window="Kettlor OS Update"
readonly dialog="MIDI Interfaces"

size_of() {
    local geometry WIDTH HEIGHT
    geometry=$(xdotool getwindowgeometry --shell "$1") || return 1
    eval "$(grep -E '^(WIDTH|HEIGHT)=[0-9]+$' <<<"$geometry")"
    echo "${WIDTH}x${HEIGHT}"
}

# Whether WxH is the size at 100 % times DPI / 96, less at most a frame's
# width (10 pixels at 100 %) and a frame and caption's height (30), scaled
# too, and no larger.
near() {
    local got=$1 w=$2 h=$3 dpi=$4
    local gw=${got%x*} gh=${got#*x}
    local ew=$((w * dpi / 96)) eh=$((h * dpi / 96))
    [ "$gw" -le "$ew" ] && [ "$gw" -ge $((ew - 10 * dpi / 96)) ] &&
        [ "$gh" -le "$eh" ] && [ "$gh" -ge $((eh - 30 * dpi / 96)) ]
}

for dpi in 96 144 192; do
    private_wine "$dir/dpi$dpi"
    wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null ||
        fail "$dpi: could not set LogPixels"
    spawn app_pid "$wine_runner" "$update" >"$workdir/$dpi.out" 2>"$workdir/$dpi.err"
    window_id=$(wait_visible "$window" 120 "$app_pid") || fail "$dpi: no window"
    dialog_id=$(wait_visible "$dialog" 30 "$app_pid") || fail "$dpi: no port dialog"
    sleep 0.5
    window_size=$(size_of "$window_id") || fail "$dpi: the window's size"
    dialog_size=$(size_of "$dialog_id") || fail "$dpi: the port dialog's size"
    echo "scaling $dpi: window $window_size, port dialog $dialog_size"
    shot "$window_id" "$shots/scaling-dpi$dpi-window.png"
    shot "$dialog_id" "$shots/scaling-dpi$dpi-port-dialog.png"
    near "$window_size" 400 300 "$dpi" || fail "$dpi: the window is $window_size"
    near "$dialog_size" 400 200 "$dpi" || fail "$dpi: the port dialog is $dialog_size"

    close_idle "$dialog" "$app_pid" "$dpi: kettlor-update.exe"
    if [ -s "$workdir/$dpi.out" ] || [ -s "$workdir/$dpi.err" ]; then
        fail "$dpi: kettlor-update.exe wrote to the console"
    fi
done

echo "all passed"
