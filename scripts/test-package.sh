#!/usr/bin/env bash
# Installs the Debian package in a fresh Debian 12 root and checks it as a
# user would meet it:
#   - apt-get install --no-install-recommends ./vexalo-karaoke_*.deb succeeds
#     and brings only the package and what it depends on;
#   - the program named by the desktop entry's Exec starts, inside the root,
#     on an Xvfb display and as an ordinary user whose library holds a video,
#     and its window appears; the entry's Icon is an installed icon file;
#   - apt-get remove takes the program away and leaves the user's home,
#     library included, byte for byte as it was.
#
#   bash scripts/test-package.sh [--quick] [--deb FILE] [--work DIR]
#   bash scripts/test-package.sh --contents [--deb FILE]
#
# --contents checks only the package itself, without a root: it holds both
# programs, one desktop entry and metainfo that pass their validators, the
# entry's icon, and depends on libmpv and the Qt Quick modules. (CI runs this;
# the fresh root, a few minutes when cached and ten the first time, is run
# on demand.)
#
# FILE defaults to build/package/vexalo-karaoke_*.deb (scripts/package.sh).
# Runs as root (debootstrap, chroot, mounts), in a mount namespace of its own
# so that nothing stays mounted whatever happens. Each run works in an overlay
# over a cached base system, so the base itself is never changed. The mirror
# is the one the machine's apt sources name for bookworm, or
# $VEXALO_DEBIAN_MIRROR (and $VEXALO_DEBIAN_SECURITY_MIRROR).
#
# Kept between runs in DIR/cache (DIR is build/package-test by default):
#   bookworm-minbase.tgz   the base system's packages (debootstrap --make-tarball)
#   base-root/             the base system, bootstrapped from that tarball
#   archives/              the packages apt fetched for the program
#   deps-layer/            what the last whole run installed besides the
#                          package: the closure of its dependencies
#
# --quick starts from the base system with deps-layer laid over it, when the
# layer was made, less than a week ago, for the same Depends and Recommends
# as FILE's: installing the package must then add nothing but itself, and the
# other checks are the same. Without a usable layer it does the whole run,
# which makes one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deb=""
work="$root/build/package-test"
quick=""
contents=""

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --contents) contents=1; shift ;;
    --deb) deb="$(realpath "$2")"; shift 2 ;;
    --work) work="$(realpath -m "$2")"; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "test-package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

fail() { echo "test-package.sh: FAIL: $*" >&2; exit 1; }

if [ -z "$deb" ]; then
  deb="$(ls -t "$root"/build/package/vexalo-karaoke_*.deb 2>/dev/null | head -n 1 || true)"
  [ -n "$deb" ] || fail "no build/package/vexalo-karaoke_*.deb: run scripts/package.sh first"
fi
[ -f "$deb" ] || fail "$deb: no such file"

if [ -n "$contents" ]; then
  unpacked="$(mktemp -d)"
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$deb" "$unpacked"
  for f in usr/bin/vexalo-karaoke usr/bin/vexalo-publish; do
    [ -x "$unpacked/$f" ] || fail "$f missing from the package"
  done
  desktop="$(ls "$unpacked"/usr/share/applications/*.desktop 2>/dev/null)" || fail "no desktop entry in the package"
  [ "$(echo "$desktop" | wc -l)" -eq 1 ] || fail "more than one desktop entry"
  desktop-file-validate "$desktop" || fail "desktop-file-validate $(basename "$desktop")"
  appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml >"$unpacked/appstream.log" 2>&1 ||
    { cat "$unpacked/appstream.log"; fail "appstreamcli validate"; }
  icon="$(sed -n 's/^Icon=//p' "$desktop" | head -n 1)"
  [ -n "$(ls "$unpacked"/usr/share/icons/hicolor/*/apps/"$icon".{png,svg} 2>/dev/null || true)" ] ||
    fail "Icon=$icon matches no file in the package"
  # The player loads libmpv (FFmpeg and its codecs behind it) when it first
  # needs it, so it must not be among the libraries it is linked to; the
  # package depends on it instead.
  if readelf -d "$unpacked/usr/bin/vexalo-karaoke" | grep -q 'NEEDED.*libmpv'; then
    fail "vexalo-karaoke is linked to libmpv: it would load it at every start"
  fi
  depends="$(dpkg-deb -f "$deb" Depends)"
  for needed in libmpv2 libcurl4 libzip4 qml6-module-qtquick-controls qml6-module-qtquick-window \
      qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel; do
    echo "$depends" | grep -qw "$needed" || fail "Depends lacks $needed"
  done
  echo "package contents: ok ($(basename "$deb"), $(stat -c %s "$deb") bytes)"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || fail "must run as root (debootstrap, chroot)"

