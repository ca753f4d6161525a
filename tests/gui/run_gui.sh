#!/usr/bin/env bash
# Runs one command under a private X server, which it starts and stops by
# pid on every way out. No JACK server of the user's is reached.
#
# usage: run_gui.sh <command> [args...]
set -u

. "$(dirname "$0")/../../scripts/lib/procs.sh"
private_xvfb >&2 || exit 1
export JACK_DEFAULT_SERVER="kettlor-gui-none-$$"

"$@"
exit $?
