#!/usr/bin/env bash
# Runs every test: the native unit tests (virtual time, sanitizers) and the
# integration suite that loads the real TALVIN2.dll under 32-bit Wine
# beside real peer programs. Installs what is missing first.
#
# The last line is "N passed, N failed" over both levels; the exit code is
# non-zero when anything failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/build.sh" all || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

# run_stage NAME COMMAND...: runs a stage whose last line is "N passed, N
# failed", shows its output, and sets NAME_passed and NAME_failed (a stage
# that fails without saying so counts one failure).
run_stage() {
  local name=$1 log rc p f
  shift
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  p=$(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\1/p' "$log" | tail -1)
  f=$(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\2/p' "$log" | tail -1)
  p=${p:-0}
  f=${f:-1}
  [ "$rc" -eq 0 ] || [ "$f" -gt 0 ] || f=1
  rm -f "$log"
  printf -v "${name}_passed" '%s' "$p"
  printf -v "${name}_failed" '%s' "$f"
}

# The release package (of the trees just built, and of a clean build to
# compare) before the Wine suite, whose e2e-install installs it.
echo "== release package"
run_stage release bash "$root/tests/release/run.sh"

echo "== native unit tests"
native_log=$(mktemp)
(cd "$root/build/native" && ctest -j"$jobs" --output-on-failure --timeout 300) 2>&1 | tee "$native_log"
native_rc=${PIPESTATUS[0]}
# ctest: "100% tests passed, 0 tests failed out of 151"
native_total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$native_log" | tail -1)
native_failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of.*/\1/p' "$native_log" | tail -1)
native_total=${native_total:-0}
native_failed=${native_failed:-1}
[ "$native_rc" -eq 0 ] || [ "$native_failed" -gt 0 ] || native_failed=1
rm -f "$native_log"

echo "== integration tests under Wine"
run_stage wine bash "$root/tests/wine/run.sh"

passed=$(( native_total - native_failed + wine_passed + release_passed ))
failed=$(( native_failed + wine_failed + release_failed ))
echo "native: $((native_total - native_failed)) passed, $native_failed failed; release: $release_passed passed, $release_failed failed; wine: $wine_passed passed, $wine_failed failed"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
