#!/usr/bin/env bash
# README.md's excerpt of scripts/demo.sh against a real run of it: every
# step the excerpt shows must come, with its number and lines, in the
# demo's output, in the excerpt's order (columns elided with `...` skipped;
# tests/readme/readme_blocks.py compares).
#
#   tests/readme/e2e_readme_demo.sh      # last line "N passed, N failed"
#
# The demo runs on the programs of build/win32 (or $TALVIN_WIN32_BUILD),
# building nothing, in a Wine prefix of its own that it removes.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../wine/lib_e2e.sh
source "$here/../wine/lib_e2e.sh"
e2e_begin "README's demo excerpt"
e2e_require "$build/bin/TALVIN2.dll" "$build/bin/talvin.exe" "$build/bin/talvin-paper.exe"

out=$(mktemp /tmp/talvin-readme-demo.XXXXXX)
trap 'rm -f "$out" "$out.cmp"' EXIT
rc=0
TALVIN_WIN32_BUILD=$build timeout -k 5 240 bash "$root/scripts/demo.sh" >"$out" 2>"$out.err" </dev/null || rc=$?
rm -f "$out.err"
expect "scripts/demo.sh exits 0" 0 "$rc"
grep -q '^demo finished in ' "$out" && pass "the demo ran to its end" ||
  fail "the demo stopped: $(tail -3 "$out" | tr '\n' '|')"
if python3 "$here/readme_blocks.py" compare "$root/README.md" demo "$out" >"$out.cmp"; then
  pass "every step README.md shows is the demo's, in order"
else
  fail "README.md's demo excerpt is not the demo's: $(head -3 "$out.cmp" | tr '\n' '|')"
fi

e2e_summary
[ "$failed" -eq 0 ]
