#!/usr/bin/env bash
# Builds everything: the native tree (portable core, simulated platform,
# unit tests, under the sanitizers), the 32-bit cross tree (TALVIN2.dll, its
# import library, the advisor, the paper terminal, the tool, the Windows
# test programs) and the 64-bit cross tree (the 64-bit TALVIN2.dll and its
# import library in build/win64/bin, and the 64-bit test host; the terminal
# side stays 32-bit).
#
#   scripts/build.sh [native|win32|win64|all]...      (default: all)
#
# A warning in the project's own code fails the build (TALVIN_WERROR=0 in
# the environment makes it a warning again, for a compiler newer than the
# one scripts/bootstrap.sh installs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ "$#" -gt 0 ] || set -- all
jobs=$(nproc 2>/dev/null || echo 2)
werror=-DTALVIN_WERROR=ON
[ "${TALVIN_WERROR:-1}" != 0 ] || werror=-DTALVIN_WERROR=OFF

wanted() {
  local w
  for w in "${trees[@]}"; do [ "$w" = "$1" ] || [ "$w" = all ] && return 0; done
  return 1
}
trees=("$@")
for w in "${trees[@]}"; do
  case "$w" in native|win32|win64|all) ;; *) echo "build.sh: unknown tree '$w'" >&2; exit 2;; esac
done

bash "$root/scripts/bootstrap.sh"

if wanted native; then
  # -U: the component list is a cached setting; a tree configured before a
  # component was added would otherwise go on without it.
  # Debug: the native tree is for the sanitizers and the unit tests, which
  # run on virtual time; unoptimised it compiles about five times faster.
  # The native benchmark figures come from a build of their own
  # (bench/run.sh: build/bench-native, Release, no sanitizers).
  cmake -S "$root" -B "$root/build/native" -DCMAKE_BUILD_TYPE=Debug -UTALVIN_COMPONENTS "$werror" >/dev/null
  cmake --build "$root/build/native" -j"$jobs"
fi
if wanted win32; then
  cmake -S "$root" -B "$root/build/win32" -DCMAKE_BUILD_TYPE=Release -UTALVIN_COMPONENTS "$werror" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$root/build/win32" -j"$jobs"
fi
if wanted win64; then
  # Only the library and its 64-bit host: a 64-bit host talks to the same
  # 32-bit terminal and advisor, so no other component is built twice.
  cmake -S "$root" -B "$root/build/win64" -DCMAKE_BUILD_TYPE=Release "$werror" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
        -DTALVIN_COMPONENTS=tests/hosts >/dev/null
  cmake --build "$root/build/win64" -j"$jobs" --target TALVIN2 talvin_robot_c
fi
