#!/usr/bin/env bash
# Draws the application icon in the hicolor sizes, assets/icons/NN.png, from
# the logo assets/images/tarvane.jpg (scripts/make-logo.sh) with ImageMagick.
# From 64 pixels up the icon is the whole logo; below, the lettering would
# be a smudge, so the icon keeps the microphone only. Corners are rounded.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
logo="$root/assets/images/tarvane.jpg"
out="$root/assets/icons"
mkdir -p "$out"

for size in 16 22 24 32 48 64 128 256; do
  if [ "$size" -ge 64 ]; then
    crop="600x600+0+0"
  else
    crop="330x330+135+100"
  fi
  radius=$(( size * 18 / 100 ))
  convert "$logo" -crop "$crop" +repage -filter Lanczos -resize "${size}x${size}" \
    \( -size "${size}x${size}" xc:none -fill white \
       -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) $radius,$radius" \) \
    -alpha set -compose DstIn -composite \
    -strip -define png:exclude-chunks=date,time "PNG32:$out/$size.png"
done
echo "wrote assets/icons/{16,22,24,32,48,64,128,256}.png"
