#!/usr/bin/env bash
# `talvin doctor` under Wine against real peers: the reference advisor in
# each of its fault modes, the paper terminal with each status bit set, and
# the files of the working folder broken one at a time. Every run must name
# its fault and end with the exit code of the side at fault (0 all good,
# 248 the terminal or the files, 249 the advisor). Against a healthy paper
# terminal the doctor must find nothing and leave the account, the open
# list and the history exactly as they were.
#
#   tests/wine/e2e_doctor.sh        # last line "N passed, N failed"
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing is built.
# One Wine prefix and X display of its own (scripts/wine-env.sh) for all
# runs, one peer at a time; TALVIN_WINE_KEEP=1 keeps every run's output.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin doctor

dll=$build/bin/TALVIN2.dll
tool_exe=$build/bin/talvin.exe
advisor_exe=$build/bin/talvin-advisor.exe
paper_exe=$build/bin/talvin-paper.exe
e2e_require "$dll" "$tool_exe" "$advisor_exe" "$paper_exe"
e2e_wine_up
e2e_host "$dll" "$tool_exe" "$advisor_exe" "$paper_exe"
# terminal.dat names a program that exists: the library only needs the file
# for Start and for its waits.
e2e_terminal_dat talvin-advisor.exe

# The advisor's fixed data: a running server clock, one quote of that time,
# and a few M1 bars to answer the doctor's request of two.
now=$(date +%s)
minute=$((now - now % 60))
{
  echo "servertime $now running"
  echo "quote EURUSD 1.10000 1.10020 $now"
  for k in 4 3 2 1 0; do
    echo "bar EURUSD $((minute - 60 * k)) 1.1 1.2 1.0 1.15 $((100 + k))"
  done
} >advisor.txt
printf '[terminal]\nspeed = 60\nsymbols = EURUSD, GBPUSD\nseed = 1\n[account]\nbalance = 10000\nleverage = 100\n' >paper.ini

# ---- peers ----------------------------------------------------------------------------

peer_pid=""
peer_out=""
# start_peer NAME EXE ARGS...: starts a terminal in the background and waits
# for its "ready"; the run is a failure when it never comes.
start_peer() {
  local name=$1 exe=$2
  shift 2
  peer_out=$host/$name.peer.out
  wine "$exe" "$@" >"$peer_out" 2>&1 </dev/null &
  peer_pid=$!
  peer_ready_or_ended() { grep -q '^ready' "$peer_out" 2>/dev/null || e2e_ended "$peer_pid"; }
  e2e_wait_for "$E2E_EVENT_SECONDS" peer_ready_or_ended
  grep -q '^ready' "$peer_out" 2>/dev/null && return 0
  fail "$name: the peer did not get ready: $(head -c 300 "$peer_out" | tr '\n' '|')"
  stop_peer
  return 1
}
# stop_peer: ends the peer this script started, by its id, and waits until
# its blocks are gone so the next one can make them.
stop_peer() {
  [ -n "$peer_pid" ] || return 0
  kill "$peer_pid" 2>/dev/null
  wait "$peer_pid" 2>/dev/null
  peer_pid=""
  blocks_gone() { timeout -k 5 20 wine talvin.exe inspect >/dev/null 2>&1 </dev/null; [ $? -eq 251 ]; }
  e2e_wait_for "$E2E_EVENT_SECONDS" blocks_gone && return 0
  echo "  (the last peer's blocks are still there)"
}
trap 'stop_peer; talvin_wine_down' EXIT

# ---- the doctor -----------------------------------------------------------------------

