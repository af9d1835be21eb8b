#!/usr/bin/env bash
# Takes the README's screenshots from the real executable under Xvfb, against
# the sample catalogue served as scripts/run.sh serves it: docs/loading.png,
# docs/setup.png and docs/player.png (a sample song playing, lyrics lit up).
# Usage: scripts/docs-screenshots.sh [path/to/vexalo-karaoke]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release/vexalo-karaoke}"
publisher="$root/build/release/vexalo-publish"
if [ ! -x "$bin" ] || [ ! -x "$publisher" ]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target vexalo-karaoke vexalo-publish -j"$(nproc)" >/dev/null
  bin="${1:-$root/build/release/vexalo-karaoke}"
fi
bash "$root/scripts/make-sample-catalogue.sh" --publisher "$publisher" >/dev/null
origin="$root/build/sample/origin"

# shellcheck source=scripts/local-origin.sh
. "$root/scripts/local-origin.sh"
make_local_ca "$root/build/pki"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; stop_origin; rm -rf "$work"' EXIT
start_origin "$origin" "$root/build/pki" "$work/nginx"
export VEXALO_CONTENT_BASE_URL="$ORIGIN_URL"
export VEXALO_EXTRA_CA_CERTS="$root/build/pki/ca.pem"
export VEXALO_PROBE_HOST="127.0.0.1:$ORIGIN_PORT"
unset USERPROFILE

# A home as the setup screen leaves it: the videos of k1 and k2 and the
# manifest copy.
library="$work/demo/Documents/VexaloKaraokeVideos"
mkdir -p "$library" "$work/empty"
for package in k1 k2; do
  unzip -q -o "$origin/$package.zip" -d "$library"
done
cp "$origin/update.json" "$library/update.json"

# Slows the library listing down so that the loading screen stays long enough to be seen.
cat > "$work/slow.c" <<'C'
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>
DIR *opendir(const char *name)
{
    static DIR *(*real)(const char *);
    if (!real)
        real = (DIR * (*)(const char *)) dlsym(RTLD_NEXT, "opendir");
    if (strstr(name, "VexaloKaraokeVideos"))
        sleep(5);
    return real(name);
}
C
gcc -shared -fPIC -o "$work/slow.so" "$work/slow.c" -ldl

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x760x24 >/dev/null 2>&1 &
sleep 1
export DISPLAY="$display"

shoot() { # home, seconds, output, [preload]
  HOME="$1" LD_PRELOAD="${4:-}" "$bin" >/dev/null 2>&1 &
  local app=$!
  sleep "$2"
  import -window root "$3"
  kill "$app"; wait "$app" 2>/dev/null || true
}

mkdir -p "$root/docs"
shoot "$work/demo" 2 "$root/docs/loading.png" "$work/slow.so"
shoot "$work/empty" 3 "$root/docs/setup.png"

# The first song of the side bar, once its lyrics are on screen.
HOME="$work/demo" "$bin" >/dev/null 2>&1 &
app=$!
sleep 3
xdotool mousemove 150 240 click 1
sleep 10
import -window root "$root/docs/player.png"
kill "$app"; wait "$app" 2>/dev/null || true
echo "wrote docs/loading.png docs/setup.png docs/player.png"
