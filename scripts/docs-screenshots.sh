#!/usr/bin/env bash
# Takes the README's screenshots from the real executable under Xvfb, against
# the sample catalogue served as scripts/run.sh serves it, by going through a
# first start and an update as a user does, with clicks:
#   docs/loading.png          the loading screen
#   docs/setup.png            the setup screen of an empty library
#   docs/setup-download.png   the setup screen while it downloads
#   docs/player.png           a sample song playing after setup, lyrics lit up
#   docs/player-lyrics.png    the same song a moment later, the controls stepped aside
#   docs/player-controls.png  the control bar with a key, a tempo and the vocal guide chosen
#   docs/update-running.png   the update dialog fetching k3
#   docs/update-done.png      the update done, the new song in the side bar
#   docs/queue.png            three songs queued above the song list
#   docs/settings.png         the settings page over the song, an audio offset chosen
#   docs/favourites.png       two songs starred, the "Favoris" chip chosen
#   docs/tv-mode.png          TV mode on a laptop screen and a TV side by side
#   docs/up-next.png          between songs: the next five songs, their singers, the phones' code
#   docs/next-singer.png      the last seconds of a song: the next singer at the top, the lyrics below
# Usage: scripts/docs-screenshots.sh [path/to/vexalo-karaoke [path/to/vexalo-publish]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/release/vexalo-karaoke}"
publisher="${2:-$root/build/release/vexalo-publish}"
if [ ! -x "$bin" ] || [ ! -x "$publisher" ]; then
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target vexalo-karaoke vexalo-publish -j"$(nproc)" >/dev/null
  bin="${1:-$root/build/release/vexalo-karaoke}"
fi
sample() { bash "$root/scripts/make-sample-catalogue.sh" --publisher "$publisher" "$@" >/dev/null; }
sample --reset # k1 and k2: k3 comes later, for the update
origin="$root/build/sample/origin"

# shellcheck source=scripts/local-origin.sh
. "$root/scripts/local-origin.sh"
make_local_ca "$root/build/pki"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; stop_origin; rm -rf "$work"' EXIT
# Slow enough for the downloads to be seen.
ORIGIN_RATE=1500k start_origin "$origin" "$root/build/pki" "$work/nginx"
export VEXALO_CONTENT_BASE_URL="$ORIGIN_URL"
export VEXALO_EXTRA_CA_CERTS="$root/build/pki/ca.pem"
export VEXALO_PROBE_HOST="127.0.0.1:$ORIGIN_PORT"
unset USERPROFILE
home="$work/home"
library="$home/Documents/VexaloKaraokeVideos"
mkdir -p "$home"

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

