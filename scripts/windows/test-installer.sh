#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The installer as a user meets it, under Wine: a silent install (/S), the
# README for Windows users, the Start-menu entry (and no desktop shortcut
# unless asked for), the uninstaller in the installed apps and "Open with"
# in the registry; the installed batch tool filters the test pictures named
# by a wildcard with backslashes and a drive letter, giving the Linux build's
# pixels and printing Windows paths; the installed window program passes the
# real-window test, and the Start-menu entry starts it in the user's
# Pictures folder, where the program passes the desktop test
# (test-desktop.sh: dialogs, proposed names, smallest window, display
# scaling); a silent uninstall leaves nothing behind in the install
# folder and removes the shortcuts. Then the installer's pages as a user
# goes through them: the desktop shortcut ticked, Install, and Finish with
# "Run MoxelFilter" ticked starts the program in the Pictures folder.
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
startMenuEntry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/MoxelFilter.lnk"
desktopShortcut="$WINEPREFIX/drive_c/users/Public/Desktop/MoxelFilter.lnk"
# Wine links the user's Pictures folder to the Linux home: a folder of the
# test's own instead, so that the program started there sees only the test's files.
profile=$(timeout 60 wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
pictures="$(winepath -u "$profile" 2>/dev/null)/Pictures"
[ -d "$(dirname "$pictures")" ] || fail "no user profile folder in the Wine prefix ($profile)"
rm -rf "$pictures" && mkdir -p "$pictures"
window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
# The program's window, not the installer's ("MoxelFilter 1.0.0 Setup").
programWindow='^MoxelFilter by'
# The folder a running moxelfilter.exe works in (Wine keeps the Linux one in step).
programFolders() {
  local pid
  for pid in $(pgrep -f 'moxelfilter\.exe' || true); do
    [ "$pid" != $$ ] && readlink -f "/proc/$pid/cwd" 2>/dev/null || true
  done | sort -u
}
# Starts the program as the shortcut does, sees it in the user's Pictures
# folder with its window open, and ends it with Ctrl+Q. `how`: a sentence for the report.
startsInPictures() { # how, command...
  local how=$1 deadline; shift
  "$@" >/dev/null 2>&1 &
  deadline=$((SECONDS + 60))
  until [ -n "$(programFolders)" ] && [ -n "$(window_of "$programWindow")" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$how: no program window within 60 s"
    sleep 0.5
  done
  local folders
  folders=$(programFolders)
  [ "$folders" = "$(readlink -f "$pictures")" ] ||
    fail "$how: the program works in '${folders:-nothing}', not in the user's Pictures folder $(readlink -f "$pictures")"
  xdotool windowfocus --sync "$(window_of "$programWindow")" 2>/dev/null || true
  xdotool key ctrl+q
  deadline=$((SECONDS + 60))
  while [ -n "$(programFolders)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$how: the program did not end on Ctrl+Q"
    sleep 0.5
  done
  wait $! || true
  pass "$how: the program started in $(windows_path "$pictures")"
}

rm -rf "$work/installed" && mkdir -p "$work/installed"
# What a run stopped half-way left installed goes first, by its own uninstaller.
if [ -f "$folder/uninstall.exe" ]; then
  run_windows 300 "$folder/uninstall.exe" /S || true
  timeout 120 wineserver --wait || true
fi
rm -f "$startMenuEntry" "$desktopShortcut"
# The suffixes' keys Windows (Wine) has before the install, which the
# uninstall must leave, while it removes those the install created.
openWithSuffixes='.jpg .png .heic .avif .webp .tif .tiff'
classesKey='HKLM\Software\Classes'
keysBefore=
for suffix in $openWithSuffixes; do
  for key in "$suffix" "$suffix\\OpenWithList"; do
    registryHas "$classesKey\\$key" && keysBefore+=" $key"
  done
done
run_windows 300 "$setup" /S || fail "the silent install ended with exit code $?"
timeout 60 wineserver --wait || true
[ -f "$folder/moxelfilter.exe" ] && [ -f "$folder/moxelfilter-batch.exe" ] && [ -f "$folder/platforms/qwindows.dll" ] ||
  fail "the programs are not in $folder"
pass "silent install into C:\\Program Files\\MoxelFilter ($(find "$folder" -type f | wc -l) files)"
[ -f "$startMenuEntry" ] || fail "no Start-menu entry"
[ ! -e "$desktopShortcut" ] || fail "a desktop shortcut, which a silent install without /DESKTOPSHORTCUT does not make"
registryHas "$uninstallKey" UninstallString || fail "no uninstaller among the installed apps"
for suffix in $openWithSuffixes; do
  registryHas "$classesKey\\$suffix\\OpenWithList\\moxelfilter.exe" || fail "not offered in Open with for $suffix"
done
pass "Start-menu entry, no desktop shortcut, uninstaller registered, Open with for the picture types"

# The README for Windows users, with Windows line ends for Notepad.
readme="$folder/README.txt"
[ -f "$readme" ] || fail "no README.txt in the install folder"
! grep -q -v $'\r$' "$readme" || fail "README.txt has lines without Windows line ends (CRLF)"
for words in 'moxelfilter-batch' '\*.jpg' 'Uninstall' 'Open with'; do
  grep -q -- "$words" "$readme" || fail "README.txt does not speak of '$words'"
done
! grep -q -i -E 'apt-get|sudo|slurm' "$readme" || fail "README.txt is the Linux one: $(grep -i -m1 -E 'apt-get|sudo|slurm' "$readme")"
pass "README.txt for Windows users, CRLF ($(wc -l <"$readme") lines)"

# The installed batch tool, given a wildcard the way cmd.exe passes it on,
# with as many jobs as it chooses itself. The output folder is given with a
# forward slash, as Windows programs also take it; its lines name every path
# the Windows way all the same.
photos="$work/installed/pictures"
mkdir -p "$photos"
"$linux/tests/kernel-pictures" make "$photos"
"$linux/batch/moxelfilter-batch" --format bmp -o "$work/installed/linux" "$photos"/*.png 2>/dev/null
run_windows 600 "$folder/moxelfilter-batch.exe" --format bmp -o "$(windows_path "$work/installed")/windows" \
  "$(windows_path "$photos")\\*.png" >"$work/installed/batch.log" 2>&1 ||
  { cat "$work/installed/batch.log"; fail "the installed batch tool failed"; }
diff -r "$work/installed/linux" "$work/installed/windows" >/dev/null || fail "the installed batch tool's pixels differ from Linux's"
pass "installed moxelfilter-batch.exe expanded $(windows_path "$photos")\\*.png: $(ls "$work/installed/windows" | wc -l) pictures with Linux's pixels"
tr -d '\r' <"$work/installed/batch.log" | grep -F ' -> ' >"$work/installed/batch-lines.log" || true
[ "$(wc -l <"$work/installed/batch-lines.log")" -eq "$(ls "$work/installed/windows" | wc -l)" ] ||
  { cat "$work/installed/batch.log"; fail "the batch tool did not print a line for each picture"; }
first=$(ls "$photos" | head -n1)
expected="$(windows_path "$photos")\\$first -> $(windows_path "$work/installed")\\windows\\${first%.png}.bmp"
grep -q -F "] $expected" "$work/installed/batch-lines.log" ||
  { cat "$work/installed/batch.log"; fail "no line '[k/n] $expected'"; }
# The paths, without the count in front ("[3/12] ").
sed 's|^\[[0-9]*/[0-9]*\] ||' "$work/installed/batch-lines.log" >"$work/installed/batch-paths.log"
! grep -q / "$work/installed/batch-paths.log" ||
  fail "the batch tool printed a path with /: $(grep -m1 / "$work/installed/batch-paths.log")"
pass "the batch tool's lines name Windows paths: $(head -n1 "$work/installed/batch-lines.log")"

"$root/scripts/windows/test-window.sh" "$folder/moxelfilter.exe" "$linux/batch/moxelfilter-batch" "$work/installed/window"

startsInPictures "the Start-menu entry" run_windows 120 start /wait "$(windows_path "$startMenuEntry")"
# Started from the Start-menu entry again: the dialogs, the proposed name,
# the smallest window and display scaling, as a person meets them.
"$root/scripts/windows/test-desktop.sh" "$startMenuEntry" "$pictures" "$work/installed/desktop"

# The uninstaller copies itself elsewhere and returns at once; wineserver
# --wait waits for that copy too.
run_windows 300 "$folder/uninstall.exe" /S || fail "the silent uninstall ended with exit code $?"
timeout 120 wineserver --wait || true
[ ! -e "$folder" ] || fail "left behind in the install folder: $(cd "$folder" && find . -mindepth 1 | head -n 5 | tr '\n' ' ')"
! registryHas "$uninstallKey" || fail "the uninstaller is still registered"
! registryHas "$classesKey\\Applications\\moxelfilter.exe" || fail "the program is still registered for Open with"
for suffix in $openWithSuffixes; do
  for key in "$suffix\\OpenWithList\\moxelfilter.exe" "$suffix\\OpenWithList" "$suffix"; do
    case " $keysBefore " in *" $key "*) continue ;; esac
    ! registryHas "$classesKey\\$key" || fail "the uninstall left $classesKey\\$key behind"
  done
done
! find "$WINEPREFIX/drive_c" -name 'MoxelFilter.lnk' | grep -q . || fail "the Start-menu entry is still there"
pass "silent uninstall: install folder, Start-menu entry, registry entries and the Open with keys it created gone"

# The installer's pages, driven from the keyboard: the licence page (Return:
# I Agree), the components page (Down, Space: tick the desktop shortcut;
# Return: Next), the folder page
# (Return: Install) and the last page, whose "Run MoxelFilter" is ticked
# (Return: Finish). Screenshots of the pages go to $MOXEL_SCREENSHOTS when set.
pageShot() { [ -n "${MOXEL_SCREENSHOTS:-}" ] && mkdir -p "$MOXEL_SCREENSHOTS" && import -window root "$MOXEL_SCREENSHOTS/installer-$1.png" || true; }
waitForPage() { # seconds, what, window title
  local deadline=$((SECONDS + $1))
  until [ -n "$(window_of "$3")" ]; do [ "$SECONDS" -lt "$deadline" ] || fail "no $2 within $1 s"; sleep 0.5; done
}
run_windows 300 "$setup" >/dev/null 2>&1 &
installer=$!
waitForPage 60 "installer window" 'MoxelFilter .* Setup'
xdotool windowfocus --sync "$(window_of 'MoxelFilter .* Setup')" 2>/dev/null || true
sleep 1
pageShot 0-licence
xdotool key Return
sleep 1
pageShot 1-components
xdotool key --delay 300 Down space
pageShot 2-desktop-ticked
xdotool key Return
sleep 1
pageShot 3-folder
xdotool key Return
deadline=$((SECONDS + 120))
until [ -f "$startMenuEntry" ] && [ -f "$folder/uninstall.exe" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the installer's pages installed nothing within 120 s"
  sleep 1
done
sleep 3
pageShot 4-finish
[ -f "$desktopShortcut" ] || fail "no desktop shortcut, though it was ticked"
pass "installer pages: desktop shortcut ticked and made"
xdotool windowfocus --sync "$(window_of 'MoxelFilter .* Setup')" 2>/dev/null || true
startsInPictures "Finish with \"Run MoxelFilter\" ticked" xdotool key Return
wait "$installer" || fail "the installer ended with exit code $?"
startsInPictures "the desktop shortcut" run_windows 120 start /wait "$(windows_path "$desktopShortcut")"

run_windows 300 "$folder/uninstall.exe" /S || fail "the second silent uninstall ended with exit code $?"
timeout 120 wineserver --wait || true
[ ! -e "$folder" ] && [ ! -e "$startMenuEntry" ] && [ ! -e "$desktopShortcut" ] ||
  fail "the uninstaller left the install folder, the Start-menu entry or the desktop shortcut behind"
pass "uninstall removes the desktop shortcut too"
