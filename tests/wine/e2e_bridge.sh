#!/usr/bin/env bash
# End to end under Wine: TalvinBridge.mq4, compiled as C++ over the paper
# market (talvin_mql4_terminal.exe) with the real talvin-bridge.dll beside
# it, is the terminal that TALVIN2.dll's Start launches from terminal.dat.
# The broker's names carry a suffix (EURUSD.pro) and its main window's
# title holds no keyword: the library finds the bridge's own window. The
# demo's path through talvin.exe, one healthy `talvin doctor`, the
# expert's error paths (refused order, unknown ticket, a symbol without
# quotes, trading disabled) and Finish passed on to the terminal.
#
#   tests/wine/e2e_bridge.sh        # last line "N passed, N failed"
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "bridge"

dll=$build/bin/TALVIN2.dll
tool_exe=$build/bin/talvin.exe
bridge_dll=$build/bin/talvin-bridge.dll
terminal_exe=$build/mt4/talvin_mql4_terminal.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
e2e_require "$dll" "$tool_exe" "$bridge_dll" "$terminal_exe" "$dump_exe"
e2e_wine_up
e2e_host "$dll" "$tool_exe" "$bridge_dll" "$terminal_exe" "$dump_exe"
printf '%s\r\n' "$(talvin_winpath "$host/talvin_mql4_terminal.exe")" >terminal.dat
printf '[terminal]\nspeed = 0\nsymbols = EURUSD, GBPUSD, USDJPY\nseed = 1\n[account]\nbalance = 10000\nleverage = 100\n' >paper.ini
printf 'suffix .pro\nunquoted XAUUSD.pro\nSymbolRule *.pro\nlog terminal.log\ntrade_disabled_flag trade_disabled\nclock_flag clock_runs\nsecond_owner 1\n' \
  >talvin_mql4_terminal.txt
awk() { LC_ALL=C command awk "$@"; }

call=0
talvin() {
  call=$((call + 1))
  local base
  base=$(printf '%s/%02d-%s' "$host" "$call" "$1")
  rc=0
  timeout -k 5 60 wine talvin.exe "$@" >"$base.raw" 2>"$base.err.raw" </dev/null || rc=$?
  tr -d '\r' <"$base.raw" >"$base.out"
  tr -d '\r' <"$base.err.raw" >"$base.err"
  rm -f "$base.raw" "$base.err.raw"
  out=$base.out
  err=$base.err
}
blocks=""
dump() {
  blocks=$(printf '%s/%02d-blocks.txt' "$host" "$call")
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null 2>&1 | tr -d '\r' >"$blocks"
}
ctl() { awk -v k="$1" '$1 == "control" { for (i = 2; i < NF; i += 2) if ($i == k) print $(i + 1) }' "$blocks"; }
quote_of() {
  awk -v s="$1" -v f="$2" '$1 == "quote" && $3 == s { print (f == "bid" ? $4 : f == "ask" ? $5 : $6); exit }' "$blocks"
}
fmt() { awk -v d="$1" -v x="$2" 'BEGIN { if (x == "") print "(none)"; else printf "%.*f\n", d, x }'; }
expect_exit() { expect "exit code of talvin $(basename "$out" .out | cut -d- -f2-) ($(head -c 200 "$err" | tr '\n' ' '))" "$1" "$rc"; }
expect_line() {
  if grep -q -- "$1" "${3:-$out}"; then pass "$2"; else fail "$2: no line matches '$1' in: $(head -c 300 "${3:-$out}" | tr '\n' '|')"; fi
}
has_process() { grep -qi "^process [0-9]* $1\$" "$blocks"; }

echo "talvin-bridge.dll end to end: TalvinBridge.mq4 as the terminal, prefix $WINEPREFIX"

talvin start
expect_exit 0
expect_line '^terminal ready' "start finds the bridge's window and the blocks"
dump
expect "six blocks after start" 6 "$(grep -c '^block MMFSharedDataX[1-6] present' "$blocks")"
expect "status word 0" 0 "$(ctl status)"
expect_line '^second owner result 1 owner [1-9]' "a second chart's expert is refused and told the owner" terminal.log
expect_line 'step -1.\?$' "the refused expert cannot step" terminal.log

talvin quote EUR/USD
expect_exit 0
dump
bid0=$(quote_of EURUSD bid)
ask0=$(quote_of EURUSD ask)
expect "EURUSD.pro published in block form" EURUSD "$(awk '$1 == "quote" && $3 == "EURUSD" { print $3; exit }' "$blocks")"
expect "quote: bid as the block holds it" "$(fmt 5 "$bid0")" "$(awk 'NR == 2 { print $2 }' "$out")"
expect "quote: EURUSD spread of 10 points" 0.00010 "$(fmt 5 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print a - b }')")"

talvin time
expect_exit 0
dump
expect_that() { if awk -v a="${3-}" -v b="${4-}" "BEGIN { exit !($2) }"; then pass "$1"; else fail "$1: not $2 with a='${3-}' b='${4-}'"; fi; }
expect_that "server time lies in 2024" 'a >= 1704067200 && a < 1735689600' "$(ctl server_time)"

