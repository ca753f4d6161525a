#!/usr/bin/env bash
# Checks the package as distributions do: lintian (no error and no
# warning; information tags are printed, not judged), the desktop entry with
# desktop-file-validate, the metainfo with appstreamcli, alone and together
# with the desktop entry and icons it names.
#
# usage: lint.sh <package.deb> <application id>
set -u

deb=$1
id=$2

for tool in lintian desktop-file-validate appstreamcli dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed; skipping"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || exit 1

fail=0
step() {
    echo "== $*"
    "$@" || { echo "FAILED: $*"; fail=1; }
}

step lintian --fail-on error,warning --display-info --show-overrides "$deb"
step desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
step appstreamcli validate --no-net --explain "$work/root/usr/share/metainfo/$id.metainfo.xml"
step appstreamcli validate-tree --no-net "$work/root"
exit $fail
