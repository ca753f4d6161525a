# Sourced by the demo and the test scripts: a private work directory,
# processes that are stopped by pid on every way out, a private JACK or
# PipeWire server and a private X server. Sourcing it only defines these;
# procs_begin starts the work.
#
#   procs_begin         makes the work directory $workdir and sets the traps
#                       that stop what spawn started and remove it on every
#                       way out; call it once, before anything else here
#   procs_end           what the exit trap runs: Wine's servers told to end,
#                       what spawn started stopped, $workdir removed (for a
#                       script that sets an exit trap of its own)
#   spawn VAR cmd...    starts cmd in the background, its pid in $VAR, and
#                       stops it at exit unless it was stopped before
#   stop_pid PID        TERM, then KILL if it lingers; waits for it
#   stop_spawned        stops what spawn started and is still running, last
#                       started first (clients before their servers); a
#                       subshell that spawns calls it on its own way out
#   wait_for_file F PID SECONDS   0 once F exists; 1 if PID ends first or time runs out
#   ended_by_itself PID SECONDS   0 once PID has ended, its status collected
#                       in $ended_status; 1 while it still runs after SECONDS
#   start_private_jack  a JACK server of our own (dummy backend), realtime
#                       where allowed, under one of a few names, each held
#                       under a lock (in $TMPDIR) while the script runs; where
#                       servers killed hard filled jackd's table of servers,
#                       it is freed (_free_jack_rows); exit 77 (skip) when
#                       jackd is missing.
#                       Synchronous (-S): a client the scheduler wakes late
#                       delays the cycle instead of losing its MIDI events,
#                       which on a virtual machine happens many times a minute.
#                       Sets midi_server to the words that name it
#   start_private_pipewire  a PipeWire daemon of our own, under a runtime
#                       directory of our own, with every program started
#                       from then on using PipeWire's JACK library as
#                       pw-jack starts them, its graph at PipeWire's own
#                       default period; exit 77 when PipeWire is missing.
#                       Sets midi_server to the words that name it. The
#                       programs' PipeWire log, with a note of each wakeup of
#                       the graph one of them missed, goes to
#                       $KETTLOR_PIPEWIRE_CLIENT_LOG (tests/e2e/attempts.sh
#                       names it and reads it), else to pipewire-clients.log
#                       in the work directory
#   start_private_midi_server  the one KETTLOR_MIDI_SERVER names: jackd (the
#                       default) or pipewire
#   private_xvfb [ARG...]  an X server of our own on a free display, with
#                       the extra Xvfb arguments given; exports DISPLAY
#   private_a11y        a session bus of our own with the accessibility bus on
#                       it, so that a script finds a program's widgets the way
#                       a screen reader does; exports DBUS_SESSION_BUS_ADDRESS
#   private_wine DIR    Windows programs started through scripts/windows/wine-run
#                       use the Wine prefix DIR (DIR-x11 with a display, see
#                       there); exports KETTLOR_WINEPREFIX. At exit, before our
#                       processes stop, Wine's server for that prefix is told to
#                       end with every program of the prefix (wineserver -k):
#                       nothing of Wine outlives the script, and no server is
#                       left tied to an X server that is gone

procs_begin() {
    workdir=$(mktemp -d)
    _owned_pids=()
    _wine_prefixes=()
    trap procs_end EXIT
    trap 'exit 130' INT TERM
}

procs_end() {
    _stop_wine
    stop_spawned
    rm -rf "$workdir" || true
}

# Safe under `set -e`, as the demo runs: a stopped process's status is not
# a failure of the script.
stop_pid() {
    local pid=$1
    if kill -TERM "$pid" 2>/dev/null; then
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    return 0
}

spawn() {
    local var=$1
    shift
    "$@" &
    local pid=$!
    _owned_pids+=("$pid")
    printf -v "$var" '%s' "$pid"
}

