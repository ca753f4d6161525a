#!/usr/bin/env bash
# Checks every program in the package for the protections of Debian's
# hardening=+all with hardening-check (devscripts): PIE, the stack
# protector, _FORTIFY_SOURCE, RELRO, immediate binding, the control-flow
# protection. Prints its report per program and fails naming each program
# and what it lacks. hardening-check's "unknown" (no function to protect,
# no large stack frame to probe) is no failure.
#
# usage: hardening.sh <package.deb>
set -euo pipefail

deb=$1

for tool in hardening-check dpkg-deb readelf; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps); skipping"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

programs=()
while IFS= read -r -d '' file; do
    if readelf -h "$file" >/dev/null 2>&1; then
        programs+=("$file")
    fi
done < <(find "$work/root" -type f -print0 | sort -z)
if [ ${#programs[@]} -eq 0 ]; then
    echo "FAILED: no program in $deb"
    exit 1
fi

# The linker marks a program for the control-flow protection only when every
# object in it is marked, the C library's start files too; Debian 12's are
# not, so there no program can have the mark, though ours are compiled with
# -fcf-protection. Required wherever the start files have it.
options=()
start_files=$(gcc -print-file-name=Scrt1.o 2>/dev/null || true)
if [ -f "$start_files" ] && ! readelf -n "$start_files" 2>/dev/null | grep -q IBT; then
    options+=(--nocfprotection)
    echo "control-flow integrity not required: this system's C start files ($start_files) carry no IBT mark"
fi

# hardening-check's own exit status is not read: its report is, line by line.
report=$(cd "$work/root" && hardening-check "${options[@]}" "${programs[@]#"$work/root/"}" || true)
echo "$report"
missing=$(awk '
    /^[^ ].*:$/ { program = substr($0, 1, length($0) - 1); next }
    /: no/ && !/\(ignored\)$/ { sub(/^ /, ""); split($0, part, ": "); print program ": no " tolower(part[1]) }
' <<<"$report")
if [ -n "$missing" ]; then
    echo "FAILED: a shipped program lacks a protection:"
    echo "$missing" | sed 's/^/  /'
    exit 1
fi
echo "${#programs[@]} programs, each with every protection"
