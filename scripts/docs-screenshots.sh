#!/usr/bin/env bash
# Takes the README's screenshots from the real executable under Xvfb:
# docs/loading.png, docs/setup.png and docs/player.png.
# Usage: scripts/docs-screenshots.sh [path/to/vexalo-karaoke]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release/vexalo-karaoke}"
if [ ! -x "$bin" ]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target vexalo-karaoke -j"$(nproc)" >/dev/null
  bin="$root/build/release/vexalo-karaoke"
fi
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# A demo library: a lyrics video under several song names.
library="$work/demo/Documents/VexaloKaraokeVideos"
mkdir -p "$library" "$work/empty"
ffmpeg -v error -y -f lavfi -i "color=c=0x2a0845:s=1280x720:r=25,\
drawtext=fontfile=$font:text='Et je chante sous la pluie':fontcolor=white:fontsize=56:x=(w-tw)/2:y=h*0.62,\
drawtext=fontfile=$font:text='Et je danse sous les étoiles':fontcolor=0xFFC107:fontsize=56:x=(w-tw)/2:y=h*0.74" \
  -f lavfi -i sine=frequency=330 -t 30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest \
  "$library/Les Étoiles - Sous la pluie.mp4"
for name in "Jean-Jacques Goldman - Je te donne" "Édith Piaf - La Vie en rose" "Stromae - Alors on danse" \
            "Indochine - L'Aventurier" "Zaz - Je veux" "Céline Dion - Pour que tu m'aimes encore" \
            "France Gall - Ella, elle l'a" "Téléphone - Un autre monde"; do
  cp "$library/Les Étoiles - Sous la pluie.mp4" "$library/$name.mp4"
done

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

HOME="$work/demo" "$bin" >/dev/null 2>&1 &
app=$!
sleep 3
xdotool mousemove 150 240 click 1
sleep 3
import -window root "$root/docs/player.png"
kill "$app"; wait "$app" 2>/dev/null || true
echo "wrote docs/loading.png docs/setup.png docs/player.png"
