#!/usr/bin/env bash
# Soak of TALVIN2.dll under Wine against the real reference advisor:
# N calls mixed over the data exports, then the host's handle count,
# private memory and mapped views compared with their values after the
# first 1000 calls, and the journal checked line by line (see soak_win32.cpp).
#
#   bench/soak.sh [--calls N] [--baseline-after N] [--report-every N]
#
# Default 100000 calls: about half an hour (each call pauses 10 ms per
# block access). Builds nothing: expects the cross build in
# build/bench-win32 (or $TALVIN_BENCH_WIN32, else build/win32). Its own
# Wine prefix and Xvfb display (scripts/wine-env.sh), removed at the end.
# Exit code: the soak program's (0 passed, 1 failed, 2 could not run).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

calls=100000
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --calls) calls=$2; shift 2;;
    --baseline-after|--report-every) extra+=("$1" "$2"); shift 2;;
    -h|--help) sed -n '2,13p' "$0"; exit 0;;
    *) echo "soak.sh: unknown argument $1" >&2; exit 2;;
  esac
done

build=${TALVIN_BENCH_WIN32:-}
if [ -z "$build" ]; then
  for b in "$root/build/bench-win32" "$root/build/win32"; do
    if [ -f "$b/bench/talvin_soak.exe" ]; then build=$b; break; fi
  done
fi
for f in "$build/bench/talvin_soak.exe" "$build/bin/TALVIN2.dll" "$build/bin/talvin-advisor.exe"; do
  if [ -z "$build" ] || [ ! -f "$f" ]; then
    echo "soak.sh: missing ${f:-the cross build}; build first, e.g." >&2
    echo "  cmake -S . -B build/bench-win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake" >&2
    echo "  cmake --build build/bench-win32 -j --target talvin_soak" >&2
    exit 2
  fi
done

# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
talvin_wine_up || exit 2
folder=$(mktemp -d "$TALVIN_WINE_DIR/soak.XXXXXX")
# A run takes half an hour: it works on copies, so that a rebuild meanwhile
# cannot change the programs under it.
bin=$TALVIN_WINE_DIR/bin
mkdir -p "$bin"
cp "$build/bench/talvin_soak.exe" "$build/bin/TALVIN2.dll" "$build/bin/talvin-advisor.exe" "$bin/"
echo "soak.sh: $calls calls, build $build, folder $folder"
( cd "$folder" &&
  wine "$bin/talvin_soak.exe" --calls "$calls" "${extra[@]}" \
       --dll "$(talvin_winpath "$bin/TALVIN2.dll")" \
       --advisor "$(talvin_winpath "$bin/talvin-advisor.exe")" ) 2>&1 | sed -u 's/\r$//'
rc=${PIPESTATUS[0]}
talvin_wine_down
exit "$rc"
