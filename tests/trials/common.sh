# Shared by kill-trials.sh and crash-order-check.sh, to be sourced after
# `root` is set: the build, the trials' catalogue, its two origins served by
# nginx over TLS on loopback, and one virtual X display.
#
#   trials_build          sets BUILD (VEXALO_BUILD, or build/trials built here)
#   trials_catalogue      sets CATALOGUE (made once, cached under BUILD)
#   trials_serve STATE    serves both origins; sets ORIGIN3_URL, ORIGIN5_URL, CA
#   trials_display        starts Xvfb; exports DISPLAY
#   trials_stop           stops nginx and Xvfb
# shellcheck shell=bash

trials_build() {
  if [ -n "${VEXALO_BUILD:-}" ]; then
    BUILD="$(cd "$VEXALO_BUILD" && pwd)"
  else
    bash "$root/scripts/install-deps.sh"
    BUILD="$root/build/trials"
    cmake -S "$root" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$BUILD" --target vexalo-karaoke vexalo-publish -j"$(nproc)" >/dev/null
  fi
  local binary
  for binary in vexalo-karaoke vexalo-publish; do
    if [ ! -x "$BUILD/$binary" ]; then
      echo "trials: no $binary in $BUILD" >&2
      return 1
    fi
  done
}

trials_catalogue() {
  CATALOGUE="$BUILD/trials/catalogue"
  bash "$root/tests/trials/make-catalogue.sh" "$CATALOGUE" "$BUILD/vexalo-publish"
}

_trials_origin_pids=()
_trials_xvfb_pid=""

trials_serve() {
  local state="$1"
  # shellcheck source=scripts/local-origin.sh
  . "$root/scripts/local-origin.sh"
  make_local_ca "$state/pki"
  CA="$state/pki/ca.pem"
  start_origin "$CATALOGUE/origin3" "$state/pki" "$state/nginx3"
  ORIGIN3_URL="$ORIGIN_URL"
  _trials_origin_pids+=("$ORIGIN_PID")
  start_origin "$CATALOGUE/origin5" "$state/pki" "$state/nginx5"
  ORIGIN5_URL="$ORIGIN_URL"
  _trials_origin_pids+=("$ORIGIN_PID")
}

trials_display() {
  local state="$1" waited
  rm -f "$state/display"
  Xvfb -displayfd 3 -screen 0 1280x760x24 -nolisten tcp -noreset 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  _trials_xvfb_pid=$!
  for waited in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$state/display" ]; then
    echo "trials: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$state/display")"
}

trials_stop() {
  local pid
  for pid in "${_trials_origin_pids[@]}" $_trials_xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  _trials_origin_pids=()
  _trials_xvfb_pid=""
}
