#!/usr/bin/env bash
# talvin.exe under Wine against the paper terminal where a result could
# mislead: the advisor's code 1 ("no result", a modify that changes
# nothing) against the library's 1 (terminal.dat missing), a bar request
# deeper than the history, and the journal's 1251 texts as a console, a
# pipe and --utf8 show them.
#
#   tests/wine/e2e_tool.sh        # last line "N passed, N failed"
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing is built.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin tool

e2e_paper_host
# A short history (hour bars 20 days back) and a clock that stands still.
printf '[terminal]\nspeed = 0\nsymbols = EURUSD\nseed = 1\nhistory_days = 20\nminute_days = 1\n' >paper.ini

paper_pid=""
paper_out=$host/paper.out
stop_paper() {
  [ -n "$paper_pid" ] || return 0
  kill "$paper_pid" 2>/dev/null
  wait "$paper_pid" 2>/dev/null
  paper_pid=""
}
trap 'stop_paper; talvin_wine_down' EXIT
e2e_start_paper || e2e_give_up "the paper terminal did not get ready: $(head -c 300 "$paper_out")"

rc=0
# tool NAME ARGS...: one call; stdout in NAME.out, stderr in NAME.err
# (both as UTF-8: the tool writes the 1251 bytes to a file), exit in $rc.
tool() {
  local name=$1
  shift
  timeout -k 5 120 wine talvin.exe "$@" </dev/null >"$host/$name.raw" 2>"$host/$name.rawerr"
  rc=$?
  tr -d '\r' <"$host/$name.raw" | iconv -f cp1251 -t utf-8 >"$host/$name.out"
  tr -d '\r' <"$host/$name.rawerr" | iconv -f cp1251 -t utf-8 >"$host/$name.err"
}
# says NAME FILE REGEX: a line of FILE matches.
says() {
  if grep -qE -- "$3" "$2"; then pass "$1: says '$3'"; else fail "$1: no line matches '$3'"; sed 's/^/      | /' "$2"; fi
}
never() {
  if grep -qE -- "$3" "$2"; then fail "$1: says '$3'"; sed 's/^/      | /' "$2"; else pass "$1: never says '$3'"; fi
}

# ---- the advisor's code 1 ----------------------------------------------------------------

tool order buy-limit EURUSD 0.10 1.00000
expect "buy limit placed" 0 "$rc"
tool open positions --csv
ticket=$(awk -F, 'NR == 2 { print $1 }' "$host/open.out")
[ -n "$ticket" ] || fail "no ticket of the buy limit"
# The same entry price (0 keeps it), no stops: nothing to change.
tool unchanged modify "${ticket:-0}" 0 0 0
expect "modify with unchanged values: exit 1" 1 "$rc"
says "modify unchanged" "$host/unchanged.err" "result 1: the advisor's error code"
says "modify unchanged" "$host/unchanged.err" "^journal: no result: .*\(ошибка: 1\) $"
never "modify unchanged" "$host/unchanged.err" "terminal.dat"

# The library's own 1: terminal.dat gone, the command posted and not awaited.
mv terminal.dat terminal.dat.away
tool missing modify "${ticket:-0}" 0 0 0
mv terminal.dat.away terminal.dat
expect "modify without terminal.dat: exit 1" 1 "$rc"
says "modify without terminal.dat" "$host/missing.err" "result 1: terminal.dat is missing in the working folder"
never "modify without terminal.dat" "$host/missing.err" "^journal:"
sleep 2   # the paper terminal answers the command nobody waited for

# ---- a history shorter than asked --------------------------------------------------------

tool deep bars EURUSD H1 20000
expect "bars beyond the history: exit 250" 250 "$rc"
says "bars beyond the history" "$host/deep.err" \
  "result 0: no bars: the advisor holds [0-9]+ bars of EURUSD at 60 minutes, fewer than half of the 20000 asked for"
held=$(sed -nE 's/.*ask for ([0-9]+) or fewer.*/\1/p' "$host/deep.err")
if [ -n "$held" ] && [ "$held" -gt 0 ] && [ "$held" -lt 10000 ]; then
  pass "the history's depth is told: $held bars"
  tool held bars EURUSD H1 "$held" --csv
  expect "bars of the depth told: exit 0" 0 "$rc"
  expect "bars of the depth told: that many" "$held" "$(($(grep -c . "$host/held.out") - 1))"
else
  fail "no depth told: '$held'"
fi

# ---- the journal's texts: a console, a pipe, --utf8 --------------------------------------

tool journal journal
says "journal to a file" "$host/journal.out" "\(ошибка: 1\)"
if LC_ALL=C grep -q $'\xEE\xF8\xE8\xE1\xEA\xE0' "$host/journal.raw"; then
  pass "journal to a file: the 1251 bytes"
else
  fail "journal to a file: not the 1251 bytes"
fi
timeout -k 5 60 wine talvin.exe --utf8 journal </dev/null 2>&1 | tr -d '\r' >"$host/journal-utf8.out"
says "journal --utf8 to a pipe" "$host/journal-utf8.out" "\(ошибка: 1\)"
# A terminal (a pseudo-terminal of script(1)): Wine's console writes the
# text in the terminal's UTF-8.
LC_ALL=C.UTF-8 timeout -k 5 60 script -qec "wine talvin.exe journal" /dev/null </dev/null 2>&1 |
  tr -d '\r' >"$host/journal-console.out"
says "journal on a console" "$host/journal-console.out" "ошибка: 1\)"
LC_ALL=C.UTF-8 timeout -k 5 60 script -qec "wine talvin.exe --bytes journal" /dev/null </dev/null 2>&1 |
  tr -d '\r' >"$host/journal-console-bytes.out"
never "journal --bytes on a console" "$host/journal-console-bytes.out" "ошибка"

stop_paper
e2e_summary
[ "$failed" -eq 0 ]
