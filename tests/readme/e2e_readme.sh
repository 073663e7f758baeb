#!/usr/bin/env bash
# The programs README.md shows, taken from README.md itself
# (readme_blocks.py), built with the commands it shows, and run under Wine
# beside the paper terminal the way its section "Trying it by hand under
# Wine" says: scripts/paper-by-hand.sh --win64 --still starts the terminal
# in a 64-bit prefix, and every host runs in that prefix, a 32-bit one with
# the 32-bit library beside it, a 64-bit one with the 64-bit library.
#
#   C (quote.c), 32- and 64-bit, linked against libtalvin2.a;
#   the run-time loader (loader.c), 32-bit;
#   Pascal (quote.dpr), by the i386-win32 Free Pascal of scripts/bootstrap.sh;
#   tests/readme/msvc_host.c by clang for the MSVC targets and lld-link
#   against TALVIN2.lib, 32- and 64-bit.
#
# What each printed is compared with the output README.md shows for it.
# Then the script's --check mode once in the same prefix.
#
#   tests/readme/e2e_readme.sh      # last line "N passed, N failed"
#
# Programs come from build/win32 and build/win64 (or $TALVIN_WIN32_BUILD /
# $TALVIN_WIN64_BUILD); only the README's programs are built, in a folder of
# the run's own. TALVIN_WINE_KEEP=1 keeps that folder.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../wine/lib_e2e.sh
source "$here/../wine/lib_e2e.sh"
e2e_begin "README programs"
build64=${TALVIN_WIN64_BUILD:-${build%win32}win64}
readme=$root/README.md
blocks() { python3 "$here/readme_blocks.py" "$@"; }
fpc_dir=$(bash "$root/scripts/bootstrap.sh" fpc-dir)
e2e_require --hint "run scripts/bootstrap.sh and build both cross trees (scripts/build.sh win32 win64)" \
  "$build/bin/TALVIN2.dll" "$build/bin/TALVIN2.lib" "$build/bin/libtalvin2.a" "$build/bin/talvin-paper.exe" \
  "$build64/bin/TALVIN2.dll" "$build64/bin/TALVIN2.lib" "$build64/bin/libtalvin2.a" "$fpc_dir/bin/ppc386"
for tool in i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc clang lld-link llvm-dlltool; do
  command -v "$tool" >/dev/null || e2e_give_up "missing $tool: run scripts/bootstrap.sh"
done

work=$(mktemp -d /tmp/talvin-readme.XXXXXX)
paper_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$paper_pid" ]; then
    exec 7>&- 2>/dev/null
    kill "$paper_pid" 2>/dev/null
    wait "$paper_pid" 2>/dev/null
  fi
  if [ -d "$work/talvin-by-hand/win64" ]; then
    WINEPREFIX=$work/talvin-by-hand/win64 wineserver -k >/dev/null 2>&1
    WINEPREFIX=$work/talvin-by-hand/win64 wineserver -w >/dev/null 2>&1
  fi
  if [ "${TALVIN_WINE_KEEP:-0}" = 1 ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# ---- the README's blocks -----------------------------------------------------

names=$(blocks list "$readme") || e2e_give_up "README.md's marked blocks cannot be read"
for name in quote.c quote.c-build loader.c loader.c-build quote.dpr quote.dpr-build; do
  grep -qx "test $name" <<<"$names" && pass "README.md shows $name" || fail "README.md marks no block $name"
done
for name in quote.c loader.c quote.dpr; do
  grep -qx "output $name" <<<"$names" && pass "README.md shows the output of $name" ||
    fail "README.md shows no output of $name"
done

# source_folder NAME: a folder laid out as the repository (include,
# bindings, scripts, build/win32, build/win64 linked in), with the block
# NAME in it as the README names the file; the build commands run there.
source_folder() {
  local dir=$work/src-$1
  mkdir -p "$dir/build"
  ln -s "$root/include" "$dir/include"
  ln -s "$root/bindings" "$dir/bindings"
  ln -s "$root/scripts" "$dir/scripts"
  ln -s "$build" "$dir/build/win32"
  ln -s "$build64" "$dir/build/win64"
  blocks get "$readme" "$1" >"$dir/$1"
  echo "$dir"
}
# build_block NAME: runs the README's commands NAME-build there, each line
# as shown, the first that fails ending the block.
build_block() {
  local dir=$1 name=$2
  blocks get "$readme" "$name-build" >"$work/$name-build.sh"
  if (cd "$dir" && bash -eo pipefail "$work/$name-build.sh") >"$work/$name-build.log" 2>&1; then
    pass "$name builds with the README's commands"
  else
    fail "$name does not build with the README's commands: $(tail -5 "$work/$name-build.log" | tr '\n' '|')"
  fi
  if grep -qi 'warning' "$work/$name-build.log"; then
    fail "$name: the compiler warns: $(grep -i warning "$work/$name-build.log" | head -3 | tr '\n' '|')"
  fi
}
# width EXE: 32 or 64, from the PE header.
width() {
  case "$(LC_ALL=C x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p')" in
    pei-i386) echo 32;; pei-x86-64) echo 64;; *) echo "?";;
  esac
}

