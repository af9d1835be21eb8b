#!/usr/bin/env bash
# Builds the Debian package build/package/vexalo-karaoke_VERSION_ARCH.deb.
#
#   bash scripts/package.sh              Release build in build/package-build
#   bash scripts/package.sh --build DIR  the same in another build folder
#   bash scripts/package.sh --from DIR   packages an existing build folder
#                                        (what CI does with its test build)
#   --out DIR                            writes the package there instead
#
# Only the two programs are built: installing does not wait for the tests.
# The package's dependencies come from dpkg-shlibdeps plus the QML modules
# and Qt plugins listed in packaging/install.cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
build="$root/build/package-build"
out="$root/build/package"
from=""

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --from) from="$(cd "$2" && pwd)"; shift 2 ;;
    --out) out="$(realpath -m "$2")"; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh"

if [ -n "$from" ]; then
  # Packaged as it was built: Qt 6.4's QML module rules redo their code
  # generation at every build, which would relink the whole folder.
  build="$from"
  [ -f "$build/CMakeCache.txt" ] || { echo "package.sh: $build is not a build folder" >&2; exit 1; }
  [ -x "$build/vexalo-karaoke" ] && [ -x "$build/vexalo-publish" ] ||
    { echo "package.sh: $build has not built both programs" >&2; exit 1; }
  cmake -S "$root" -B "$build" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
  cmake --build "$build" --target vexalo-karaoke vexalo-publish -j"$jobs"
fi

mkdir -p "$out"
rm -f "$out"/vexalo-karaoke_*.deb
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"

deb="$(ls "$out"/vexalo-karaoke_*.deb)"
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /'
