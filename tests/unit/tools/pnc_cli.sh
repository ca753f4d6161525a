#!/usr/bin/env bash
# kettlor-pnc's command line: the modes, exit codes and a file round trip.
#   pnc_cli.sh [RUNNER...] KETTLOR-PNC   (RUNNER: what starts a cross-built program)
set -u
pnc=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
expect() {  # expect <exit code> <description> <command...>
    local want=$1 what=$2
    shift 2
    "$@" >"$dir/out" 2>"$dir/err"
    local got=$?
    sed -i 's/\r$//' "$dir/out" "$dir/err"  # a Windows program's line ends
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: $what: exit $got, wanted $want"; cat "$dir/out" "$dir/err"; fail=1
    fi
}

expect 0 "stand-in section" "${pnc[@]}" standin -o "$dir/os.bin" --length 1000 --version 301 --build 9
[ "$(stat -c %s "$dir/os.bin")" = 1000 ] || { echo "FAIL: stand-in length"; fail=1; }
printf 'abc' > "$dir/tp.bin"
expect 0 "build from files" "${pnc[@]}" -o "$dir/img.pnc" \
    --section "id=0,version=301,build=9,address=0x8000,file=$dir/os.bin" \
    --section "id=1,version=100,build=1,address=0x100000,file=$dir/tp.bin"
[ "$(stat -c %s "$dir/img.pnc")" = 1083 ] || { echo "FAIL: image size"; fail=1; }
expect 0 "info on a valid image" "${pnc[@]}" info "$dir/img.pnc"
grep -q '^size 1083 bytes, valid$' "$dir/out" || { echo "FAIL: info header"; cat "$dir/out"; fail=1; }
grep -q 'OS header: version 301, build 9, payload 984 bytes, intact' "$dir/out" || { echo "FAIL: info OS"; cat "$dir/out"; fail=1; }
grep -q 'entry 2: unused' "$dir/out" || { echo "FAIL: info unused"; fail=1; }

head -c 1082 "$dir/img.pnc" > "$dir/short.pnc"
expect 1 "info on a cut image" "${pnc[@]}" info "$dir/short.pnc"
grep -q 'NOT valid' "$dir/out" || { echo "FAIL: cut image shown valid"; fail=1; }

expect 1 "missing section file" "${pnc[@]}" -o "$dir/x.pnc" --section "id=0,version=1,build=1,address=0,file=$dir/none"
[ -e "$dir/x.pnc" ] && { echo "FAIL: output left after a failure"; fail=1; }
expect 2 "bad section" "${pnc[@]}" -o "$dir/x.pnc" --section "id=0,version=1"
expect 2 "no output" "${pnc[@]}" --section "id=0,version=1,build=1,address=0,standin=100"
expect 2 "dangling option" "${pnc[@]}" -o
expect 2 "standin without length" "${pnc[@]}" standin -o "$dir/s.bin" --version 1 --build 1
expect 1 "five sections" "${pnc[@]}" -o "$dir/x.pnc" \
    --section "id=0,version=1,build=1,address=0,pattern=1" --section "id=1,version=1,build=1,address=0,pattern=1" \
    --section "id=2,version=1,build=1,address=0,pattern=1" --section "id=3,version=1,build=1,address=0,pattern=1" \
    --section "id=4,version=1,build=1,address=0,pattern=1"
expect 1 "two sections of one id" "${pnc[@]}" -o "$dir/x.pnc" \
    --section "id=1,version=1,build=1,address=0,pattern=1" --section "id=1,version=2,build=1,address=0,pattern=1"
grep -qx 'kettlor-pnc: section id 1 is given twice; the tool finds sections by id and would never send the second' "$dir/err" ||
    { echo "FAIL: duplicate id not named"; cat "$dir/err"; fail=1; }
[ -e "$dir/x.pnc" ] && { echo "FAIL: output left after a duplicate id"; fail=1; }
exit $fail