ppu_before=$(find "$root/bindings" -name '*.ppu' -o -name '*.o' | sort)
c_dir=$(source_folder quote.c)
build_block "$c_dir" quote.c
loader_dir=$(source_folder loader.c)
build_block "$loader_dir" loader.c
pascal_dir=$(source_folder quote.dpr)
build_block "$pascal_dir" quote.dpr
expect "the Pascal build leaves no compiled unit in bindings/" "$ppu_before" \
  "$(find "$root/bindings" -name '*.ppu' -o -name '*.o' | sort)"
expect "quote.exe is 32-bit" 32 "$(width "$c_dir/quote.exe")"
expect "quote64.exe is 64-bit" 64 "$(width "$c_dir/quote64.exe")"
expect "loader.exe is 32-bit" 32 "$(width "$loader_dir/loader.exe")"
expect "the Pascal quote.exe is 32-bit" 32 "$(width "$pascal_dir/quote.exe")"

# ---- the MSVC import libraries ---------------------------------------------------

# As link.exe would be given them: TALVIN2.lib, and a kernel32.lib of the
# three functions the host calls, in the same import format.
msvc=$work/msvc
mkdir -p "$msvc"
printf 'LIBRARY kernel32.dll\nEXPORTS\n  GetStdHandle@4\n  WriteFile@20\n  ExitProcess@4\n' >"$msvc/k32.def"
printf 'LIBRARY kernel32.dll\nEXPORTS\n  GetStdHandle\n  WriteFile\n  ExitProcess\n' >"$msvc/k64.def"
llvm-dlltool -m i386 -k -d "$msvc/k32.def" -l "$msvc/kernel32_32.lib" &&
  llvm-dlltool -m i386:x86-64 -d "$msvc/k64.def" -l "$msvc/kernel32_64.lib" ||
  fail "llvm-dlltool cannot make a kernel32.lib"
for w in 32 64; do
  [ "$w" = 32 ] && target=i686-pc-windows-msvc lib=$build/bin/TALVIN2.lib extra=-msse2 ||
    { target=x86_64-pc-windows-msvc lib=$build64/bin/TALVIN2.lib extra=; }
  if clang --target=$target -ffreestanding $extra -O1 -Wall -Wextra -Werror -I"$root/include" \
       -c "$here/msvc_host.c" -o "$msvc/host$w.o" >"$msvc/clang$w.log" 2>&1 &&
     lld-link /nologo /entry:host_main /subsystem:console /nodefaultlib /out:"$msvc/msvc_host$w.exe" \
       "$msvc/host$w.o" "$lib" "$msvc/kernel32_$w.lib" >"$msvc/link$w.log" 2>&1; then
    pass "clang ($target) and lld-link link a host against the $w-bit TALVIN2.lib"
  else
    fail "no $w-bit MSVC host: $(cat "$msvc/clang$w.log" "$msvc/link$w.log" | head -5 | tr '\n' '|')"
  fi
  expect "the $w-bit MSVC host is $w-bit" "$w" "$(width "$msvc/msvc_host$w.exe")"
  # Bound to the library by plain name, as the DLL exports them.
  expect "the $w-bit MSVC host imports TALVIN2.dll's plain names" "Diagnoz HistoryKot LastError OpenPos TikKot" \
    "$(LC_ALL=C x86_64-w64-mingw32-objdump -p "$msvc/msvc_host$w.exe" 2>/dev/null |
       awk '/DLL Name: TALVIN2.dll/ { on = 1; next } on && /DLL Name:/ { on = 0 } on && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }' |
       sort | tr '\n' ' ' | sed 's/ $//')"
done

# ---- the terminal, as the README starts it by hand -----------------------------

mkfifo "$work/stop"
# paper-by-hand.sh waits for a line on its input; the fifo held open here
# gives it one at the end.
# The prefix and folder named as the script names its own, so that what it
# prints is what README.md shows.
prefix=$work/talvin-by-hand/win64
host64=$work/talvin-host
bash "$root/scripts/paper-by-hand.sh" --win64 --still --xvfb --prefix "$prefix" --folder "$host64" \
  <"$work/stop" >"$work/by-hand.out" 2>"$work/by-hand.err" &
