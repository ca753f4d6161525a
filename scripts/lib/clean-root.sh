# Sourced by the tests that need a clean Debian 12 system: a root made by
# `debootstrap --variant=minbase bookworm` from the mirror this machine's apt
# uses, entered with chroot. Source scripts/lib/procs.sh and call procs_begin first.
#
#   clean_root_needs TOOL...   exits 77 (skip) with a line saying why unless
#                       we are root and every tool named is installed
#   clean_root_make SIZE       makes the root under $base/root (exported as
#                       $root): in a tmpfs of SIZE (e.g. 3g), or on disk when
#                       SIZE is "disk"; the base system is unpacked from the
#                       day's cached tarball or bootstrapped; apt is pointed
#                       at the mirror, daemons are kept from starting, /proc,
#                       /dev, /dev/pts and a /dev/shm of its own are mounted
#   clean_root_keep_debs       apt's downloads inside the root go to a folder
#                       of the cache that outlives the root
#   in_root CMD...             runs CMD in the root with a clean environment
#   phase TEXT / fail TEXT     a line with the time since the start / the end
#
# The root, its mounts and every process in it are gone when the script
# exits, also on failure: processes stopped by pid, mounts lazily unmounted,
# and the root removed only once nothing is mounted under it. A root left by
# a run that was killed outright is removed by the next run.
#
# Downloads are cached under ${XDG_CACHE_HOME:-~/.cache}/kettlor-clean-root:
# debootstrap's packages, the base root as a tarball (one per mirror and
# day) and what apt fetched inside. The mirror can be named in
# KETTLOR_DEBIAN_MIRROR.

suite=bookworm
clean_root_cache=${XDG_CACHE_HOME:-$HOME/.cache}/kettlor-clean-root
_clean_root_started=$SECONDS

phase() {
    echo "== $* (at $((SECONDS - _clean_root_started)) s)"
}
fail() {
    echo "FAILED: $*"
    exit 1
}

clean_root_needs() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "needs root, or sudo without a password, to build a root and chroot into it; skipping"
        exit 77
    fi
    local tool
    for tool in debootstrap chroot mount umount tar "$@"; do
        command -v "$tool" >/dev/null || {
            echo "$tool is not installed; skipping"
            exit 77
        }
    done
}

_mounts_under() {
    # Mount points under $1, deepest first (mountinfo escapes a space as \040).
    awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Stops what runs in <dir>, unmounts everything under it (the root itself
# may be a tmpfs), then removes <dir> unless something is still mounted
# there: never rm -rf through a live /dev or /proc.
_remove_root() {
    local dir=$1 mp p
    for p in /proc/[0-9]*; do
        case "$(readlink "$p/root" 2>/dev/null)/" in
        "$dir"/*) stop_pid "${p#/proc/}" ;;
        esac
    done
    for _ in 1 2 3; do
        mp=$(_mounts_under "$dir")
        [ -z "$mp" ] && break
        while read -r p; do
            umount -l "$p" || true
        done <<<"$mp"
    done
    if [ -n "$(_mounts_under "$dir")" ]; then
        echo "still mounted under $dir, left in place:"
        _mounts_under "$dir"
        return 1
    fi
    rm -rf --one-file-system "$dir"
}

# The Debian mirror and suites this machine's apt uses; deb.debian.org
# where it uses none (another distribution).
_repo_for() {
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
        awk -v s="$1" '$2 == s { print $1; exit }'
}

_clean_root_teardown() {
    local ok=0 at=$SECONDS
    [ -n "${base:-}" ] || return 0
    _remove_root "$base" || ok=1
    echo "== teardown took $((SECONDS - at)) s"
    return $ok
}

clean_root_make() {
    local size=$1 old
    # Roots of earlier runs that were killed before their own teardown.
    for old in /var/tmp/kettlor-clean-root.*; do
        [ -f "$old/owner" ] || continue
        kill -0 "$(cat "$old/owner")" 2>/dev/null && continue
        echo "removing the root a killed run left: $old"
        _remove_root "$old"
    done

    base=$(mktemp -d /var/tmp/kettlor-clean-root.XXXXXX)
    echo $$ >"$base/owner"
    root=$base/root
    trap 'rc=$?; _clean_root_teardown || rc=1; procs_end; exit $rc' EXIT

    local mirror security key tarball
    mirror=${KETTLOR_DEBIAN_MIRROR:-$(_repo_for $suite)}
    mirror=${mirror:-http://deb.debian.org/debian/}
    security=$(_repo_for $suite-security)
    security=${security:-http://deb.debian.org/debian-security/}

    mkdir -p "$clean_root_cache/debootstrap" "$clean_root_cache/apt"
    key=$(printf '%s' "$mirror" | sha1sum | cut -c1-12)
    tarball=$clean_root_cache/base-$suite-$key-$(date -u +%Y%m%d).tar
    mkdir -p "$root"
    chmod 755 "$base" "$root"
    # In memory where that is allowed and the root is small: faster to fill,
    # and gone at the unmount instead of a long rm -rf.
    if [ "$size" != disk ]; then
        mount -t tmpfs -o "size=$size,mode=755" kettlor-clean-root "$root" 2>/dev/null ||
            echo "no tmpfs here; the root goes on disk"
    fi
    if [ -f "$tarball" ]; then
        phase "unpacking the cached base root $(basename "$tarball")"
        tar -C "$root" --numeric-owner -xpf "$tarball" || fail "could not unpack $tarball"
    else
        phase "debootstrap --variant=minbase $suite from $mirror"
        if ! timeout 1200 debootstrap --variant=minbase --cache-dir="$clean_root_cache/debootstrap" \
            "$suite" "$root" "$mirror" >"$workdir/debootstrap.log" 2>&1; then
            tail -n 30 "$workdir/debootstrap.log"
            [ -f "$root/debootstrap/debootstrap.log" ] && tail -n 30 "$root/debootstrap/debootstrap.log"
            fail "debootstrap did not finish"
        fi
        # The base of today, for the next runs; older ones go.
        rm -f "$clean_root_cache/base-$suite-$key-"*.tar
        if tar -C "$root" --numeric-owner --one-file-system -cf "$tarball.part.$$" . && mv "$tarball.part.$$" "$tarball"; then
            :
        else
            rm -f "$tarball.part.$$"
            echo "could not cache the base root; going on"
        fi
    fi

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
    # Shared memory of the root's own (a JACK server keeps its state there),
    # not the machine's.
    mount -t tmpfs -o mode=1777 kettlor-clean-root-shm "$root/dev/shm" || fail "could not mount /dev/shm in the root"
}

clean_root_keep_debs() {
    mkdir -p "$clean_root_cache/apt/partial"
    mount --bind "$clean_root_cache/apt" "$root/var/cache/apt/archives" ||
        fail "could not bind the package cache into the root"
}

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
