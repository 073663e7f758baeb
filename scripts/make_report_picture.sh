#!/usr/bin/env bash
# Makes the picture of the paper terminal's report in the documentation
# (docs/paper-report.png) from a real run under Wine: the report test's
# session (tests/wine/e2e_report.sh: a partial close, a closed sell, a
# deleted pending order and a position left open, driven through talvin.exe
# and TALVIN2.dll), whose page headless Chromium renders
# (tests/wine/report_picture.py render).
#
#   scripts/make_report_picture.sh [OUT.png]   # default docs/paper-report.png
#   scripts/make_report_picture.sh --tester [OUT.png]
#                            # default docs/paper-tester-report.png: the report of
#                            # a tester run (tests/wine/e2e_tester.sh, the Pascal
#                            # robot over three weeks of hour bars)
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; Chromium from PATH.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
test=e2e_report.sh
default=paper-report.png
if [ "${1:-}" = --tester ]; then test=e2e_tester.sh; default=paper-tester-report.png; shift; fi
out=${1:-$root/docs/$default}
case "$out" in /*) ;; *) out=$PWD/$out;; esac
page=$(mktemp --suffix=.html)
trap 'rm -f "$page"' EXIT
TALVIN_REPORT_HTML=$page bash "$root/tests/wine/$test" || exit 1
python3 "$root/tests/wine/report_picture.py" render "$page" "$out" || exit 1
[ -f "$out" ] || { echo "no picture was made" >&2; exit 1; }
echo "$out"
