#!/usr/bin/env bash
# End to end under Wine: the expert (talvin_mql4_terminal.exe of
# build/win32/bin, the unchanged TalvinBridge.mq4 over the paper market
# with the real talvin-bridge.dll beside it) as unkind a terminal makes
# it, against the real TALVIN2.dll and talvin.exe:
#   - the test terminal as a program: --help, a bad option, "ready";
#   - two experts on two charts of one symbol and period: one owns, the
#     other stays idle naming the owner; each command carried out once;
#   - a trade that meets a busy context and requotes, done within the
#     library's completion wait;
#   - a symbol outside the Market Watch for a trade, a quote and bars;
#     history still loading, then delivered in full;
#   - a negative command code answered, and the next command taken;
#   - swap and commission: `talvin report`'s net profit equals the
#     terminal's own history;
#   - Finish: the experts' OnDeinit within the terminal's limit, the
#     terminal and its blocks gone;
#   - the expert removed while a Finish arrives: no hang, the terminal
#     not taken down.
#
#   tests/wine/e2e_expert.sh        # last line "N passed, N failed"
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "expert"

dll=$build/bin/TALVIN2.dll
tool_exe=$build/bin/talvin.exe
bridge_dll=$build/bin/talvin-bridge.dll
terminal_exe=$build/bin/talvin_mql4_terminal.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
poke_exe=$build/tests/wine/talvin_block_poke.exe
e2e_require "$dll" "$tool_exe" "$bridge_dll" "$terminal_exe" "$dump_exe" "$poke_exe"
e2e_wine_up
e2e_host "$dll" "$tool_exe" "$bridge_dll" "$terminal_exe" "$dump_exe" "$poke_exe"
e2e_paper_market
e2e_terminal_dat talvin_mql4_terminal.exe
awk() { LC_ALL=C command awk "$@"; }
echo "the expert end to end, prefix $WINEPREFIX"

blocks=blocks.txt
dump() { timeout -k 5 30 wine talvin_block_dump.exe </dev/null 2>&1 | tr -d '\r' >"$blocks"; }
ctl() { awk -v k="$1" '$1 == "control" { for (i = 2; i < NF; i += 2) if ($i == k) print $(i + 1) }' "$blocks"; }
has_quote() { awk -v s="$1" '$1 == "quote" && $3 == s && $4 > 0 && $5 > 0 { f = 1 } END { exit !f }' "$blocks"; }
call=0
talvin() {
  call=$((call + 1))
  out=$(printf '%02d-%s.out' "$call" "$1")
  rc=0
  timeout -k 5 120 wine talvin.exe "$@" >"$out.raw" 2>"$out.err" </dev/null || rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  rm -f "$out.raw"
}
expect_line() {
  if grep -q -- "$1" "${3:-$out}"; then pass "$2"; else fail "$2: no line matches '$1' in: $(head -c 300 "${3:-$out}" | tr '\n' '|')"; fi
}
expect_that() { if awk -v a="${3-}" -v b="${4-}" "BEGIN { exit !($2) }"; then pass "$1"; else fail "$1: not $2 with a='${3-}' b='${4-}'"; fi; }
count_lines() { grep -c -- "$1" "$2" 2>/dev/null || true; }

# ---- the program ---------------------------------------------------------------
rc=0
timeout -k 5 30 wine talvin_mql4_terminal.exe --help >help.raw 2>&1 </dev/null || rc=$?
tr -d '\r' <help.raw >help.out
expect "--help exits 0" 0 "$rc"
expect_line '--market-watch LIST' "--help names the test terminal's options" help.out
expect_line '--history-days' "--help names the paper terminal's options" help.out
rc=0
timeout -k 5 30 wine talvin_mql4_terminal.exe --no-such-option 1 >bad.raw 2>&1 </dev/null || rc=$?
expect "an unknown option: exit 2" 2 "$rc"
expect_line 'no-such-option' "an unknown option is named" bad.raw

