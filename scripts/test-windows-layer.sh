#!/usr/bin/env bash
# Builds the platform layer's Windows branch with mingw-w64 and runs its
# checks under Wine, in a Wine prefix of the build folder's own.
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
