#!/usr/bin/env bash
# End to end under Wine: TalvinBridge.mq4, compiled as C++ over the paper
# market (talvin_mql4_terminal.exe) with the real talvin-bridge.dll beside
# it, is the terminal that TALVIN2.dll's Start launches from terminal.dat.
# The broker's names carry a suffix (EURUSD.pro) and its main window's
# title holds no keyword: the library finds the bridge's own window.
#
# In one prefix, one terminal at a time:
#   1. the demo's path through talvin.exe against the paper terminal
#      (talvin-paper.exe), on the same market settings;
#   2. the same path against the expert, with its own checks against the
#      blocks, the expert's error paths (refused order, unknown ticket, a
#      symbol without quotes, trading disabled), fills and a stop loss of
#      the market between two `talvin positions`, one healthy `talvin
#      doctor`, and Finish passed on to the terminal;
#   3. what talvin.exe printed in 1 and 2, call by call: the same, but for
#      what is masked below (and said why);
#   4. the Pascal robot's path (lib_robot.sh, as e2e_pascal.sh runs it
#      against the paper terminal) against the expert.
#
#   tests/wine/e2e_bridge.sh        # last line "N passed, N failed"
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
# shellcheck source=lib_robot.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_robot.sh"
e2e_begin "bridge"

dll=$build/bin/TALVIN2.dll
tool_exe=$build/bin/talvin.exe
paper_exe=$build/bin/talvin-paper.exe
bridge_dll=$build/bin/talvin-bridge.dll
terminal_exe=$build/bin/talvin_mql4_terminal.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
fpc_dir=$(bash "$root/scripts/bootstrap.sh" fpc-dir)
ppc=$fpc_dir/bin/ppc386
e2e_require "$dll" "$tool_exe" "$paper_exe" "$bridge_dll" "$terminal_exe" "$dump_exe" "$ppc"
e2e_wine_up
e2e_host "$dll" "$tool_exe" "$paper_exe" "$bridge_dll" "$terminal_exe" "$dump_exe"
# The robots' market (four symbols, a still clock, 10 000 on the account),
# read by both terminals from paper.ini.
e2e_paper_market
printf 'suffix .pro\nunquoted XAUUSD.pro\nSymbolRule *.pro\nlog terminal.log\ntrade_disabled_flag trade_disabled\nclock_flag clock_runs\nsecond_owner 1\n' \
  >talvin_mql4_terminal.txt
awk() { LC_ALL=C command awk "$@"; }

# talvin ARGS...: one run of the tool; its output (never a pipe: the
# terminal that Start launches inherits the tool's handles) into
# $host/$side/NN-NAME.out and .err, with the exit code in NN-NAME.rc.
side=""
call=0
talvin() {
  call=$((call + 1))
  local base
  base=$(printf '%s/%s/%02d-%s' "$host" "$side" "$call" "$1")
  rc=0
  timeout -k 5 60 wine talvin.exe "$@" >"$base.raw" 2>"$base.err.raw" </dev/null || rc=$?
  tr -d '\r' <"$base.raw" >"$base.out"
  tr -d '\r' <"$base.err.raw" >"$base.err"
  echo "$rc" >"$base.rc"
  rm -f "$base.raw" "$base.err.raw"
  out=$base.out
  err=$base.err
}
blocks=""
dump() {
  blocks=$(printf '%s/%s/%02d-blocks.txt' "$host" "$side" "$call")
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null 2>&1 | tr -d '\r' >"$blocks"
}
ctl() { awk -v k="$1" '$1 == "control" { for (i = 2; i < NF; i += 2) if ($i == k) print $(i + 1) }' "$blocks"; }
quote_of() {
  awk -v s="$1" -v f="$2" '$1 == "quote" && $3 == s { print (f == "bid" ? $4 : f == "ask" ? $5 : $6); exit }' "$blocks"
}
fmt() { awk -v d="$1" -v x="$2" 'BEGIN { if (x == "") print "(none)"; else printf "%.*f\n", d, x }'; }
expect_exit() { expect "$side: exit code of talvin $(basename "$out" .out | cut -d- -f2-) ($(head -c 200 "$err" | tr '\n' ' '))" "$1" "$rc"; }
expect_line() {
  if grep -q -- "$1" "${3:-$out}"; then pass "$2"; else fail "$2: no line matches '$1' in: $(head -c 300 "${3:-$out}" | tr '\n' '|')"; fi
}
expect_that() { if awk -v a="${3-}" -v b="${4-}" "BEGIN { exit !($2) }"; then pass "$1"; else fail "$1: not $2 with a='${3-}' b='${4-}'"; fi; }
has_process() { grep -qi "^process [0-9]* $1\$" "$blocks"; }
# Checks of the expert's side only.
bridge() { [ "$side" = mql4 ]; }
# ended_with_blocks PROGRAM: one dump, true when PROGRAM runs no more and
# its blocks are gone with it.
ended_with_blocks() {
  dump
  ! has_process "$1" && ! grep -q '^block MMFSharedDataX[1-6] present' "$blocks"
}
# gone PROGRAM: waits (E2E_EVENT_SECONDS at most) until PROGRAM has ended
# and its blocks with it.
gone() { e2e_wait_for "$E2E_EVENT_SECONDS" ended_with_blocks "$1"; }

