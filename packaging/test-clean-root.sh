#!/usr/bin/env bash
# Installs the package into a clean Debian 12 root the way a user's fresh
# system gets it: `debootstrap --variant=minbase bookworm` from the mirror
# this machine's apt uses, then `apt-get install ./<package>.deb` inside,
# without recommends, which must bring every library the programs need. In
# the root it runs kettlor-flash --help, kettlor-sysex decode of a frame and
# kettlor-update on an X server of ours, whose socket is shared into the
# root; from outside it checks that the window appears and then the port
# dialog, and takes a screenshot into <screenshot dir>.
#
# The root and its caches are scripts/lib/clean-root.sh's: nothing of the
# root outlives the test, and downloads are kept for the next run.
#
# Needs root (or sudo without a password) and the mirror; exits 77 (skip)
# when root, debootstrap, Xvfb or xdotool are out of reach. The mirror can
# be named in KETTLOR_DEBIAN_MIRROR.
#
# usage: test-clean-root.sh <package.deb> <screenshot dir>
set -u

if [ $# -ne 2 ] || [ ! -f "$1" ]; then
    echo "usage: $0 <package.deb> <screenshot dir>" >&2
    exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        exec sudo -n --preserve-env=XDG_CACHE_HOME,KETTLOR_DEBIAN_MIRROR "$0" "$@"
    fi
    echo "needs root, or sudo without a password, to build a root and chroot into it; skipping"
    exit 77
fi
. "$(dirname "$0")/../scripts/lib/procs.sh"
procs_begin
. "$(dirname "$0")/../scripts/lib/clean-root.sh"
clean_root_needs Xvfb xdotool

deb=$(realpath "$1")
shots=$2
app_pid=""

clean_root_make 3g
clean_root_keep_debs

# --- the package, with what it pulls in ------------------------------------

phase "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root timeout 300 apt-get update -q >"$workdir/apt.log" 2>&1 || { cat "$workdir/apt.log"; fail "apt-get update"; }
if ! in_root sh -c "cd /tmp && timeout 1200 apt-get install -y -q --no-install-recommends ./$(basename "$deb")" \
    >>"$workdir/apt.log" 2>&1; then
    cat "$workdir/apt.log"
    fail "apt-get install ./$(basename "$deb")"
fi
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$workdir/apt.log"
# What the mirror no longer has need not be kept for the next run.
in_root apt-get autoclean -qq

phase "the programs"
status=0
for program in kettlor-update kettlor-flash kettlor-sysex kettlor-pnc kettlor-emulator; do
    if ! missing=$(in_root ldd "/usr/bin/$program" 2>&1) || grep -q 'not found' <<<"$missing"; then
        echo "$program: libraries the package does not bring in:"
        grep 'not found' <<<"$missing" || echo "$missing"
        status=1
    fi
done
[ $status -eq 0 ] || fail "missing libraries"

out=$(in_root kettlor-flash --help 2>&1) || { echo "$out"; fail "kettlor-flash --help"; }
grep -q -- '--in' <<<"$out" || { echo "$out"; fail "kettlor-flash --help does not list --in"; }
echo "kettlor-flash --help: $(wc -l <<<"$out") lines"

out=$(in_root kettlor-sysex decode F0 7D 7F 7F 07 00 00 5F F7 2>&1)
echo "kettlor-sysex decode F0 7D 7F 7F 07 00 00 5F F7: $out"
[ "$out" = "ctrl CQryVersion" ] || fail "kettlor-sysex decode"

# --- the window --------------------------------------------------------------

phase "kettlor-update on an X server"
# No reset when a client leaves (the check below, or anyone else's on this
# display number): a program connecting during a reset is refused.
private_xvfb -noreset || fail "no X server"
xdotool getdisplaygeometry >/dev/null || fail "the X server on $DISPLAY does not answer"
display_number=${DISPLAY#:}
socket=/tmp/.X11-unix/X$display_number
mkdir -p "$root/tmp/.X11-unix"
chmod 1777 "$root/tmp/.X11-unix"
touch "$root$socket"
mount --bind "$socket" "$root$socket" || fail "could not share the X socket"

spawn app_pid chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 /usr/bin/kettlor-update >"$workdir/app.log" 2>&1

# The window first, then the port dialog the window opens half a second
# after it starts, over it; the delay is printed, not judged.
window_shown() {
    xdotool search --onlyvisible --name '^Kettlor OS Update$' >/dev/null 2>&1
}
window_at=""
dialog_at=""
for _ in $(seq 600); do
    kill -0 "$app_pid" 2>/dev/null || break
    now=$(date +%s.%N)
    if xdotool search --onlyvisible --name '^MIDI Interfaces$' >/dev/null 2>&1; then
        dialog_at=$now
        # Seen together in one look when the machine is slow.
        [ -z "$window_at" ] && window_shown && window_at=$now
        break
    fi
    [ -z "$window_at" ] && window_shown && window_at=$now
    sleep 0.05
done
if ! kill -0 "$app_pid" 2>/dev/null; then
    cat "$workdir/app.log"
    kill -0 "$xvfb_pid" 2>/dev/null || echo "the X server has ended:"
    cat "$workdir/xvfb.log"
    ls -l "$socket" "$root$socket"
    fail "kettlor-update ended on its own"
fi
[ -n "$window_at" ] || { cat "$workdir/app.log"; fail "the window \"Kettlor OS Update\" did not appear"; }
[ -n "$dialog_at" ] || { cat "$workdir/app.log"; fail "the dialog \"MIDI Interfaces\" did not appear"; }
echo "window, then \"MIDI Interfaces\" $(awk -v a="$window_at" -v b="$dialog_at" 'BEGIN { printf "%.2f", b - a }') s later"

if /usr/bin/python3 -c 'import gi' 2>/dev/null; then
    sleep 0.5
    mkdir -p "$shots"
    /usr/bin/python3 - "$shots/clean-root.png" <<'EOF' || echo "no screenshot"
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
shot.savev(sys.argv[1], "png", [], [])
print("screenshot:", sys.argv[1])
EOF
fi

if [ -s "$workdir/app.log" ]; then
    echo "kettlor-update said:"
    cat "$workdir/app.log"
fi
phase "done"
exit 0
