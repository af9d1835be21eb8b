#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the player.
# Idempotent: does nothing when everything is already present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  libqt6opengl6-dev libqt6svg6 libqt6sql6-sqlite
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qttest qml6-module-qtqml
  libmpv-dev libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libebur128-dev
  nlohmann-json3-dev libzip-dev zlib1g-dev libgl-dev libcurl4-openssl-dev libssl-dev
  ffmpeg mpv nginx-light openssl curl unzip zip
  qt6-qpa-plugins libgl1-mesa-dri libglx-mesa0
  xvfb xauth xdotool imagemagick fonts-dejavu-core dbus-daemon x11-xserver-utils
  python3 fluidsynth timgm6mb-soundfont
  strace file
  dpkg-dev debootstrap desktop-file-utils appstream x11-utils
  clang-14 libfuzzer-14-dev libclang-rt-14-dev llvm-14
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 nsis
  qt6-httpserver-dev qt6-websockets-dev libqrencode-dev libhttp-parser-dev
  chromium chromium-driver python3-selenium python3-websockets openbox zbar-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
