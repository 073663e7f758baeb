#!/usr/bin/env bash
# End to end under Wine: the path of scripts/demo.sh with the real
# TALVIN2.dll, the real talvin.exe and the paper terminal that the library's
# Start launches from terminal.dat. After every step what the tool printed
# is compared with what the terminal's blocks hold (talvin_block_dump.exe,
# read only), and every trade is checked to have changed the terminal the
# way docs/protocol.md says.
#
#   tests/wine/e2e_demo.sh        # last line "N passed, N failed"
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing is built.
# Runs in a Wine prefix and X display of its own (scripts/wine-env.sh);
# TALVIN_WINE_KEEP=1 keeps the folder with every step's output.
# TALVIN_E2E_VERBOSE=1 prints the checks that passed as well.
#
# The paper terminal's clock stands still (speed = 0): a price the tool
# printed and one read from a block a moment later must then be the same.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin "demo path"

dll=$build/bin/TALVIN2.dll
tool_exe=$build/bin/talvin.exe
paper_exe=$build/bin/talvin-paper.exe
dump_exe=$build/tests/wine/talvin_block_dump.exe
e2e_require "$dll" "$tool_exe" "$paper_exe" "$dump_exe"
step_failed=0
step_checks=0
e2e_wine_up

# The host's folder: terminal.dat, paper.ini (the terminal's current folder
# is the host's), protokol.dat, and every step's output.
e2e_host "$dll" "$tool_exe" "$paper_exe" "$dump_exe"
e2e_paper_market

# The Windows programs run under the caller's regional settings; numbers
# this script reckons with are C numbers whatever they are.
awk() { LC_ALL=C command awk "$@"; }

# ---- checks -------------------------------------------------------------------

pass() {
  passed=$((passed + 1)); step_checks=$((step_checks + 1))
  [ "$verbose" = 1 ] && echo "     ok   $*"
  return 0
}
fail() {
  failed=$((failed + 1)); step_checks=$((step_checks + 1)); step_failed=$((step_failed + 1))
  echo "     FAIL $*"
  return 0
}
# expect WHAT EXPECTED ACTUAL
expect() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}
# expect_that WHAT AWK-CONDITION [A [B [C]]]: the condition over a, b, c.
expect_that() {
  if awk -v a="${3-}" -v b="${4-}" -v c="${5-}" "BEGIN { exit !($2) }"; then
    pass "$1"
  else
    fail "$1: not $2 with a='${3-}' b='${4-}' c='${5-}'"
  fi
}

# expect_line REGEX WHAT [FILE]: a line of the last tool output (or FILE)
# matches; shows the file's first lines when none does.
expect_line() {
  local file=${3:-$out}
  if grep -q -- "$1" "$file"; then
    pass "$2"
  else
    fail "$2: no line matches '$1' in: $(head -c 300 "$file" | tr '\n' '|')$( [ "$file" = "$out" ] && head -c 300 "$err" | tr '\n' '|')"
  fi
}

# ---- steps --------------------------------------------------------------------

step=0
step_title=""
end_step() {
  [ -n "$step_title" ] || return 0
  if [ "$step_failed" -eq 0 ]; then
    printf '[%02d] %s: %d checks passed\n' "$step" "$step_title" "$step_checks"
  else
    printf '[%02d] %s: %d of %d checks failed (outputs in %s/%02d-*)\n' "$step" "$step_title" \
      "$step_failed" "$step_checks" "$host" "$step"
  fi
  step_title=""
}
begin_step() {
  end_step
  step=$((step + 1)); step_title=$1; step_failed=0; step_checks=0
}

