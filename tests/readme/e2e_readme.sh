#!/usr/bin/env bash
# The programs README.md shows, taken from README.md itself
# (readme_blocks.py), built with the commands it shows, and run under Wine
# beside the paper terminal the way its section "Trying it by hand under
# Wine" says: scripts/paper-by-hand.sh --win64 --still starts the terminal
# in a 64-bit prefix, and every host runs in that prefix, a 32-bit one with
# the 32-bit library beside it, a 64-bit one with the 64-bit library.
#
#   C (quote.c), 32- and 64-bit, linked against libtalvin2.a;
#   the run-time loader (loader.c), 32- and 64-bit, also where it finds no
#   library and where it finds the library of the other width;
#   Pascal (quote_pascal.dpr), by the i386-win32 Free Pascal of
#   scripts/bootstrap.sh;
#   tests/readme/msvc_host.c by clang for the MSVC targets and lld-link
#   against TALVIN2.lib, 32- and 64-bit, by the route README.md prints.
#
# All are built in one folder, as a reader who copies them all would, so a
# build that replaces another's program is seen. What each printed is
# compared with the output README.md shows for it. Then the script's
# --check mode once in the same prefix.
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
# The programs README.md shows, and the source of the one it builds from
# the repository (the MSVC-format host).
programs="quote.c loader.c quote_pascal.dpr"
for name in $programs; do
  grep -qx "test $name" <<<"$names" && pass "README.md shows $name" || fail "README.md marks no block $name"
done
for name in $programs msvc_host.c; do
  grep -qx "test $name-build" <<<"$names" && pass "README.md shows how to build $name" ||
    fail "README.md marks no block $name-build"
done
for name in $programs msvc_host.c loader.c-no-library loader.c-other-width loader64.c-other-width; do
  grep -qx "output $name" <<<"$names" && pass "README.md shows the output $name" ||
    fail "README.md shows no output $name"
done

# One folder laid out as the repository (include, bindings, scripts, tests,
# build/win32, build/win64 linked in), with every program of the README in
# it as the README names the file; the build commands run there.
src=$work/src
mkdir -p "$src/build"
for dir in include bindings scripts tests; do ln -s "$root/$dir" "$src/$dir"; done
ln -s "$build" "$src/build/win32"
ln -s "$build64" "$src/build/win64"
for name in $programs; do blocks get "$readme" "$name" >"$src/$name"; done
# The programs in the folder with their checksums, one a line.
programs_built() { (cd "$src" && find . -maxdepth 1 -name '*.exe' -printf '%f\n' | sort | xargs -r md5sum); }
# build_block NAME: runs the README's commands NAME-build in the folder,
# each line as shown, the first that fails ending the block; checks that
# it made a program and replaced none that an earlier block made.
build_block() {
  local name=$1 before after
  before=$(programs_built)
  blocks get "$readme" "$name-build" >"$work/$name-build.sh"
  if (cd "$src" && bash -eo pipefail "$work/$name-build.sh") >"$work/$name-build.log" 2>&1; then
    pass "$name builds with the README's commands"
  else
    fail "$name does not build with the README's commands: $(tail -5 "$work/$name-build.log" | tr '\n' '|')"
  fi
  if grep -qi 'warning' "$work/$name-build.log"; then
    fail "$name: the compiler warns: $(grep -i warning "$work/$name-build.log" | head -3 | tr '\n' '|')"
  fi
  after=$(programs_built)
  local replaced
  replaced=$(comm -23 <(sort <<<"$before") <(sort <<<"$after") | awk 'NF { print $2 }' | tr '\n' ' ')
  expect "$name's build replaces no program built before it in the folder" "" "$replaced"
  [ "$(comm -13 <(sort <<<"$before") <(sort <<<"$after") | grep -c .)" -gt 0 ] &&
    pass "$name's build makes a program of its own" || fail "$name's build makes no new program"
}
# width EXE: 32 or 64, from the PE header.
width() {
  case "$(LC_ALL=C x86_64-w64-mingw32-objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p')" in
    pei-i386) echo 32;; pei-x86-64) echo 64;; *) echo "?";;
  esac
}

