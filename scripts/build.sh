#!/usr/bin/env bash
# Builds everything: the native tree (portable core, simulated platform,
# unit tests, under the sanitizers) and the cross tree (TALVIN2.dll, its
# import library, the advisor, the paper terminal, the tool, the Windows
# test programs).
#
#   scripts/build.sh [native|win32|all]      (default: all)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:-all}
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/bootstrap.sh"

if [ "$what" = native ] || [ "$what" = all ]; then
  cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/native" -j"$jobs"
fi
if [ "$what" = win32 ] || [ "$what" = all ]; then
  cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$root/build/win32" -j"$jobs"
fi
