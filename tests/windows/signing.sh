#!/usr/bin/env bash
# Signed Windows packages, made by the packaging recipe of the build into a
# folder of the test's own, with a throw-away self-signed certificate:
#   - without a certificate the build says so in one line and signs nothing;
#   - a wrong password, a file that is no PKCS#12 certificate and a
#     time-stamping server that does not answer each fail the build with
#     their message, and leave every file as the unsigned build made it;
#   - with the certificate every program (staged and in the zip), the
#     installer, and the uninstaller a silent install under Wine writes carry
#     a signature whose digest matches the file, made with that certificate;
#     the signed uninstaller still runs;
#   - the password is on no command line and in no output, and the file that
#     passes it is readable by us alone and gone afterwards.
#
# usage: signing.sh <test dir> <build dir> <packaging target> <staged programs dir> <setup.exe> <zip>
set -u

dir=$1
build=$2
target=$3
stage=$4
setup=$5
zip=$6

. "$(dirname "$0")/lib.sh"

for tool in osslsigncode openssl; do
    command -v $tool >/dev/null || { echo "$tool is not installed (scripts/windows/build-deps installs it); skipping"; exit 77; }
done
# A developer's own certificate stays out of this.
unset KETTLOR_SIGN_PFX KETTLOR_SIGN_PASSWORD KETTLOR_SIGN_TIMESTAMP_URL

packages=$(dirname "$setup")
signer="Kettlor throw-away test signer"
password='throw-away "pass" word $HOME'

# --- the certificate -----------------------------------------------------------
cert=$dir/certificate
rm -rf "$cert"
mkdir -p "$cert"
(
    umask 077
    printf '%s' "$password" >"$cert/password"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$signer" \
        -addext keyUsage=digitalSignature -addext extendedKeyUsage=codeSigning \
        -keyout "$cert/key.pem" -out "$cert/cert.pem" >"$workdir/openssl.log" 2>&1 &&
        openssl pkcs12 -export -inkey "$cert/key.pem" -in "$cert/cert.pem" \
            -passout "file:$cert/password" -out "$cert/cert.pfx" >>"$workdir/openssl.log" 2>&1
) || fail "openssl could not make the certificate"

# osslsigncode as the build finds it, noting each command line and the
# password file it was given, with the permissions of the file and its
# folder as osslsigncode saw them.
real_osslsigncode=$(command -v osslsigncode)
mkdir -p "$workdir/bin" "$workdir/tmp"
cat >"$workdir/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$workdir/command-lines"
previous=
for argument in "\$@"; do
    if [ "\$previous" = -readpass ]; then
        stat -c '%a %U %F' "\$argument" "\$(dirname "\$argument")" >>"$workdir/password-files"
        printf '%s\n' "\$argument" >>"$workdir/password-paths"
    fi
    previous=\$argument
done
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$workdir/bin/osslsigncode"

# Builds the packages with the environment given; the output in
# $workdir/NAME.log, the status returned. The build stamps the commit's time
# itself. A time given here would reach the configuration of the shared
# build tree too (the build re-runs it when files it generated are missing,
# as after the first one below), and the tree's own installer would go.
packaging() {
    local name=$1
    shift
    local status=0
    env "$@" PATH="$workdir/bin:$PATH" TMPDIR="$workdir/tmp" \
        cmake --build "$build" --target "$target" >"$workdir/$name.log" 2>&1 || status=$?
    ! grep -qF "$password" "$workdir/$name.log" || fail "$name: the password is in the build's output"
    return $status
}

# Every file of the packages with its digest (the build's stamps aside).
package_files() {
    (cd "$packages" && find . -type f ! -name '*.stamp' -print0 | sort -z | xargs -0 sha256sum)
}

programs() {
    find "$stage" -maxdepth 1 -name '*.exe' | sort
}

# The signature of FILE is whole and made with the throw-away certificate.
verify() {
    local file=$1 out=$workdir/verify.out
    osslsigncode verify -in "$file" -CAfile "$cert/cert.pem" >"$out" 2>&1 ||
        fail "osslsigncode verify: $file: $(tail -n 5 "$out" | tr '\n' ' ')"
    grep -q "Signature verification: ok" "$out" || fail "$file: signature not verified"
    grep -q "$signer" "$out" || fail "$file: not signed with the test's certificate"
    local current calculated
    current=$(sed -n 's/^Current message digest *: *//p' "$out" | tr -d ' ')
    calculated=$(sed -n 's/^Calculated message digest *: *//p' "$out" | tr -d ' ')
    [ -n "$current" ] && [ "$current" = "$calculated" ] || fail "$file: the signed digest is not the file's"
}

unsigned() {
    ! osslsigncode verify -in "$1" >/dev/null 2>&1 || fail "$1 is signed"
}

