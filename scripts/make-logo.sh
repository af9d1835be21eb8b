#!/usr/bin/env bash
# Draws the logo assets/images/tarvane.jpg (600x600) with ImageMagick.
set -euo pipefail
out="$(dirname "$0")/../assets/images/tarvane.jpg"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
convert -size 600x600 radial-gradient:'#9C4DCC'-'#311B92' \
  -fill '#FFC107' -stroke '#311B92' -strokewidth 6 \
  -draw "circle 300,215 300,125" \
  -fill none -stroke '#311B92' -strokewidth 5 \
  -draw "line 240,190 360,190" -draw "line 232,220 368,220" -draw "line 240,250 360,250" \
  -fill none -stroke white -strokewidth 14 \
  -draw "arc 185,150 415,370 20,160" \
  -draw "line 300,370 300,405" -draw "line 245,410 355,410" \
  -stroke none -fill white -font "$font" -pointsize 78 -gravity north \
  -annotate +0+430 'VEXALO' \
  -fill '#FFC107' -pointsize 44 -annotate +0+518 'K A R A O K E' \
  -quality 90 "$out"
echo "wrote $out"
