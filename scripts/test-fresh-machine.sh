#!/usr/bin/env bash
# Checks that the README's commands work on a new machine, which holds only
# what a stock Debian 12 developer's machine has: the compiler, CMake, make,
# git, GoogleTest, python3, curl, unzip, zip, openssl and sudo. A machine on
# which the project was already built has many more tools, so a script that
# calls one scripts/install-deps.sh does not install passes there and fails
# on a new machine.
#
#   bash scripts/test-fresh-machine.sh [--ci] [--work DIR]
#
# Makes such a root with debootstrap (cached in DIR, build/fresh-machine by
# default), runs scripts/install-deps.sh in it, then looks up with
# `command -v`, inside the root, every program that scripts/, tests/, fuzz/
# and bench/ call, and names the missing ones.
#
# --ci then copies the checkout (its committed files and the changes not yet
# committed) into the root and runs the README's test command, bash .ci/run,
# there, as CI does: about half an hour on two cores, plus the packages'
# download the first time (about 1.5 GB).
#
# Runs as root (debootstrap, chroot, mounts), in a mount namespace of its own
# so that nothing stays mounted whatever happens. Each run starts from the
# cached stock root again, so one run's installs never help the next. The
# mirror is the one the machine's apt sources name for bookworm, or
# $VEXALO_DEBIAN_MIRROR (and $VEXALO_DEBIAN_SECURITY_MIRROR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/fresh-machine"
ci=""

while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1; shift ;;
    --work) work="$(realpath -m "$2")"; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "test-fresh-machine.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

fail() { echo "test-fresh-machine.sh: FAIL: $*" >&2; exit 1; }

# What a new machine has, besides Debian's minimal base.
stock_packages=(g++ cmake make git googletest libgtest-dev libgmock-dev python3 curl unzip zip openssl sudo ca-certificates)

# Every program the project's scripts, tests, fuzzers and benchmarks call.
# Each must be on the new machine's PATH once scripts/install-deps.sh ran.
mapfile -t tools < <(grep -v -e '^#' -e '^$' "$root/scripts/tools-called.txt")

[ "$(id -u)" -eq 0 ] || fail "must run as root (debootstrap, chroot)"

# Everything mounted below goes away with this namespace.
if [ -z "${VEXALO_FRESH_MACHINE_NAMESPACE:-}" ]; then
  command -v debootstrap >/dev/null || fail "debootstrap is needed to make the root (scripts/install-deps.sh installs it)"
  export VEXALO_FRESH_MACHINE_NAMESPACE=1
  exec unshare --mount --propagation private -- bash "$0" ${ci:+--ci} --work "$work"
fi

suite=bookworm
arch="$(dpkg --print-architecture)"
cache="$work/cache"
stock="$cache/stock-root"
sysroot="$work/root"
mkdir -p "$cache"

# shellcheck source=debian-mirror.sh
. "$root/scripts/debian-mirror.sh"

started=$SECONDS
in_root() {
  chroot "$1" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    HOME=/root DEBIAN_FRONTEND=noninteractive "${@:2}"
}

# --- The stock root, made once ------------------------------------------------
stock_key="$(echo "$suite $arch ${stock_packages[*]}" | sha256sum | cut -c1-64)"
if [ ! -d "$stock" ] || [ "$(cat "$stock.key" 2>/dev/null)" != "$stock_key" ]; then
  echo "debootstrap: the $suite base system and a new machine's packages, from $mirror"
  rm -rf --one-file-system "$stock" "$stock.part" "$stock.key"
  debootstrap --variant=minbase --arch="$arch" "$suite" "$stock.part" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    [ -z "$security" ] || echo "deb $security $suite-security main"
  } >"$stock.part/etc/apt/sources.list"
  cp /etc/resolv.conf "$stock.part/etc/resolv.conf"
  # No service starts in the root.
  printf '#!/bin/sh\nexit 101\n' >"$stock.part/usr/sbin/policy-rc.d"
  chmod +x "$stock.part/usr/sbin/policy-rc.d"
  in_root "$stock.part" apt-get update -qq || fail "apt-get update in the stock root"
  in_root "$stock.part" apt-get install -y -qq --no-install-recommends "${stock_packages[@]}" \
    >"$work/stock-apt.log" 2>&1 || { tail -n 20 "$work/stock-apt.log"; fail "installing the stock packages"; }
  in_root "$stock.part" apt-get clean
  mv "$stock.part" "$stock"
  echo "$stock_key" >"$stock.key"
