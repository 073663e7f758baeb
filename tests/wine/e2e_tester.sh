#!/usr/bin/env bash
# End to end under Wine: the paper terminal as a strategy tester. Three
# weeks of hour bars of EURUSD (a file written here), tester mode over them
# (test_from, test_to, one hour per command of the host), and two hosts
# that trade through the real library: the C robot (tests/hosts/robot_c.c)
# and the Pascal sample robot (examples/pascal/robot.dpr, compiled here),
# both 64-bit in a 64-bit prefix against the 32-bit terminal that Start
# launches. Each robot runs the same list of steps twice; the two runs of a
# robot must read the same values (every "= " line the robot prints) and
# get the same report, byte for byte but for its written-at line. The
# terminal must say on standard output that the test is over and set its
# status bits (trade disabled and test over).
#
#   tests/wine/e2e_tester.sh        # last line "N passed, N failed"
#
# The 32-bit programs come from build/win32 or $TALVIN_WIN32_BUILD, the
# 64-bit ones from the win64 tree beside it (build/win64, or
# $TALVIN_WIN64_BUILD); nothing of the C++ tree is built.
# TALVIN_WINE_KEEP=1 keeps the folder, TALVIN_E2E_VERBOSE=1 prints the checks
# that passed as well; TALVIN_REPORT_HTML=FILE keeps a copy of the report.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "tester"
build64=${TALVIN_WIN64_BUILD:-${build%win32}win64}

dll=$build64/bin/TALVIN2.dll
robot_exe=$build64/tests/hosts/talvin_robot_c.exe
paper_exe=$build/bin/talvin-paper.exe
fpc64_units=$(bash "$root/scripts/bootstrap.sh" fpc-dir win64)/units/x86_64-win64
e2e_require --hint "run scripts/bootstrap.sh and build both cross trees (scripts/build.sh win32 win64)" \
  "$dll" "$robot_exe" "$paper_exe" /usr/bin/ppcx64 "$fpc64_units/system.ppu"

e2e_wine_up win64
e2e_host "$dll" "$robot_exe" "$paper_exe"
e2e_compile_robot "for win64" /usr/bin/ppcx64 "$fpc64_units" -Twin64 -Px86_64
e2e_terminal_dat talvin-paper.exe
dll_win=$(talvin_winpath "$host/TALVIN2.dll")

# Hour bars from Monday 2023.12.25 to Friday 2024.01.26, weekdays only: two
# slow waves between 1.0965 and 1.1135, so that the robots' stop loss
# (1.09500), take profit (1.12000) and buy limit (1.09000) never trigger
# and every step of theirs succeeds.
python3 - <<'EOF' >EURUSD60.csv
import math, datetime
t = datetime.datetime(2023, 12, 25)
def price(h):
    return 1.1050 + 0.0060 * math.sin(2 * math.pi * h / 41) + 0.0025 * math.sin(2 * math.pi * h / 7.3)
print("Date,Time,Open,High,Low,Close,Volume")
h = 0
while t < datetime.datetime(2024, 1, 27):
    if t.weekday() < 5:
        path = [price(h + q / 4) for q in range(5)]
        print("%s,%s,%.5f,%.5f,%.5f,%.5f,%d" % (t.strftime("%Y.%m.%d"), t.strftime("%H:%M"), path[0],
              max(path), min(path), path[4], 100 + h % 37))
    h += 1
    t += datetime.timedelta(hours=1)
EOF
test_hours=$((21 * 24))
cat >paper.ini <<'EOF'
[terminal]
symbols = EURUSD
[tester]
test_from = 2024.01.01 00:00
test_to = 2024.01.22 00:00
test_step = 3600
[window]
report = tester-report.html
[EURUSD]
file = EURUSD60.csv
EOF

# The steps: cycles of trading while they fit well within the period, then
# account reads until past its end (the commands after it are answered,
# not carried out), the status word, the history, finish. Each step posts
# the commands counted here: in tester mode the lists and the account are
# asked for whenever the clock moved, but a read right after an answer of
# the same kind reads that answer (account after account, a robot's search
# of the open list after positions), so no step repeats the one before it.
# Reading the account costs a few
# accesses (about 25 ms); HistoryKot waits for its answer in whole seconds,
# so the robots read bars in every fifth cycle only.
declare -A commands=([bars]=1 [buy]=1 [modify]=2 [part-close]=2 [close]=2 [buy-limit]=1 [delete]=2 [account]=1
                     [positions]=1)
cycle=(buy account modify account part-close account buy-limit account positions account close delete account)
per_cycle=0
for s in "${cycle[@]}"; do per_cycle=$((per_cycle + commands[$s])); done
steps=(start bars)
posted=1
cycles=0
while [ $((posted + 2 * per_cycle)) -le "$test_hours" ]; do
  steps+=("${cycle[@]}")
  posted=$((posted + per_cycle))
  cycles=$((cycles + 1))
  if [ $((cycles % 5)) = 0 ]; then steps+=(bars); posted=$((posted + 1)); fi
