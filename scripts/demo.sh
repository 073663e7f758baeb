#!/usr/bin/env bash
# The whole system on this machine: builds everything, then, under Wine,
# lets the library start the paper terminal named in terminal.dat and walks
# the command-line tool through status, quotes, bars, the account, a market
# order, a pending order, the position list, modify, a partial close, a
# close, the history and Finish, printing every step.
#
# Everything runs in a private Wine prefix and X display that are removed at
# the end; nothing is left running.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# TALVIN_WIN32_BUILD names a cross tree built already (the tests compare a
# run with README.md's excerpt): nothing is built then.
if [ -n "${TALVIN_WIN32_BUILD:-}" ]; then
  bin=$TALVIN_WIN32_BUILD/bin
else
  bash "$root/scripts/build.sh" win32 >/dev/null || { echo "build failed" >&2; exit 1; }
  bin=$root/build/win32/bin
fi

# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
talvin_wine_up || { echo "Wine did not start" >&2; exit 1; }

demo=$(mktemp -d /tmp/talvin-demo.XXXXXX)
cleanup() { rm -rf "$demo"; talvin_wine_down; }
trap cleanup EXIT
cp "$bin/TALVIN2.dll" "$bin/talvin.exe" "$bin/talvin-paper.exe" "$demo/"
cd "$demo"
# The host's folder holds terminal.dat (the terminal's path) and, after a
# failure, protokol.dat.
printf '%s\r\n' "$(talvin_winpath "$demo/talvin-paper.exe")" > terminal.dat
# The paper terminal reads paper.ini from its current folder, the host's:
# a stopped replay clock keeps the prices still while the demo trades.
printf '[terminal]\nspeed = 0\n' > paper.ini

step=0
out="$demo/step.out"
# Runs one tool command; its output goes through a file because the
# terminal that Start launches inherits the tool's standard handles.
talvin() {
  step=$((step + 1))
  printf '\n[%02d] $ talvin %s\n' "$step" "$*"
  local rc=0
  timeout 120 wine talvin.exe "$@" >"$out" 2>&1 </dev/null || rc=$?
  # The journal texts the tool passes on are 1251 bytes: shown as UTF-8.
  tr -d '\r' <"$out" | iconv -f cp1251 -t utf-8
  printf '     (exit %d)\n' "$rc"
  return 0
}
# The ticket of the first line of a CSV position list whose type (0 buy,
# 1 sell, 2 buy limit, ...) matches.
ticket_of() {
  timeout 60 wine talvin.exe "$1" --csv 2>/dev/null </dev/null | tr -d '\r' |
    awk -F, -v t="$2" 'NR > 1 && $3 == t { print $1; exit }'
}

t0=$(date +%s)
# Every call of the library is traced into trace.txt (summed up at the end).
export TALVIN2_TRACE
TALVIN2_TRACE=$(talvin_winpath "$demo/trace.txt")
echo "TALVIN2.dll demo: $(cat terminal.dat | tr -d '\r') is the terminal"
talvin status                       # no terminal yet: 999
talvin start                        # launches the paper terminal, waits for status 0
talvin status
# The live system checked line by line, read only. The demo's replay clock
# stands still (speed = 0), which the doctor tells from a stopped advisor:
# the advisor still answers its bar request.
talvin doctor
echo "     (this demo stops the replay clock (speed = 0 in paper.ini) so that its prices"
echo "      stay put; the doctor sees serverTime stand still while the advisor answers)"
talvin time
talvin quote EUR/USD
talvin bars EUR/USD H1 5
talvin account
talvin buy EUR/USD 0.20
talvin buy-limit EUR/USD 0.10 1.09000
talvin positions
buy=$(ticket_of positions 0)
limit=$(ticket_of positions 2)
talvin modify "${buy:-0}" 0 1.09500 1.12000
talvin close "${buy:-0}" --lots 0.05
talvin positions
rest=$(ticket_of positions 0)
talvin close "${rest:-0}"
talvin delete "${limit:-0}"
talvin history
talvin account
talvin finish                       # WM_CLOSE to the terminal's window
talvin status                       # closed again: 999
step=$((step + 1))
printf '\n[%02d] journal (protokol.dat, code page 1251, shown as UTF-8):\n' "$step"
iconv -f cp1251 -t utf-8 protokol.dat 2>/dev/null | tr -d '\r' || echo "(no journal)"
unset TALVIN2_TRACE
talvin trace trace.txt --top 1       # what the calls above cost, per export
echo
echo "demo finished in $(( $(date +%s) - t0 )) s"
