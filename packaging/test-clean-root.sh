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
# The root, its mounts and every process started are gone afterwards, also
# on failure: processes are stopped by pid, mounts lazily unmounted, and the
# root is removed only once nothing is mounted under it. A root left by a
# run that was killed outright is removed by the next run.
#
# Downloads are cached under ${XDG_CACHE_HOME:-~/.cache}/kettlor-clean-root:
# debootstrap's packages, the finished base root as a tarball (one per
# mirror and day) and the packages apt fetched inside. Without the cache
# everything is downloaded again.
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
for tool in debootstrap chroot Xvfb xdotool mount umount tar; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed; skipping"; exit 77; }
done

deb=$(realpath "$1")
shots=$2
suite=bookworm
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kettlor-clean-root

. "$(dirname "$0")/../scripts/lib/procs.sh"

# --- the root and its teardown ---------------------------------------------

mounts_under() {
    # Mount points under $1, deepest first (mountinfo escapes a space as \040).
    awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Stops what runs in <dir>, unmounts everything under it (the root itself
# may be a tmpfs), then removes <dir> unless something is still mounted
# there: never rm -rf through a live /dev or /proc.
remove_root() {
    local dir=$1 mp p
    for p in /proc/[0-9]*; do
        case "$(readlink "$p/root" 2>/dev/null)/" in
        "$dir"/*) stop_pid "${p#/proc/}" ;;
        esac
    done
    for _ in 1 2 3; do
        mp=$(mounts_under "$dir")
        [ -z "$mp" ] && break
        while read -r p; do
            umount -l "$p" || true
        done <<<"$mp"
    done
    if [ -n "$(mounts_under "$dir")" ]; then
        echo "still mounted under $dir, left in place:"
        mounts_under "$dir"
        return 1
    fi
    rm -rf --one-file-system "$dir"
}

# Roots of earlier runs that were killed before their own teardown.
for old in /var/tmp/kettlor-clean-root.*; do
    [ -f "$old/owner" ] || continue
    kill -0 "$(cat "$old/owner")" 2>/dev/null && continue
    echo "removing the root a killed run left: $old"
    remove_root "$old"
done

base=$(mktemp -d /var/tmp/kettlor-clean-root.XXXXXX)
echo $$ >"$base/owner"
root=$base/root
app_pid=""

teardown() {
    local ok=0 at=$SECONDS
    [ -n "$app_pid" ] && stop_pid "$app_pid"
    remove_root "$base" || ok=1
    echo "== teardown took $((SECONDS - at)) s"
    return $ok
}
trap 'rc=$?; teardown || rc=1; _cleanup; exit $rc' EXIT

started=$SECONDS
phase() {
    echo "== $* (at $((SECONDS - started)) s)"
}
fail() {
    echo "FAILED: $*"
    exit 1
}

# The Debian mirror and suites this machine's apt uses; deb.debian.org
# where it uses none (another distribution).
repo_for() {
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
        awk -v s="$1" '$2 == s { print $1; exit }'
}
mirror=${KETTLOR_DEBIAN_MIRROR:-$(repo_for $suite)}
mirror=${mirror:-http://deb.debian.org/debian/}
security=$(repo_for $suite-security)
security=${security:-http://deb.debian.org/debian-security/}

# --- a clean base system ------------------------------------------------------

mkdir -p "$cache/debootstrap" "$cache/apt"
key=$(printf '%s' "$mirror" | sha1sum | cut -c1-12)
tarball=$cache/base-$suite-$key-$(date -u +%Y%m%d).tar
mkdir -p "$root"
chmod 755 "$base" "$root"
# In memory where that is allowed: faster to fill, and gone at the unmount
# instead of a long rm -rf.
mount -t tmpfs -o size=3g,mode=755 kettlor-clean-root "$root" 2>/dev/null ||
    echo "no tmpfs here; the root goes on disk"
if [ -f "$tarball" ]; then
    phase "unpacking the cached base root $(basename "$tarball")"
    tar -C "$root" --numeric-owner -xpf "$tarball" || fail "could not unpack $tarball"
else
    phase "debootstrap --variant=minbase $suite from $mirror"
    if ! timeout 1200 debootstrap --variant=minbase --cache-dir="$cache/debootstrap" \
        "$suite" "$root" "$mirror" >"$workdir/debootstrap.log" 2>&1; then
        tail -n 30 "$workdir/debootstrap.log"
        [ -f "$root/debootstrap/debootstrap.log" ] && tail -n 30 "$root/debootstrap/debootstrap.log"
        fail "debootstrap did not finish"
    fi
    # The base of today, for the next runs; older ones go.
    rm -f "$cache/base-$suite-$key-"*.tar
    if tar -C "$root" --numeric-owner --one-file-system -cf "$tarball.part.$$" . && mv "$tarball.part.$$" "$tarball"; then
        :
    else
        rm -f "$tarball.part.$$"
        echo "could not cache the base root; going on"
    fi
fi

# --- what the root needs from outside -------------------------------------
# A name server, and no daemons started by package scripts. A root thrown
# away afterwards needs no fsync after every file dpkg writes.
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF

mount -t proc proc "$root/proc" || fail "could not mount /proc in the root"
mount --bind /dev "$root/dev" || fail "could not bind /dev into the root"
mount --bind /dev/pts "$root/dev/pts" || fail "could not bind /dev/pts into the root"

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# --- the package, with what it pulls in ------------------------------------

phase "apt-get install ./$(basename "$deb")"
cp "$cache/apt/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null
cp "$deb" "$root/tmp/"
in_root timeout 300 apt-get update -q >"$workdir/apt.log" 2>&1 || { cat "$workdir/apt.log"; fail "apt-get update"; }
if ! in_root sh -c "cd /tmp && timeout 1200 apt-get install -y -q --no-install-recommends ./$(basename "$deb")" \
    >>"$workdir/apt.log" 2>&1; then
    cat "$workdir/apt.log"
    fail "apt-get install ./$(basename "$deb")"
fi
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$workdir/apt.log"
# This run's downloads are the cache of the next.
rm -f "$cache/apt/"*.deb
cp "$root/var/cache/apt/archives/"*.deb "$cache/apt/" 2>/dev/null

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