# status_is VALUE: one dump, true when the control block's status is VALUE.
status_is() {
  dump
  [ "$(ctl status)" = "$1" ]
}

# launch PROGRAM: the terminal started by hand, as a user may have it
# running already; Start then finds it ready and spares its launch pause.
# Waits (E2E_EVENT_SECONDS at most) for the blocks and status 0.
launch() {
  (wine "$1" >"$host/launch-$1.out" 2>&1 </dev/null &)
  e2e_wait_for "$E2E_EVENT_SECONDS" status_is 0 || fail "$1 did not come up"
}

# ---- the demo's path, against either terminal --------------------------------------
# As scripts/demo.sh runs it from its Start on, without its doctor (the
# paper terminal's clock stands still, which the doctor calls a fault: the
# expert's doctor runs below with its clock running), and with the error
# paths both terminals share.
demo_path() {
  talvin start
  expect_exit 0
  if bridge; then
    expect_line '^terminal ready' "start finds the bridge's window and the blocks"
    dump
    expect "six blocks after start" 6 "$(grep -c '^block MMFSharedDataX[1-6] present' "$blocks")"
    expect "status word 0" 0 "$(ctl status)"
    expect_line '^second owner result 1 owner [1-9]' "a second chart's expert is refused and told the owner" terminal.log
    expect_line 'step -1.\?$' "the refused expert cannot step" terminal.log
  fi
  talvin status
  talvin time
  expect_exit 0
  if bridge; then
    dump
    expect_that "server time lies in 2024" 'a >= 1704067200 && a < 1735689600' "$(ctl server_time)"
  fi
  talvin quote EUR/USD
  expect_exit 0
  dump
  bid0=$(quote_of EURUSD bid)
  ask0=$(quote_of EURUSD ask)
  if bridge; then
    expect "EURUSD.pro published in block form" EURUSD "$(awk '$1 == "quote" && $3 == "EURUSD" { print $3; exit }' "$blocks")"
    expect "quote: bid as the block holds it" "$(fmt 5 "$bid0")" "$(awk 'NR == 2 { print $2 }' "$out")"
    expect "quote: EURUSD spread of 10 points" 0.00010 "$(fmt 5 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print a - b }')")"
  fi
  talvin bars EUR/USD H1 5 --csv
  expect_exit 0
  if bridge; then
    expect "bars: five came" 5 "$(tail -n +2 "$out" | grep -c .)"
    expect "bars: the last close is the bid" "$(fmt 5 "$bid0")" "$(tail -1 "$out" | cut -d, -f5)"
  fi
  talvin account
  expect_exit 0
  bridge && expect "account: balance" 10000.00 "$(awk '$1 == "balance" { print $2 }' "$out")"

  talvin buy EUR/USD 0.20
  expect_exit 0
  if bridge; then
    expect_line ': done$' "buy done"
    dump
    expect_line '^error_text ticket\\x20' "the expert's note names the ticket" "$blocks"
  fi
  talvin buy-limit EUR/USD 0.10 1.09000
  expect_exit 0
  talvin positions --csv
  expect_exit 0
  buy=$(awk -F, 'NR > 1 && $3 == 0 { print $1; exit }' "$out")
  limit=$(awk -F, 'NR > 1 && $3 == 2 { print $1; exit }' "$out")
  if bridge; then
    expect "positions: the buy in block form" EURUSD "$(awk -F, 'NR > 1 && $3 == 0 { print $2; exit }' "$out")"
    expect "positions: buy opened at the ask" "$(fmt 5 "$ask0")" "$(awk -F, 'NR > 1 && $3 == 0 { print $6; exit }' "$out")"
    expect "positions: the buy limit's price" 1.09000 "$(awk -F, 'NR > 1 && $3 == 2 { print $6; exit }' "$out")"
  fi
  buy=${buy:-0}; limit=${limit:-0}
  talvin modify "$buy" 0 1.09500 1.12000
  expect_exit 0
  talvin close "$buy" --lots 0.05
  expect_exit 0
  if bridge; then
    dump
    expect_line "^error_text .*go\\\\x20on\\\\x20as\\\\x20ticket\\\\x20[1-9]" "partial close names the rest's ticket" "$blocks"
  fi
  talvin positions --csv
  rest=$(awk -F, -v l="$limit" 'NR > 1 && $1 != l { print $1; exit }' "$out")
  if bridge; then
    expect "the rest holds 0.15" 0.15 "$(awk -F, -v l="$limit" 'NR > 1 && $1 != l { print $4; exit }' "$out")"
    expect "the rest keeps the stop loss" 1.09500 "$(awk -F, -v l="$limit" 'NR > 1 && $1 != l { print $7; exit }' "$out")"
  fi
  talvin close "${rest:-0}"
  expect_exit 0
  talvin delete "$limit"
  expect_exit 0
  talvin history
  expect_exit 0
  if bridge; then
    expect "history: three records" "(3 history records)" "$(tail -1 "$out")"
    local pair t reason
    for pair in "$buy:partly closed" "${rest:-0}:closed" "$limit:deleted"; do
      t=${pair%%:*}; reason=${pair#*:}
      case "$(awk -v t="$t" '$1 == t' "$out")" in
        *" $reason") pass "history: ticket $t named '$reason'";;
        *) fail "history: ticket $t should end with '$reason': $(awk -v t="$t" '$1 == t' "$out")";;
      esac
    done
  fi
  talvin account
  expect_exit 0

  # The error paths both terminals have.
  talvin buy EUR/USD 0.015
  if bridge; then
    dump
    expect "refused order: the terminal's code" 131 "$(ctl error)"
    expect_line '^error_text invalid\\x20trade\\x20volume' "refused order: the description" "$blocks"
  fi
  talvin close 999999
  if bridge; then
    dump
    expect "unknown ticket: 4108" 4108 "$(ctl error)"
    expect_line '^error_text invalid\\x20ticket' "unknown ticket: the description" "$blocks"
  fi
  talvin buy XAU/USD 0.10
  if bridge; then
    dump
    expect "symbol without quotes: 4106" 4106 "$(ctl error)"
    expect_line '^error_text unknown\\x20symbol' "symbol without quotes: the description" "$blocks"
  fi
}