ppu_before=$(find "$root/bindings" -name '*.ppu' -o -name '*.o' | sort)
for name in $programs msvc_host.c; do build_block "$name"; done
# The C programs are C89 as well: a host on an old compiler copies them too.
for name in quote.c loader.c; do
  if i686-w64-mingw32-gcc -std=c89 -pedantic -Wall -Wextra -Werror -I"$root/include" -c "$src/$name" \
       -o "$work/$name.c89.o" >"$work/$name.c89.log" 2>&1; then
    pass "$name compiles as C89 under -pedantic without a warning"
  else
    fail "$name is no clean C89: $(head -3 "$work/$name.c89.log" | tr '\n' '|')"
  fi
done
expect "the Pascal build leaves no compiled unit in bindings/" "$ppu_before" \
  "$(find "$root/bindings" -name '*.ppu' -o -name '*.o' | sort)"
# Every program the README's commands name, of its width.
for pair in quote.exe:32 quote64.exe:64 loader.exe:32 loader64.exe:64 quote_pascal.exe:32 \
            msvc_host32.exe:32 msvc_host64.exe:64; do
  expect "${pair%%:*} is ${pair##*:}-bit" "${pair##*:}" "$(width "$src/${pair%%:*}")"
done
# The MSVC-format hosts bound to the library by plain name, as the DLL
# exports them (the route is link.exe's: TALVIN2.lib, not libtalvin2.a).
for w in 32 64; do
  expect "the $w-bit MSVC host imports TALVIN2.dll's plain names" "Diagnoz HistoryKot LastError OpenPos TikKot" \
    "$(LC_ALL=C x86_64-w64-mingw32-objdump -p "$src/msvc_host$w.exe" 2>/dev/null |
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
# A user's shell: no build folder on Wine's PATH (the suite's runner puts
# one there), so a host finds only the library beside it.
unset WINEPATH
terminal_line=$(sed -n 's/^  terminal.dat  //p' "$work/by-hand.out")
expect "terminal.dat holds the line the script printed" "$terminal_line" "$(tr -d '\r' <"$host64/terminal.dat")"
expect "the host folder has the 64-bit library" 64 "$(width "$host64/TALVIN2.dll")"
# A 32-bit host in the same prefix: a folder of its own with the 32-bit
# library and the same terminal.dat, as the script says.
mkdir -p "$work/host32"
cp "$build/bin/TALVIN2.dll" "$host64/terminal.dat" "$work/host32/"

# run_host FOLDER EXE NAME [EXIT]: one host run there, expected to exit
# with EXIT (0); its output in $work/NAME.out, its error output in
# $work/NAME.err.out.
run_host() {
  local rc=0 want=${4:-0}
  cp "$2" "$1/"
  (cd "$1" && timeout -k 5 90 wine "$(basename "$2")" >"$work/$3.raw" 2>"$work/$3.err" </dev/null) || rc=$?
  tr -d '\r' <"$work/$3.raw" >"$work/$3.out"
  tr -d '\r' <"$work/$3.err" >"$work/$3.err.out"
  if [ "$rc" -eq "$want" ]; then pass "$3 exits $want"; else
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
run_host "$work/host32" "$src/quote.exe" c32
shown quote.c c32
run_host "$host64" "$src/quote64.exe" c64
shown quote.c c64
run_host "$work/host32" "$src/loader.exe" loader
shown loader.c loader
run_host "$host64" "$src/loader64.exe" loader64
shown loader.c loader64
run_host "$work/host32" "$src/quote_pascal.exe" pascal
shown quote_pascal.dpr pascal
for w in 32 64; do
  folder=$host64
  [ "$w" = 32 ] && folder=$work/host32
  run_host "$folder" "$src/msvc_host$w.exe" "msvc$w"
  shown msvc_host.c "msvc$w"
done

# The loader's words when it cannot load the library: a folder without one
# (and none on the prefix's PATH), and each width beside the other's
# library.
mkdir -p "$work/no-library" "$work/other32" "$work/other64"
cp "$build64/bin/TALVIN2.dll" "$work/other32/"
cp "$build/bin/TALVIN2.dll" "$work/other64/"
run_host "$work/no-library" "$src/loader.exe" loader-none 1
shown loader.c-no-library loader-none.err
run_host "$work/other32" "$src/loader.exe" loader-other32 1
shown loader.c-other-width loader-other32.err
run_host "$work/other64" "$src/loader64.exe" loader-other64 1
shown loader64.c-other-width loader-other64.err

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