talvin bars EUR/USD H1 5 --csv
expect_exit 0
expect "bars: five came" 5 "$(tail -n +2 "$out" | grep -c .)"
expect "bars: the last close is the bid" "$(fmt 5 "$bid0")" "$(tail -1 "$out" | cut -d, -f5)"

talvin account
expect_exit 0
expect "account: balance" 10000.00 "$(awk '$1 == "balance" { print $2 }' "$out")"

talvin buy EUR/USD 0.20
expect_exit 0
expect_line ': done$' "buy done"
dump
expect_line '^error_text ticket\\x20' "the expert's note names the ticket" "$blocks"
talvin buy-limit EUR/USD 0.10 1.09000
expect_exit 0
talvin positions --csv
expect_exit 0
buy=$(awk -F, 'NR > 1 && $3 == 0 { print $1; exit }' "$out")
limit=$(awk -F, 'NR > 1 && $3 == 2 { print $1; exit }' "$out")
expect "positions: the buy in block form" EURUSD "$(awk -F, 'NR > 1 && $3 == 0 { print $2; exit }' "$out")"
expect "positions: buy opened at the ask" "$(fmt 5 "$ask0")" "$(awk -F, 'NR > 1 && $3 == 0 { print $6; exit }' "$out")"
expect "positions: the buy limit's price" 1.09000 "$(awk -F, 'NR > 1 && $3 == 2 { print $6; exit }' "$out")"
buy=${buy:-0}; limit=${limit:-0}
talvin modify "$buy" 0 1.09500 1.12000
expect_exit 0
talvin close "$buy" --lots 0.05
expect_exit 0
dump
expect_line "^error_text .*go\\\\x20on\\\\x20as\\\\x20ticket\\\\x20[1-9]" "partial close names the rest's ticket" "$blocks"
talvin positions --csv
rest=$(awk -F, -v l="$limit" 'NR > 1 && $1 != l { print $1; exit }' "$out")
expect "the rest holds 0.15" 0.15 "$(awk -F, -v l="$limit" 'NR > 1 && $1 != l { print $4; exit }' "$out")"
expect "the rest keeps the stop loss" 1.09500 "$(awk -F, -v l="$limit" 'NR > 1 && $1 != l { print $7; exit }' "$out")"
talvin close "${rest:-0}"
expect_exit 0
talvin delete "$limit"
expect_exit 0
talvin history
expect_exit 0
expect "history: three records" "(3 history records)" "$(tail -1 "$out")"
for pair in "$buy:partly closed" "${rest:-0}:closed" "$limit:deleted"; do
  t=${pair%%:*}; reason=${pair#*:}
  case "$(awk -v t="$t" '$1 == t' "$out")" in
    *" $reason") pass "history: ticket $t named '$reason'";;
    *) fail "history: ticket $t should end with '$reason': $(awk -v t="$t" '$1 == t' "$out")";;
  esac
done

# ---- the expert's error paths --------------------------------------------------
talvin buy EUR/USD 0.015
dump
expect "refused order: the terminal's code" 131 "$(ctl error)"
expect_line '^error_text invalid\\x20trade\\x20volume' "refused order: the description" "$blocks"
talvin close 999999
dump
expect "unknown ticket: 4108" 4108 "$(ctl error)"
expect_line '^error_text invalid\\x20ticket' "unknown ticket: the description" "$blocks"
talvin buy XAU/USD 0.10
dump
expect "symbol without quotes: 4106" 4106 "$(ctl error)"
expect_line '^error_text unknown\\x20symbol' "symbol without quotes: the description" "$blocks"
: >trade_disabled
sleep 0.5
dump
expect "trading disabled: status bit 1" 1 "$(ctl status)"
talvin buy EUR/USD 0.10
dump
expect "trading disabled: 133" 133 "$(ctl error)"
expect_line '^error_text trade\\x20is\\x20disabled' "trading disabled: the description" "$blocks"
rm -f trade_disabled
sleep 0.5

# The doctor wants a clock that moves: the still market runs for it.
: >clock_runs
talvin doctor
expect_exit 0
expect_line '^\[ok\] terminal window "TALVIN bridge - MetaTrader 4" (hidden)' "doctor: the bridge's hidden window is the terminal"
expect_line '^\[ok\] serverTime moves' "doctor: serverTime moves"
expect_line '^\[ok\] HistoryKot("EURUSD", 1, 2) = 2 bars' "doctor: bars through the expert"
expect_line '^all good' "doctor: all good"
rm -f clock_runs

talvin finish
expect_exit 0
for ((k = 0; k < 50; k++)); do
  dump
  has_process talvin_mql4_terminal.exe || break
  sleep 0.1
done
expect "WM_CLOSE passed on: the terminal is gone" no "$(has_process talvin_mql4_terminal.exe && echo yes || echo no)"
expect_line '^WM_CLOSE' "the terminal's main window got WM_CLOSE" terminal.log
expect_line '^deinit' "the expert's OnDeinit ran" terminal.log
expect "no block left after finish" 0 "$(grep -c '^block MMFSharedDataX[1-6] present' "$blocks")"

e2e_summary
[ "$failed" -eq 0 ]
