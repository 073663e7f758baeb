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

# The release package (of the trees just built, and of a clean build to
# compare) before the Wine suite, whose e2e-install installs it.
echo "== release package"
release_log=$(mktemp)
bash "$root/tests/release/run.sh" 2>&1 | tee "$release_log"
release_rc=${PIPESTATUS[0]}
release_passed=$(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\1/p' "$release_log" | tail -1)
release_failed=$(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\2/p' "$release_log" | tail -1)
release_passed=${release_passed:-0}
release_failed=${release_failed:-1}
[ "$release_rc" -eq 0 ] || [ "$release_failed" -gt 0 ] || release_failed=1
rm -f "$release_log"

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
wine_log=$(mktemp)
bash "$root/tests/wine/run.sh" 2>&1 | tee "$wine_log"
wine_rc=${PIPESTATUS[0]}
wine_passed=$(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\1/p' "$wine_log" | tail -1)
wine_failed=$(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\2/p' "$wine_log" | tail -1)
wine_passed=${wine_passed:-0}
wine_failed=${wine_failed:-1}
[ "$wine_rc" -eq 0 ] || [ "$wine_failed" -gt 0 ] || wine_failed=1
rm -f "$wine_log"

passed=$(( native_total - native_failed + wine_passed + release_passed ))
failed=$(( native_failed + wine_failed + release_failed ))
echo "native: $((native_total - native_failed)) passed, $native_failed failed; release: $release_passed passed, $release_failed failed; wine: $wine_passed passed, $wine_failed failed"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
