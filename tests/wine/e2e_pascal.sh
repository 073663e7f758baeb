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
e2e_host "$dll" "$paper_exe" "$dump_exe"
if ! e2e_compile_robot "for win32" "$ppc" "$fpc_dir/units/i386-win32" -Twin32 -Pi386; then
  e2e_summary
  exit 1
fi
e2e_paper_market

# robot_step STEP [EXPECTED-RESULT]: one run of the robot, then the blocks,
# then every check of check_report.py over the two.
n=0
robot_step() {
  n=$((n + 1))
  e2e_host_step "$(printf '%s/%02d-%s' "$host" "$n" "$1")" "robot $1" "${2:-0}" wine robot.exe --exact "$1"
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