out=""
rc=0
# doctor NAME [ARGS...]: one run of `talvin ARGS` (default: doctor), its
# output in $out.
doctor() {
  local name=$1 t
  shift
  [ $# -gt 0 ] || set -- doctor
  out=$host/$name.out
  t=$(date +%s%N)
  rc=0
  timeout -k 5 120 wine talvin.exe "$@" </dev/null 2>&1 | tr -d '\r' >"$out"
  rc=${PIPESTATUS[0]}
  echo "  ($name: exit $rc in $(( ($(date +%s%N) - t) / 1000000 )) ms)"
}
# expect_doctor NAME EXIT REGEX...: the last run's exit code, and a line for
# each REGEX; the output is shown when anything is off.
expect_doctor() {
  local name=$1 code=$2 bad=0 re
  shift 2
  if [ "$rc" = "$code" ]; then pass "$name: exit $code"; else fail "$name: exit $rc, expected $code"; bad=1; fi
  for re in "$@"; do
    if grep -qE -- "$re" "$out"; then pass "$name: says '$re'"; else fail "$name: no line matches '$re'"; bad=1; fi
  done
  [ "$bad" = 0 ] || sed 's/^/      | /' "$out"
}
# advisor_case NAME EXIT REGEX ADVISOR-ARGS...: the advisor with those
# options, one doctor run against it.
advisor_case() {
  local name=$1 code=$2 re=$3
  shift 3
  start_peer "$name" talvin-advisor.exe --data advisor.txt --lifetime 120000 "$@" || return 0
  doctor "$name"
  expect_doctor "$name" "$code" "$re"
  stop_peer
}

echo "talvin doctor against the reference advisor and the paper terminal, prefix $WINEPREFIX"

# ---- the files and no terminal --------------------------------------------------------

doctor no-terminal
expect_doctor "no terminal running" 248 '^\[!!\] no terminal window' '^\[!!\] MMFSharedDataX1 \(control\) is missing' \
  '^\[ok\] terminal.dat names' '^\[ok\] protokol.dat' '^\[--\] bar request not made'
# Its look at the journal wrote nothing: no protokol.dat made, no probe file left.
if [ ! -e protokol.dat ] && ! ls talvin-doctor-* >/dev/null 2>&1; then
  pass "no terminal running: no protokol.dat made, no probe file left"
else
  fail "no terminal running: the doctor left files: $(ls)"
fi

# A terminal window but no block at all (a terminal without the bridge
# advisor): one finding, said without watching a clock or waiting for a
# mailbox that is not there.
window_exe=$build/tests/wine/talvin_window_helper.exe
if [ -f "$window_exe" ] && start_peer no-blocks "$window_exe" --visible "MetaTrader 4 - no advisor"; then
  doctor no-blocks
  expect_doctor "a terminal without its advisor" 249 '^\[ok\] terminal window "MetaTrader 4 - no advisor"' \
    '^\[!!\] MMFSharedDataX1 \(control\) is missing: the bridge advisor is not running \(none of the six blocks' \
    '^\[--\] serverTime: no block exists, the bridge advisor is not running' \
    '^\[--\] bar request not made: none of the six blocks exists, so no advisor runs to answer it'
  stop_peer
fi

start_peer healthy talvin-advisor.exe --data advisor.txt --lifetime 120000 && {
  doctor healthy
  expect_doctor "healthy advisor" 0 '^\[ok\] terminal window "TALVIN bridge advisor' '^\[ok\] serverTime moves' \
    '^\[ok\] 1 quoted symbol, the newest [0-9]+ s old' '^\[ok\] HistoryKot\("EURUSD", 1, 2\) = 2 bars in [0-9.]+ s; done 1, errorCode 0, barCount 2' \
    '^\[ok\] mailbox free after the answer' '^all good'
  if grep -q '^\[!!\]' "$out"; then fail "healthy advisor: a line marked [!!]"; else pass "healthy advisor: no line marked [!!]"; fi
  sed 's/^/      | /' "$out"

  doctor healthy-json doctor --json
  if [ "$rc" = 0 ] && python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(0 if d["exit"] == 0 and d["failures"] == 0 and all(c["mark"] != "fail" for c in d["checks"]) else 1)' "$out"; then
    pass "doctor --json: JSON with exit 0 and no failure"
  else
    fail "doctor --json: exit $rc, or not the JSON of a healthy run"; sed 's/^/      | /' "$out"
  fi

  # The library's own call trace of a doctor run and two plain calls, read
  # back by `talvin trace`: one line per call, none skipped.
  if grep -q TALVIN2_TRACE "$dll"; then
    trace_win=$(talvin_winpath "$host")\\calls.trace
    for args in doctor "quote EURUSD" time; do
      # shellcheck disable=SC2086
      TALVIN2_TRACE=$trace_win timeout -k 5 60 wine talvin.exe $args </dev/null >/dev/null 2>&1
    done
    doctor trace trace "$trace_win"
    expect_doctor "trace of the doctor's run" 0 '^trace .*: 3 calls from ' '^HistoryKot +1 +0 ' '^TikKot +1 +0 ' \
      '^LastTime +1 +0 ' 'HistoryKot\("EURUSD", 1, 2\) = 2' \
      '^slowest calls of each export \(at most 3 per export, longest first\):$'
    if grep -q 'skipped' "$out"; then fail "trace: lines skipped"; sed 's/^/      | /' "$out"; else pass "trace: no line skipped"; fi
    sed 's/^/      | /' "$out"
    doctor trace-csv trace "$trace_win" --csv
    expect_doctor "trace --csv" 0 '^export,calls,failed,journal codes,median ms,p90 ms,max ms,' '^HistoryKot,1,0,,'
  else
    echo "  (this TALVIN2.dll writes no call trace: the trace checks are left out)"
  fi

  # The files of the working folder, one broken at a time, beside the healthy advisor.
  mkdir -p "$host/nodat" "$host/baddat" "$host/locked"
  printf 'C:\\no\\such\\terminal.exe\r\n' >"$host/baddat/terminal.dat"
  doctor missing-terminal-dat --dir "$(talvin_winpath "$host/nodat")" doctor
  expect_doctor "terminal.dat missing" 248 '^\[!!\] terminal.dat is missing' '^\[ok\] HistoryKot'
  doctor bad-terminal-dat --dir "$(talvin_winpath "$host/baddat")" doctor
  expect_doctor "terminal.dat naming no file" 248 '^\[!!\] terminal.dat names "C:\\no\\such\\terminal.exe", which does not exist'
  cp terminal.dat "$host/locked/"
  mkdir "$host/locked/protokol.dat"   # a folder where the journal should be: not a file to append to
  doctor journal-blocked --dir "$(talvin_winpath "$host/locked")" doctor
  expect_doctor "journal not appendable" 248 '^\[!!\] protokol.dat cannot be opened for appending'
  stop_peer
}

# ---- the advisor's faults ---------------------------------------------------------------

advisor_case silent 249 'HistoryKot\("EURUSD", 1, 2\) = 101 after .*did not take the command' --silent
advisor_case take-delay 249 'took the command only after about' --take-delay 2500
advisor_case answer-delay 249 'took the command at once but answered it late' --answer-delay 2500
advisor_case error 249 'answered with error 134 "not enough money"' --error 134 'not enough money'
advisor_case done-2 249 'marked the request done with 2; the library waits for done 1' --done 2
advisor_case abandon 249 'the terminal window went away .* the advisor is gone' --abandon
# Wine rounds a section's size up to whole pages, as it does a view, so a
# block smaller than the library's layout shows by what is missing in it:
# the fields past its end (serverTime, barsWanted) stay unwritten or unread.
advisor_case small-control 249 '^\[!!\] serverTime is 0' --size-control 100
advisor_case no-quote-block 249 '^\[!!\] MMFSharedDataX6 \(quotes\) is missing' --size-quotes 0
advisor_case small-bar-block 249 '= 0 after .*fewer than half the bars' --size-bars 40
advisor_case no-control-block 249 '^\[!!\] MMFSharedDataX1 \(control\) is missing: the bridge advisor is not running' --size-control 0

# A code the advisor leaves in the mailbox: found after the answer, then
# waited for (briefly here) and not overwritten by the next run.
start_peer leave-command talvin-advisor.exe --data advisor.txt --lifetime 120000 --leave-command && {
  doctor leave-command
  expect_doctor "leave command: after the answer" 249 '^\[!!\] the advisor answered, but left command 5 \(bar history\) in the mailbox'
  doctor leave-command-again doctor --mailbox-wait 2
  expect_doctor "leave command: the next run" 249 '^\[!!\] command 5 \(bar history\) has stood in the mailbox for [0-9.]+ s' \
    '^\[--\] bar request not made: the mailbox did not become free'
  stop_peer
}

# ---- the paper terminal -----------------------------------------------------------------

# talvin_tool NAME ARGS...: a plain tool call, its output in $host/NAME.txt.
talvin_tool() {
  local name=$1
  shift
  timeout -k 5 60 wine talvin.exe "$@" </dev/null 2>"$host/$name.err" | tr -d '\r' >"$host/$name.txt"
}

start_peer paper talvin-paper.exe && {
  # Something in the history and an account that moves only by trades: a
  # position opened and closed, nothing left open.
  talvin_tool buy buy EURUSD 0.10
  ticket=$(talvin_tool open positions --csv; awk -F, 'NR == 2 { print $1 }' "$host/open.txt")
  talvin_tool close close "${ticket:-0}"
  talvin_tool account-before account
  talvin_tool history-before history --csv
  talvin_tool open-before positions --csv
  doctor paper-healthy
  expect_doctor "healthy paper terminal" 0 '^\[ok\] terminal window "Paper terminal' '^\[ok\] status word 0' \
    '^\[ok\] HistoryKot\("EURUSD", 1, 2\) = 2 bars' '^all good'
  talvin_tool account-after account
  talvin_tool history-after history --csv
  talvin_tool open-after positions --csv
  if [ "$(wc -l <"$host/history-before.txt")" -ge 2 ]; then pass "paper: the history holds a record"; else fail "paper: no history record to compare"; fi
  for what in account history open; do
    if [ -s "$host/$what-before.txt" ] && cmp -s "$host/$what-before.txt" "$host/$what-after.txt"; then
      pass "paper: $what unchanged by the doctor"
    else
      fail "paper: $what changed by the doctor (or could not be read)"
      diff "$host/$what-before.txt" "$host/$what-after.txt" | sed 's/^/      | /'
    fi
  done
  stop_peer
}

# Each status bit the terminal can report: named, and charged to the
# terminal (trading, connection, DLL calls, balance, library access) or to
# the advisor (not attached).
for pair in 1:TRADE_DISABLED:248 2:NO_SERVER:248 4:DLL_DISABLED:248 8:LOW_BALANCE:248 \
            16:LIBRARY_DENIED:248 128:NO_ADVISOR:249; do
  bit=${pair%%:*}
  rest=${pair#*:}
  name=${rest%%:*}
  code=${rest#*:}
  start_peer "paper-status-$bit" talvin-paper.exe --status "$bit" || continue
  doctor "paper-status-$bit"
  expect_doctor "paper status $bit" "$code" "^\\[!!\\] status bit $bit $name: "
  stop_peer
done

e2e_summary
[ "$failed" -eq 0 ]