# Finish, and the terminal gone with its blocks.
finish_path() {
  # Numbered alike on both sides, whatever came before.
  call=90
  talvin finish
  expect_exit 0
  if gone "$1"; then pass "$side: the terminal is gone after finish"; else
    fail "$side: $1 still runs (or its blocks stay) after finish"; fi
  talvin status
}

# ---- 1. the paper terminal -----------------------------------------------------------
echo "talvin-bridge.dll end to end, prefix $WINEPREFIX"
# The reference: started by hand, so that its Start spares the launch pause
# (the expert's Start below launches it from terminal.dat).
side=paper
mkdir -p "$host/$side"
e2e_terminal_dat talvin-paper.exe
talvin status
launch talvin-paper.exe
demo_path
finish_path talvin-paper.exe

# ---- 2. the expert as the terminal -----------------------------------------------------
side=mql4
call=0
mkdir -p "$host/$side"
e2e_terminal_dat talvin_mql4_terminal.exe
talvin status
demo_path

# Trading forbidden in the terminal: the bridge answers for the expert
# once it has seen the switch (its status bit says so).
: >trade_disabled
e2e_wait_for "$E2E_EVENT_SECONDS" status_is 1
expect "trading disabled: status bit 1" 1 "$(ctl status)"
talvin buy EUR/USD 0.10
dump
expect "trading disabled: 133" 133 "$(ctl error)"
expect_line '^error_text trade\\x20is\\x20disabled' "trading disabled: the description" "$blocks"
rm -f trade_disabled
e2e_wait_for "$E2E_EVENT_SECONDS" status_is 0 || fail "trading stays disabled after the switch went"

# What the market does between two requests of the library: a buy stop and
# a sell stop two points away, a buy and a sell with their stop loss two
# points away; whichever way the price goes, one order fills and one
# position is stopped out, with no trade of the library in between.
talvin quote EUR/USD
dump
bid1=$(quote_of EURUSD bid)
ask1=$(quote_of EURUSD ask)
near() { fmt 5 "$(awk -v p="$1" -v d="$2" 'BEGIN { print p + d * 0.00001 }')"; }
talvin buy-stop EUR/USD 0.10 "$(near "$ask1" 2)"
expect_exit 0
talvin sell-stop EUR/USD 0.10 "$(near "$bid1" -2)"
expect_exit 0
talvin buy EUR/USD 0.10 --sl "$(near "$bid1" -2)"
expect_exit 0
talvin sell EUR/USD 0.10 --sl "$(near "$ask1" 2)"
expect_exit 0
talvin positions --csv
expect "before the market moves: two pending, two open" "2 2" \
  "$(awk -F, 'NR > 1 { if ($3 >= 4) p++; else o++ } END { print p + 0, o + 0 }' "$out")"
