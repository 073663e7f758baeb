#!/usr/bin/env bash
# End to end under 64-bit Wine: the 64-bit TALVIN2.dll in a 64-bit host
# (tests/hosts/robot_c.c, loading the library through talvin2_loader.h)
# against the 32-bit paper terminal, which the library's Start launches from
# terminal.dat: the same six blocks, opened from both widths.
#
# First the 64-bit DLL's export directory (x86_64-w64-mingw32-objdump): the
# sixteen plain names at ordinals 1..16, nothing else, only system DLLs
# imported. Then the robot's path one step at a time by two 64-bit hosts
# taking turns at the trade steps and both doing every reading step: the C
# robot and the Pascal sample robot of examples/pascal, compiled here for
# win64 by Free Pascal (Debian's ppcx64 with the x86_64-win64 RTL that
# scripts/bootstrap.sh builds). After each run a dump of the blocks (the
# 32-bit talvin_block_dump.exe, read only) is compared field by field with
# every record the host read (tests/hosts/check_report.py). Both hosts run
# with Delphi's floating-point state (exceptions unmasked), which every call
# must hand back.
#
#   tests/wine/e2e_win64.sh        # last line "N passed, N failed"
#
# The 32-bit programs come from build/win32 or $TALVIN_WIN32_BUILD, the
# 64-bit ones from the win64 tree beside it (build/win64, or
# $TALVIN_WIN64_BUILD); nothing is built. The 64-bit prefix (WINEARCH=win64)
# and X display are this run's own and are removed at the end;
# TALVIN_WINE_KEEP=1 keeps the folder, TALVIN_E2E_VERBOSE=1 prints the checks
# that passed as well.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "64-bit host"
build64=${TALVIN_WIN64_BUILD:-${build%win32}win64}

dll=$build64/bin/TALVIN2.dll
robot_exe=$build64/tests/hosts/talvin_robot_c.exe
paper_exe=$build/bin/talvin-paper.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
keeper_exe=$build/tests/wine/talvin_desktop_keeper.exe
fpc64_units=$(bash "$root/scripts/bootstrap.sh" fpc-dir win64)/units/x86_64-win64
e2e_require --hint "run scripts/bootstrap.sh and build both cross trees (scripts/build.sh win32 win64)" \
  "$dll" "$robot_exe" "$paper_exe" "$dump_exe" /usr/bin/ppcx64 "$fpc64_units/system.ppu"

# ---- the export directory ------------------------------------------------------

# objdump speaks the caller's language; its English is parsed here.
table=$(LC_ALL=C x86_64-w64-mingw32-objdump -p "$dll" 2>&1)
expect "a PE32+ (x86-64) library" 1 "$(grep -c '^Magic.*020b' <<<"$table")"
expect "export directory names TALVIN2.dll" 1 "$(grep -c 'Name .*TALVIN2\.dll$' <<<"$table")"
expect "ordinal base 1" 1 "$(grep -cE '^Ordinal Base[[:space:]]+1$' <<<"$table")"
# "[   0] Start": the index from the ordinal base, so ordinal = index + 1.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { gsub(/[][]/, " "); print $1 + 1, $2; next } on { exit }' <<<"$table" | sort -n)
expected_exports=$(awk '/^    X\(/ { sub(/^    X\(/, ""); split($0, f, /, */); print f[2] + 0, f[1] }' "$root/include/talvin2.h" | sort -n)
expect "sixteen exports in the header's table" 16 "$(grep -c . <<<"$expected_exports")"
expect "exports by name and ordinal as talvin2.h lists them" "$expected_exports" "$exports"
expect "no decorated export" 0 "$(grep -c '@' <<<"$exports")"
imports=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$table" | sort | tr '\n' ' ')
case "$imports" in
  *LIBGCC*|*LIBSTDC*|*LIBWINPTHREAD*) fail "the library needs mingw runtime DLLs: $imports";;
  *) pass "imports only system DLLs: $imports";;
esac

# ---- a 64-bit prefix -------------------------------------------------------------

# shellcheck source=../../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"   # for talvin_winpath

run_dir=$(mktemp -d /tmp/talvin-wine64.XXXXXX)
export WINEPREFIX=$run_dir/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
xvfb_pid=""
keeper_pid=""
sock_dir=""
xlock=""
xdisplay=""
down() {
  trap - EXIT INT TERM
  [ -n "$keeper_pid" ] && { kill "$keeper_pid" 2>/dev/null; wait "$keeper_pid" 2>/dev/null; }
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    if [ -n "$xlock" ] && [ -f "$xlock" ] && [ "$(tr -d ' \n' <"$xlock" 2>/dev/null)" = "$xvfb_pid" ]; then
      rm -f "$xlock" "/tmp/.X11-unix/X$xdisplay"
    fi
  fi
  [ -n "$sock_dir" ] && [ -d "$sock_dir" ] && rm -rf "$sock_dir"
  if [ "${TALVIN_WINE_KEEP:-0}" = 1 ]; then echo "kept $run_dir" >&2; else rm -rf "$run_dir"; fi
}
trap down EXIT
trap 'down; exit 130' INT
trap 'down; exit 143' TERM

