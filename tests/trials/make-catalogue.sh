#!/usr/bin/env bash
# The catalogue of the kill trials and the crash-order check: five packages of
# 20 to 30 MiB, each of two or three short MP4 videos of noise (noise keeps
# the files large while ffmpeg makes them in about a second each), published
# with vexalo-publish into two origins:
#   OUT/origin3   k1 … k3   (first starts)
#   OUT/origin5   k1 … k5   (updates from version 3; the same k1 … k3 bytes)
#   OUT/videos/   the videos given to the publisher
#   OUT/catalogue.json  {"packages": {"1": [{"name", "size", "sha256"}, …], …}}
# Cached: kept while this script is unchanged and both origins pass
# `vexalo-publish --check`.
#
# Usage: make-catalogue.sh OUT PUBLISHER
set -euo pipefail
out="$1"
publisher="$2"
key="$(sha256sum <"$0" | cut -c1-16)"

if [ "$(cat "$out/.key" 2>/dev/null)" = "$key" ] &&
  "$publisher" --check "$out/origin3" >/dev/null 2>&1 &&
  "$publisher" --check "$out/origin5" >/dev/null 2>&1; then
  exit 0
fi

rm -rf "$out"
mkdir -p "$out/videos" "$out/origin3"

# Package number, then its videos: "Artiste - Titre". No name holds a "k"
# followed by a digit, so no video can stand for a package by its name.
catalogue=(
  "1|Essai Alpha - Premier chant|Essai Alpha - Deuxième chant|Essai Alpha - Troisième chant"
  "2|Essai Bêta - Ronde du matin|Essai Bêta - Ronde du soir"
  "3|Essai Gamma - Valse lente|Essai Gamma - Valse vive|Essai Gamma - Valse douce"
  "4|Essai Delta - Marche|Essai Delta - Polka"
  "5|Essai Epsilon - Berceuse|Essai Epsilon - Chanson à boire|Essai Epsilon - Farandole"
)

seed=0
for line in "${catalogue[@]}"; do
  IFS='|' read -r -a fields <<<"$line"
  number="${fields[0]}"
  titles=("${fields[@]:1}")
  # Two videos of ~12 MiB or three of ~8.5 MiB: 20 to 30 MiB a package.
  if [ "${#titles[@]}" -eq 2 ]; then duration=2.4; else duration=1.7; fi
  files=()
  for title in "${titles[@]}"; do
    seed=$((seed + 1))
    file="$out/videos/$title.mp4"
    ffmpeg -v error -y \
      -f lavfi -i "testsrc2=s=640x360:r=25:d=$duration,noise=alls=40:allf=t:all_seed=$seed" \
      -f lavfi -i "sine=f=$((300 + 40 * seed)):d=$duration" \
      -c:v mpeg4 -q:v 3 -c:a aac -b:a 96k -shortest -metadata title="$title" \
      -movflags +faststart "$file"
    files+=("$file")
  done
  if [ "$number" -eq 4 ]; then
    cp -a "$out/origin3" "$out/origin5"
  fi
  if [ "$number" -le 3 ]; then
    "$publisher" "$out/origin3" "${files[@]}" >/dev/null
  else
    "$publisher" "$out/origin5" "${files[@]}" >/dev/null
  fi
done
"$publisher" --check "$out/origin3" >/dev/null
"$publisher" --check "$out/origin5" >/dev/null

# The reference is what the packages hold: the publisher tags its copy of
# each video with its loudness, so the source files differ from it.
python3 - "$out" "${catalogue[@]}" <<'PY'
import hashlib, json, os, sys, zipfile
out, lines = sys.argv[1], sys.argv[2:]
packages = {}
for line in lines:
    number, *titles = line.split("|")
    entries = []
    with zipfile.ZipFile(os.path.join(out, "origin5", "k%s.zip" % number)) as package:
        for title in titles:
            data = package.read(title + ".mp4")
            entries.append({"name": title + ".mp4", "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    packages[number] = entries
with open(os.path.join(out, "catalogue.json"), "w", encoding="utf-8") as f:
    json.dump({"packages": packages}, f, ensure_ascii=False, indent=1)
PY
echo "$key" >"$out/.key"
