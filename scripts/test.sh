#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test; then runs the logic
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh"
# Every program the scripts and tests call must come from what install-deps.sh
# installs, not from what this machine happens to have.
bash "$root/scripts/check-tools.sh"

# gold links the many test programs a good deal faster than the default
# linker; the benchmarks are built by bench/run when they are run.
fast_link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Release -DVEXALO_BENCHMARKS=OFF "${fast_link[@]}"
cmake --build "$root/build/test" -j"$jobs"
(cd "$root/build/test" && ctest --output-on-failure --timeout 600)

# The sample catalogue, all three packages, published and checked by the
# publisher just built: a broken sample script cannot land.
bash "$root/scripts/make-sample-catalogue.sh" --grow --out "$root/build/test/sample" \
    --publisher "$root/build/test/vexalo-publish"

# The Debian package, made from the test build: its files, validators and
# dependencies checked at once; then, in the background while the other
# checks run (it mostly waits on the network and the disk), installed in a
# fresh Debian 12 root where the program must start and whose removal must
# spare the user's library. --quick reuses the dependencies a recent whole
# run installed, when there was one.
bash "$root/scripts/package.sh" --from "$root/build/test"
bash "$root/scripts/test-package.sh" --contents
package_log="$root/build/package-test.log"
bash "$root/scripts/test-package.sh" --quick >"$package_log" 2>&1 &
package_pid=$!
trap 'kill "$package_pid" 2>/dev/null || true' EXIT

cmake -S "$root" -B "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DVEXALO_SANITIZE=ON -DVEXALO_BENCHMARKS=OFF \
    "${fast_link[@]}"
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

# The fresh root's verdict.
if wait "$package_pid"; then
  tail -n 5 "$package_log"
else
  cat "$package_log"
  echo "test.sh: the package's test in a fresh Debian root failed" >&2
  trials_status=1
fi
[ "$trials_status" -eq 0 ]