up() {
  local display="" i name
  Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 9>"$run_dir/display" >"$run_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for i in $(seq 1 500); do
    display=$(head -n1 "$run_dir/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.01
  done
  [ -n "$display" ] || { echo "Xvfb did not start: $(cat "$run_dir/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$display"
  # Xvfb removes its lock and socket on a clean exit; a killed one may not.
  xdisplay=$display
  xlock=/tmp/.X${display}-lock
  [ -f "$xlock" ] || xlock=""
  mkdir -p "$WINEPREFIX"
  wineserver -p || return 1
  for i in $(seq 1 200); do
    name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null)
    [ -n "$name" ] && break
    sleep 0.01
  done
  case "$name" in wine-?*) sock_dir=/tmp/$name;; esac
  wineboot -i >"$run_dir/wineboot.log" 2>&1 || { echo "wineboot failed: $(tail -5 "$run_dir/wineboot.log")" >&2; return 1; }
  # Without a window manager, closing a visible window costs 2 s unless
  # Wine manages no windows itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  if [ -f "$keeper_exe" ]; then
    wine "$keeper_exe" >"$run_dir/keeper.out" 2>&1 &
    keeper_pid=$!
    for i in $(seq 1 1500); do
      grep -q '^ready' "$run_dir/keeper.out" 2>/dev/null && break
      sleep 0.01
    done
  fi
}
if ! up; then
  fail "the 64-bit Wine environment did not come up"
  e2e_summary
  exit 1
fi
expect "the prefix is 64-bit" yes "$([ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && echo yes || echo no)"

host=$run_dir/host
mkdir -p "$host/units"
if /usr/bin/ppcx64 -n -Twin64 -Px86_64 -O2 -Xs -vew -Fu"$fpc64_units" -Fu"$root/bindings/pascal" \
     -FU"$host/units" -FE"$host" "$root/examples/pascal/robot.dpr" >"$host/fpc.log" 2>&1 &&
   [ -f "$host/robot.exe" ]; then
  pass "robot.dpr and Talvin2.pas compile for win64"
else
  fail "robot.dpr does not compile for win64: $(grep -iE 'error|fatal|warning' "$host/fpc.log" | head -5 | tr '\n' '|')"
fi
if grep -qi 'warning' "$host/fpc.log"; then
  fail "Free Pascal warns for win64: $(grep -i 'warning' "$host/fpc.log" | head -5 | tr '\n' '|')"
else
  pass "no compiler warnings for win64"
fi
expect "the Pascal robot is a 64-bit program" 1 \
  "$(LC_ALL=C x86_64-w64-mingw32-objdump -p "$host/robot.exe" 2>/dev/null | grep -c '^Magic.*020b')"
cp "$dll" "$robot_exe" "$paper_exe" "$dump_exe" "$host/"
cd "$host" || exit 1
printf '%s\r\n' "$(talvin_winpath "$host/talvin-paper.exe")" >terminal.dat
printf '[terminal]\nspeed = 0\nsymbols = EURUSD, GBPUSD, USDJPY, USDCHF\nseed = 1\n[account]\nbalance = 10000\nleverage = 100\n' >paper.ini
dll_win=$(talvin_winpath "$host/TALVIN2.dll")

# robot_step HOST STEP [EXPECTED-RESULT]: one run of a 64-bit host (c: the
# C robot, pascal: robot.dpr), then the blocks, then every check of
# check_report.py over the two.
n=0
robot_step() {
  n=$((n + 1))
  local base rc=0 counts
  base=$(printf '%s/%02d-%s-%s' "$host" "$n" "$1" "$2")
  local run=(wine talvin_robot_c.exe --dll "$dll_win" "$2")
  [ "$1" = pascal ] && run=(wine robot.exe --exact "$2")
  # Output into files, never a pipe: the terminal that Start launches
  # inherits the host's standard handles.
  timeout -k 5 60 "${run[@]}" >"$base.out" 2>"$base.err" </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then pass "$1 host $2 exits 0"; else
    fail "$1 host $2 exits $rc: $(tr -d '\r' <"$base.out" | grep -v '^= ' | head -5 | tr '\n' '|')"; fi
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null >"$base.blocks" 2>&1
  python3 "$root/tests/hosts/check_report.py" "$base.out" "$base.blocks" --journal protokol.dat \
    --fpu "1372 1900" --expect-result "${3:-0}" $([ "$verbose" = 1 ] && echo --verbose) >"$base.check" 2>&1
  sed "s/^/$1: /" <(grep -v '^[0-9]* passed, [0-9]* failed$' "$base.check")
  counts=$(tail -1 "$base.check")
  case "$counts" in
    *" passed, "*" failed")
      passed=$((passed + ${counts%% passed*}))
      counts=${counts#* passed, }
      failed=$((failed + ${counts%% failed*}));;
    *) fail "check_report.py for $1 $2 gave no result: $(tail -3 "$base.check" | tr '\n' '|')";;
  esac
}
# both STEP...: each reading step by both hosts.
both() { local s; for s in "$@"; do robot_step c "$s"; robot_step pascal "$s"; done; }

echo "64-bit host end to end: $(tr -d '\r' <terminal.dat) is the terminal, prefix $WINEPREFIX"
robot_step c exports
out=$(tr -d '\r' <"$host/01-c-exports.out")
expect "the host is 64-bit" "= pointer 8" "$(grep '^= pointer' <<<"$out")"
expect "every export found by name is the one at its ordinal" "= exports 16 16" "$(grep '^= exports' <<<"$out")"
both status
robot_step pascal start
both status time quote bars account
robot_step c buy
both positions account
robot_step pascal buy-limit
both positions account
robot_step c modify
both positions
robot_step pascal part-close
both positions history account
robot_step c close
both positions history
robot_step pascal delete
both positions history account
robot_step c journal -7
robot_step pascal journal -7
both clear-cash positions history
robot_step c finish
both status

e2e_summary
[ "$failed" -eq 0 ]