# talvin ARGS...: one run of the tool in the host's folder. Its output goes to
# files, never a pipe: the terminal that Start launches inherits the tool's
# standard handles and would hold a pipe open. Sets $out, $err, $rc.
call=0
talvin() {
  call=$((call + 1))
  local base
  base=$(printf '%s/%02d-%02d-%s' "$host" "$step" "$call" "$1")
  rc=0
  timeout -k 5 60 wine talvin.exe "$@" >"$base.raw" 2>"$base.err.raw" </dev/null || rc=$?
  tr -d '\r' <"$base.raw" >"$base.out"
  tr -d '\r' <"$base.err.raw" >"$base.err"
  rm -f "$base.raw" "$base.err.raw"
  out=$base.out
  err=$base.err
}
# expect_exit CODE: of the last talvin call, its standard error shown if not.
expect_exit() {
  local why=""
  [ "$rc" = "$1" ] || why=" ($(head -c 300 "$err" | tr '\n' ' '))"
  expect "exit code of talvin $(basename "$out" .out | cut -d- -f3-)$why" "$1" "$rc"
}

# dump: the blocks as they stand now, into $blocks.
blocks=""
dump() {
  blocks=$(printf '%s/%02d-%02d-blocks.txt' "$host" "$step" "$call")
  timeout -k 5 30 wine talvin_block_dump.exe </dev/null 2>&1 | tr -d '\r' >"$blocks"
  # The copy is from two reads that agreed; without that the dump is no
  # measure of anything.
  grep -q '^stable [0-9]' "$blocks" || fail "block_dump found no stable state: $(tail -1 "$blocks")"
}
# ctl KEY: a field of the control block (status, done, error, open_count, ...).
ctl() { awk -v k="$1" '$1 == "control" { for (i = 2; i < NF; i += 2) if ($i == k) print $(i + 1) }' "$blocks"; }
# quote SYMBOL FIELD (bid ask time)
quote_of() {
  awk -v s="$1" -v f="$2" '$1 == "quote" && $3 == s { print (f == "bid" ? $4 : f == "ask" ? $5 : $6); exit }' "$blocks"
}
# account FIELD (balance equity margin free)
account_of() {
  awk -v f="$1" '$1 == "account" { print (f == "balance" ? $2 : f == "equity" ? $3 : f == "margin" ? $4 : $5) }' "$blocks"
}
# pos LIST TICKET FIELD [FILE]: a field of a record of the open or history list.
pos() {
  awk -v l="$1" -v t="$2" -v f="$3" '
    BEGIN { n = split("list k ticket symbol type word2 tag opentime lots closetime openprice sl tp price profit", names, " ")
            for (i = 1; i <= n; i++) at[names[i]] = i }
    $1 == l && $3 == t { print $(at[f]); exit }' "${4:-$blocks}"
}
# records LIST [FILE]: how many records of that list the dump holds.
records() { awk -v l="$1" '$1 == l { n++ } END { print n + 0 }' "${2:-$blocks}"; }
# record_line LIST TICKET [FILE]: a record without its index, for "unchanged".
record_line() { awk -v l="$1" -v t="$2" '$1 == l && $3 == t { $2 = ""; print; exit }' "${3:-$blocks}"; }
# Lines of the library's journal, protokol.dat in the host's folder.
journal_count() { if [ -f protokol.dat ]; then awk 'END { print NR }' protokol.dat; else echo 0; fi; }
has_process() { grep -qi "^process [0-9]* $1\$" "$blocks"; }

# fmt DECIMALS X: X as the tool prints it; "(none)" for no value at all.
fmt() { awk -v d="$1" -v x="$2" 'BEGIN { if (x == "") print "(none)"; else printf "%.*f\n", d, x }'; }
utc() { date -u -d "@$1" '+%Y-%m-%d %H:%M:%S'; }

# block_csv LIST: the records of a list of the dump as `talvin positions
# --csv` / `history --csv` should print them (times as UTC text of the
# block's Unix seconds, by date(1): a reckoning apart from the library's).
block_csv() {
  awk -v l="$1" '
    function utc(t,   cmd, r) {
      cmd = "date -u -d @" t " \"+%Y-%m-%d %H:%M:%S\""; cmd | getline r; close(cmd); return r
    }
    $1 == l { printf "%s,%s,%s,%.2f,%s,%.5f,%.5f,%.5f,%s,%.5f,%.2f,%s,%s\n",
              $3, $4, $5, $9, utc($8), $11, $12, $13, utc($10), $14, $15, $7, $6 }' "$blocks"
}

