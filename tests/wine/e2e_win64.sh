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

e2e_wine_up win64
expect "the prefix is 64-bit" yes "$([ -d "$WINEPREFIX/drive_c/windows/syswow64" ] && echo yes || echo no)"

e2e_host "$dll" "$robot_exe" "$paper_exe" "$dump_exe"
e2e_compile_robot "for win64" /usr/bin/ppcx64 "$fpc64_units" -Twin64 -Px86_64
expect "the Pascal robot is a 64-bit program" 1 \
  "$(LC_ALL=C x86_64-w64-mingw32-objdump -p "$host/robot.exe" 2>/dev/null | grep -c '^Magic.*020b')"
e2e_paper_market
dll_win=$(talvin_winpath "$host/TALVIN2.dll")

# robot_step HOST STEP [EXPECTED-RESULT]: one run of a 64-bit host (c: the
# C robot, pascal: robot.dpr), then the blocks, then every check of
# check_report.py over the two.
n=0
robot_step() {
  n=$((n + 1))
  local run=(wine talvin_robot_c.exe --dll "$dll_win" "$2")
  [ "$1" = pascal ] && run=(wine robot.exe --exact "$2")
  e2e_step_label="$1: " e2e_host_step "$(printf '%s/%02d-%s-%s' "$host" "$n" "$1" "$2")" "$1 host $2" "${3:-0}" \
    "${run[@]}"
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
