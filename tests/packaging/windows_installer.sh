#!/usr/bin/env bash
# The installer, run silently under Wine in the caller's prefix (WINEPREFIX),
# over a stage whose vexalo-karaoke.exe is a stand-in that runs until told:
# it refuses a Windows older than 10 1903 and a program that runs; an upgrade
# leaves nothing of the old program folder; the uninstaller takes the
# program only; the songs, settings and favourites stay throughout.
#   bash tests/packaging/windows_installer.sh INSTALLER.exe WORK_FOLDER
set -euo pipefail
installer="${1:?usage: windows_installer.sh INSTALLER.exe WORK_FOLDER}"
work="${2:?usage: windows_installer.sh INSTALLER.exe WORK_FOLDER}"
wine="${VEXALO_WINE:-wine64}"
rm -rf "$work"
mkdir -p "$work"

unix_path() { "$wine" winepath -u "$1" 2>/dev/null; }
windows_variable() { "$wine" cmd /c "echo %$1%" | tr -d '\r'; }
profile="$(unix_path "$(windows_variable USERPROFILE)")"
roaming="$(unix_path "$(windows_variable APPDATA)")"
program="$(unix_path "$(windows_variable LOCALAPPDATA)")/Programs/Vexalo Karaoke"
rm -rf "$program"

failed=0
expect() {
  if ! eval "$1"; then
    echo "FAIL windows installer: $2"
    failed=1
  fi
}
install() {
  local code=0
  "$wine" "$installer" /S >/dev/null 2>&1 || code=$?
  echo "$code"
}

# What the user has, which nothing may touch.
songs="$profile/Documents/VexaloKaraokeVideos"
settings="$roaming/Vexalo"
mkdir -p "$songs" "$settings/Vexalo Karaoke"
echo "song" >"$songs/Chanson.mp4"
echo "[audio]" >"$settings/Vexalo Karaoke.ini"
echo "stars" >"$settings/Vexalo Karaoke/favoris.sqlite"
kept() { [ "$(cat "$songs/Chanson.mp4")" = song ] && [ -f "$settings/Vexalo Karaoke.ini" ] && [ -f "$settings/Vexalo Karaoke/favoris.sqlite" ]; }

# The stand-in, started from the program folder, until stop_program.
start_program() {
  mkfifo "$work/in" "$work/out"
  "$wine" "$program/vexalo-karaoke.exe" <"$work/in" >"$work/out" &
  program_pid=$!
  exec 7>"$work/in" 8<"$work/out"
  read -r _ <&8 # "running"
}
stop_program() {
  exec 7>&- 8<&-
  wait "$program_pid"
  rm -f "$work/in" "$work/out"
}

# An older Windows is refused (Wine answers as Windows 7 for this program).
name="$(basename "$installer")"
"$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\$name" /v Version /t REG_SZ /d win7 /f >/dev/null
expect '[ "$(install)" = 2 ] && [ ! -e "$program" ]' "installed on Windows 7"
"$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\$name" /v Version /t REG_SZ /d win10 /f >/dev/null

expect '[ "$(install)" = 0 ]' "the first installation failed"
expect '[ -f "$program/vexalo-karaoke.exe" ] && [ -f "$program/desinstaller.exe" ] && [ -d "$program/licences" ]' \
  "the program, its uninstaller or its licences are missing"

# An older version's leftovers, while the program runs: refused, nothing removed.
echo "old" >"$program/Qt6Old.dll"
mkdir -p "$program/qml/Old"
echo "old" >"$program/qml/Old/plugin.dll"
start_program
expect '[ "$(install)" = 2 ]' "installed while the program runs"
expect '[ -f "$program/Qt6Old.dll" ] && [ -f "$program/vexalo-karaoke.exe" ]' "files removed while the program runs"
stop_program

# Once it has ended: the old folder goes whole, the new program comes.
expect '[ "$(install)" = 0 ]' "the upgrade failed"
expect '[ ! -e "$program/Qt6Old.dll" ] && [ ! -e "$program/qml/Old" ]' "the old version's files stayed"
expect '[ -f "$program/vexalo-karaoke.exe" ]' "the upgrade left no program"

# The uninstaller, run in place (_?=, which takes the rest of the command
# line as it is: written in a batch file, since Wine would quote a path with
# a space): refused while the program runs, then the program only.
program_windows="$(windows_variable LOCALAPPDATA)\\Programs\\Vexalo Karaoke"
printf '@"%s\\desinstaller.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$program_windows" "$program_windows" \
  >"$work/uninstall.bat"
uninstall() {
  local code=0
  "$wine" cmd /c "$("$wine" winepath -w "$work/uninstall.bat" 2>/dev/null)" >/dev/null 2>&1 || code=$?
  echo "$code"
}
start_program
expect '[ "$(uninstall)" = 2 ] && [ -f "$program/vexalo-karaoke.exe" ]' "uninstalled while the program runs"
stop_program
expect '[ "$(uninstall)" = 0 ] && [ ! -e "$program/vexalo-karaoke.exe" ] && [ ! -e "$program/licences" ]' \
  "the program stayed after the uninstaller"
expect 'kept' "the songs, settings or favourites were touched"

"$wine" reg delete "HKCU\\Software\\Wine\\AppDefaults\\$name" /f >/dev/null
[ "$failed" -eq 0 ] && echo "windows installer: ok"
exit "$failed"