# compare_list LIST WHAT: the tool's --csv output ($out) against the dump,
# record by record.
compare_list() {
  local list=$1 what=$2 expected actual n_exp n_act k
  expected=$(block_csv "$list")
  actual=$(tail -n +2 "$out")
  n_exp=$(printf '%s' "$expected" | grep -c .)
  n_act=$(printf '%s' "$actual" | grep -c .)
  expect "$what: records the tool printed vs. the block's count" "$(ctl "${list}_count")" "$n_act"
  expect "$what: records the tool printed vs. records in the block" "$n_exp" "$n_act"
  for ((k = 1; k <= n_exp; k++)); do
    expect "$what: record $k as the block holds it" "$(printf '%s\n' "$expected" | sed -n "${k}p")" \
      "$(printf '%s\n' "$actual" | sed -n "${k}p")"
  done
}
# A count that the control block holds as open_count/history_count.
open_count() { ctl open_count; }

# check_lists WHEN: both lists through the tool, each compared with the blocks.
check_lists() {
  talvin positions --csv
  expect_exit 0
  dump
  compare_list open "$1: positions --csv"
  cp "$out" "$host/positions.csv"
  talvin history --csv
  expect_exit 0
  dump
  compare_list history "$1: history --csv"
  cp "$out" "$host/history.csv"
}

# tool_account FIELD: from the last `talvin account` output.
tool_account() {
  case "$1" in
    free) awk '$1 == "free" && $2 == "margin" { print $3 }' "$out";;
    *) awk -v f="$1" '$1 == f { print $2 }' "$out";;
  esac
}
# check_account WHEN: `talvin account` against the account block, and the
# block against the open list: equity is balance plus floating profit, free
# margin is equity minus margin, margin the sum of the positions' margins
# (EURUSD, quoted in USD: lots x 100000 x open price / leverage 100).
check_account() {
  talvin account
  expect_exit 0
  dump
  local f
  for f in balance equity margin free; do
    expect "$1: account $f as the block holds it" "$(fmt 2 "$(account_of "$f")")" "$(tool_account "$f")"
  done
  local floating margin
  floating=$(awk '$1 == "open" { s += $15 } END { printf "%.17g", s + 0 }' "$blocks")
  margin=$(awk '$1 == "open" && ($5 == 0 || $5 == 1) { s += $9 * 100000 * $11 / 100 } END { printf "%.17g", s + 0 }' "$blocks")
  expect_that "$1: equity = balance + floating profit" 'a + b - c < 0.005 && c - a - b < 0.005' \
    "$(account_of balance)" "$floating" "$(account_of equity)"
  expect_that "$1: free margin = equity - margin" 'a - b - c < 0.005 && c - a + b < 0.005' \
    "$(account_of equity)" "$(account_of margin)" "$(account_of free)"
  # Each position's margin is kept in cents: within a cent of the reckoning.
  expect_that "$1: margin = the positions' lots x 100000 x open price / 100" 'a - b < 0.01 && b - a < 0.01' \
    "$margin" "$(account_of margin)"
}

# expect_done WHAT: the last trade command was taken and answered without error.
expect_done() {
  expect_line ': done$' "$1: the tool says done"
  dump
  expect "$1: control block command taken" 0 "$(ctl command)"
  expect "$1: control block done" 1 "$(ctl "done")"
  expect "$1: control block errorCode" 0 "$(ctl error)"
}

# tool_csv_ticket TYPE: the first ticket of that order type in positions.csv.
tool_csv_ticket() { awk -F, -v t="$1" 'NR > 1 && $3 == t { print $1; exit }' "$host/positions.csv"; }

# ---- the demo's path --------------------------------------------------------------

