# Sourced by the tests of the Windows programs (it sources
# scripts/lib/procs.sh and begins its work directory): running them under Wine, and watching their windows
# on the X server the way a user sees them (Wine's windows are X windows;
# without a window manager they have no frame and keep the keyboard focus
# Wine gives them).
#
#   wine_test DIR [x]      the test's Wine prefix, DIR/wineprefix, and the
#                          texts as written; with x a private X server too
#                          (skips without xdotool), else none at all
#   wine_run PROGRAM [ARGS...]   scripts/windows/wine-run ($wine_runner) in
#                          the prefix that private_wine chose; give spawn
#                          $wine_runner itself, so that the pid is Wine's
#   fail TEXT              prints TEXT and the logs in $workdir, exits 1
#   now_ms                 milliseconds of the clock
#   visible TITLE          the id of a shown X window titled exactly TITLE,
#                          if there is one
#   wait_visible TITLE SECONDS PID   waits for such a window while PID runs;
#                          prints its id
#   wait_gone TITLE SECONDS          waits until no such window is shown
#   wait_exit PID SECONDS  waits for our PID to end; its exit status
#   close_idle DIALOG PID WHAT   cancels the port dialog, closes the idle
#                          window, fails unless PID then ends with 0
#   shot ID FILE           the window's pixels on the screen, as PNG
#   reg_value KEY NAME     the data of a registry value, as `reg query` shows it

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/procs.sh"
procs_begin

wine_test() {
    if [ "${2:-}" = x ]; then
        command -v xdotool >/dev/null || { echo "xdotool is not installed; skipping"; exit 77; }
    fi
    private_wine "$1/wineprefix"
    if [ "${2:-}" = x ]; then
        private_xvfb || exit 1
    else
        unset DISPLAY
    fi
    unset LANGUAGE LC_ALL LC_MESSAGES
    export LANG=C.UTF-8
}

wine_runner=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/windows" && pwd)/wine-run

wine_run() {
    "$wine_runner" "$@"
}

fail() {
    echo "FAILED: $*"
    local f
    for f in "$workdir"/*.out "$workdir"/*.err "$workdir"/*.log; do
        [ -s "$f" ] && { echo "--- $(basename "$f"):"; tail -n 30 "$f"; }
    done
    exit 1
}

now_ms() { date +%s%3N; }

visible() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}

wait_visible() {
    local title=$1 seconds=$2 pid=$3 id
    local end=$(($(now_ms) + seconds * 1000))
    while [ "$(now_ms)" -lt "$end" ]; do
        id=$(visible "$title")
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

wait_gone() {
    local title=$1 seconds=$2
    local end=$(($(now_ms) + seconds * 1000))
    while [ -n "$(visible "$title")" ]; do
        [ "$(now_ms)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

wait_exit() {
    local pid=$1 seconds=$2
    local end=$(($(now_ms) + seconds * 1000))
    while kill -0 "$pid" 2>/dev/null; do
        [ "$(now_ms)" -lt "$end" ] || return 124
        sleep 0.1
    done
    local status=0
    wait "$pid" || status=$?
    return $status
}

# Idle, the window closes without a question; it is closed before the port
# dialog comes back.
close_idle() {
    local dialog=$1 pid=$2 what=$3
    xdotool key Escape
    wait_gone "$dialog" 10 || fail "$what: the port dialog stayed open after Escape"
    sleep 0.3
    xdotool key alt+F4
    local status=0
    wait_exit "$pid" 20 || status=$?
    [ $status -eq 0 ] || fail "$what ended with status $status"
}

shot() {
    local id=$1 file=$2 geometry
    geometry=$(xdotool getwindowgeometry --shell "$id") || return 1
    local X Y WIDTH HEIGHT
    eval "$(grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$' <<<"$geometry")"
    /usr/bin/python3 - "$X" "$Y" "$WIDTH" "$HEIGHT" "$file" <<'EOF' || return 1
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

x, y, w, h = (int(v) for v in sys.argv[1:5])
pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
pixbuf.savev(sys.argv[5], "png", [], [])
EOF
    echo "screenshot: $file"
}

reg_value() {
    local key=$1 name=$2
    wine_run reg query "$key" /v "$name" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$name  *REG_[A-Z_]*  *//p"
}
