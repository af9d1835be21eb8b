#!/usr/bin/env bash
# The Windows side, as far as this machine can check it: the platform layer's
# Windows branch built with mingw-w64 and its checks run under Wine (a Wine
# prefix of the build folder's own), then the gathering of the DLLs over a
# made-up MSYS2 prefix, the installer script and the program's resources
# compiled.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows"
cmake -S "$root/tests/platform" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# A console program: Wine needs no display, and must not look for one.
unset DISPLAY
ctest --test-dir "$build" --output-on-failure --timeout 300
# What Wine could not show is reported as skipped, with the count.
grep -E '^(SKIP |platform checks:)' "$build/Testing/Temporary/LastTest.log" | sed 's/^/wine: /'

bash "$root/tests/packaging/windows_dll_gathering.sh" "$build/dll-gathering"

# The installer script compiles (over a stand-in for the deployed folder),
# and the program's resources (manifest, icon) build with the cross tools.
stage="$build/installer-stage"
rm -rf "$stage"
mkdir -p "$stage/licences/stand-in"
x86_64-w64-mingw32-gcc -O1 -o "$stage/vexalo-karaoke.exe" "$root/tests/packaging/stand_in_program.c"
echo "stand-in" >"$stage/licences/stand-in/LICENSE"
(cd "$root/packaging/windows" && makensis -V2 -DSTAGE="$stage" -DOUTFILE="$build/installer-check.exe" installer.nsi)
x86_64-w64-mingw32-windres -I "$root/packaging/windows" "$root/packaging/windows/vexalo-karaoke.rc" \
    -O coff -o "$build/vexalo-karaoke-resources.o"
echo "windows installer and resources: built"
# The installer run under Wine: its refusals, the upgrade, the uninstaller.
VEXALO_WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)" \
    bash "$root/tests/packaging/windows_installer.sh" "$build/installer-check.exe" "$build/installer-run"