echo "TALVIN2.dll end to end: $(tr -d '\r' <terminal.dat) is the terminal, prefix $WINEPREFIX"

begin_step "status before start"
talvin status
expect_exit 9
expect "status prints 999" 999 "$(awk 'NR == 1 { print $1 }' "$out")"
dump
expect "no control block before start" "block MMFSharedDataX1 missing" "$(grep '^block MMFSharedDataX1 ' "$blocks")"
expect "no paper terminal before start" no "$(has_process talvin-paper.exe && echo yes || echo no)"

begin_step "start"
talvin start
expect_exit 0
expect_line '^terminal ready' "start says the terminal is ready"
dump
expect "six blocks after start" 6 "$(grep -c '^block MMFSharedDataX[1-6] present' "$blocks")"
expect "the paper terminal runs after start" yes "$(has_process talvin-paper.exe && echo yes || echo no)"
expect "status word in the block" 0 "$(ctl status)"
journal_lines=$(journal_count)
if [ "$(grep -c '^block MMFSharedDataX1 present' "$blocks")" != 1 ]; then
  fail "no terminal after start: the rest of the path cannot run"
  end_step
  cat "$out" "$err"
  e2e_summary
  exit 1
fi

begin_step "status"
talvin status
expect_exit 0
expect "status prints the block's word" "$(ctl status)" "$(awk 'NR == 1 { print $1 }' "$out")"

begin_step "time"
talvin time
expect_exit 0
dump
server_time=$(ctl server_time)
expect "server time as the block's serverTime" "$(utc "$server_time")" "$(awk '$1 == "server" { print $3, $4 }' "$out")"
expect_that "raw date-time = serverTime / 86400 + 25569" 'a - (b / 86400 + 25569) < 1e-9 && (b / 86400 + 25569) - a < 1e-9' \
  "$(awk '$1 == "raw" { print $2 }' "$out")" "$server_time"
expect_that "server time lies in 2024" 'a >= 1704067200 && a < 1735689600' "$server_time"

begin_step "quote EUR/USD"
talvin quote EUR/USD
expect_exit 0
dump
bid0=$(quote_of EURUSD bid)
ask0=$(quote_of EURUSD ask)
expect "quote: bid as the quote block holds it" "$(fmt 5 "$bid0")" "$(awk 'NR == 2 { print $2 }' "$out")"
expect "quote: ask as the quote block holds it" "$(fmt 5 "$ask0")" "$(awk 'NR == 2 { print $3 }' "$out")"
expect "quote: time as the quote block holds it" "$(utc "$(quote_of EURUSD time)")" "$(awk 'NR == 2 { print $4, $5 }' "$out")"
expect "quote: EURUSD spread of 10 points" "0.00010" "$(fmt 5 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print a - b }')")"