pending_before=$(awk -F, 'NR > 1 && $3 >= 4 { print $1 }' "$out" | sort)
open_before=$(awk -F, 'NR > 1 && $3 <= 1 { print $1 }' "$out" | sort)
: >clock_runs
# moved_from BID: one dump, true when EURUSD's bid is three points or more
# away from BID.
moved_from() {
  dump
  awk -v a="$(quote_of EURUSD bid)" -v b="$1" 'BEGIN { d = a - b; exit !(d >= 0.000025 || d <= -0.000025) }'
}
moved=no
e2e_wait_for "$E2E_EVENT_SECONDS" moved_from "$bid1" && moved=yes
rm -f clock_runs
# The clock stands still again once two dumps a tenth of a second apart
# show the same bid.
last_bid=
bid_stands() {
  local was=$last_bid
  dump
  last_bid=$(quote_of EURUSD bid)
  [ -n "$was" ] && [ "$last_bid" = "$was" ]
}
e2e_wait_for "$E2E_EVENT_SECONDS" bid_stands || fail "the market clock runs on after its switch went"
expect "the market moved three points or more" yes "$moved"
talvin positions --csv
expect_exit 0
filled=$(for t in $pending_before; do awk -F, -v t="$t" 'NR > 1 && $1 == t && $3 <= 1 { print $1 }' "$out"; done)
stopped=$(for t in $open_before; do awk -F, -v t="$t" 'NR > 1 && $1 == t { f = 1 } END { if (!f) print t }' "$out"; done)
expect_that "a stop order the market filled shows as a position" 'a != ""' "$filled"
expect_that "a position the market stopped out is gone from the list" 'a != ""' "$stopped"
talvin history
for t in $stopped; do
  case "$(awk -v t="$t" '$1 == t' "$out")" in
    *" stop loss") pass "history: ticket $t closed by its stop loss";;
    *) fail "history: ticket $t should end with 'stop loss': $(awk -v t="$t" '$1 == t' "$out")";;
  esac
done

# The doctor wants a clock that moves: the still market runs for it.
: >clock_runs
talvin doctor
expect_exit 0
expect_line '^\[ok\] terminal window "TALVIN bridge - MetaTrader 4" (hidden)' "doctor: the bridge's hidden window is the terminal"
expect_line '^\[ok\] serverTime moves' "doctor: serverTime moves"
expect_line '^\[ok\] HistoryKot("EURUSD", 1, 2) = 2 bars' "doctor: bars through the expert"
expect_line '^all good' "doctor: all good"
rm -f clock_runs

finish_path talvin_mql4_terminal.exe
expect_line '^WM_CLOSE' "the terminal's main window got WM_CLOSE" terminal.log
expect_line '^deinit' "the expert's OnDeinit ran" terminal.log

# ---- 3. the same path, the same output ---------------------------------------------------
# What must differ is masked: the texts the terminal gives with a refusal
# (MetaTrader's descriptions of its codes and the expert's note, against the
# paper market's own words), the request tags (random per NewPos) and the
# elapsed times some lines carry.
mask() {
  LC_ALL=C sed -E 's/^(journal: ).* \(([^:]*: [0-9]+)\) $/\1<text> (\2)/' "$1"
}
for f in $(cd "$host/paper" && ls -- *.out | sort); do
  name=${f%.out}
  [ -f "$host/mql4/$f" ] || { fail "talvin $name ran against the paper terminal only"; continue; }
  a=$(mask "$host/paper/$f"; echo "exit $(cat "$host/paper/$name.rc")"; mask "$host/paper/$name.err")
  b=$(mask "$host/mql4/$f"; echo "exit $(cat "$host/mql4/$name.rc")"; mask "$host/mql4/$name.err")
  if [ "$a" = "$b" ]; then pass "same output: talvin $name"; else
    fail "talvin $name differs: $(diff <(echo "$a") <(echo "$b") | head -6 | tr '\n' '|')"; fi
done

# ---- 4. the Pascal robot ---------------------------------------------------------------
if e2e_compile_robot "for win32" "$ppc" "$fpc_dir/units/i386-win32" -Twin32 -Pi386; then
  echo "Pascal robot against $(tr -d '\r' <terminal.dat)"
  e2e_robot_steps
  # Its Start launched the terminal above; for the whole path it runs
  # already.
  gone talvin_mql4_terminal.exe || fail "the terminal of the robot's steps still runs"
  launch talvin_mql4_terminal.exe
  e2e_robot_whole
fi

e2e_summary
[ "$failed" -eq 0 ]