# Everything mounted below goes away with this namespace.
if [ -z "${VEXALO_PACKAGE_TEST_NAMESPACE:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  export VEXALO_PACKAGE_TEST_NAMESPACE=1
  exec unshare --mount --propagation private -- bash "$0" ${quick:+--quick} --deb "$deb" --work "$work"
fi

suite=bookworm
arch="$(dpkg --print-architecture)"
cache="$work/cache"
base="$cache/base-root"
layer="$cache/deps-layer"
sysroot="$work/root"
upper="$work/upper"
mkdir -p "$cache/archives/partial"

# shellcheck source=debian-mirror.sh
. "$root/scripts/debian-mirror.sh"

started=$SECONDS
phase_start=$SECONDS
declare -a timings=()
phase_done() { timings+=("$1 $((SECONDS - phase_start))s"); phase_start=$SECONDS; }

in_root() {
  chroot "$sysroot" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

in_base() {
  chroot "$base.part" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
write_sources() {
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    [ -z "$security" ] || echo "deb $security $suite-security main"
  } >"$1/etc/apt/sources.list"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
}

# --- A fresh Debian 12 root --------------------------------------------------
if [ ! -d "$base" ]; then
  tarball="$cache/$suite-minbase.tgz"
  if [ ! -f "$tarball" ]; then
    echo "debootstrap: downloading the $suite base system from $mirror"
    rm -rf "$work/debootstrap-tmp"
    debootstrap --variant=minbase --arch="$arch" --make-tarball="$tarball.part" \
      "$suite" "$work/debootstrap-tmp" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap.log"; fail "debootstrap --make-tarball"; }
    mv "$tarball.part" "$tarball"
    rm -rf "$work/debootstrap-tmp"
  fi
  echo "debootstrap: installing the base system"
  rm -rf --one-file-system "$base.part"
  debootstrap --variant=minbase --arch="$arch" --unpack-tarball="$tarball" \
    "$suite" "$base.part" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; fail "debootstrap --unpack-tarball"; }
  # A throw-away root: dpkg need not flush each file, and no service starts.
  echo force-unsafe-io >"$base.part/etc/dpkg/dpkg.cfg.d/unsafe-io"
  printf '#!/bin/sh\nexit 101\n' >"$base.part/usr/sbin/policy-rc.d"
  chmod +x "$base.part/usr/sbin/policy-rc.d"
  in_base useradd --create-home --uid 1000 --shell /bin/bash chanteur
  write_sources "$base.part"
  in_base apt-get update -qq || fail "apt-get update in the base system"
  in_base apt-get clean
  mv "$base.part" "$base"
fi

# The layer fits the package when made for the same dependency fields.
deps_key="$( (echo "$suite $arch"; dpkg-deb -f "$deb" Pre-Depends Depends Recommends) | sha256sum | cut -c1-64)"
lower="$base"
if [ -n "$quick" ] && [ -d "$layer" ] && [ "$(cat "$layer.key" 2>/dev/null)" = "$deps_key" ] &&
   [ -n "$(find "$layer.key" -mtime -7)" ]; then
  lower="$layer:$base"
else
  [ -z "$quick" ] || echo "no dependency layer for these dependencies yet: the whole run makes it"
  quick=""
fi
# Nothing is mounted in this namespace yet, so rm cannot reach through a mount.
rm -rf --one-file-system "$upper" "$work/overlay-work"
mkdir -p "$upper" "$work/overlay-work" "$sysroot"
mount -t overlay overlay -o "lowerdir=$lower,upperdir=$upper,workdir=$work/overlay-work" "$sysroot"
write_sources "$sysroot"
mount -t proc proc "$sysroot/proc"
mount -t tmpfs -o mode=1777 shm "$sysroot/dev/shm"
mount --bind "$cache/archives" "$sysroot/var/cache/apt/archives"
phase_done root

# --- Installation ----------------------------------------------------------
: >"$work/apt.log"
if [ -z "$quick" ]; then
  in_root apt-get update -qq >>"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
fi
installed() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
installed >"$work/before.txt"
cp "$deb" "$sysroot/tmp/"
debname="$(basename "$deb")"
in_root apt-get install -y -q --no-install-recommends "/tmp/$debname" >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; fail "apt-get install ./$debname"; }
installed >"$work/after.txt"
comm -13 "$work/before.txt" "$work/after.txt" >"$work/added.txt"
in_root apt-get check -q >/dev/null 2>&1 || fail "apt-get check: broken dependencies after installation"

