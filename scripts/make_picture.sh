#!/usr/bin/env bash
# Makes the picture of the paper terminal in the documentation
# (docs/paper-terminal.png) from a real run under Wine and Xvfb: the chart
# test's run (tests/wine/e2e_chart.sh: a closed trade, an open position with
# stops, a pending order, driven through talvin.exe and TALVIN2.dll), whose
# snapshot is turned into PNG by tests/wine/picture.py.
#
#   scripts/make_picture.sh [OUT.png]     # default docs/paper-terminal.png
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
out=${1:-$root/docs/paper-terminal.png}
case "$out" in /*) ;; *) out=$PWD/$out;; esac
TALVIN_CHART_PNG=$out bash "$root/tests/wine/e2e_chart.sh" || exit 1
[ -f "$out" ] || { echo "no picture was made" >&2; exit 1; }
echo "$out"
