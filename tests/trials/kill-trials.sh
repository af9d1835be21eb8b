#!/usr/bin/env bash
# Kill trials: the real player, under a virtual X display, is killed with
# SIGKILL at a random moment of a first-start setup or of an update, started
# again and left to finish as a user would; then its library must hold every
# catalogue video, byte for byte, and nothing else but update.json at the
# catalogue's version.
#
# Usage: tests/trials/kill-trials.sh N
#   N trials of each kind (setup, update), after one unkilled run of each.
#   VEXALO_BUILD=DIR   take vexalo-karaoke and vexalo-publish from DIR
#                      (otherwise they are built in build/trials)
#   TRIALS_SEED=S      the random choices of an earlier run, again
#
# One line per trial: its kind, when it was killed (a random time within an
# unkilled run's length, or a random short delay after a stage seen in the
# library folder: local copy written, part, package, staging folder, video
# moved), what the library held at the kill, and the verdict. The last line
# is `trials killed=K whole=W`; the exit status is non-zero when W < K.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
count="${1:-}"
if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 N   (N trials of each kind)" >&2
  exit 2
fi
# shellcheck source=tests/trials/common.sh
. "$root/tests/trials/common.sh"

trials_build
trials_catalogue
state="$BUILD/trials/run-$$"
rm -rf "$state"
mkdir -p "$state"
trap 'trials_stop; rm -rf "$state"' EXIT
trials_serve "$state"
trials_display "$state"

seed=()
[ -n "${TRIALS_SEED:-}" ] && seed=(--seed "$TRIALS_SEED")
status=0
python3 "$root/tests/trials/trials.py" --player "$BUILD/vexalo-karaoke" \
  --catalogue "$CATALOGUE/catalogue.json" --origin3 "$ORIGIN3_URL" --origin5 "$ORIGIN5_URL" \
  --ca "$CA" --work "$BUILD/trials/homes" kill --count "$count" "${seed[@]}" || status=$?
exit "$status"