paper_pid=$!
exec 7>"$work/stop"
for _ in $(seq 1 1200); do
  grep -q '^Press Enter' "$work/by-hand.out" 2>/dev/null && break
  kill -0 "$paper_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^Press Enter' "$work/by-hand.out"; then
  fail "paper-by-hand.sh did not bring the terminal up: $(cat "$work/by-hand.out" "$work/by-hand.err" | tail -5 | tr '\n' '|')"
  e2e_summary
  exit 1
fi
pass "paper-by-hand.sh started the terminal in a 64-bit prefix"
tr -d '\r' <"$work/by-hand.out" >"$work/by-hand.txt"
if blocks compare "$readme" paper-by-hand "$work/by-hand.txt" >"$work/by-hand.cmp"; then
  pass "paper-by-hand.sh prints what README.md shows"
else
  fail "paper-by-hand.sh does not print what README.md shows: $(head -3 "$work/by-hand.cmp" | tr '\n' '|')"
fi
# What a user copies: the export line the script printed.
env_line=$(grep -m1 '^  export WINEPREFIX=' "$work/by-hand.out")
expect "the script names this prefix" "$prefix" "$(sed -n 's/.*WINEPREFIX=\([^ ]*\).*/\1/p' <<<"$env_line")"
expect "the script names a 64-bit prefix" win64 "$(sed -n 's/.*WINEARCH=\([^ ]*\).*/\1/p' <<<"$env_line")"
eval "$env_line"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
terminal_line=$(sed -n 's/^  terminal.dat  //p' "$work/by-hand.out")
expect "terminal.dat holds the line the script printed" "$terminal_line" "$(tr -d '\r' <"$host64/terminal.dat")"
expect "the host folder has the 64-bit library" 64 "$(width "$host64/TALVIN2.dll")"
# A 32-bit host in the same prefix: a folder of its own with the 32-bit
# library and the same terminal.dat, as the script says.
mkdir -p "$work/host32"
cp "$build/bin/TALVIN2.dll" "$host64/terminal.dat" "$work/host32/"

# run_host FOLDER EXE NAME: one host run there; its output in $work/NAME.out.
run_host() {
  local rc=0
  cp "$2" "$1/"
  (cd "$1" && timeout -k 5 90 wine "$(basename "$2")" >"$work/$3.raw" 2>"$work/$3.err" </dev/null) || rc=$?
  tr -d '\r' <"$work/$3.raw" >"$work/$3.out"
  if [ "$rc" -eq 0 ]; then pass "$3 exits 0"; else
    fail "$3 exits $rc: $(cat "$work/$3.out" "$work/$3.err" | head -5 | tr '\n' '|')"; fi
}
# shown NAME RUN: the README's output NAME against a run's.
shown() {
  if blocks compare "$readme" "$1" "$work/$2.out" >"$work/$2.cmp"; then
    pass "$2 prints what README.md shows for $1"
  else
    fail "$2 does not print what README.md shows for $1: $(head -3 "$work/$2.cmp" | tr '\n' '|')"
  fi
}

# In this order: the readers first, then the Pascal program's buy limit,
# then the MSVC hosts, which count it.
run_host "$work/host32" "$c_dir/quote.exe" c32
shown quote.c c32
run_host "$host64" "$c_dir/quote64.exe" c64
shown quote.c c64
run_host "$work/host32" "$loader_dir/loader.exe" loader
shown loader.c loader
run_host "$work/host32" "$pascal_dir/quote.exe" pascal
shown quote.dpr pascal
for w in 32 64; do
  folder=$host64
  [ "$w" = 32 ] && folder=$work/host32
  run_host "$folder" "$msvc/msvc_host$w.exe" "msvc$w"
  expect "the $w-bit MSVC host reads the terminal" "status 0|EUR/USD 1.10367 / 1.10377|bars 5, last close 1.10367|open positions 1" \
    "$(tr '\n' '|' <"$work/msvc$w.out" | sed 's/|$//')"
done

# ---- the end of the by-hand run, and its --check --------------------------------

exec 7>&-
rc=0
timeout -k 5 60 bash -c 'wait_for() { while kill -0 "$1" 2>/dev/null; do sleep 0.1; done; }; wait_for '"$paper_pid" || rc=$?
wait "$paper_pid" 2>/dev/null
paper_pid=""
expect "paper-by-hand.sh ends on a line of input" 0 "$rc"
rc=0
out=$(bash "$root/scripts/paper-by-hand.sh" --win64 --check --xvfb --prefix "$prefix" --folder "$work/check" 2>&1) || rc=$?
expect "paper-by-hand.sh --check exits 0" 0 "$rc"
grep -q '^check: talvin status: 0 ' <<<"$out" && pass "--check: talvin status finds the terminal ready" ||
  fail "--check: $(tail -3 <<<"$out" | tr '\n' '|')"

e2e_summary
[ "$failed" -eq 0 ]