# ---- one terminal, as unkind as MetaTrader 4 -------------------------------------
# The market on the command line (an account of 20 000 instead of paper.ini's
# 10 000), two charts with the expert, a Market Watch of EURUSD only, every
# trade meeting a busy context twice and a requote twice, the first three
# requests of a series no chart shows finding it loading, swap and
# commission.
# terminal_ready_or_ended OUT: the test terminal said "ready" in OUT, or ended.
terminal_ready_or_ended() { grep -q '^ready' "$1" 2>/dev/null || e2e_ended "$terminal_pid"; }
wine talvin_mql4_terminal.exe --balance 20000 --experts 2 --market-watch EURUSD --busy 2 --requotes 2 \
  --history-loading 3 --commission-per-lot 7 --swap-per-lot-day 1.5 --log terminal.log \
  >terminal.out 2>&1 </dev/null &
terminal_pid=$!
e2e_wait_for "$E2E_EVENT_SECONDS" terminal_ready_or_ended terminal.out
expect_line '^ready' "the test terminal prints ready" terminal.out
tr -d '\r' <terminal.log >log.txt
owner=$(awk '$1 == "init" && $2 == "chart" && $3 == 0 { print $5 }' log.txt)
expect_line '^init chart 0 id [0-9]* succeeded' "the first chart's expert starts" log.txt
expect_line '^init chart 1 id [0-9]* succeeded' "the second chart's expert starts (idle)" log.txt
expect_line "^alert TalvinBridge: the expert on chart $owner serves TALVIN2.dll already" \
  "the second chart's expert names the owning chart" log.txt
expect_line "^print TalvinBridge [0-9]*\.[0-9]*\.[0-9]* serves TALVIN2.dll from chart $owner (EURUSD), every 1 ms; quotes of the Market Watch" \
  "the start line: version, owner chart, symbols" log.txt

talvin account
expect "account: exit 0" 0 "$rc"
expect "account: the balance from the command line" 20000.00 "$(awk '$1 == "balance" { print $2 }' "$out")"

# A buy through a busy context and two requotes, carried out once by one of
# the two experts.
talvin buy EUR/USD 0.50
expect "buy through a busy context and requotes: exit 0" 0 "$rc"
tr -d '\r' <terminal.log >log.txt
expect "the context was busy twice" 2 "$(count_lines '^refused 146' log.txt)"
expect "the order was requoted twice" 2 "$(count_lines '^refused 138' log.txt)"
expect "the order went through once" 1 "$(count_lines '^OrderSend 0 ' log.txt)"
talvin positions --csv
expect "one position" 1 "$(tail -n +2 "$out" | grep -c .)"

# A symbol outside the Market Watch: the trade selects it, then it is quoted.
dump
if has_quote GBPUSD; then fail "GBPUSD should not be quoted before it is in the Market Watch"; else
  pass "a symbol outside the Market Watch is not quoted"; fi
talvin buy GBP/USD 0.20
expect "buy of a symbol outside the Market Watch: exit 0" 0 "$rc"
quoted=no
gbpusd_quoted() { dump; has_quote GBPUSD; }
e2e_wait_for "$E2E_EVENT_SECONDS" gbpusd_quoted && quoted=yes
expect "the traded symbol is quoted from then on" yes "$quoted"
talvin quote GBP/USD
expect "quote GBP/USD: exit 0" 0 "$rc"

# Bars of a symbol outside the Market Watch whose history is still loading:
# the expert asks again until it is there, and hands out all of it.
talvin bars USD/JPY H1 40 --csv
expect "bars while the history loads: exit 0" 0 "$rc"
expect "bars: all 40 came" 40 "$(tail -n +2 "$out" | grep -c .)"
tr -d '\r' <terminal.log >log.txt

# A negative command code, which any process of the session can write:
# answered, and the next command is taken.
timeout -k 5 30 wine talvin_block_poke.exe -1 </dev/null 2>&1 | tr -d '\r' >poke.out
expect_line '^done 1 error 4051' "command -1 is answered 4051" poke.out
talvin account
expect "the command after it is taken: exit 0" 0 "$rc"

