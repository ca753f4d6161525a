#!/usr/bin/env bash
# The command lines of the four console programs, one style for all: help on
# stdout with status 0, the version, every refusal one line named by the
# program with status 2, and numbers read by the project's own rules
# (decimal or 0x-hex; no octal, no sign, no exponent).
#
# usage: cli.sh <version> <kettlor-flash> <kettlor-sysex> <kettlor-pnc> <kettlor-emulator>
set -u
version=$1
flash=$2 sysex=$3 pnc=$4 emulator=$5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# No MIDI system, no remembered ports: nothing here may reach a device.
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" JACK_NO_START_SERVER=1
failed=0

fail() {
    echo "FAIL: $*"
    echo "  stdout: $(head -c 400 "$dir/out")"
    echo "  stderr: $(head -c 400 "$dir/err")"
    failed=1
}

# run <program> <args...>: status in $rc, output in $dir/out and $dir/err.
run() {
    "$@" >"$dir/out" 2>"$dir/err"
    rc=$?
}

for program in "$flash" "$sysex" "$pnc" "$emulator"; do
    name=$(basename "$program")
    name=${name#e2e-}
    run "$program" --help
    { [ "$rc" -eq 0 ] && grep -q "^Usage: $name \[OPTIONS\]" "$dir/out" && [ ! -s "$dir/err" ]; } ||
        fail "$name --help"
    run "$program" --version
    { [ "$rc" -eq 0 ] && [ "$(head -n 1 "$dir/out")" = "$name $version" ]; } || fail "$name --version"
    run "$program" --no-such-option
    { [ "$rc" -eq 2 ] && [ ! -s "$dir/out" ] &&
        [ "$(head -n 1 "$dir/err")" = "$name: The following argument was not expected: --no-such-option" ]; } ||
        fail "$name --no-such-option"
done

# Values refused, each with a line that names the option (08 is eight, so
# --version 08 passes and --build is the one refused).
while IFS='|' read -r option args; do
    # shellcheck disable=SC2086
    eval "set -- $args"
    run "$@"
    { [ "$rc" -eq 2 ] && grep -q -- "$option" "$dir/err"; } || fail "$*: want status 2 naming $option"
done <<EOT
--wait|"$flash" --detect --wait 1e3
--wait|"$flash" --detect --wait -5
--wait|"$flash" --detect --wait +5
--wait|"$flash" --detect --wait 0x
--wait|"$flash" --detect --wait 0o17
--wait|"$flash" --detect --wait " 5"
--wait|"$flash" --detect --wait 60001
--in|"$flash" --in
--wait|"$sysex" query --in A --out B --wait 1.5 ctrl CQryVersion
--in|"$sysex" query --out B ctrl CQryVersion
--mode|"$emulator" --mode 3
--erase-unit|"$emulator" --erase-unit 0
--baud|"$emulator" --baud 31,250
--fault|"$emulator" --fault "CReqXfrData@x:drop"
--leave-after|"$emulator" --leave-after 3000
--answer-after|"$emulator" --answer-after 1000 --never-return
--length|"$pnc" standin -o "$dir/s.bin" --length -100 --version 1 --build 1
--build|"$pnc" standin -o "$dir/s.bin" --length 100 --version 08 --build 1x
EOT

# A leading zero is decimal, 0x is hex: 0100 bytes are a hundred, not 64.
for length in 0100:100 0x100:256; do
    run "$pnc" standin -o "$dir/s.bin" --length "${length%%:*}" --version 300 --build 1
    { [ "$rc" -eq 0 ] && [ "$(stat -c %s "$dir/s.bin")" = "${length##*:}" ]; } || fail "standin --length ${length%%:*}"
done

# kettlor-flash speaks English unless told otherwise: an image that does not
# validate is refused in English by default and in German with --language de.
head -c 40 /dev/zero >"$dir/bad.pnc"  # shorter than an image's header
for case in ":ERROR: Resource PNC-file does not validate." "de:FEHLER: "; do
    language=${case%%:*}
    run "$flash" ${language:+--language "$language"} --image "$dir/bad.pnc"
    { [ "$rc" -eq 1 ] && grep -q "^${case#*:}" "$dir/out"; } || fail "kettlor-flash --language '$language'"
done
run "$flash" --language xx --image "$dir/bad.pnc"
{ [ "$rc" -eq 1 ] && grep -q "no texts in 'xx'" "$dir/err" && grep -q "^ERROR: " "$dir/out"; } ||
    fail "kettlor-flash --language xx"

[ $failed -eq 0 ] && echo "command lines: all checks passed"
exit $failed
