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
# shellcheck source=lib_robot.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_robot.sh"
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

echo "Pascal robot end to end: $(tr -d '\r' <terminal.dat) is the terminal, prefix $WINEPREFIX"
e2e_robot_path

e2e_summary
[ "$failed" -eq 0 ]