# Closing everything; the report against the terminal's own history.
talvin positions --csv
for t in $(tail -n +2 "$out" | cut -d, -f1); do
  talvin close "$t"
  expect "close $t through a busy context and requotes: exit 0" 0 "$rc"
done
talvin report --out report.html
expect "report: exit 0" 0 "$rc"
cp "$out" report.out
net=$(awk '/Net profit/ { print $NF }' report.out | tr -d ',')

# Finish: WM_CLOSE, OnDeinit of both experts within the terminal's limit.
talvin finish
expect "finish: exit 0" 0 "$rc"
e2e_wait_for "$E2E_EVENT_SECONDS" e2e_ended "$terminal_pid"
if kill -0 "$terminal_pid" 2>/dev/null; then fail "the terminal still runs after finish"; kill "$terminal_pid"; else
  pass "the terminal is gone after finish"; fi
tr -d '\r' <terminal.log >log.txt
expect_line '^WM_CLOSE' "the terminal's main window got WM_CLOSE" log.txt
for c in 0 1; do
  ms=$(awk -v c="$c" '$1 == "deinit" && $3 == c && $4 == "in" { print $5 }' log.txt)
  expect "chart $c's OnDeinit ended within the terminal's 2.5 s" yes "$([ -n "$ms" ] && [ "$ms" -lt 2500 ] && echo yes || echo "no (${ms:-cut off})")"
done
dump
expect "no blocks after finish" 0 "$(grep -c '^block MMFSharedDataX[1-6] present' "$blocks")"
own=$(awk '$1 == "statement" && $3 <= 1 { s += $4 + $5 + $6 } END { printf "%.2f", s }' log.txt)
charges=$(awk '$1 == "statement" && $3 <= 1 { s += $5 + $6 } END { printf "%.2f", s }' log.txt)
expect_that "the trades paid swap and commission" 'a < 0' "$charges"
expect_that "report: net profit equals the terminal's own history, swap and commission in" \
  'a != "" && (a - b < 0.005 && b - a < 0.005)' "$net" "$own"

# ---- the expert removed while a Finish arrives --------------------------------------
# The user takes the expert off its chart just as the library's Finish
# comes: neither may hang, and the terminal must not go down for it (it ends
# only if the WM_CLOSE reached it, and then cleanly).
rm -f removed
wine talvin_mql4_terminal.exe --remove-expert-flag removed --log terminal2.log >terminal2.out 2>&1 </dev/null &
terminal_pid=$!
e2e_wait_for "$E2E_EVENT_SECONDS" terminal_ready_or_ended terminal2.out
expect_line '^ready' "the second test terminal prints ready" terminal2.out
talvin account
expect "account before the removal: exit 0" 0 "$rc"
: >removed
talvin finish
expect_that "finish while the expert goes: no hang" 'a != 124' "$rc"
removed_deinit() { grep -q '^deinit chart 0' terminal2.log 2>/dev/null; }
e2e_wait_for "$E2E_EVENT_SECONDS" removed_deinit
tr -d '\r' <terminal2.log >log2.txt
ms=$(awk '$1 == "deinit" && $3 == 0 && $4 == "in" { print $5 }' log2.txt)
expect "the removed expert's OnDeinit ended within the terminal's 2.5 s" yes \
  "$([ -n "$ms" ] && [ "$ms" -lt 2500 ] && echo yes || echo "no (${ms:-cut off})")"
# An absence has no event to wait for: the terminal's going down, if the
# WM_CLOSE reached it after all, would follow the expert's OnDeinit within
# moments; half a second gives it the time to show before "runs on" is told.
sleep 0.5
if kill -0 "$terminal_pid" 2>/dev/null; then
  pass "the terminal runs on without the expert"
  dump
  status=$(ctl status)
  expect_that "without the expert: status 128 or no blocks" 'a == "" || a == 128' "$status"
  kill "$terminal_pid" 2>/dev/null
  wait "$terminal_pid" 2>/dev/null
else
  wait "$terminal_pid"
  expect "the terminal that got WM_CLOSE ended cleanly" 0 "$?"
fi

e2e_summary
[ "$failed" -eq 0 ]
