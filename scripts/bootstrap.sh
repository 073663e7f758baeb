#!/usr/bin/env bash
# Installs everything a build or a test needs on a fresh Debian 12 machine.
# Idempotent: packages already present are not fetched again, and the Free
# Pascal compiler for 32-bit Windows hosts is built once per machine.
#
#   scripts/bootstrap.sh                # install what is missing
#   scripts/bootstrap.sh fpc-dir        # print the folder of the i386-win32 compiler
#   scripts/bootstrap.sh fpc-dir win64  # print the folder of the x86_64-win64 units
#                                       # (both: install nothing)
#
# Debian's Free Pascal has no Windows targets: the i386-win32 compiler and
# RTL, and the x86_64-win64 RTL (Debian's own ppcx64 compiles for win64 once
# it has one), are built from Debian's fpc-source (about 20 s) into a cache
# outside any build tree: $TALVIN_FPC_CACHE, else /var/cache/talvin-fpc when
# writable, else ~/.cache/talvin-fpc. Its folders then hold
# 3.2.2-i386-win32/{bin/ppc386,units/i386-win32} and
# 3.2.2-x86_64-win64/units/x86_64-win64.
set -euo pipefail

FPC_VERSION=3.2.2

fpc_cache() {
  if [ -n "${TALVIN_FPC_CACHE:-}" ]; then
    printf '%s\n' "$TALVIN_FPC_CACHE"
  elif [ -w /var/cache ] || [ -d /var/cache/talvin-fpc ]; then
    printf '%s\n' /var/cache/talvin-fpc
  else
    printf '%s\n' "${XDG_CACHE_HOME:-$HOME/.cache}/talvin-fpc"
  fi
}
fpc_dir() { printf '%s/%s-i386-win32\n' "$(fpc_cache)" "$FPC_VERSION"; }
fpc_dir64() { printf '%s/%s-x86_64-win64\n' "$(fpc_cache)" "$FPC_VERSION"; }

if [ "${1:-}" = fpc-dir ]; then
  if [ "${2:-}" = win64 ]; then fpc_dir64; else fpc_dir; fi
  exit 0
fi

# nsis (makensis) makes the Windows installer, python3-markdown the
# package's HTML documents; python3-pefile reads the version resources back.
# llvm (llvm-dlltool) writes the MSVC import libraries; lld (lld-link) and
# clang link the tests' MSVC-format hosts against them.
need=(cmake make g++ clang libclang-rt-14-dev llvm lld googletest libgtest-dev
      g++-mingw-w64-i686 binutils-mingw-w64-i686
      g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
      wine wine32:i386 wine64 xvfb xauth locales libc-bin python3
      fpc fpc-source chromium
      nsis python3-pefile python3-markdown)

install_packages() {
  local missing=() have_i386=0 p
  dpkg --print-foreign-architectures | grep -qx i386 && have_i386=1
  for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -eq 0 ] && [ "$have_i386" -eq 1 ]; then
    return 0
  fi
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if [ "$have_i386" -eq 0 ]; then
    $sudo dpkg --add-architecture i386
  fi
  echo "bootstrap: installing ${missing[*]}" >&2
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build_into DEST WHAT RECIPE: runs the function RECIPE in a scratch folder
# beside DEST, in a shell of its own with `set -e` (inside an `||` list the
# option would be ignored, and a failed step would go unnoticed); what it
# leaves in out/ then becomes DEST whole, so a cache folder either works or
# is not there. FPC_SRC and FPC_MSG name Debian's sources and message files.
build_into() {
  local dest=$1 what=$2 recipe=$3 scratch t0
  t0=$(date +%s)
  mkdir -p "$(dirname "$dest")"
  scratch=$(mktemp -d "$(dirname "$dest")/build.XXXXXX")
  echo "bootstrap: building $what into $dest" >&2
  export -f "$recipe"
  if ! FPC_SRC=$FPC_SRC FPC_MSG=$FPC_MSG bash -ec 'cd "$1"; "$2"' _ "$scratch" "$recipe" >"$scratch.log" 2>&1; then
    echo "bootstrap: building $what failed; its log:" >&2
    tail -30 "$scratch.log" >&2
    rm -rf "$scratch" "$scratch.log"
    return 1
  fi
  rm -rf "$dest"
  mv "$scratch/out" "$dest"
  rm -rf "$scratch" "$scratch.log"
  echo "bootstrap: $what ready in $(( $(date +%s) - t0 )) s" >&2
}

FPC_SRC=/usr/share/fpcsrc/$FPC_VERSION
FPC_MSG=/usr/lib/x86_64-linux-gnu/fpc/$FPC_VERSION/msg

# The i386-win32 compiler and RTL, by the recipe measured in
# /work/shared/fpc-notes.md: the stripped fpc-source lacks the generated
# Makefiles, the message files and rtl/i386/makefile.cpu, which are made or
# copied here.
fpc_win32_recipe() {
  cp -a "$FPC_SRC/compiler" "$FPC_SRC/rtl" .
  mkdir -p compiler/msg
  cp "$FPC_MSG"/*.msg compiler/msg/
  printf 'CPUNAMES=i386 math set setjump setjumph strings stringss\nCPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n' \
    >rtl/i386/makefile.cpu
  (cd compiler && fpcmake -Tall -w)
  (cd rtl && fpcmake -Tall -r -w)
  make -C compiler compiler PPC_TARGET=i386 CPU_UNITDIR=i386 FPC=/usr/bin/ppcx64 -j"$(nproc)"
  make -C rtl/win32 all FPC="$PWD/compiler/ppc386" OS_TARGET=win32 CPU_TARGET=i386 OPT=-O2
  mkdir -p out/bin out/units
  cp compiler/ppc386 out/bin/
  cp -a rtl/units/i386-win32 out/units/
}

build_fpc_win32() {
  local dest f
  dest=$(fpc_dir)
  [ -x "$dest/bin/ppc386" ] && [ -f "$dest/units/i386-win32/system.ppu" ] && return 0
  for f in "$FPC_SRC/compiler" "$FPC_SRC/rtl" "$FPC_MSG" /usr/bin/ppcx64; do
    [ -e "$f" ] || { echo "bootstrap: $f missing: cannot build Free Pascal for i386-win32" >&2; return 1; }
  done
  build_into "$dest" "the Free Pascal i386-win32 compiler and RTL" fpc_win32_recipe
}

# The x86_64-win64 RTL, compiled by Debian's ppcx64; only rtl/x86_64's
# makefile.cpu is missing from the source for that.
fpc_win64_recipe() {
  cp -a "$FPC_SRC/rtl" .
  printf 'CPUNAMES=x86_64 math set setjump setjumph strings stringss int64p\nCPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))\n' \
    >rtl/x86_64/makefile.cpu
  (cd rtl && fpcmake -Tall -r -w)
  make -C rtl/win64 all FPC=/usr/bin/ppcx64 OS_TARGET=win64 CPU_TARGET=x86_64 OPT=-O2
  mkdir -p out/units
  cp -a rtl/units/x86_64-win64 out/units/
}

build_fpc_win64() {
  local dest
  dest=$(fpc_dir64)
  [ -f "$dest/units/x86_64-win64/system.ppu" ] && return 0
  [ -d "$FPC_SRC/rtl" ] || { echo "bootstrap: $FPC_SRC/rtl missing: cannot build the x86_64-win64 RTL" >&2; return 1; }
  build_into "$dest" "the Free Pascal x86_64-win64 RTL" fpc_win64_recipe
}

install_packages
build_fpc_win32
build_fpc_win64
