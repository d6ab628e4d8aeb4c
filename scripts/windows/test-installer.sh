#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The installer as a user meets it, under Wine: a silent install (/S), the
# Start-menu entry, the uninstaller in the installed apps and "Open with"
# in the registry; the installed batch tool filters the test pictures named
# by a wildcard with backslashes and a drive letter, giving the Linux build's
# pixels; the installed window program passes the real-window test; a
# silent uninstall leaves nothing behind in the install folder.
#   scripts/windows/test-installer.sh <setup.exe> <linux-build> <work-dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(realpath "$1")
linux=$(cd "$2" && pwd)
work=$3
source "$root/scripts/windows/wine-session.sh"
wine_session_needed && wine_session "$work/wine-prefix"

fail() { echo "FAIL installer: $*"; exit 1; }
pass() { echo "PASS installer: $*"; }
uninstallKey='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MoxelFilter'
folder="$WINEPREFIX/drive_c/Program Files/MoxelFilter"
registryHas() { wine reg query "$1" ${2:+/v "$2"} >/dev/null 2>&1; }

rm -rf "$work/installed" && mkdir -p "$work/installed"
run_windows 300 "$setup" /S || fail "the silent install ended with exit code $?"
timeout 60 wineserver --wait || true
[ -f "$folder/moxelfilter.exe" ] && [ -f "$folder/moxelfilter-batch.exe" ] && [ -f "$folder/platforms/qwindows.dll" ] ||
  fail "the programs are not in $folder"
pass "silent install into C:\\Program Files\\MoxelFilter ($(find "$folder" -type f | wc -l) files)"
find "$WINEPREFIX/drive_c" -name 'MoxelFilter.lnk' -path '*Start Menu*' | grep -q . || fail "no Start-menu entry"
registryHas "$uninstallKey" UninstallString || fail "no uninstaller among the installed apps"
for suffix in .jpg .png .heic .avif .webp .tif .tiff; do
  registryHas "HKLM\\Software\\Classes\\$suffix\\OpenWithList\\moxelfilter.exe" || fail "not offered in Open with for $suffix"
done
pass "Start-menu entry, uninstaller registered, Open with for the picture types"

# The installed batch tool, given a wildcard the way cmd.exe passes it on,
# with as many jobs as it chooses itself.
pictures="$work/installed/pictures"
mkdir -p "$pictures"
"$linux/tests/kernel-pictures" make "$pictures"
"$linux/batch/moxelfilter-batch" --format bmp -o "$work/installed/linux" "$pictures"/*.png 2>/dev/null
run_windows 600 "$folder/moxelfilter-batch.exe" --format bmp -o "$(windows_path "$work/installed")\\windows" \
  "$(windows_path "$pictures")\\*.png" >"$work/installed/batch.log" 2>&1 ||
  { cat "$work/installed/batch.log"; fail "the installed batch tool failed"; }
diff -r "$work/installed/linux" "$work/installed/windows" >/dev/null || fail "the installed batch tool's pixels differ from Linux's"
pass "installed moxelfilter-batch.exe expanded $(windows_path "$pictures")\\*.png: $(ls "$work/installed/windows" | wc -l) pictures with Linux's pixels"

"$root/scripts/windows/test-window.sh" "$folder/moxelfilter.exe" "$linux/batch/moxelfilter-batch" "$work/installed/window"

# The uninstaller copies itself elsewhere and returns at once; wineserver
# --wait waits for that copy too.
run_windows 300 "$folder/uninstall.exe" /S || fail "the silent uninstall ended with exit code $?"
timeout 120 wineserver --wait || true
[ ! -e "$folder" ] || fail "left behind in the install folder: $(cd "$folder" && find . -mindepth 1 | head -n 5 | tr '\n' ' ')"
! registryHas "$uninstallKey" || fail "the uninstaller is still registered"
! find "$WINEPREFIX/drive_c" -name 'MoxelFilter.lnk' | grep -q . || fail "the Start-menu entry is still there"
pass "silent uninstall: install folder, Start-menu entry and registry entries gone"
