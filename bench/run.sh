#!/usr/bin/env bash
# Runs every benchmark, natively and under Wine, and prints their tables
# (Markdown). Builds nothing:
#
#   native  $TALVIN_BENCH_NATIVE, else build/bench-native, else build/native
#           (talvin_copy_bench; configure with -DTALVIN_SANITIZE=OFF, or the
#           figures are those of a sanitized build and say so)
#   win32   $TALVIN_BENCH_WIN32, else build/bench-win32, else build/win32
#           (talvin_copy_bench.exe, talvin_export_bench.exe, TALVIN2.dll,
#           bin/talvin-advisor.exe, bin/talvin-bridge.dll and the test
#           terminal talvin_mql4_terminal.exe)
#
#   bench/run.sh [--quick]
#
# --quick: shorter rows, a 10 MB journal, one Finish sample (a look, not
# figures to quote). Takes about 3 minutes in full. The soak is apart:
# bench/soak.sh. Exit code non-zero when a program failed or gave wrong
# results.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

quick=0
for a in "$@"; do
  case "$a" in
    --quick) quick=1;;
    -h|--help) sed -n '2,18p' "$0"; exit 0;;
    *) echo "run.sh: unknown argument $a" >&2; exit 2;;
  esac
done

pick() {   # pick VAR_VALUE FILE CANDIDATE...: first build dir holding FILE
  local given=$1 file=$2; shift 2
  if [ -n "$given" ]; then printf '%s' "$given"; return; fi
  local b
  for b in "$@"; do
    if [ -f "$b/$file" ]; then printf '%s' "$b"; return; fi
  done
}
native=$(pick "${TALVIN_BENCH_NATIVE:-}" bench/talvin_copy_bench "$root/build/bench-native" "$root/build/native")
win32=$(pick "${TALVIN_BENCH_WIN32:-}" bench/talvin_export_bench.exe "$root/build/bench-win32" "$root/build/win32")

status=0
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "# TALVIN2 benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null)"
echo
echo "Load average at the start: $(load) (other work on the machine shows in the figures)."
echo

echo "## Copy stage, native"
echo
if [ -n "$native" ] && [ -x "$native/bench/talvin_copy_bench" ]; then
  if grep -q '^TALVIN_SANITIZE:BOOL=ON' "$native/CMakeCache.txt" 2>/dev/null; then
    echo "($native is a sanitized build: its figures are not the library's)"
  fi
  "$native/bench/talvin_copy_bench" || status=1
else
  echo "no native build with bench/talvin_copy_bench; e.g."
  echo "  cmake -S . -B build/bench-native -DCMAKE_BUILD_TYPE=Release -DTALVIN_SANITIZE=OFF && cmake --build build/bench-native -j --target talvin_copy_bench"
  status=1
fi
echo

if [ -z "$win32" ]; then
  echo "no cross build with bench/talvin_export_bench.exe; e.g."
  echo "  cmake -S . -B build/bench-win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake"
  echo "  cmake --build build/bench-win32 -j --target talvin_copy_bench talvin_export_bench"
  exit 1
fi
for f in bench/talvin_copy_bench.exe bench/talvin_export_bench.exe bin/TALVIN2.dll bin/talvin-advisor.exe \
         bin/talvin-bridge.dll; do
  [ -f "$win32/$f" ] || { echo "missing $win32/$f"; exit 1; }
done
expert=$win32/bin/talvin_mql4_terminal.exe
[ -f "$expert" ] || expert=$win32/mt4-test-terminal/talvin_mql4_terminal.exe
[ -f "$expert" ] || { echo "missing the test terminal talvin_mql4_terminal.exe in $win32"; exit 1; }

# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
keeper=$win32/tests/wine/talvin_desktop_keeper.exe
[ -f "$keeper" ] && export TALVIN_WINE_KEEPER=$keeper
talvin_wine_up || exit 1

# run_wine FOLDER COMMAND...: runs it in FOLDER, output without CRs.
# The subshell execs the command (wine, or env that execs wine), and wine
# execs itself into the Windows process,
# so $! is that process's Linux id: written to FOLDER/unix.pid, where the
# export benchmark finds it for its CPU figures from /proc.
run_wine() {
  local folder=$1; shift
  ( cd "$folder" && exec "$@" ) > >(sed -u 's/\r$//') 2>&1 &
  local pid=$!
  echo "$pid" > "$folder/unix.pid"
  wait "$pid"
}

echo "## Copy stage, under Wine"
echo
folder=$(mktemp -d "$TALVIN_WINE_DIR/copy.XXXXXX")
run_wine "$folder" wine "$win32/bench/talvin_copy_bench.exe" || status=1
# The same under Russian regional settings, when the locale can be built
# in the run's own folder.
if localedef -i ru_RU -f UTF-8 "$TALVIN_WINE_DIR/ru_RU.UTF-8" >/dev/null 2>&1 ||
   [ -d "$TALVIN_WINE_DIR/ru_RU.UTF-8" ]; then
  echo
  run_wine "$folder" env "LOCPATH=$TALVIN_WINE_DIR" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 \
    wine "$win32/bench/talvin_copy_bench.exe" || status=1
fi
echo

echo "## Every export, under Wine, against the reference advisor; then through the expert"
echo
folder=$(mktemp -d "$TALVIN_WINE_DIR/export.XXXXXX")
args=(--dll "$(talvin_winpath "$win32/bin/TALVIN2.dll")"
      --advisor "$(talvin_winpath "$win32/bin/talvin-advisor.exe")"
      --expert "$(talvin_winpath "$expert")")
[ "$quick" = 1 ] && args+=(--row-ms 500 --journal-mb 10 --finish-samples 1)
run_wine "$folder" wine "$win32/bench/talvin_export_bench.exe" "${args[@]}" || status=1

talvin_wine_down
echo
echo "Load average at the end: $(load)." 
exit "$status"
