#!/usr/bin/env bash
# packaging/windows/deploy-dlls.sh, run here over a made-up UCRT64 prefix:
# ntldd, cygpath and pacman are stand-ins that answer as MSYS2's do (Windows
# paths with backslashes, MSYS2's licence folders). The stage must end with
# every DLL reachable from its programs and plugins, however deep, and no
# other; and with the licence texts of the packages they come from.
#   bash tests/packaging/windows_dll_gathering.sh WORK_FOLDER
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${1:?usage: windows_dll_gathering.sh WORK_FOLDER}"
rm -rf "$work"
prefix="$work/ucrt64"
stage="$work/stage"
tools="$work/tools"
mkdir -p "$prefix/bin" "$stage/platforms" "$tools"

# What each file imports. The program reaches b only through a, mpv reaches
# f only through e: three levels, beyond a single scan of three files.
cat >"$work/imports" <<'EOF'
vexalo-karaoke.exe a.dll Qt6Core.dll KERNEL32.dll
qwindows.dll Qt6Core.dll c.dll
a.dll b.dll
c.dll b.dll
libmpv-2.dll e.dll avcodec-61.dll
e.dll f.dll
f.dll KERNEL32.dll
EOF
for dll in a b c d e f libmpv-2 avcodec-61 Qt6Core; do
  echo "$dll" >"$prefix/bin/$dll.dll"
done
for package in a b c e f libmpv-2 Qt6Core; do
  mkdir -p "$prefix/share/licenses/$package"
  echo "licence of $package" >"$prefix/share/licenses/$package/LICENSE"
done
echo "program" >"$stage/vexalo-karaoke.exe"
echo "plugin" >"$stage/platforms/qwindows.dll"
cp "$prefix/bin/Qt6Core.dll" "$stage/" # as windeployqt leaves it

# ntldd: "name => C:\msys64\ucrt64\bin\name (0x…)", the system's DLLs in
# C:\WINDOWS\SYSTEM32.
cat >"$tools/ntldd" <<EOF
#!/usr/bin/env bash
name="\$(basename "\$1")"
grep "^\$name " "$work/imports" | cut -d' ' -f2- | tr ' ' '\n' | while read -r dll; do
  [ -n "\$dll" ] || continue
  case "\$dll" in
    KERNEL32.dll) printf '\t%s => C:\\\\WINDOWS\\\\SYSTEM32\\\\%s (0x00007ffb2a8d0000)\n' "\$dll" "\$dll" ;;
    *) printf '\t%s => C:\\\\msys64\\\\ucrt64\\\\bin\\\\%s (0x00007ffb2a8d0000)\n' "\$dll" "\$dll" ;;
  esac
done
EOF
# cygpath -u: C:\msys64\ucrt64\… is the prefix, C:\… is /c/…
cat >"$tools/cygpath" <<EOF
#!/usr/bin/env bash
[ "\$1" = -u ] || exit 2
path="\$2"
case "\$path" in
  'C:\\msys64\\ucrt64\\'*) rest="\${path#'C:\\msys64\\ucrt64\\'}"; printf '%s/%s\n' "$prefix" "\${rest//\\\\//}" ;;
  [A-Za-z]:\\\\*) rest="\${path#?:\\\\}"; printf '/c/%s\n' "\${rest//\\\\//}" ;;
  *) printf '%s\n' "\$path" ;;
esac
EOF
# pacman -Qqo FILE: its package (named after the DLL); -Qlq PACKAGE: its files.
cat >"$tools/pacman" <<EOF
#!/usr/bin/env bash
case "\$1" in
  -Qqo) name="\$(basename "\$2" .dll)"; printf '%s\n' "\$name" ;;
  -Qlq) printf '%s\n' "$prefix/bin/\$2.dll" "$prefix/share/licenses/\$2/" "$prefix/share/licenses/\$2/LICENSE" ;;
  *) exit 2 ;;
esac
EOF
chmod +x "$tools/ntldd" "$tools/cygpath" "$tools/pacman"

PATH="$tools:$PATH" MINGW_PREFIX="$prefix" bash "$root/packaging/windows/deploy-dlls.sh" "$stage" >"$work/output" 2>&1 || {
  cat "$work/output"
  exit 1
}

failed=0
expect() {
  if ! eval "$1"; then
    echo "FAIL windows DLL gathering: $2"
    failed=1
  fi
}
got="$(cd "$stage" && find . -maxdepth 1 -type f -printf '%f\n' | sort | tr '\n' ' ')"
want="Qt6Core.dll a.dll avcodec-61.dll b.dll c.dll e.dll f.dll libmpv-2.dll vexalo-karaoke.exe "
expect '[ "$got" = "$want" ]' "beside the program: $got, not $want"
expect '[ -f "$stage/platforms/qwindows.dll" ]' "the plugin was moved"
for package in a b c e f libmpv-2 Qt6Core; do
  expect "grep -qsx 'licence of $package' '$stage/licences/$package/LICENSE'" "no licence of $package"
done
expect '[ ! -e "$stage/licences/d" ]' "a licence of a package not shipped"
expect 'grep -q "avcodec-61" "$work/output"' "the package without a licence text is not named"
[ "$failed" -eq 0 ] && echo "windows DLL gathering: ok"
exit "$failed"