begin_step "bars EUR/USD H1 5"
talvin bars EUR/USD H1 5 --csv
expect_exit 0
dump
expect "bars: header line" "time,open,high,low,close,volume" "$(head -1 "$out")"
expect "bars: the tool printed 5" 5 "$(tail -n +2 "$out" | grep -c .)"
expect "bars: barCount in the control block" 5 "$(ctl bar_count)"
expected=$(awk '
  function utc(t,   cmd, r) { cmd = "date -u -d @" t " \"+%Y-%m-%d %H:%M:%S\""; cmd | getline r; close(cmd); return r }
  $1 == "bar" { printf "%s,%.5f,%.5f,%.5f,%.5f,%s\n", utc($3), $4, $5, $6, $7, $8 }' "$blocks")
for ((k = 1; k <= 5; k++)); do
  expect "bars: bar $k as the bar block holds it" "$(printf '%s\n' "$expected" | sed -n "${k}p")" \
    "$(tail -n +2 "$out" | sed -n "${k}p")"
done
expect_that "bars: times rise, each on the hour" 'a == 1' "$(awk '$1 == "bar" { if ($3 % 3600 || (n && $3 <= last)) bad = 1; last = $3; n++ } END { print (n && !bad) }' "$blocks")"
expect_that "bars: high and low enclose open and close" 'a == 1' \
  "$(awk '$1 == "bar" { n++; if ($5 < $4 || $5 < $7 || $6 > $4 || $6 > $7) bad = 1 } END { print (n && !bad) }' "$blocks")"
last_time=$(awk '$1 == "bar" { t = $3 } END { print t }' "$blocks")
expect_that "bars: the last bar is the one forming at the server time" 'a <= b && b < a + 3600' "$last_time" "$server_time"
expect "bars: the last close is the bid" "$(fmt 5 "$bid0")" "$(tail -1 "$out" | cut -d, -f5)"

begin_step "account"
check_account "start"
balance0=$(account_of balance)
expect "starting balance" 10000.00 "$(tool_account balance)"
expect "no margin before trading" 0.00 "$(tool_account margin)"
expect "equity before trading" 10000.00 "$(tool_account equity)"

begin_step "buy EUR/USD 0.20"
talvin buy EUR/USD 0.20
expect_exit 0
expect_done "buy"
expect "buy: one open record" 1 "$(records open)"
expect "buy: openCount" 1 "$(open_count)"
buy_block=$(awk '$1 == "open" { print $3; exit }' "$blocks")
expect "buy: type" 0 "$(pos open "$buy_block" type)"
expect "buy: symbol" EURUSD "$(pos open "$buy_block" symbol)"
expect "buy: lots" 0.20 "$(fmt 2 "$(pos open "$buy_block" lots)")"
expect "buy: filled at the ask" "$(fmt 5 "$ask0")" "$(fmt 5 "$(pos open "$buy_block" openprice)")"
expect "buy: open time is the server time" "$server_time" "$(pos open "$buy_block" opentime)"
expect "buy: no stop loss" 0.00000 "$(fmt 5 "$(pos open "$buy_block" sl)")"
expect "buy: no take profit" 0.00000 "$(fmt 5 "$(pos open "$buy_block" tp)")"
expect "buy: would close at the bid" "$(fmt 5 "$bid0")" "$(fmt 5 "$(pos open "$buy_block" price)")"
expect "buy: floating profit is the spread lost" "$(fmt 2 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print (b - a) * 0.20 * 100000 }')")" \
  "$(fmt 2 "$(pos open "$buy_block" profit)")"
expect_that "buy: tag from the library's range 100000..599999" 'a >= 100000 && a <= 599999' "$(pos open "$buy_block" tag)"
expect_line "^error_text ticket\\\\x20$buy_block:" "buy: the terminal's note names the ticket" "$blocks"
check_lists "after buy"
check_account "after buy"

begin_step "buy-limit EUR/USD 0.10 1.09000"
buy_line=$(record_line open "$buy_block")
talvin buy-limit EUR/USD 0.10 1.09000
expect_exit 0
expect_done "buy limit"
expect "buy limit: two open records" 2 "$(records open)"
limit_block=$(awk -v b="$buy_block" '$1 == "open" && $3 != b { print $3; exit }' "$blocks")
expect "buy limit: type" 2 "$(pos open "$limit_block" type)"
expect "buy limit: lots" 0.10 "$(fmt 2 "$(pos open "$limit_block" lots)")"
expect "buy limit: entry price" 1.09000 "$(fmt 5 "$(pos open "$limit_block" openprice)")"
expect "buy limit: watches the ask" "$(fmt 5 "$ask0")" "$(fmt 5 "$(pos open "$limit_block" price)")"
expect "buy limit: no profit" 0.00 "$(fmt 2 "$(pos open "$limit_block" profit)")"
expect "buy limit: the buy is unchanged" "$buy_line" "$(record_line open "$buy_block")"
check_lists "after buy limit"
check_account "after buy limit"