if [ -n "$quick" ]; then
  # The layer holds the declared closure already.
  [ "$(cat "$work/added.txt")" = vexalo-karaoke ] ||
    fail "over the dependency layer, installing added more than the package: $(tr '\n' ' ' <"$work/added.txt")"
else
  # What apt brought must be the package and the closure of its Depends
  # alone: apt-cache computes that closure from the root's lists, without
  # Recommends.
  in_root apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances --installed vexalo-karaoke |
    awk '/^[a-z0-9]/ { print $1 }' | sort -u >"$work/closure.txt"
  extra="$(comm -23 "$work/added.txt" "$work/closure.txt")"
  [ -z "$extra" ] || fail "installed beyond the declared dependencies: $extra"
  recommends="$(dpkg-deb -f "$deb" Recommends | tr -d ' ' | tr ',' '\n' | sed 's/|.*//')"
  for p in $recommends; do
    ! grep -qx "$p" "$work/added.txt" || fail "a recommended package was installed: $p"
  done
  in_root apt-get autoclean -qq  # the cache keeps only what the lists still offer
fi
echo "installed: $(wc -l <"$work/added.txt") packages ($debname and what it lacked)"
phase_done install

# --- The desktop entry, its icon and the metainfo ----------------------------
desktop="$(ls "$sysroot"/usr/share/applications/*.desktop 2>/dev/null)" || fail "no desktop entry installed"
[ "$(echo "$desktop" | wc -l)" -eq 1 ] || fail "more than one desktop entry: $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate $(basename "$desktop")"
appstreamcli validate --no-net "$sysroot"/usr/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate"; }
entry() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
icon="$(entry Icon)"
exec_line="$(entry Exec)"
[ -n "$icon" ] && [ -n "$exec_line" ] || fail "desktop entry without Icon or Exec"
icons="$(cd "$sysroot" && ls usr/share/icons/hicolor/*/apps/"$icon".{png,svg} 2>/dev/null || true)"
[ -n "$icons" ] || fail "Icon=$icon matches no file under /usr/share/icons/hicolor"
echo "icon $icon: $(echo "$icons" | wc -l) files, $(echo "$icons" | cut -d/ -f5 | tr '\n' ' ')"
program="${exec_line%% *}"
in_root sh -c "command -v '$program'" >/dev/null || fail "Exec=$exec_line: $program is not on PATH"
# ldd itself must succeed: a program it cannot read has no "not found" line.
linked="$(in_root sh -c "ldd \"\$(command -v '$program')\" /usr/bin/vexalo-publish" 2>&1)" ||
  fail "ldd failed on $program and vexalo-publish: $(tail -n 2 <<<"$linked" | tr '\n\t' '  ')"
if grep "not found" <<<"$linked"; then
  fail "unresolved libraries"
