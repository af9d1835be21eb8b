#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test; then runs the logic
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build/test" -j"$jobs"
(cd "$root/build/test" && ctest --output-on-failure --timeout 600)

# The sample catalogue, all three packages, published and checked by the
# publisher just built: a broken sample script cannot land.
bash "$root/scripts/make-sample-catalogue.sh" --grow --out "$root/build/test/sample" \
    --publisher "$root/build/test/vexalo-publish"

cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DVEXALO_SANITIZE=ON
cmake --build "$root/build/asan" --target logic_tests -j"$jobs"
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure --timeout 600 -L logic)

# The platform layer's Windows branch: cross-built with mingw-w64 and its
# checks run under Wine.
bash "$root/scripts/test-windows-layer.sh"

# Fuzzing: each libFuzzer target replays its regression inputs, then runs for
# 20 seconds (fuzz/run; clang with AddressSanitizer and UndefinedBehaviorSanitizer).
for target in $("$root/fuzz/run"); do
  "$root/fuzz/run" "$target" 20
done

# Kill trials and the crash-order check (tests/trials/): the real player is
# killed at random moments of a first start and of an update, then must bring
# its library to a whole state on the next start; and the order of its
# writes, flushes, renames and deletions, recorded with strace, must leave a
# library the next start can repair after a crash at any point.
# Both run, whatever the first says.
trials_status=0
VEXALO_BUILD="$root/build/test" bash "$root/tests/trials/kill-trials.sh" 2 || trials_status=1
VEXALO_BUILD="$root/build/test" bash "$root/tests/trials/crash-order-check.sh" || trials_status=1
[ "$trials_status" -eq 0 ]
