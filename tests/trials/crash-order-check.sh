#!/usr/bin/env bash
# Crash-order check: one clean first-start setup (k1 … k3), one clean update
# (version 3 to 5), the same update with k4.zip left over by a killed run,
# and again with that k4.zip damaged, are recorded with strace from the real
# player; then crash_order.py replays each record call by call and checks,
# at every prefix, that a crash there would leave a library the next start
# repairs: data flushed before a file takes its final name (R1), a package
# deleted only once its videos are in the library and the folder synced
# (R2), a local copy that never claims a package neither installed, present,
# nor listed in update.pending, each counted only once synced (R3), and a
# damaged package listed as owed before it is deleted (R4); and that the
# record is whole (every package of the run deleted, every video moved in)
# and understood line by line. Each broken rule is printed with the calls
# around it, and each record's rules with the number of events they checked;
# the exit status is non-zero when any rule is broken.
#
# Usage: tests/trials/crash-order-check.sh
#   VEXALO_BUILD=DIR   take vexalo-karaoke and vexalo-publish from DIR
#                      (otherwise they are built in build/trials)
# The records stay in DIR/trials/crash-order/ for a look.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=tests/trials/common.sh
. "$root/tests/trials/common.sh"

# The checker first, on hand-written traces: it must pass a safe run and
# catch each unsafe order.
if ! own="$(python3 "$root/tests/trials/test_crash_order.py" 2>&1)"; then
  echo "$own"
  echo "crash-order: the checker fails on its own hand-written traces"
  exit 1
fi
echo "crash-order: the checker passes its hand-written traces"

trials_build
trials_catalogue
state="$BUILD/trials/crash-order-$$"
records="$BUILD/trials/crash-order"
rm -rf "$state" "$records"
mkdir -p "$state" "$records"
trap 'trials_stop; rm -rf "$state"' EXIT
trials_serve "$state"
trials_display "$state"

# Calls that name, create, write, flush, rename or delete files. Reads are
# left out: they change nothing on disk and would make the records huge.
syscalls="%file,close,dup,dup2,dup3,fchdir,write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate"
syscalls+=",fsync,fdatasync,sync_file_range,sync,syncfs,copy_file_range,sendfile,splice"

driver=(python3 "$root/tests/trials/trials.py" --player "$BUILD/vexalo-karaoke"
  --catalogue "$CATALOGUE/catalogue.json" --origin3 "$ORIGIN3_URL" --origin5 "$ORIGIN5_URL"
  --ca "$CA" --work "$state/homes")
status=0
"${driver[@]}" record --kind setup --trace "$records/setup.strace" --syscalls "$syscalls" \
  --keep-library "$state/library-v3" || status=1
if [ -d "$state/library-v3" ]; then
  "${driver[@]}" record --kind update --trace "$records/update.strace" --syscalls "$syscalls" \
    --template "$state/library-v3" || status=1
  # The same update after a run killed once k4.zip was whole: the package
  # left over is installed first.
  "${driver[@]}" record --kind update --trace "$records/update-leftover.strace" --syscalls "$syscalls" \
    --template "$state/library-v3" --leftover "$CATALOGUE/origin5/k4.zip" || status=1
  # And with that k4.zip damaged: listed as owed, deleted, fetched again.
  "${driver[@]}" record --kind update --trace "$records/update-damaged.strace" --syscalls "$syscalls" \
    --template "$state/library-v3" --leftover "$CATALOGUE/origin5/k4.zip" --damage-leftovers || status=1
fi

check() { # name, packages installed before the run, packages it installs, packages it finds damaged
  local trace="$records/$1.strace"
  if [ ! -s "$trace" ]; then
    echo "crash-order $1: no record"
    return 1
  fi
  python3 "$root/tests/trials/crash_order.py" "$trace" --initial "$trace.initial.json" \
    --catalogue "$CATALOGUE/catalogue.json" --installed "$2" --expect "$3" --damaged "$4" --name "$1"
}
check setup "" 1-3 "" || status=1
check update 1-3 4-5 "" || status=1
check update-leftover 1-3 4-5 "" || status=1
check update-damaged 1-3 4-5 4 || status=1
echo "records: $records"
exit "$status"
