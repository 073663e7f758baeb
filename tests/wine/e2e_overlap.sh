#!/usr/bin/env bash
# End to end under Wine: results a host can trust when calls overlap and
# when the terminal is slow to come up.
#
#  1. Two host processes, each with four threads, buy at the same moment
#     against the paper terminal (every order with a volume of its own):
#     every NewPos returns 0 and the terminal holds all eight positions,
#     none lost to another caller's command. The calls are traced
#     (TALVIN2_TRACE): eight whole lines from several threads.
#  2. Start with a terminal whose window takes 13 s to appear, longer than
#     the 10 s pause after a launch: the window warning comes once, as
#     always, and the terminal is launched once, not again at the next pass.
#  3. A host killed while it waits for a silent advisor leaves the exchange
#     lock abandoned: the next caller has it at once, not after the bound.
#
#   tests/wine/e2e_overlap.sh        # last line "N passed, N failed"
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing is built.
# Runs in a Wine prefix and X display of its own (scripts/wine-env.sh).
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin overlap

dll=$build/bin/TALVIN2.dll
tool_exe=$build/bin/talvin.exe
paper_exe=$build/bin/talvin-paper.exe
advisor_exe=$build/bin/talvin-advisor.exe
overlap_exe=$build/tests/wine/talvin_overlap_host.exe
helper_exe=$build/tests/wine/talvin_window_helper.exe
answer_exe=$build/tests/wine/talvin_msgbox_answer.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
programs=("$dll" "$tool_exe" "$paper_exe" "$advisor_exe" "$overlap_exe" "$helper_exe" "$answer_exe" "$dump_exe")
e2e_require "${programs[@]}"
e2e_wine_up
e2e_host "${programs[@]}"
awk() { LC_ALL=C command awk "$@"; }

# talvin NAME ARGS...: the tool in the host's folder, output in NAME.out.
talvin() {
  local name=$1; shift
  rc=0
  timeout -k 5 120 wine talvin.exe "$@" >"$name.raw" 2>&1 </dev/null || rc=$?
  tr -d '\r' <"$name.raw" >"$name.out"
  rm -f "$name.raw"
}

# ---- 1. overlapping trade commands --------------------------------------------

echo "[1] two hosts of four threads each buy at once"
e2e_terminal_dat talvin-paper.exe
printf '[terminal]\nspeed = 0\nsymbols = EURUSD, GBPUSD\nseed = 1\n[account]\nbalance = 100000\nleverage = 100\n' >paper.ini
talvin start start
expect "start" 0 "$rc"

trace_win=$(talvin_winpath "$host/trace.txt")
TALVIN2_TRACE=$trace_win timeout -k 5 300 wine talvin_overlap_host.exe --threads 4 --first-lot 0.01 \
  >a.raw 2>&1 </dev/null &
a_pid=$!
TALVIN2_TRACE=$trace_win timeout -k 5 300 wine talvin_overlap_host.exe --threads 4 --first-lot 0.11 \
  >b.raw 2>&1 </dev/null &
b_pid=$!
wait "$a_pid"; a_rc=$?
wait "$b_pid"; b_rc=$?
tr -d '\r' <a.raw >a.out
tr -d '\r' <b.raw >b.out
expect "first host: every NewPos returned 0" 0 "$a_rc"
expect "second host: every NewPos returned 0" 0 "$b_rc"
expect "eight results reported" 8 "$(cat a.out b.out | grep -c ' result 0$')"

talvin positions positions --csv
expect "positions listed" 0 "$rc"
lots=$(awk -F, 'NR > 1 { printf "%.2f\n", $4 }' positions.out | sort | tr '\n' ' ')
expect "every order reached the terminal, none crossed" \
  "0.01 0.02 0.03 0.04 0.11 0.12 0.13 0.14 " "$lots"

if [ -f trace.txt ]; then
  tr -d '\r' <trace.txt >trace.out
  expect "one trace line per NewPos" 8 "$(grep -c $'\tNewPos\t' trace.out)"
  expect "every trace line whole (nine fields)" 8 "$(awk -F'\t' 'NF == 9 && $5 == "result=0"' trace.out | wc -l | tr -d ' ')"
  threads=$(awk -F'\t' '{ print $2 }' trace.out | sort -u | wc -l | tr -d ' ')
  if [ "$threads" -ge 4 ]; then pass "calls from $threads threads traced"; else fail "calls from only $threads threads traced"; fi
