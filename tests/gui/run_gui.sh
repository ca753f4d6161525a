#!/usr/bin/env bash
# Runs one command under a private X server, which it starts and stops by
# pid on every way out. No JACK server of the user's is reached.
#
# usage: run_gui.sh <command> [args...]
set -u

. "$(dirname "$0")/../../scripts/lib/procs.sh"
private_xvfb >&2 || exit 1
export JACK_DEFAULT_SERVER="kettlor-gui-none-$$"
# The texts as written, whatever language the user's session has; a test
# that wants another sets it itself.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

"$@"
exit $?
