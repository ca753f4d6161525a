#!/usr/bin/env bash
# The NSIS installer under Wine, as an administrator deploys it: setup.exe /S
# installs the staged programs into Program Files with the Start-menu
# shortcut and the entry in the list of programs; the installed
# kettlor-update.exe starts (its window, then its port dialog) and closes;
# the uninstaller it writes has ASLR and DEP in its PE header; uninstall.exe
# /S removes every file, folder, shortcut and registry entry the installer
# made, and leaves the user's remembered ports alone.
#
# usage: installer.sh <test dir> <setup.exe> <staged programs dir> <version> <screenshot dir>
set -u

dir=$1
setup=$2
stage=$3
version=$4
shots=$5

. "$(dirname "$0")/lib.sh"

[ -f "$setup" ] || { echo "FAILED: no $setup: build the target windows_packages (make windows)"; exit 1; }
wine_test "$dir" x
mkdir -p "$shots"

drive_c=$KETTLOR_WINEPREFIX-x11/drive_c
vendor_dir="$drive_c/Program Files/Quorlin"
install_dir="$vendor_dir/Kettlor OS Update"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kettlor OS Update.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KettlorOSUpdate'
settings='HKCU\Software\Quorlin\Kettlor OS Update\MIDI\In'

# A run that failed half-way may have left an installation in the kept
# prefix; the test starts from none (making the prefix when there is none).
wine_run reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
rm -rf "$vendor_dir" "$shortcut"
# Remembered ports, as an earlier installation's window left them.
wine_run reg add "$settings" /v Name /d "Kettlor MIDI 1" /f >/dev/null || fail "reg add"

# --- install -------------------------------------------------------------------
status=0
timeout 120 "$wine_runner" "$setup" /S >"$workdir/setup.out" 2>&1 || status=$?
[ $status -eq 0 ] || fail "setup.exe /S ended with status $status"

# Every staged file, the same bytes; nothing else but the uninstaller.
(cd "$stage" && find . -type f | sort) >"$workdir/staged"
(cd "$install_dir" && find . -type f | sort) >"$workdir/installed" || fail "nothing in $install_dir"
diff <(cat "$workdir/staged" <(echo ./uninstall.exe) | sort) "$workdir/installed" >"$workdir/files.diff" ||
    fail "installed files differ from the staged ones: $(cat "$workdir/files.diff")"
while read -r f; do
    cmp -s "$stage/$f" "$install_dir/$f" || fail "$f is not the staged one"
done <"$workdir/staged"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
# The uninstaller is shipped too, written by the installer: ASLR and DEP.
python3 "$(dirname "$0")/pe_check.py" "$install_dir/uninstall.exe" >"$workdir/pe.out" ||
    fail "the uninstaller's PE header: $(cat "$workdir/pe.out")"
for value in "DisplayName=Kettlor OS Update" "DisplayVersion=$version" "Publisher=Quorlin" \
    'UninstallString="C:\Program Files\Quorlin\Kettlor OS Update\uninstall.exe"' \
    'QuietUninstallString="C:\Program Files\Quorlin\Kettlor OS Update\uninstall.exe" /S'; do
    got=$(reg_value "$uninstall_key" "${value%%=*}")
    [ "$got" = "${value#*=}" ] || fail "list of programs: ${value%%=*} is '$got', not '${value#*=}'"
done
echo "installed: $(wc -l <"$workdir/installed") files, the shortcut and the list entry"

# --- the installed program -----------------------------------------------------
spawn app_pid "$wine_runner" 'C:\Program Files\Quorlin\Kettlor OS Update\kettlor-update.exe' \
    >"$workdir/app.out" 2>"$workdir/app.err"
window_id=$(wait_visible "Kettlor OS Update" 60 "$app_pid") || fail "the installed program shows no window"
wait_visible "MIDI Interfaces" 30 "$app_pid" >/dev/null || fail "the installed program shows no port dialog"
sleep 0.5
shot "$window_id" "$shots/installed-program.png"
close_idle "MIDI Interfaces" "$app_pid" "the installed kettlor-update.exe"
echo "the installed kettlor-update.exe started, showed its window and port dialog, and closed"

# --- uninstall -----------------------------------------------------------------
# The uninstaller copies itself elsewhere and returns at once; the copy
# does the work.
status=0
timeout 60 "$wine_runner" 'C:\Program Files\Quorlin\Kettlor OS Update\uninstall.exe' /S \
    >"$workdir/uninstall.out" 2>&1 || status=$?
[ $status -eq 0 ] || fail "uninstall.exe /S ended with status $status"
# Removing the list entry is its last step.
end=$(($(now_ms) + 60000))
while [ "$(now_ms)" -lt "$end" ]; do
    if [ ! -e "$install_dir" ] && [ ! -e "$shortcut" ] && ! wine_run reg query "$uninstall_key" >/dev/null 2>&1; then
        break
    fi
    sleep 0.2
done
[ ! -e "$install_dir" ] || fail "left behind: $(cd "$install_dir" && find . | tr '\n' ' ')"
[ ! -e "$vendor_dir" ] || fail "the empty folder $vendor_dir is left"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left"
wine_run reg query "$uninstall_key" >/dev/null 2>&1 && fail "the list of programs still has the entry"
[ "$(reg_value "$settings" Name)" = "Kettlor MIDI 1" ] || fail "the remembered ports went with the program"
echo "uninstalled: no file, folder, shortcut or list entry left; the remembered ports kept"
echo "all passed"