else
  fail "no trace file written"
fi
talvin finish finish
expect "finish" 0 "$rc"

# ---- 2. a terminal slow to show its window ------------------------------------

echo "[2] Start with a terminal that shows its window after 13 s"
# status_gives NAME CODE: one `talvin status` (its files NAME.*), true when
# it exits with CODE.
status_gives() {
  talvin "$1" status
  [ "$rc" = "$2" ]
}
e2e_wait_for "$E2E_EVENT_SECONDS" status_gives status 9   # no terminal window any more
rm -f protokol.dat
# The advisor's blocks with status 0, under a window title that names no
# terminal; the terminal itself is the window helper, launched by Start.
wine talvin-advisor.exe --title "bridge advisor" --status 0 >advisor.out 2>&1 </dev/null &
advisor_pid=$!
e2e_wait_for "$E2E_EVENT_SECONDS" test -s advisor.out
e2e_terminal_dat talvin_window_helper.exe
# The window warning after the first launch's 10 s is answered Yes.
timeout -k 5 60 wine talvin_msgbox_answer.exe --button 6 --count 1 --timeout 40000 >answer.raw 2>&1 </dev/null &
answer_pid=$!
start_t0=$(date +%s)
TALVIN_HELPER_DELAY_MS=13000 TALVIN_HELPER_LOG=$(talvin_winpath "$host/launches.txt") talvin slow-start start
start_s=$(( $(date +%s) - start_t0 ))
expect "Start succeeds once the window is there" 0 "$rc"
wait "$answer_pid"; answer_rc=$?
expect "the window warning came once and was answered" 0 "$answer_rc"
expect "the terminal was launched once" 1 "$(grep -c '^started' launches.txt 2>/dev/null || echo 0)"
if [ "$start_s" -ge 20 ] && [ "$start_s" -le 90 ]; then
  pass "Start waited through two passes ($start_s s)"
else
  fail "Start took $start_s s, expected the two passes of about 22 s"
fi
talvin finish2 finish
kill "$advisor_pid" 2>/dev/null
wait "$advisor_pid" 2>/dev/null

# ---- 3. the lock of a host that died inside a call --------------------------

echo "[3] a host dies inside a call; the next one goes at once"
e2e_terminal_dat talvin-advisor.exe
wine talvin-advisor.exe --silent >silent.out 2>&1 </dev/null &
silent_pid=$!
e2e_wait_for "$E2E_EVENT_SECONDS" status_gives status3 0
expect "the silent advisor is up" 0 "$rc"
# This NewPos is never taken: the host holds the lock through its waits.
wine talvin_overlap_host.exe --threads 1 --first-lot 0.01 >dying.out 2>&1 </dev/null &
dying_pid=$!
# Until its NewPos is in the mailbox, where the silent advisor leaves it.
newpos_posted() {
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null 2>&1 | tr -d '\r' >dying-blocks.txt
  [ "$(awk '$1 == "control" && $2 == "command" { print $3; exit }' dying-blocks.txt)" = 6 ]
}
e2e_wait_for "$E2E_EVENT_SECONDS" newpos_posted
expect "the dying host's NewPos waits in the mailbox" 6 \
  "$(awk '$1 == "control" && $2 == "command" { print $3; exit }' dying-blocks.txt)"
kill -9 "$dying_pid" 2>/dev/null
wait "$dying_pid" 2>/dev/null
clear_t0=$(date +%s%N)
talvin clear clear
clear_ms=$(( ($(date +%s%N) - clear_t0) / 1000000 ))
expect "ClearCash after the dead host" 0 "$rc"
if [ "$clear_ms" -lt 20000 ]; then
  pass "the abandoned lock was taken at once ($clear_ms ms)"
else
  fail "ClearCash took $clear_ms ms: the dead host's lock was waited on"
fi
kill "$silent_pid" 2>/dev/null
wait "$silent_pid" 2>/dev/null

e2e_summary
[ "$failed" -eq 0 ]
