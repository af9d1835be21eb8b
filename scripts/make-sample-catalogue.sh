#!/usr/bin/env bash
# Builds the sample catalogue: karaoke videos of traditional French songs in
# the public domain, published with vexalo-publish into an origin folder that
# any static HTTPS server can serve. Packages k1 and k2; k3 with --grow, so
# that a player set up from k1 and k2 has an update to find.
#
# Usage: scripts/make-sample-catalogue.sh [--grow] [--reset] [--out DIR] [--publisher PATH]
#   --grow            also publish k3
#   --reset           publish the origin again from nothing (k1 and k2 only,
#                     unless --grow): the update to k3 can be found once more
#   --out DIR         where the videos and the origin go (default: build/sample)
#   --publisher PATH  the vexalo-publish to use (default: build it in build/release)
#
# Each song is a text file of scripts/sample/songs/ (melody, lyrics, syllable
# timing); scripts/sample/compose.py harmonises it into MIDI files and ASS
# karaoke lyrics, fluidsynth plays them with a General MIDI sound font, ffmpeg
# draws the lyrics over a moving background. Every video has two audio tracks:
# the accompaniment alone (default) and the accompaniment with the melody.
#
# Results are cached under the output folder, keyed on the songs and on these
# scripts: a second run does nothing. The origin ends up in DIR/origin.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/sample"
publisher=""
grow=0
reset=0
while [ $# -gt 0 ]; do
  case "$1" in
    --grow) grow=1 ;;
    --reset) reset=1 ;;
    --out) out="$2"; shift ;;
    --publisher) publisher="$2"; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "make-sample-catalogue: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$out"
out="$(cd "$out" && pwd)"
sample="$root/scripts/sample"
videos="$out/videos"
origin="$out/origin"
target=$((2 + grow))
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
fonts=/usr/share/fonts/truetype/dejavu

key="$(cat "$0" "$sample/compose.py" "$sample"/songs/*.txt | sha256sum | cut -c1-16)"

origin_version() {
  if [ -f "$origin/update.json" ]; then
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$origin/update.json"
  else
    echo 0
  fi
}

if [ "$reset" -eq 0 ] && [ "$(cat "$videos/.key" 2>/dev/null)" = "$key" ] && [ "$(origin_version)" -ge "$target" ]; then
  echo "Sample catalogue up to date: $origin (version $(origin_version))"
  exit 0
fi

bash "$root/scripts/install-deps.sh"
if [ -z "$publisher" ]; then
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/release" --target vexalo-publish -j"$(nproc)" >/dev/null
  publisher="$root/build/release/vexalo-publish"
fi

# Songs or scripts changed: start again from nothing.
if [ "$(cat "$videos/.key" 2>/dev/null)" != "$key" ]; then
  rm -rf "$videos" "$origin"
elif [ "$reset" -eq 1 ]; then
  rm -rf "$origin"
fi
mkdir -p "$videos" "$origin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Fails unless the video is what the player expects of a sample song.
check_video() {
  local file="$1" streams duration
  streams="$(ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 "$file" | tr '\n' ' ')"
  duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")"
  if [ "$streams" != "video,1280,720 audio audio " ]; then
    echo "make-sample-catalogue: $file has streams '$streams', expected one 1280x720 video and two audio tracks" >&2
    return 1
  fi
  if ! python3 -c 'import sys; sys.exit(0 if 30 <= float(sys.argv[1]) <= 60 else 1)' "$duration"; then
    echo "make-sample-catalogue: $file lasts ${duration}s, expected 30 to 60" >&2
    return 1
  fi
}

# Each song at its own level, in dB, as videos from different sources come:
# the player's even loudness (the gain vexalo-publish tags) has work to do.
# Before that, 12 dB into the limiter, as released music is mastered: the
# peak stays within 15 dB of the loudness, so the gain can reach -16 LUFS
# without passing -1 dBTP.
song_level() {
  case "$(basename "$1")" in
    1-*) echo 0 ;; 2-*) echo -9 ;; 3-*) echo -4 ;; 4-*) echo -14 ;; 5-*) echo -2 ;; *) echo -7 ;;
  esac
}

render() { # song text file, work folder, output video
  local song="$1" dir="$2" video="$3" level
  level="$(song_level "$song")"
  python3 "$sample/compose.py" "$song" "$dir"
  # shellcheck source=/dev/null
  . "$dir/song.env"
  fluidsynth -ni -q -g 1.0 -r 44100 -F "$dir/accompaniment.wav" "$soundfont" "$dir/accompaniment.mid" >/dev/null
  fluidsynth -ni -q -g 1.0 -r 44100 -F "$dir/guide.wav" "$soundfont" "$dir/guide.mid" >/dev/null
  read -r c0 c1 c2 c3 <<<"$song_colors"
  (cd "$dir" && ffmpeg -v error -y \
    -f lavfi -i "gradients=s=320x180:r=25:c0=$c0:c1=$c1:c2=$c2:c3=$c3:n=4:speed=0.015:seed=$song_seed:d=$song_duration" \
    -i accompaniment.wav -i guide.wav \
    -filter_complex "[0:v]scale=1280:720,ass=lyrics.ass:fontsdir=$fonts,format=yuv420p[v];
                     [1:a]volume=12dB,alimiter=limit=0.9:level=disabled,volume=${level}dB[a1];
                     [2:a]volume=12dB,alimiter=limit=0.9:level=disabled,volume=${level}dB[a2]" \
    -map "[v]" -map "[a1]" -map "[a2]" -t "$song_duration" \
    -c:v libx264 -preset ultrafast -crf 23 -g 50 \
    -c:a aac -b:a 128k -ar 44100 \
    -metadata title="$song_title" -metadata artist="$song_artist" \
    -metadata:s:a:0 title="Accompagnement" -metadata:s:a:0 language=fre -disposition:a:0 default \
    -metadata:s:a:1 title="Guide vocal" -metadata:s:a:1 language=fre -disposition:a:1 0 \
    -movflags +faststart video.mp4)
  check_video "$dir/video.mp4"
  mv "$dir/video.mp4" "$video"
}

declare -A package
for song in "$sample"/songs/*.txt; do
  name="$(basename "$song" .txt)"
  python3 "$sample/compose.py" "$song" "$work/$name"
  # shellcheck source=/dev/null
  . "$work/$name/song.env"
  video="$videos/$song_file"
  if [ "$song_package" -le "$target" ] && [ ! -f "$video" ]; then
    echo "Making $song_file"
    render "$song" "$work/$name" "$video"
  fi
  package[$song_package]+="${video}"$'\n'
done
echo "$key" >"$videos/.key"

version="$(origin_version)"
while [ "$version" -lt "$target" ]; do
  next=$((version + 1))
  if [ -z "${package[$next]:-}" ]; then
    echo "make-sample-catalogue: no song for package k$next" >&2
    exit 1
  fi
  mapfile -t files < <(printf '%s' "${package[$next]}")
  "$publisher" "$origin" "${files[@]}"
  version="$(origin_version)"
done
"$publisher" --check "$origin"