# --- unsigned --------------------------------------------------------------------
# From nothing: every file made by this test's environment.
rm -rf "$packages"
packaging unsigned || fail "the build without a certificate failed"
said=$(grep -c "^make windows: no certificate (KETTLOR_SIGN_PFX); the programs and packages are unsigned$" "$workdir/unsigned.log")
[ "$said" = 1 ] || fail "without a certificate the build said $said times that it is unsigned"
! grep -q "^make windows: signed" "$workdir/unsigned.log" || fail "the build without a certificate signed something"
mapfile -t exes < <(programs)
[ ${#exes[@]} = 4 ] || fail "not the four programs in $stage"
for file in "${exes[@]}" "$setup"; do
    unsigned "$file"
done
package_files >"$workdir/unsigned.sums"
echo "unsigned: the build said so once; $(wc -l <"$workdir/unsigned.sums") files, none signed"

# --- failures leave the unsigned files -------------------------------------------
right=KETTLOR_SIGN_PASSWORD=$password
while IFS='|' read -r case pfx password_setting url message; do
    status=0
    packaging "$case" KETTLOR_SIGN_PFX="$cert/$pfx" "$password_setting" KETTLOR_SIGN_TIMESTAMP_URL="$url" || status=$?
    [ $status -ne 0 ] || fail "$case: the build succeeded"
    grep -qF "make windows: signing failed: $message" "$workdir/$case.log" ||
        fail "$case: not the message '$message': $(grep -i fail "$workdir/$case.log" | head -n 3)"
    package_files >"$workdir/$case.sums"
    diff "$workdir/unsigned.sums" "$workdir/$case.sums" >"$workdir/$case.diff" ||
        fail "$case: the files are not those of the unsigned build: $(cat "$workdir/$case.diff")"
    echo "$case: the build failed with its message; every file as the unsigned build made it"
done <<EOF
wrong password|cert.pfx|KETTLOR_SIGN_PASSWORD=not the password||the certificate's password is wrong
no certificate|cert.pem|$right||the file KETTLOR_SIGN_PFX names is not a PKCS#12 certificate
no time-stamping server|cert.pfx|$right|http://127.0.0.1:9/|the time-stamping server did not answer
EOF

# --- signed ----------------------------------------------------------------------
rm -f "$workdir/command-lines" "$workdir/password-files" "$workdir/password-paths"
packaging signed KETTLOR_SIGN_PFX="$cert/cert.pfx" "$right" || fail "the build with the certificate failed"
grep -q "^make windows: signing the programs and packages with the certificate in $cert/cert.pfx$" "$workdir/signed.log" ||
    fail "the build does not say that it signs"
signed=$(grep -c "^make windows: signed " "$workdir/signed.log")
[ "$signed" = 6 ] || fail "$signed files signed, not the four programs, the uninstaller and the installer"
for file in "${exes[@]}" "$setup"; do
    verify "$file"
done
mkdir "$workdir/zip"
(cd "$workdir/zip" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
for file in "${exes[@]}"; do
    cmp -s "$file" "$workdir/zip/$(basename "$(dirname "$file")")/$(basename "$file")" ||
        fail "$(basename "$file") in the zip is not the signed one"
done
echo "signed: $signed files; the four programs (staged and in the zip) and the installer verified"

# The password on no command line, always through a file of ours alone,
# gone with its folder afterwards.
! grep -qF "$password" "$workdir/command-lines" || fail "the password is on osslsigncode's command line"
grep -c -- "-readpass " "$workdir/command-lines" | grep -qx 6 || fail "not every signing read the password from a file"
[ "$(sort -u "$workdir/password-files")" = "600 $(id -un) regular file
700 $(id -un) directory" ] || fail "the password file or its folder is open to others: $(sort -u "$workdir/password-files" | tr '\n' ' ')"
while read -r path; do
    [ ! -e "$path" ] && [ ! -e "$(dirname "$path")" ] || fail "the password file $path is left"
done <"$workdir/password-paths"
leftovers=$(find "$packages" "$workdir/tmp" -name '.signing.*')
[ -z "$leftovers" ] || fail "files half-signed left: $leftovers"
echo "the password went through a file readable by us alone, removed afterwards; never on a command line or in the output"

# --- the uninstaller the installer writes ----------------------------------------
wine_test "$dir"
vendor_dir="$KETTLOR_WINEPREFIX/drive_c/Program Files/Quorlin"
install_dir="$vendor_dir/Kettlor OS Update"
rm -rf "$vendor_dir"
status=0
timeout 120 "$wine_runner" "$setup" /S >"$workdir/setup.out" 2>&1 || status=$?
[ $status -eq 0 ] || fail "the signed setup.exe /S ended with status $status"
[ -f "$install_dir/uninstall.exe" ] || fail "the installer wrote no uninstall.exe"
verify "$install_dir/uninstall.exe"
for file in "${exes[@]}"; do
    cmp -s "$file" "$install_dir/$(basename "$file")" || fail "the installed $(basename "$file") is not the signed one"
done
echo "installed: the uninstaller it wrote is signed, the installed programs are the signed ones"
# Its own integrity check covers the signed file: it must still run.
status=0
timeout 60 "$wine_runner" 'C:\Program Files\Quorlin\Kettlor OS Update\uninstall.exe' /S \
    >"$workdir/uninstall.out" 2>&1 || status=$?
[ $status -eq 0 ] || fail "the signed uninstall.exe /S ended with status $status"
end=$(($(now_ms) + 60000))
while [ -e "$install_dir" ] && [ "$(now_ms)" -lt "$end" ]; do
    sleep 0.2
done
[ ! -e "$install_dir" ] || fail "the signed uninstaller left $install_dir"
echo "the signed uninstaller removed the installation"
echo "all passed"
