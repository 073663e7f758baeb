#!/usr/bin/env bash
# End to end under Wine with a Pascal host: the sample robot of
# examples/pascal, compiled here by Free Pascal (the i386-win32 compiler that
# scripts/bootstrap.sh builds), against the real TALVIN2.dll and the paper
# terminal that the library's Start launches from terminal.dat.
#
# The robot runs one step at a time with --exact; after each step the
# terminal's blocks are dumped (talvin_block_dump.exe, read only) and
# tests/hosts/check_report.py compares every record the robot read, field by
# field, with them, checks that SizeOf of each record is the C header's, and
# that each call left the host's floating-point state as it was: Free
# Pascal's default, exceptions unmasked as in Delphi. Then the robot runs its
# whole path in one go, as a user runs it.
#
#   tests/wine/e2e_pascal.sh        # last line "N passed, N failed"
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing of the C++
# tree is built. Runs in a Wine prefix and X display of its own
# (scripts/wine-env.sh); TALVIN_WINE_KEEP=1 keeps the folder with every
# step's output, TALVIN_E2E_VERBOSE=1 prints the checks that passed as well.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "Pascal robot"

dll=$build/bin/TALVIN2.dll
paper_exe=$build/bin/talvin-paper.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
fpc_dir=$(bash "$root/scripts/bootstrap.sh" fpc-dir)
ppc=$fpc_dir/bin/ppc386
e2e_require --hint "run scripts/bootstrap.sh and build the cross tree first" "$dll" "$paper_exe" "$dump_exe" "$ppc"
e2e_wine_up

host=$TALVIN_WINE_DIR/host
mkdir -p "$host/units"
# The unit and the robot as a user has them: nothing test-only is compiled in.
if "$ppc" -n -Twin32 -Pi386 -O2 -Xs -vew -Fu"$fpc_dir/units/i386-win32" -Fu"$root/bindings/pascal" \
     -FU"$host/units" -FE"$host" "$root/examples/pascal/robot.dpr" >"$host/fpc.log" 2>&1 &&
   [ -f "$host/robot.exe" ]; then
  pass "robot.dpr and Talvin2.pas compile with Free Pascal"
else
  fail "robot.dpr does not compile: $(grep -iE 'error|fatal' "$host/fpc.log" | head -5 | tr '\n' '|')"
  e2e_summary
  exit 1
fi
if grep -qi 'warning' "$host/fpc.log"; then
  fail "Free Pascal warns: $(grep -i 'warning' "$host/fpc.log" | head -5 | tr '\n' '|')"
else
  pass "no compiler warnings"
fi

cp "$dll" "$paper_exe" "$dump_exe" "$host/"
cd "$host" || exit 1
printf '%s\r\n' "$(talvin_winpath "$host/talvin-paper.exe")" >terminal.dat
printf '[terminal]\nspeed = 0\nsymbols = EURUSD, GBPUSD, USDJPY, USDCHF\nseed = 1\n[account]\nbalance = 10000\nleverage = 100\n' >paper.ini

# robot_step STEP [EXPECTED-RESULT]: one run of the robot, then the blocks,
# then every check of check_report.py over the two.
n=0
robot_step() {
  n=$((n + 1))
  local base rc=0 counts
  base=$(printf '%s/%02d-%s' "$host" "$n" "$1")
  # Output into files, never a pipe: the terminal that Start launches
  # inherits the robot's standard handles.
  timeout -k 5 60 wine robot.exe --exact "$1" >"$base.out" 2>"$base.err" </dev/null || rc=$?
  if [ "$rc" -eq 0 ]; then pass "robot $1 exits 0"; else
    fail "robot $1 exits $rc: $(tr -d '\r' <"$base.out" | grep -v '^= ' | head -5 | tr '\n' '|')"; fi
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null >"$base.blocks" 2>&1
  python3 "$root/tests/hosts/check_report.py" "$base.out" "$base.blocks" --journal protokol.dat \
    --fpu "1372 1900" --expect-result "${2:-0}" $([ "$verbose" = 1 ] && echo --verbose) >"$base.check" 2>&1
  grep -v '^[0-9]* passed, [0-9]* failed$' "$base.check"
  counts=$(tail -1 "$base.check")
  case "$counts" in
    *" passed, "*" failed")
      passed=$((passed + ${counts%% passed*}))
      counts=${counts#* passed, }
      failed=$((failed + ${counts%% failed*}));;
    *) fail "check_report.py for $1 gave no result: $(tail -3 "$base.check" | tr '\n' '|')";;
  esac
}

echo "Pascal robot end to end: $(tr -d '\r' <terminal.dat) is the terminal, prefix $WINEPREFIX"
robot_step status
robot_step start
for s in status time quote bars account \
         buy positions account buy-limit positions account \
         modify positions part-close positions history account \
         close positions history delete positions history account \
         journal clear-cash positions history; do
  robot_step "$s" "$([ "$s" = journal ] && echo -7 || echo 0)"
done
robot_step finish
robot_step status

# The whole path in one process, as the sample runs for a user.
rc=0
timeout -k 5 120 wine robot.exe >"$host/whole.out" 2>"$host/whole.err" </dev/null || rc=$?
tr -d '\r' <"$host/whole.out" >"$host/whole.txt"
if [ "$rc" -eq 0 ]; then pass "the whole path exits 0"; else
  fail "the whole path exits $rc: $(grep -E 'failed|no ' "$host/whole.txt" | head -5 | tr '\n' '|')"; fi
for line in 'start: done' 'buy EUR/USD 0.20: done' 'buy limit EUR/USD 0.10 at 1.09000: done' \
            '(3 history records)' 'finish: done'; do
  if grep -qxF -- "$line" "$host/whole.txt"; then pass "the whole path says '$line'"; else
    fail "the whole path never says '$line'"; fi
done

e2e_summary
[ "$failed" -eq 0 ]