done
tail=(positions account)
while [ "$posted" -le $((test_hours + 2)) ]; do steps+=("${tail[posted % 2]}"); posted=$((posted + 1)); done
steps+=(bars status history finish)

# run NAME COMMAND...: one whole run of a robot beside a paper terminal
# started here (so that its standard output is seen; the library's Start
# finds it and Finish closes it); the robot's output without CRs in
# NAME.txt, the terminal's in NAME.paper, the report in NAME.html, the
# seconds it took in $run_seconds.
run() {
  local name=$1 rc=0 t0
  shift
  rm -f tester-report.html
  t0=$(date +%s%N)
  if ! e2e_start_paper; then
    fail "$name: the paper terminal did not start: $(head -c 300 paper.out)"
    return
  fi
  timeout -k 5 280 "$@" >"$name.raw" 2>"$name.err" </dev/null || rc=$?
  e2e_wait_for "$E2E_EVENT_SECONDS" e2e_ended "$paper_pid"
  kill -0 "$paper_pid" 2>/dev/null && fail "$name: the terminal is still running after Finish"
  run_seconds=$(( ($(date +%s%N) - t0) / 1000000000 ))
  tr -d '\r' <"$name.raw" >"$name.txt"
  tr -d '\r' <paper.out >"$name.paper"
  if [ "$rc" -eq 0 ]; then pass "$name exits 0 (${run_seconds} s)"; else
    fail "$name exits $rc: $(grep -vE '^= |: done$' "$name.txt" | head -5 | tr '\n' '|')"; fi
  if [ -f tester-report.html ]; then mv tester-report.html "$name.html"; else fail "$name wrote no report"; fi
  expect "$name: the terminal says the test is over, then writes the report" \
    "test over: 2024.01.01 00:00:00 to 2024.01.22 00:00:00, ${test_hours} steps|report tester-report.html" \
    "$(grep -A1 '^test over' "$name.paper" | tr '\n' '|' | sed 's/|$//')"
  expect "$name: the status word after the end is trade disabled and test over (1 + 256)" "= status 257" \
    "$(grep '^= status' "$name.txt" | tail -1)"
}

# same ROBOT: its two runs read the same and wrote the same report.
same() {
  local a=$1-1 b=$1-2
  if cmp -s <(grep '^= ' "$a.txt") <(grep '^= ' "$b.txt"); then
    pass "$1: both runs read the same ($(grep -c '^= ' "$a.txt") values)"
  else
    fail "$1: the runs read differently: $(diff <(grep '^= ' "$a.txt") <(grep '^= ' "$b.txt") | head -4 | tr '\n' '|')"
  fi
  expect "$1: the reports differ in their written-at line alone" 1 \
    "$(diff "$a.html" "$b.html" | grep -c '^< <p id="written-at">')"
  if cmp -s <(grep -v '^<p id="written-at">' "$a.html") <(grep -v '^<p id="written-at">' "$b.html"); then
    pass "$1: the two reports are the same but for the written-at line"
  else
    fail "$1: the reports differ: $(diff <(grep -v 'written-at' "$a.html") <(grep -v 'written-at' "$b.html") | head -4 | tr '\n' '|')"
  fi
  local trades
  trades=$(grep -c '<tr class="trade ' "$a.html")
  [ "$trades" -ge 40 ] && pass "$1: the report holds $trades trades" || fail "$1: only $trades trades in the report"
}

echo "tester end to end: ${#steps[@]} steps a run, prefix $WINEPREFIX"
run c-1 wine talvin_robot_c.exe --dll "$dll_win" "${steps[@]}"
run c-2 wine talvin_robot_c.exe --dll "$dll_win" "${steps[@]}"
same c
run pascal-1 wine robot.exe --exact "${steps[@]}"
pascal_seconds=$run_seconds
run pascal-2 wine robot.exe --exact "${steps[@]}"
same pascal
# Both robots walk the same path through the same market.
if cmp -s <(grep -v 'written-at' c-1.html) <(grep -v 'written-at' pascal-1.html); then
  pass "the C robot and the Pascal robot got the same report"
else
  fail "the C and Pascal robots' reports differ: $(diff <(grep -v 'written-at' c-1.html) <(grep -v 'written-at' pascal-1.html) | head -4 | tr '\n' '|')"
fi
echo "a run of ${test_hours} commands ($cycles cycles of trading) took ${pascal_seconds} s"
# scripts/make_report_picture.sh --tester renders this page for the README.
[ -n "${TALVIN_REPORT_HTML:-}" ] && cp pascal-1.html "$TALVIN_REPORT_HTML"

e2e_summary
[ "$failed" -eq 0 ]