begin_step "positions"
buy=$(tool_csv_ticket 0)
limit=$(tool_csv_ticket 2)
expect "the tool's buy ticket is the block's" "$buy_block" "$buy"
expect "the tool's buy limit ticket is the block's" "$limit_block" "$limit"
buy=${buy:-0}
limit=${limit:-0}

begin_step "modify $buy 0 1.09500 1.12000"
limit_line=$(record_line open "$limit")
buy_before=$blocks
talvin modify "$buy" 0 1.09500 1.12000
expect_exit 0
expect_done "modify"
expect "modify: stop loss set" 1.09500 "$(fmt 5 "$(pos open "$buy" sl)")"
expect "modify: take profit set" 1.12000 "$(fmt 5 "$(pos open "$buy" tp)")"
for f in type lots opentime openprice tag price profit; do
  expect "modify: $f kept" "$(pos open "$buy" "$f" "$buy_before")" "$(pos open "$buy" "$f")"
done
expect "modify: the buy limit is unchanged" "$limit_line" "$(record_line open "$limit")"
check_lists "after modify"
check_account "after modify"

begin_step "close $buy --lots 0.05"
whole=$blocks
balance_before=$(account_of balance)
talvin close "$buy" --lots 0.05
expect_exit 0
expect_done "partial close"
expect "partial close: one history record" 1 "$(records history)"
expect "partial close: historyCount" 1 "$(ctl history_count)"
expect "partial close: the closed part keeps the ticket" "$buy" "$(awk '$1 == "history" { print $3; exit }' "$blocks")"
expect "partial close: reason 'partly closed' (5)" 5 "$(pos history "$buy" word2)"
expect "partial close: lots closed" 0.05 "$(fmt 2 "$(pos history "$buy" lots)")"
expect "partial close: closed at the bid" "$(fmt 5 "$bid0")" "$(fmt 5 "$(pos history "$buy" price)")"
expect "partial close: close time is the server time" "$server_time" "$(pos history "$buy" closetime)"
part_profit=$(fmt 2 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print (b - a) * 0.05 * 100000 }')")
expect "partial close: realised profit" "$part_profit" "$(fmt 2 "$(pos history "$buy" profit)")"
expect "partial close: the old ticket left the open list" "" "$(pos open "$buy" ticket)"
rest_block=$(awk -v l="$limit" '$1 == "open" && $3 != l { print $3; exit }' "$blocks")
expect_that "partial close: the rest has a new ticket, the highest" 'a > b && a > c' "${rest_block:-0}" "$buy" "$limit"
expect "partial close: the rest holds 0.15" 0.15 "$(fmt 2 "$(pos open "$rest_block" lots)")"
for f in type symbol opentime openprice sl tp tag; do
  expect "partial close: the rest keeps $f" "$(pos open "$buy" "$f" "$whole")" "$(pos open "$rest_block" "$f")"
  expect "partial close: the history record keeps $f" "$(pos open "$buy" "$f" "$whole")" "$(pos history "$buy" "$f")"
done
expect_line "^error_text .*ticket\\\\x20${rest_block}\$" "partial close: the terminal's note names the new ticket" "$blocks"
expect "partial close: balance moved by the realised profit" "$(fmt 2 "$(awk -v a="$balance_before" -v p="$part_profit" 'BEGIN { print a + p }')")" \
  "$(fmt 2 "$(account_of balance)")"
check_lists "after partial close"
check_account "after partial close"

begin_step "positions"
rest=$(tool_csv_ticket 0)
expect "the tool's ticket of the rest is the block's" "${rest_block:-}" "$rest"
rest=${rest:-0}

begin_step "close $rest"
talvin close "$rest"
expect_exit 0
expect_done "close"
expect "close: two history records" 2 "$(records history)"
expect "close: the second is the rest" "$rest" "$(awk '$1 == "history" && $2 == 1 { print $3 }' "$blocks")"
expect "close: reason 'closed' (0)" 0 "$(pos history "$rest" word2)"
expect "close: lots" 0.15 "$(fmt 2 "$(pos history "$rest" lots)")"
expect "close: closed at the bid" "$(fmt 5 "$bid0")" "$(fmt 5 "$(pos history "$rest" price)")"
expect "close: realised profit" "$(fmt 2 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print (b - a) * 0.15 * 100000 }')")" \
  "$(fmt 2 "$(pos history "$rest" profit)")"
