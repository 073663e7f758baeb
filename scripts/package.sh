#!/usr/bin/env bash
# Makes the Windows release from a clean Release build of both widths:
#   dist/talvin2-VERSION-windows.zip   the kit (scripts/package.py says what it holds)
#   dist/talvin2-VERSION-setup.exe     the installer (installer/talvin2.nsi, Debian's makensis)
#   dist/SHA256SUMS                    of the two
# VERSION is the top-level project()'s. The same commit gives the same
# bytes: the PE files carry no link time, the zip's entries are sorted and
# dated SOURCE_DATE_EPOCH (default: the commit's time), the installer is
# made from files of that date.
#
#   scripts/package.sh [--out DIR] [--build-root DIR] [--incremental]
#                      [--version-override X.Y.Z] [--from-trees WIN32 WIN64]
#
# --build-root: where the two trees go (default build/release: win32, win64);
#   they are made afresh unless --incremental.
# --from-trees: package two trees built already (scripts/build.sh's
#   build/win32 and build/win64, say) instead of building.
# --version-override: test builds only (the upgrade test needs an older
#   package); the package is named after it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/dist
build_root=$root/build/release
incremental=0
override=""
from32=""
from64=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2;;
    --build-root) build_root=$2; shift 2;;
    --incremental) incremental=1; shift;;
    --version-override) override=$2; shift 2;;
    --from-trees) from32=$(cd "$2" && pwd); from64=$(cd "$3" && pwd); shift 3;;
    *) echo "package.sh: unknown option '$1'" >&2; exit 2;;
  esac
done
mkdir -p "$out" "$build_root"
out=$(cd "$out" && pwd)
build_root=$(cd "$build_root" && pwd)
jobs=${TALVIN_PACKAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Debian's Python: its python3-markdown and python3-pefile.
py=/usr/bin/python3
[ -x "$py" ] || py=python3

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
fi
export SOURCE_DATE_EPOCH

if [ -n "$from32" ]; then
  w32=$from32
  w64=$from64
else
  w32=$build_root/win32
  w64=$build_root/win64
  if [ "$incremental" = 0 ]; then
    rm -rf "$w32" "$w64"
  fi
  common=(-DCMAKE_BUILD_TYPE=Release "-DTALVIN_VERSION_OVERRIDE=$override")
  cmake -S "$root" -B "$w32" "${common[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        "-DTALVIN_COMPONENTS=advisor;papertrade;mt4;tool" >/dev/null
  cmake --build "$w32" -j"$jobs" --target TALVIN2 talvin talvin-paper talvin-advisor talvin-bridge >/dev/null
  cmake -S "$root" -B "$w64" "${common[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
        -DTALVIN_COMPONENTS= >/dev/null
  cmake --build "$w64" -j"$jobs" --target TALVIN2 >/dev/null
fi

# The version as the build stamped it.
version=$(sed -n 's/^#define TALVIN_VERSION "\(.*\)"$/\1/p' "$w32/generated/talvin_version.h")
[ -n "$version" ] || { echo "package.sh: no version in $w32/generated/talvin_version.h" >&2; exit 1; }

stage=$build_root/stage-$version
mkdir -p "$out"
zip=$out/talvin2-$version-windows.zip
setup=$out/talvin2-$version-setup.exe
"$py" "$root/scripts/package.py" --root "$root" --win32 "$w32" --win64 "$w64" --version "$version" \
      --stage "$stage" --zip "$zip" --nsis-list "$build_root/kit-$version.nsh"
makensis -V2 -INPUTCHARSET UTF8 "-DVERSION=$version" "-DKIT_LIST=$build_root/kit-$version.nsh" \
         "-DOUTFILE=$setup" "$root/installer/talvin2.nsi"
(cd "$out" && sha256sum --binary "$(basename "$zip")" "$(basename "$setup")" >SHA256SUMS-$version)
echo "$zip"
echo "$setup"
