#!/usr/bin/env bash
# Checks, on this machine and in a few seconds, that every program the
# project calls (scripts/tools-called.txt) comes from a package that a new
# machine gets: one of those scripts/install-deps.sh installs, one they
# depend on, one a new machine has from the start, or one of Debian's base
# system. A program found only because this machine had it installed some
# other way would be missing on a new machine.
#
#   bash scripts/check-tools.sh
#
# The whole proof is scripts/test-fresh-machine.sh, which runs install-deps.sh
# in a stock root (as root, and far longer); this is what CI can afford.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

fail() { echo "check-tools.sh: FAIL: $*" >&2; exit 1; }

# The packages install-deps.sh installs, read from its list.
mapfile -t listed < <(sed -n '/^packages=(/,/^)/p' "$root/scripts/install-deps.sh" |
  sed -e '1d' -e '$d' -e 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$')
[ ${#listed[@]} -gt 0 ] || fail "no package list found in scripts/install-deps.sh"
# What a new machine has besides (scripts/test-fresh-machine.sh makes it so).
mapfile -t stock < <(sed -n 's/^stock_packages=(\(.*\))$/\1/p' "$root/scripts/test-fresh-machine.sh" | tr ' ' '\n')
[ ${#stock[@]} -gt 0 ] || fail "no stock package list found in scripts/test-fresh-machine.sh"

# Those packages and everything they depend on, alternatives included.
closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${listed[@]}" "${stock[@]}" 2>/dev/null |
  sed -n -e 's/^\([a-z0-9][^ :]*\).*/\1/p' -e 's/^ *|\{0,1\}\(Pre\)\{0,1\}Depends: <\{0,1\}\([^ >:]*\).*/\2/p' | sort -u)"
# Debian's base system: the essential and required packages.
base="$(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' | awk '$2 == "yes" || $3 == "required" { print $1 }')"
known="$(printf '%s\n' "$closure" "$base" | sort -u)"

bad=()
checked=0
while read -r tool; do
  case "$tool" in ''|'#'*) continue ;; esac
  # Looked up where Debian's packages put programs, not in a PATH of this
  # machine's own (/usr/local, a user's folders).
  path="$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$tool" || true)"
  [ -n "$path" ] || { bad+=("$tool (not on PATH even here: is its package in install-deps.sh?)"); continue; }
  # The package that holds the file, through the links alternatives make;
  # a package may list it under /bin or /sbin, which /usr holds today.
  owner=""
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}"; do
    owner="$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 | cut -d, -f1 || true)"
    [ -z "$owner" ] || break
  done
  [ -n "$owner" ] || { bad+=("$tool ($path belongs to no package)"); continue; }
  grep -qxF "$owner" <<<"$known" || bad+=("$tool (from $owner, which install-deps.sh does not bring)")
  checked=$((checked + 1))
done <"$root/scripts/tools-called.txt"

[ ${#bad[@]} -eq 0 ] || { printf '  %s\n' "${bad[@]}" >&2; fail "${#bad[@]} program(s) a new machine would lack"; }
echo "check-tools.sh: the $checked programs called all come from packages a new machine gets"