fi

# --- A copy of it for this run ------------------------------------------------
# A plain copy, not an overlay: the package test inside makes overlays of its
# own, which an overlay cannot hold.
rm -rf --one-file-system "$sysroot"
cp -a "$stock" "$sysroot"
cp /etc/resolv.conf "$sysroot/etc/resolv.conf"
# debootstrap writes no hosts file; Debian's installer writes this one, where
# localhost is also ::1.
printf '127.0.0.1\tlocalhost\n127.0.1.1\tvexalo-fresh\n\n::1\t\tlocalhost ip6-localhost ip6-loopback\nff02::1\t\tip6-allnodes\nff02::2\t\tip6-allrouters\n' \
  >"$sysroot/etc/hosts"
echo vexalo-fresh >"$sysroot/etc/hostname"
# Its own mount, as the root of a real machine is: the package test inside
# makes a mount namespace, which needs its root to be a mount point.
mount --bind "$sysroot" "$sysroot"
mount -t proc proc "$sysroot/proc"
mount -t sysfs sys "$sysroot/sys"
mount --rbind /dev "$sysroot/dev"
mount --make-rslave "$sysroot/dev"
mount -t tmpfs -o mode=1777 shm "$sysroot/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$sysroot/tmp"
echo "stock root ready ($((SECONDS - started))s)"

# The checkout as it stands, without its build folders: what git would
# commit, and no file of this machine's own.
mkdir -p "$sysroot/src/vexalo"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$sysroot/src/vexalo"

# --- install-deps.sh, and every program called --------------------------------
phase=$SECONDS
in_root "$sysroot" bash /src/vexalo/scripts/install-deps.sh >"$work/install-deps.log" 2>&1 ||
  { tail -n 30 "$work/install-deps.log"; fail "scripts/install-deps.sh in the stock root"; }
echo "install-deps.sh: $(grep -c . "$work/install-deps.log" || true) lines of output, $((SECONDS - phase))s"
missing=()
for tool in "${tools[@]}"; do
  in_root "$sysroot" sh -c "command -v '$tool'" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] ||
  fail "not on a new machine's PATH after scripts/install-deps.sh: ${missing[*]}"
echo "tools: all ${#tools[@]} found after scripts/install-deps.sh"

# Run again, it installs nothing.
in_root "$sysroot" bash /src/vexalo/scripts/install-deps.sh >"$work/install-deps-again.log" 2>&1 ||
  fail "scripts/install-deps.sh a second time"
[ ! -s "$work/install-deps-again.log" ] || { cat "$work/install-deps-again.log"; fail "install-deps.sh is not idempotent"; }

if [ -n "$ci" ]; then
  # --- The README's test command -------------------------------------------
  phase=$SECONDS
  echo "bash .ci/run in the stock root (log: $work/ci.log)"
  if chroot "$sysroot" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
       HOME=/root CI=true bash -c 'cd /src/vexalo && bash .ci/run' >"$work/ci.log" 2>&1; then
    tail -n 8 "$work/ci.log"
    echo "bash .ci/run passed in the stock root in $((SECONDS - phase))s"
  else
    tail -n 60 "$work/ci.log"
    fail "bash .ci/run failed in the stock root after $((SECONDS - phase))s (see $work/ci.log)"
  fi
fi
echo "fresh machine check passed: $((SECONDS - started))s"
