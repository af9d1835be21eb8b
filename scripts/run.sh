#!/usr/bin/env bash
# Installs what is needed, builds the player and starts it.
#
# By default it runs the whole thing on this machine: the sample catalogue of
# traditional French songs (scripts/make-sample-catalogue.sh), served over
# HTTPS by nginx on loopback with a certificate from a local CA, and a demo
# home folder in build/demo-home, so your own library is never touched. On the
# first start the setup screen downloads packages k1 and k2; nginx stops when
# the player exits.
#
# Usage: bash scripts/run.sh [OPTIONS] [-- PLAYER_ARGUMENTS…]
#   --grow        add package k3 to the sample catalogue: the update dialog
#                 finds it (also possible while the player runs, with
#                 bash scripts/make-sample-catalogue.sh --grow)
#   --fresh       a first start again: empty the demo home, and publish the
#                 sample catalogue anew with k1 and k2 only (k3 comes with
#                 --grow, before or while the player runs)
#   --server URL  use the content server at URL (https://…), in your own home
#   --no-sample   use the built-in content server, in your own home
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

grow=()
fresh=0
reset=()
server=""
sample=1
while [ $# -gt 0 ]; do
  case "$1" in
    --grow) grow=(--grow) ;;
    --fresh) fresh=1; reset=(--reset) ;;
    --server)
      [ $# -ge 2 ] || { echo "run.sh: --server needs a URL" >&2; exit 2; }
      server="$2"; sample=0; shift ;;
    --no-sample) sample=0 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    --) shift; break ;;
    *) echo "run.sh: unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
There is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), and
Vexalo Karaoke opens a window. Run it from a desktop session, or on a virtual
display:

    xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/run.sh
TEXT
  exit 1
fi

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target vexalo-karaoke vexalo-publish -j"$(nproc)"
player="$root/build/release/vexalo-karaoke"

if [ "$sample" -eq 0 ]; then
  if [ -n "$server" ]; then
    export VEXALO_CONTENT_BASE_URL="$server"
  fi
  exec "$player" "$@"
fi

bash "$root/scripts/make-sample-catalogue.sh" "${reset[@]}" "${grow[@]}" --publisher "$root/build/release/vexalo-publish"

# shellcheck source=scripts/local-origin.sh
. "$root/scripts/local-origin.sh"
make_local_ca "$root/build/pki"
state="$(mktemp -d)"
trap 'stop_origin; rm -rf "$state"' EXIT
start_origin "$root/build/sample/origin" "$root/build/pki" "$state"
echo "Sample catalogue served at $ORIGIN_URL"

demo_home="$root/build/demo-home"
if [ "$fresh" -eq 1 ]; then
  rm -rf "$demo_home"
fi
mkdir -p "$demo_home"
echo "Demo home: $demo_home"

(
  unset USERPROFILE
  export HOME="$demo_home"
  export VEXALO_CONTENT_BASE_URL="$ORIGIN_URL"
  export VEXALO_EXTRA_CA_CERTS="$root/build/pki/ca.pem"
  export VEXALO_PROBE_HOST="127.0.0.1:$ORIGIN_PORT"
  exec "$player" "$@"
) &
player_pid=$!
# Stopped from outside: the player goes first, then nginx (EXIT).
trap 'kill "$player_pid" 2>/dev/null || true' INT TERM HUP
status=0
while kill -0 "$player_pid" 2>/dev/null; do
  wait "$player_pid" && status=0 || status=$?
done
exit "$status"