# A virtual display on a number no other display has (the machine may run
# others): Xvfb picks it and says which. Sets DISPLAY, and xvfb to its process.
start_display() {
  rm -f "$work/display"
  Xvfb -displayfd 3 "$@" 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.2
  done
  [ -s "$work/display" ] || { echo "docs-screenshots: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}
start_display -screen 0 1280x760x24
mkdir -p "$root/docs"
shot() { import -window root "$root/docs/$1"; }
# Waits until the command succeeds, for at most $1 seconds.
wait_for() {
  local seconds="$1"; shift
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  echo "docs-screenshots: gave up waiting for: $*" >&2
  return 1
}
installed() { # the videos in, no package or staging left
  [ -f "$library/update.json" ] && ! compgen -G "$library/k*.zip*" >/dev/null &&
    [ ! -e "$library/__tmp_extract__" ] && [ "$(find "$library" -maxdepth 1 -name '*.mp4' | wc -l)" -ge "$1" ]
}

# A first start: the setup screen, the download, then the player.
HOME="$home" "$bin" >"$work/player.log" 2>&1 &
app=$!
sleep 3
shot setup.png
xdotool mousemove 640 592 click 1 # "Installer le karaoké"
sleep 4
shot setup-download.png
wait_for 240 installed 5
sleep 2
xdotool mousemove 640 592 click 1 # "Ouvrir le logiciel"
sleep 3
# The first song of the side bar, under the chips; the pointer then leaves
# the card, whose tool tip would cover the chips.
xdotool mousemove 150 317 click 1 mousemove 700 300
sleep 12
xdotool mousemove 900 300 # wakes the control bar, if it hid itself
sleep 0.5
shot player.png
# Left alone, the controls step aside: nothing covers the lyrics.
sleep 4.5
shot player-lyrics.png
# Two semitones up, 5 % slower, the guide voice on, from the keyboard.
xdotool mousemove 900 320
sleep 0.3
xdotool key ctrl+Up ctrl+Up ctrl+Left g
sleep 1
xdotool mousemove 905 322
sleep 0.3
shot player-controls.png

# An update: k3 is published, "Mettre à jour" fetches it.
sample --grow
xdotool mousemove 150 717 click 1
sleep 3
shot update-running.png
wait_for 120 installed 6
sleep 2
shot update-done.png

# Songs queued from the search field, Ctrl+Enter each.
xdotool mousemove 855 456 click 1 # "Retour"
sleep 1

# Two songs starred from the search field (Ctrl+D), then the "Favoris" chip.
for query in alouette pont; do
  xdotool mousemove 150 172 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 60 "$query"
  xdotool key ctrl+d
  sleep 0.5
done
xdotool mousemove 150 172 click 1
xdotool key ctrl+a BackSpace Escape
xdotool mousemove 137 254 click 1 # "Favoris"
xdotool mousemove 700 300
sleep 1
shot favourites.png
xdotool mousemove 50 254 click 1 # "Toutes"
sleep 0.5

# The song is near its end by now: 30 s back with the control bar's "10 s
# back" button, so that it still plays while three songs wait behind it.
xdotool mousemove 900 300
sleep 0.5
for _ in 1 2 3; do xdotool mousemove 673 676 click 1; sleep 0.2; done
# Choosing a song gives the keys back to the player: the field is clicked
# again for each.
for query in pont alouette fr; do
  xdotool mousemove 150 172 click 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 60 "$query"
  xdotool key ctrl+Return
  sleep 0.5
done
xdotool mousemove 150 172 click 1
xdotool key ctrl+a BackSpace Escape
xdotool mousemove 700 300
sleep 1
shot queue.png

# The settings page from the gear beside "Mettre à jour", the song going on
# behind it; the arrows move the audio offset.
xdotool mousemove 238 717 click 1
sleep 1
xdotool key Left Left Left Left Left Left Left Left Left
xdotool mousemove 600 400
sleep 0.5
shot settings.png
xdotool key Escape
kill "$app"; wait "$app" 2>/dev/null || true

# The loading screen, slowed down, on the library just filled.
HOME="$home" LD_PRELOAD="$work/slow.so" "$bin" >/dev/null 2>&1 &
app=$!
sleep 2
shot loading.png
kill "$app"; wait "$app" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true

# TV mode: a laptop screen and a TV side by side, two monitors of one X
# screen as Qt sees a TV plugged in. A song chosen from the search field, the
# queue kept from before; the control bar's TV button sends the video to the TV.
start_display -noreset -screen 0 2560x760x24
xrandr --setmonitor PORTABLE 1280/340x760/200+0+0 screen >/dev/null
xrandr --setmonitor TV 1280/340x760/200+1280+0 none >/dev/null
HOME="$home" "$bin" >>"$work/player.log" 2>&1 &
app=$!
sleep 4
xdotool mousemove 150 172 click 1
xdotool type --delay 60 "clair"
xdotool key Return
sleep 3
xdotool mousemove 1037 727 click 1 # "Mode TV"
sleep 1
xdotool mousemove 1130 671 click 1 # the TV, in its menu
sleep 1
xdotool mousemove 700 300
sleep 3
shot tv-mode.png
kill "$app"; wait "$app" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true

# Who comes next. The remote on, as its switch in "Paramètres" leaves it, on
# loopback; four phones read the code off the screen, as a camera would, and
# each queues a song under its name, after the host's three songs still
# waiting from before. The board shows between songs; then the first of them
# plays, and over its last seconds the band names the next singer.
start_display -screen 0 1280x760x24
python3 - "$home/.config/Vexalo/Vexalo Karaoke.ini" <<'PY'
import sys
path = sys.argv[1]
lines = [l for l in open(path, encoding="utf-8").read().splitlines() if l.strip() != "enabled=true"]
if "[remote]" not in lines:
    lines += ["", "[remote]"]
lines.insert(lines.index("[remote]") + 1, "enabled=true")
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY
HOME="$home" VEXALO_REMOTE_ADDRESS=127.0.0.1 VEXALO_REMOTE_PORT=0 "$bin" >>"$work/player.log" 2>&1 &
app=$!
sleep 4
xdotool mousemove 700 300
shot up-next.png # the host's songs alone, for now: where the phones read the code
link="$(zbarimg --raw -q "$root/docs/up-next.png")"
# Debian's python3, with python3-websockets (another one first on PATH may lack it).
/usr/bin/python3 - "$link" <<'PY'
import asyncio, json, sys
import websockets

link = sys.argv[1]
if not link.startswith("http://127.0.0.1:"):
    raise SystemExit("docs-screenshots: no code of the remote on the screen: %r" % link)
phones = [("Léa", "Frère Jacques"), ("Karim", "Alouette"), ("Chloé", "À la claire fontaine"),
          ("Marie-Christine", "Ah ! vous dirai-je, maman")]

async def phone(number, name, song):
    origin = "http://" + link.split("/")[2]
    async with websockets.connect(link.replace("http://", "ws://") + "ws", origin=origin) as socket:
        await socket.send(json.dumps({"type": "hello", "name": name, "owner": "%032x" % (number + 1)}))
        await socket.send(json.dumps({"type": "search", "q": song}))
        async for text in socket:
            message = json.loads(text)
            if message.get("type") == "results":
                chosen = [s["id"] for s in message["songs"] if s["title"] == song]
                await socket.send(json.dumps({"type": "add", "song": chosen[0], "singer": name}))
            elif message.get("type") == "state" and any(e["singer"] == name for e in message["queue"]):
                return
            elif message.get("type") == "error":
                raise SystemExit("docs-screenshots: %s: %s" % (name, message.get("text")))

async def main():
    for number, (name, song) in enumerate(phones):  # one after the other: they join in this order
        await asyncio.wait_for(phone(number, name, song), 20)

asyncio.run(main())
PY
sleep 2
shot up-next.png
# The first song now (N), taken to its last seconds with Right (5 s each);
# left alone, the controls step aside.
first="$(find "$library" -maxdepth 1 -name '*Frère Jacques.mp4' | head -n 1)"
length="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$first")"
xdotool key n
sleep 2
for _ in $(seq "$(python3 -c 'import sys; print(max(0, int((float(sys.argv[1]) - 2 - 16) // 5)))' "$length")"); do
  xdotool key Right
  sleep 0.1
done
xdotool mousemove 900 300
sleep 4
shot next-singer.png
kill "$app"; wait "$app" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
echo "wrote docs/{loading,setup,setup-download,player,player-lyrics,player-controls,update-running,update-done,queue,settings,favourites,tv-mode,up-next,next-singer}.png"
