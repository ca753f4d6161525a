#!/usr/bin/env bash
# Runs one command under a private X server, which it starts and stops by
# pid on every way out. No JACK server of the user's is reached.
#
# usage: run_gui.sh [--wine PREFIX] [--dpi DPI] <command> [args...]
#
# With --wine the command is a Windows program, run under Wine in the
# prefix PREFIX (its -x11 twin, as scripts/windows/wine-run names it),
# whose server ends with the script: a prefix serves one test at a time.
# With --dpi the display's scale: Windows' LogPixels in that prefix (96 is
# 100 %), or on GTK the whole factor GDK_SCALE (DPI / 96).
set -u

. "$(dirname "$0")/../../scripts/lib/procs.sh"
procs_begin
wine=""
if [ "${1:-}" = --wine ]; then
    private_wine "$2"
    wine="$(dirname "$0")/../../scripts/windows/wine-run"
    shift 2
fi
dpi=""
if [ "${1:-}" = --dpi ]; then
    dpi=$2
    shift 2
fi
private_xvfb >&2 || exit 1
export JACK_DEFAULT_SERVER="kettlor-gui-none-$$"
# The texts as written, whatever language the user's session has; a test
# that wants another sets it itself.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

if [ -n "$dpi" ]; then
    if [ -n "$wine" ]; then
        # Read by each program as it starts.
        "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null ||
            { echo "run_gui.sh: could not set LogPixels to $dpi" >&2; exit 1; }
    else
        if [ $((dpi % 96)) -ne 0 ]; then
            echo "run_gui.sh: GTK scales by whole factors only, not $dpi DPI" >&2
            exit 2
        fi
        export GDK_SCALE=$((dpi / 96))
    fi
fi

[ -z "$wine" ] || set -- "$wine" "$@"
"$@"
exit $?
