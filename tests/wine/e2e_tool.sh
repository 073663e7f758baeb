#!/usr/bin/env bash
# talvin.exe under Wine: `init` writing terminal.dat for the terminal of a
# made-up MetaTrader 4 data folder (and Start of the library it copied
# launching that terminal), then against the paper terminal where a result
# could mislead: the advisor's code 1 ("no result", a modify that changes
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

rc=0
# tool NAME ARGS...: one call; stdout in NAME.out, stderr in NAME.err
# (both as UTF-8: the tool writes the 1251 bytes to a file), exit in $rc.
# $tool_exe names another talvin.exe than the one of the current folder.
tool() {
  local name=$1
  shift
  timeout -k 5 120 wine "${tool_exe:-talvin.exe}" "$@" </dev/null >"$host/$name.raw" 2>"$host/$name.rawerr"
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

# ---- init: terminal.dat for the terminal of a data folder --------------------------------

# A terminal as MetaTrader 4 installs one: its program terminal.exe (here
# the paper terminal) in an install folder, and a data folder under the
# user's APPDATA whose origin.txt names that folder in UTF-16 with its mark.
appdata=$(wine cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
appdata_unix=$(wine winepath -u "$appdata" </dev/null 2>/dev/null | tr -d '\r')
install="$WINEPREFIX/drive_c/Program Files/Paper Terminal"
if [ -z "$appdata" ] || [ -z "$appdata_unix" ]; then
  fail "init: no APPDATA folder in the prefix ('$appdata' '$appdata_unix')"
else
  mkdir -p "$install" "$appdata_unix/MetaQuotes/Terminal/4F1C2D3E5A6B7C8D9E0F1A2B3C4D5E6F" \
           "$appdata_unix/MetaQuotes/Terminal/Common"
  cp "$host/talvin-paper.exe" "$install/terminal.exe"
  { printf '\xff\xfe'; printf 'C:\\Program Files\\Paper Terminal\r\n' | iconv -f utf-8 -t utf-16le; } \
    >"$appdata_unix/MetaQuotes/Terminal/4F1C2D3E5A6B7C8D9E0F1A2B3C4D5E6F/origin.txt"
  mkdir -p "$host/fresh"
  cp "$host/paper.ini" "$host/fresh/"
  cd "$host/fresh" || fail "init: no folder $host/fresh"
  # Start without terminal.dat: the tool says first that the library asks
  # in a box; the box's five prompts answered with OK, Start gives up.
  answer_exe=$build/tests/wine/talvin_msgbox_answer.exe
  if [ -f "$answer_exe" ]; then
    timeout -k 5 90 wine "$answer_exe" --button 1 --count 5 --timeout 30000 >"$host/prompts.out" 2>&1 </dev/null &
    answer_pid=$!
    tool_exe=../talvin.exe tool no-dat start
    wait "$answer_pid"
    answered=$?
    expect "start without terminal.dat: exit 255" 255 "$rc"
    expect "start without terminal.dat: its five path prompts answered" 0 "$answered"
    expect "start without terminal.dat: the first line says what Start asks" \
      "terminal.dat is missing in $(talvin_winpath "$host/fresh"): Start asks for the terminal's path in a message box (up to 5 times, each waiting for OK) and reads the file again after each; talvin init writes it" \
      "$(head -1 "$host/no-dat.out")"
    expect "start without terminal.dat: five prompt boxes" 5 "$(grep -c '^caption: ' "$host/prompts.out")"
  fi
  tool_exe=../talvin.exe tool init init --copy-library 32
  expect "init in a folder without terminal.dat: exit 0" 0 "$rc"
  says "init" "$host/init.out" '^wrote ".*\\fresh\\terminal.dat": "C:\\Program Files\\Paper Terminal\\terminal.exe"$'
  says "init" "$host/init.out" '^  the terminal of data folder ".*\\MetaQuotes\\Terminal\\4F1C2D3E5A6B7C8D9E0F1A2B3C4D5E6F"$'
  says "init" "$host/init.out" '^copied ".*\\host\\TALVIN2.dll" \(32-bit\) to ".*\\fresh\\TALVIN2.dll"$'
  expect "init: terminal.dat holds the path and CR LF" \
    "$(printf 'C:\\Program Files\\Paper Terminal\\terminal.exe\r\n' | od -An -c)" "$(od -An -c terminal.dat)"
  if cmp -s TALVIN2.dll "$host/TALVIN2.dll"; then pass "init: the 32-bit library copied"; else fail "init: no copy of the library"; fi
  tool_exe=../talvin.exe tool init-again init
  expect "init beside a terminal.dat: exit 247" 247 "$rc"
  says "init again" "$host/init-again.err" 'terminal.dat" is there already, naming "C:\\Program Files\\Paper Terminal\\terminal.exe"; nothing written \(--force replaces it\)'
  # The copied library's Start takes terminal.dat: it launches terminal.exe
  # and waits for the advisor's status word 0, with no prompt box.
  tool_exe=../talvin.exe tool init-start --dll TALVIN2.dll start
  expect "Start with the terminal.dat init wrote: exit 0" 0 "$rc"
  says "Start with init's terminal.dat" "$host/init-start.out" "^terminal ready"
  never "Start with init's terminal.dat" "$host/init-start.out" "asking for the terminal's path"
  tool_exe=../talvin.exe tool init-finish --dll TALVIN2.dll finish
  expect "Finish closes the terminal Start launched: exit 0" 0 "$rc"
  launched_gone() { tool_exe=../talvin.exe tool init-gone status; [ "$rc" = 9 ]; }
  e2e_wait_for "$E2E_EVENT_SECONDS" launched_gone
  expect "the launched terminal is gone" 9 "$rc"
  # The 64-bit library of a kit's x64 folder, the terminal given by its folder.
  win64_dll=${TALVIN_WIN64_BUILD:-${build%win32}win64}/bin/TALVIN2.dll
  if [ -f "$win64_dll" ]; then
    mkdir -p "$host/x64" "$host/fresh64"
    cp "$win64_dll" "$host/x64/"
    cd "$host/fresh64" || fail "init: no folder $host/fresh64"
    tool_exe=../talvin.exe tool init64 init 'C:\Program Files\Paper Terminal' --copy-library 64
    expect "init PATH --copy-library 64: exit 0" 0 "$rc"
    says "init 64" "$host/init64.out" '^copied ".*\\host\\x64\\TALVIN2.dll" \(64-bit\) to ".*\\fresh64\\TALVIN2.dll"$'
    if cmp -s TALVIN2.dll "$win64_dll"; then pass "init: the 64-bit library copied"; else fail "init: no copy of the 64-bit library"; fi
  fi
  cd "$host" || e2e_give_up "cannot work in $host"
fi

e2e_start_paper || e2e_give_up "the paper terminal did not get ready: $(head -c 300 "$paper_out")"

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
# The paper terminal answers the command nobody waited for; the next
# request must not meet it in the mailbox.
posted_finished() { tool posted inspect; grep -q 'the last command is finished' "$host/posted.out"; }
e2e_wait_for "$E2E_EVENT_SECONDS" posted_finished ||
  fail "the command posted without terminal.dat is not finished: $(tr '\n' '|' <"$host/posted.out" | head -c 600)"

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

# ---- what the tool says it sees -----------------------------------------------------------

# An open order: its columns by the record's names, no close time.
tool open-table positions
says "positions" "$host/open-table.out" '^ticket +symbol +type +lots +open time +open price +sl +tp +close time +price +profit +magic +reason$'
says "positions: an open order has no close time" "$host/open-table.out" "^ *${ticket:-0} +EURUSD +buy limit +0\.10 .* - +[0-9]+\.[0-9]{5} "
never "positions" "$host/open-table.out" "1970-01-01"
# A symbol not quoted: the ones that are.
tool xau quote XAU/USD
expect "quote of a symbol not quoted: exit 255" 255 "$rc"
says "quote XAU/USD" "$host/xau.err" '^talvin quote: result -1: no quote for XAU/USD in the quote block$'
says "quote XAU/USD" "$host/xau.err" '^quoted: EURUSD \(give a symbol as EURUSD or EUR/USD\)$'
# The replay clock stands still (speed = 0): the doctor tells it from a
# stopped advisor, which would not answer its bar request.
tool stopped-clock doctor
expect "doctor beside a stopped replay clock: exit 0" 0 "$rc"
says "doctor beside a stopped replay clock" "$host/stopped-clock.out" \
  '^\[ok\] serverTime stood at .* for 3\.0 s, but the advisor answers \(the bar request below\): its loop runs and the server.s clock stands still: a stopped replay clock'
says "doctor beside a stopped replay clock" "$host/stopped-clock.out" '^\[ok\] HistoryKot\("EURUSD", 1, 2\) = 2 bars'

stop_paper
e2e_summary
[ "$failed" -eq 0 ]