expect "close: only the buy limit is open" "$limit" "$(awk '$1 == "open" { printf "%s%s", s, $3; s = " " }' "$blocks")"
check_lists "after close"
check_account "after close"

begin_step "delete $limit"
talvin delete "$limit"
expect_exit 0
expect_done "delete"
expect "delete: no open records" 0 "$(records open)"
expect "delete: openCount" 0 "$(open_count)"
expect "delete: three history records" 3 "$(records history)"
expect "delete: the third is the order" "$limit" "$(awk '$1 == "history" && $2 == 2 { print $3 }' "$blocks")"
expect "delete: reason 'deleted' (3)" 3 "$(pos history "$limit" word2)"
expect "delete: type kept" 2 "$(pos history "$limit" type)"
expect "delete: lots" 0.10 "$(fmt 2 "$(pos history "$limit" lots)")"
expect "delete: entry price" 1.09000 "$(fmt 5 "$(pos history "$limit" openprice)")"
expect "delete: no profit" 0.00 "$(fmt 2 "$(pos history "$limit" profit)")"
check_lists "after delete"

begin_step "history"
talvin history
expect_exit 0
dump
expect "history: three lines and the count" "(3 history records)" "$(tail -1 "$out")"
for pair in "$buy:partly closed" "$rest:closed" "$limit:deleted"; do
  t=${pair%%:*}
  reason=${pair#*:}
  line=$(awk -v t="$t" '$1 == t' "$out")
  case "$line" in
    *" $reason") pass "history: ticket $t named '$reason'";;
    *) fail "history: ticket $t should end with '$reason': '$line'";;
  esac
done
expect "history: in the order things were closed" "$buy $rest $limit" \
  "$(awk 'NR > 1 && $1 ~ /^[0-9]+$/ { printf "%s%s", s, $1; s = " " }' "$out")"

begin_step "account"
check_account "end"
realised=$(awk '$1 == "history" { s += $15 } END { printf "%.17g", s + 0 }' "$blocks")
expect "balance changed by the realised profit" "$(fmt 2 "$(awk -v a="$balance0" -v r="$realised" 'BEGIN { print a + r }')")" \
  "$(tool_account balance)"
expect "the realised profit is the spread of 0.20 lots" \
  "$(fmt 2 "$(awk -v a="$ask0" -v b="$bid0" 'BEGIN { print (b - a) * 0.20 * 100000 }')")" "$(fmt 2 "$realised")"
expect "nothing open: equity is the balance" "$(tool_account balance)" "$(tool_account equity)"
expect "nothing open: no margin" 0.00 "$(tool_account margin)"
expect "nothing open: free margin is the balance" "$(tool_account balance)" "$(tool_account free)"
expect "nothing the library journalled between start and finish" "$journal_lines" "$(journal_count)"

begin_step "finish"
talvin finish
expect_exit 0
# Finish waits 5 s after WM_CLOSE; a terminal still closing gets the time
# its end takes, up to E2E_EVENT_SECONDS more.
paper_gone() {
  dump
  ! has_process talvin-paper.exe
}
e2e_wait_for "$E2E_EVENT_SECONDS" paper_gone
expect "the paper terminal is gone after finish" no "$(has_process talvin-paper.exe && echo yes || echo no)"
expect "no block left after finish" 0 "$(grep -c '^block MMFSharedDataX[1-6] present' "$blocks")"

begin_step "status after finish"
talvin status
expect_exit 9
expect "status prints 999" 999 "$(awk 'NR == 1 { print $1 }' "$out")"
end_step

e2e_summary
[ "$failed" -eq 0 ]