fi
in_root vexalo-publish --help >/dev/null 2>&1 || fail "vexalo-publish --help"
phase_done entry

# --- The program starts for a user who has a library ------------------------
home="$sysroot/home/chanteur"
library="$home/Documents/VexaloKaraokeVideos"
mkdir -p "$library"
ffmpeg -v error -y -f lavfi -i "testsrc=size=320x240:rate=25" -f lavfi -i "sine=frequency=440" \
  -t 3 -c:v mpeg4 -c:a aac -shortest "$library/Artiste - Chanson d'essai.mp4"
chown -R 1000:1000 "$home/Documents"
video_sum="$(sha256sum <"$library/Artiste - Chanson d'essai.mp4")"

# Xvfb runs outside the root; the root sees its socket only.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
[ "$display" != ":" ] || fail "Xvfb did not start"
mkdir -p "$sysroot/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$sysroot/tmp/.X11-unix"

install -d -m 0700 -o 1000 -g 1000 "$sysroot/run/user/1000"
chroot --userspec=1000:1000 "$sysroot" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
  HOME=/home/chanteur USER=chanteur DISPLAY="$display" XDG_RUNTIME_DIR=/run/user/1000 \
  "$program" >"$work/program.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 600); do
  window="$(DISPLAY=$display xdotool search --onlyvisible --name '^Vexalo Karaoke$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/program.log"; fail "$program exited before its window appeared"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/program.log"; fail "no window after 60 s"; }
geometry="$(DISPLAY=$display xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')"
wm_class="$(DISPLAY=$display xprop -id "$window" WM_CLASS | sed 's/.*= //')"
echo "window: $geometry, WM_CLASS $wm_class"
grep -q "\"$(entry StartupWMClass)\"" <<<"$wm_class" || fail "StartupWMClass=$(entry StartupWMClass) is not the window's class $wm_class"
# Let the player screen come up, then keep a picture of it.
sleep 3
kill -0 "$app_pid" 2>/dev/null || { cat "$work/program.log"; fail "$program exited"; }
import -display "$display" -window root "$work/window.png"
if grep -E 'is not installed|Cannot load library|Failed to load|could not load the Qt platform plugin|QQmlApplicationEngine failed' \
     "$work/program.log"; then
  fail "the program could not load what it needs (see $work/program.log)"
fi
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
phase_done start

# --- Removal leaves the user's files alone -----------------------------------
home_state() { (cd "$home" && find . -printf '%p %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
home_state >"$work/home-before.txt"
in_root apt-get remove -y -q vexalo-karaoke >>"$work/apt.log" 2>&1 || fail "apt-get remove"
home_state >"$work/home-after.txt"
diff "$work/home-before.txt" "$work/home-after.txt" || fail "apt-get remove changed the user's home"
[ "$(sha256sum <"$library/Artiste - Chanson d'essai.mp4")" = "$video_sum" ] || fail "the video changed"
for f in usr/bin/vexalo-karaoke usr/bin/vexalo-publish "${desktop#"$sysroot"/}"; do
  [ ! -e "$sysroot/$f" ] || fail "/$f is still there after apt-get remove"
done
phase_done remove

# A whole run leaves the base plus the dependency closure: kept, without this
# run's traces, as the layer later quick runs start from.
if [ -z "$quick" ]; then
  umount "$sysroot/tmp/.X11-unix" "$sysroot/var/cache/apt/archives" "$sysroot/dev/shm" "$sysroot/proc"
  rm -rf "$home/Documents" "$home/.cache" "$home/.config" "$home/.local" "$sysroot/run/user/1000" \
    "$sysroot/tmp/$debname" "$sysroot/tmp/.X11-unix"
  umount "$sysroot"
  rm -rf --one-file-system "$layer" "$layer.key"
  mv "$upper" "$layer"
  echo "$deps_key" >"$layer.key"
  phase_done layer
fi

echo "package test passed${quick:+ (quick)}: ${timings[*]}, total $((SECONDS - started))s"
