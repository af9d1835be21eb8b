#!/usr/bin/env bash
# Completes a stage folder made by windeployqt, in the MSYS2 UCRT64 shell:
#   bash packaging/windows/deploy-dlls.sh STAGE
#
# 1. libmpv-2.dll, which the program loads by name when it first plays (no
#    import of the program leads to it).
# 2. Every DLL of the UCRT64 prefix that a program or DLL of the stage
#    imports, Qt's plugins included; the new ones are scanned in turn, until
#    nothing new appears. ntldd gives Windows paths (C:\msys64\ucrt64\bin\…),
#    turned into the shell's by cygpath; nothing goes through xargs, which
#    would eat their backslashes.
# 3. The licence texts of the packages those DLLs come from (FFmpeg, mpv,
#    Qt, curl…), in STAGE/licences/<package>/, as pacman lists them.
#
# Uses MINGW_PREFIX (/ucrt64 in that shell), ntldd, cygpath and pacman.
set -euo pipefail
stage="${1:?usage: deploy-dlls.sh STAGE}"
prefix="${MINGW_PREFIX:-/ucrt64}"
[ -d "$stage" ] || { echo "deploy-dlls.sh: no folder $stage" >&2; exit 1; }

cp "$prefix/bin/libmpv-2.dll" "$stage/"

# The DLLs in the prefix that file imports, one path a line.
imports_from_prefix() {
  local listing
  listing="$(ntldd "$1")"
  if grep -q '=> not found' <<<"$listing"; then
    echo "deploy-dlls.sh: $1 imports DLLs found nowhere:" >&2
    grep '=> not found' <<<"$listing" >&2
  fi
  printf '%s\n' "$listing" | sed -n 's/^[[:space:]]*[^[:space:]]* => \(.*\) (0x[0-9a-fA-F]*)$/\1/p' |
    while IFS= read -r windows_path; do
      local path
      path="$(cygpath -u "$windows_path")"
      case "$path" in
        "$prefix"/bin/*) printf '%s\n' "$path" ;;
      esac
    done
}

declare -A scanned=()
while :; do
  added=0
  while IFS= read -r -d '' file; do
    [ -n "${scanned[$file]:-}" ] && continue
    scanned[$file]=1
    while IFS= read -r dll; do
      name="${dll##*/}"
      if [ ! -e "$stage/$name" ]; then
        cp "$dll" "$stage/$name"
        added=$((added + 1))
      fi
    done < <(imports_from_prefix "$file")
  done < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  [ "$added" -eq 0 ] && break
done

# Each DLL of the stage that the prefix has (Qt's, copied by windeployqt,
# as well as the ones above) comes from a package with its licence.
mkdir -p "$stage/licences"
declare -A packages=()
while IFS= read -r -d '' file; do
  name="${file##*/}"
  [ -e "$prefix/bin/$name" ] || continue
  package="$(pacman -Qqo "$prefix/bin/$name" 2>/dev/null || true)"
  [ -n "$package" ] && packages[$package]=1
done < <(find "$stage" -type f -iname '*.dll' -print0)
missing=()
for package in "${!packages[@]}"; do
  found=0
  while IFS= read -r licence; do
    [ -f "$licence" ] || continue
    mkdir -p "$stage/licences/$package"
    cp "$licence" "$stage/licences/$package/"
    found=1
  done < <(pacman -Qlq "$package" | grep "^$prefix/share/licenses/")
  [ "$found" -eq 1 ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deploy-dlls.sh: no licence text listed by pacman for: ${missing[*]}" >&2
  echo "deploy-dlls.sh: add them to $stage/licences by hand before packaging" >&2
fi
echo "deploy-dlls.sh: $(find "$stage" -maxdepth 1 -iname '*.dll' | wc -l) DLLs beside the program, licences of ${#packages[@]} packages"
