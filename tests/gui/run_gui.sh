#!/usr/bin/env bash
# Runs one command under a private X server, which it starts and stops by
# pid on every way out. No JACK server of the user's is reached.
#
# usage: run_gui.sh [--wine PREFIX] <command> [args...]
#
# With --wine the command is a Windows program, run under Wine in the
# prefix PREFIX (its -x11 twin, as scripts/windows/wine-run names it),
# whose server ends with the script: a prefix serves one test at a time.
set -u

. "$(dirname "$0")/../../scripts/lib/procs.sh"
if [ "${1:-}" = --wine ]; then
    private_wine "$2"
    shift 2
    set -- "$(dirname "$0")/../../scripts/windows/wine-run" "$@"
fi
private_xvfb >&2 || exit 1
export JACK_DEFAULT_SERVER="kettlor-gui-none-$$"
# The texts as written, whatever language the user's session has; a test
# that wants another sets it itself.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

"$@"
exit $?
