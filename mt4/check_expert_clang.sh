#!/usr/bin/env bash
# TalvinBridge.mq4 as C++ under clang for the terminal's target, with the
# mingw compiler's own header paths: clang catches what MQL4 reads
# differently from C++, a number added to a string literal above all.
#   mt4/check_expert_clang.sh SOURCE_DIR
set -eu
src=$1
command -v clang++ >/dev/null && command -v i686-w64-mingw32-g++ >/dev/null || { echo "clang++ or mingw missing: skipped"; exit 0; }
mapfile -t dirs < <(i686-w64-mingw32-g++ -E -x c++ - -v </dev/null 2>&1 |
  sed -n '/#include <...> search starts here/,/End of search/p' | grep '^ ' | sed 's/^ //')
args=()
for d in "${dirs[@]}"; do args+=(-isystem "$d"); done
clang++ --target=i686-w64-mingw32 -std=c++17 -fsyntax-only -nostdinc++ -nostdlibinc "${args[@]}" \
  -Werror=string-plus-int -Wall -Wno-unused-parameter -I"$src" -I"$src/include" "$src/mt4-test-terminal/mql4_expert.cpp"
echo "TalvinBridge.mq4 compiles under clang for i686-w64-mingw32"
