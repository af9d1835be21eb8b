#!/usr/bin/env bash
# Installs what is needed, builds the player and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target vexalo-karaoke -j"$(nproc)"
exec "$root/build/release/vexalo-karaoke" "$@"
