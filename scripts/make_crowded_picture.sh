#!/usr/bin/env bash
# Makes the picture of a crowded chart in the documentation
# (docs/paper-crowded.png) from a real run under Wine and Xvfb: through the
# real talvin.exe and TALVIN2.dll, three market positions opened moments
# apart (their lines a few pixels from each other and from the bid and the
# ask), one with stops, a buy limit and a buy stop near the price and a
# trade closed on the way; the library's Finish closes the terminal, which
# writes its window as a picture (snapshot = FILE), made PNG by
# tests/wine/picture.py.
#
#   scripts/make_crowded_picture.sh [OUT.png]   # default docs/paper-crowded.png
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
out=${1:-$root/docs/paper-crowded.png}
case "$out" in /*) ;; *) out=$PWD/$out;; esac
# shellcheck source=../tests/wine/lib_e2e.sh
source "$root/tests/wine/lib_e2e.sh"
e2e_begin "crowded picture"
e2e_paper_host
cat >paper.ini <<'INI'
[terminal]
symbols = EURUSD, USDJPY
seed = 3
speed = 20
[window]
chart_symbol = EURUSD
chart_timeframe = M1
snapshot = crowded.bmp
INI
e2e_start_paper || { echo "the paper terminal did not start" >&2; exit 1; }
e2e_talvin b1 buy EUR/USD 0.10
sleep 2
e2e_talvin b2 buy EUR/USD 0.20
e2e_talvin s3 sell EUR/USD 0.30
sleep 2
e2e_talvin b4 buy EUR/USD 0.40
e2e_talvin c2 close 2
e2e_talvin q quote EUR/USD
bid=$(awk '$1 == "EUR/USD" { print $2; exit }' q.out)
[ -n "$bid" ] || { echo "no quote: $(cat q.out)" >&2; exit 1; }
read -r sl tp limit stop < <(python3 -c "b=$bid; print('%.5f %.5f %.5f %.5f' % (b-0.0009, b+0.0012, b-0.0006, b+0.0005))")
e2e_talvin m1 modify 1 0 "$sl" "$tp"
e2e_talvin l5 buy-limit EUR/USD 0.10 "$limit"
e2e_talvin t6 buy-stop EUR/USD 0.10 "$stop"
sleep 3
e2e_talvin f finish
for ((k = 0; k < 100; k++)); do kill -0 "$paper_pid" 2>/dev/null || break; sleep 0.1; done
[ -f crowded.bmp ] || { echo "no snapshot: $(tr -d '\r' <paper.out | tail -3)" >&2; exit 1; }
python3 "$root/tests/wine/picture.py" png crowded.bmp "$out" || exit 1
cp crowded.bmp.txt "${out%.png}.txt" 2>/dev/null
talvin_wine_down
echo "$out"