stop_spawned() {
    local i
    for ((i = ${#_owned_pids[@]} - 1; i >= 0; i--)); do
        stop_pid "${_owned_pids[i]}"
    done
    _owned_pids=()
}

private_wine() {
    if [ ! -x /usr/lib/wine/wine64 ]; then
        echo "wine64 is not installed; skipping"
        exit 77
    fi
    export KETTLOR_WINEPREFIX
    KETTLOR_WINEPREFIX=$(realpath -m "$1")
    _wine_prefixes+=("$KETTLOR_WINEPREFIX" "$KETTLOR_WINEPREFIX-x11")
}

# wineserver -k reaches only the server of the prefix named; with none
# running it does nothing.
_stop_wine() {
    local prefix
    for prefix in ${_wine_prefixes[@]+"${_wine_prefixes[@]}"}; do
        [ -d "$prefix" ] || continue
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
    done
}

wait_for_file() {
    local file=$1 pid=$2 seconds=$3
    for _ in $(seq $((seconds * 10))); do
        [ -e "$file" ] && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

ended_by_itself() {
    local pid=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && return 1
    ended_status=0
    wait "$pid" || ended_status=$?
    return 0
}

# _await_jack_server PID SECONDS: 0 once a JACK server answers, 1 when the
# server's process PID ends first or the time runs out.
_await_jack_server() {
    local pid=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || return 1
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

start_private_midi_server() {
    case ${KETTLOR_MIDI_SERVER:-jackd} in
    jackd) start_private_jack ;;
    pipewire) start_private_pipewire ;;
    *)
        echo "KETTLOR_MIDI_SERVER: no server named $KETTLOR_MIDI_SERVER (jackd, pipewire)"
        return 1
        ;;
    esac
}

start_private_jack() {
    midi_server="jackd (period ${JACK_PERIOD:-256} frames at 48 kHz)"
    if ! command -v jackd >/dev/null || ! command -v jack_lsp >/dev/null; then
        echo "jackd or jack_lsp is not installed; skipping"
        exit 77
    fi
    export JACK_NO_AUDIO_RESERVATION=1
    local slot mode freed=
    # A few names, used again and again: see _free_jack_rows.
    for slot in 0 1 2 3; do
        export JACK_DEFAULT_SERVER="kettlor-test-$slot"
        # Each name is taken under a lock that this shell (and so the server
        # it starts) holds until it ends: two tests that found the same name
        # free at once would otherwise share one server, the second's jackd
        # failing while the first's answers for it, and each tool would
        # talk to both emulators.
        exec {_jack_slot_lock}>"${TMPDIR:-/tmp}/kettlor-test-$slot-$(id -u).lock"
        if ! flock -n "$_jack_slot_lock"; then
            exec {_jack_slot_lock}>&-
            continue
        fi
        # A server of this name that answers already was started otherwise
        # (by hand, or by a checkout from before the lock): its clients
        # would answer ours.
        if JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
            exec {_jack_slot_lock}>&-
            continue
        fi
        for mode in -R -r -r; do
            spawn jack_pid jackd -n "$JACK_DEFAULT_SERVER" "$mode" -S -d dummy -r 48000 -p "${JACK_PERIOD:-256}" \
                >"$workdir/jackd-try.log" 2>&1
            if _await_jack_server "$jack_pid" 5; then
                cat "$workdir/jackd-try.log" >>"$workdir/jackd.log"
                return 0
            fi
            stop_pid "$jack_pid"
            cat "$workdir/jackd-try.log" >>"$workdir/jackd.log"
            if [ -z "$freed" ] && grep -q "Too many servers already active" "$workdir/jackd-try.log"; then
                freed=yes
                _free_jack_rows
            fi
        done
        exec {_jack_slot_lock}>&-
    done
    echo "jackd did not start:"
    cat "$workdir/jackd.log"
    return 1
}

# jackd keeps a table of eight servers in its shared registry
# (/dev/shm/jack-shm-registry). A server killed hard leaves its row behind,
# and a dead row is taken back only by a server of the same name: our few
# names take back the rows of our own servers that were killed. Rows of
# other names fill the table for good; when it is full and no JACK server
# runs at all, every row in it is dead, and the registry goes (the next
# server makes it anew).
_free_jack_rows() {
    local registry=/dev/shm/jack-shm-registry
    if pgrep -x jackd >/dev/null || pgrep -x jackdbus >/dev/null; then
        echo "start_private_jack: jackd's table of servers is full, and a JACK server runs; not freeing it" \
            >>"$workdir/jackd.log"
        return 1
    fi
    rm -f "$registry" && echo "start_private_jack: jackd's table of servers was full of dead servers; freed it" \
        >>"$workdir/jackd.log"
}

start_private_pipewire() {
    if ! command -v pipewire >/dev/null || ! command -v pw-jack >/dev/null || ! command -v jack_lsp >/dev/null; then
        echo "pipewire, pw-jack or jack_lsp is not installed; skipping"
        exit 77
    fi
    midi_server="PipeWire $(pipewire --version | sed -n 's/^Linked with libpipewire //p') through its JACK layer"
    # Nothing may reach the daemon of the user's session.
    unset JACK_DEFAULT_SERVER PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_PROPS PIPEWIRE_QUANTUM PIPEWIRE_LATENCY
    export XDG_RUNTIME_DIR="$workdir/run"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    # pw-jack itself says where PipeWire's JACK library is.
    export LD_LIBRARY_PATH
    LD_LIBRARY_PATH=$(pw-jack sh -c 'printf %s "$LD_LIBRARY_PATH"')
    spawn pipewire_pid pipewire >>"$workdir/pipewire.log" 2>&1
    # Every client logs through one pipe, whole lines, into one file; among
    # the JACK layer's notes is each wakeup of the graph a client missed.
    mkfifo "$workdir/pipewire-clients.pipe"
    spawn pipewire_log_pid sh -c 'exec cat <>"$1" >"$2"' sh \
        "$workdir/pipewire-clients.pipe" "${KETTLOR_PIPEWIRE_CLIENT_LOG:-$workdir/pipewire-clients.log}"
    export PIPEWIRE_LOG="$workdir/pipewire-clients.pipe" PIPEWIRE_DEBUG="2,jack:3"
    _await_jack_server "$pipewire_pid" 10 && return 0
    echo "pipewire did not start:"
    cat "$workdir/pipewire.log"
    return 1
}

private_xvfb() {
    if ! command -v Xvfb >/dev/null; then
        echo "Xvfb is not installed; skipping"
        exit 77
    fi
    # The server picks a free display and writes its number to fd 3.
    exec 3>"$workdir/display"
    spawn xvfb_pid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp "$@" >>"$workdir/xvfb.log" 2>&1
    exec 3>&-
    for _ in $(seq 100); do
        if [ -s "$workdir/display" ]; then
            export DISPLAY=":$(head -n1 "$workdir/display")"
            unset WAYLAND_DISPLAY
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "Xvfb did not start:"
    cat "$workdir/xvfb.log"
    return 1
}

private_a11y() {
    if ! command -v dbus-daemon >/dev/null || [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
        echo "dbus-daemon or at-spi2-core is not installed; skipping"
        exit 77
    fi
    # The accessibility bus puts its socket under the runtime directory.
    export XDG_RUNTIME_DIR="$workdir/run"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    spawn bus_pid dbus-daemon --session --nofork --nopidfile --print-address=1 >"$workdir/bus" 2>/dev/null
    for _ in $(seq 50); do
        [ -s "$workdir/bus" ] && break
        sleep 0.1
    done
    if [ ! -s "$workdir/bus" ]; then
        echo "no session bus"
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$workdir/bus")
    spawn a11y_pid /usr/libexec/at-spi-bus-launcher --launch-immediately >"$workdir/a11y.log" 2>&1
}
