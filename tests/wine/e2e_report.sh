#!/usr/bin/env bash
# End to end under Wine: a paper session of the real talvin.exe and
# TALVIN2.dll ends with the paper terminal's report, and its trades are
# the terminal's history as the library returns it. The host buys, closes
# part of the position and later the rest, sells and closes, places and
# deletes a pending order and leaves a position open; `talvin report` then
# writes its report from the same lists, and the library's Finish closes
# the terminal, which writes its own (report = FILE) before it ends. Both
# pages are read as XML: every trade of HistoryPos (and no deleted order)
# with its prices, lots, profit and how it ended, the open position, the
# same figures in both. The paper page is then rendered in headless
# Chromium and the picture read (tests/wine/report_picture.py).
#
#   tests/wine/e2e_report.sh        # last line "N passed, N failed"
#
# TALVIN_REPORT_HTML=PATH also keeps the paper terminal's page there (the
# README's picture is made that way: scripts/make_report_picture.sh).
# TALVIN_WINE_KEEP=1 keeps the folder; TALVIN_E2E_VERBOSE=1 prints every check.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin report

e2e_paper_host
cat >paper.ini <<'EOF2'
[terminal]
symbols = EURUSD, GBPUSD
seed = 3
speed = 120
[window]
report = paper-report.html
EOF2

step() { e2e_step "$@"; }
talvin() { e2e_talvin "$@"; }

echo "paper terminal report end to end, prefix $WINEPREFIX"
e2e_start_paper
grep -q '^ready' paper.out || e2e_give_up "the paper terminal did not start: $(tr -d '\r' <paper.out | head -c 500)"

talvin buy1 buy EUR/USD 0.30
talvin sell1 sell GBP/USD 0.10
sleep 2
talvin part1 close 1 --lots 0.10
talvin quote quote EUR/USD
limit=$(awk 'NR == 2 { printf "%.5f", $2 - 0.0100 }' quote.out)
talvin limit buy-limit EUR/USD 0.10 "$limit"
sleep 2
talvin positions0 positions --csv
rest=$(awk -F, 'NR > 1 && $3 == 0 && $4 == "0.20" { print $1 }' positions0.out | head -1)
limit_ticket=$(awk -F, 'NR > 1 && $3 == 2 { print $1 }' positions0.out | head -1)
talvin delete delete "${limit_ticket:-0}"
talvin close-rest close "${rest:-0}"
talvin close-sell close 2
talvin buy-open buy EUR/USD 0.10
sleep 1
talvin history history --csv
talvin positions positions --csv
talvin report report --out tool-report.html
talvin finish finish
if e2e_wait_for "$E2E_EVENT_SECONDS" e2e_ended "$paper_pid"; then step ok "the paper terminal ended"; else
  step fail "the paper terminal is still running $E2E_EVENT_SECONDS s after finish"; fi
wait "$paper_pid" 2>/dev/null
if tr -d '\r' <paper.out | grep -q '^report paper-report.html$'; then step ok "report written at close"; else step fail "no report: $(tr -d '\r' <paper.out | tail -3)"; fi
[ -n "${TALVIN_REPORT_HTML:-}" ] && [ -f paper-report.html ] && cp paper-report.html "$TALVIN_REPORT_HTML"

python3 - "$root" >checks.txt 2>&1 <<'PY'
import csv, sys
import xml.etree.ElementTree as ET
root = sys.argv[1]
sys.path.insert(0, root + "/tests/wine")
import report_picture

REASONS = ["closed", "stop loss", "take profit", "deleted", "stop out", "partly closed", "cancelled"]
NS = "{http://www.w3.org/1999/xhtml}"

def say(ok, what):
    print(("ok   " if ok else "FAIL ") + what)

def text(e):
    return "".join(e.itertext())

def page(path):
    try:
        return ET.fromstring(open(path, encoding="cp1251").read())
    except Exception as e:
        say(False, "%s is well-formed: %s" % (path, e))
        return None

def rows(doc, cls):
    return [r for r in doc.iter(NS + "tr") if cls in r.get("class", "").split()]

def figures(doc):
    return {r.get("id")[7:]: text(list(r)[1]) for r in doc.iter(NS + "tr") if r.get("id", "").startswith("figure-")}

history = list(csv.DictReader(open("history.out")))
positions = list(csv.DictReader(open("positions.out")))
trades = [h for h in history if h["type"] in ("0", "1")]
say(len(trades) == 3 and len(history) == 4, "history: %d trades (a part, the rest, the sell) and %d records (with the deleted order)" % (len(trades), len(history)))
expected = [(h["ticket"], h["lots"], h["open price"], h["price"], h["profit"], REASONS[int(h["reason"])]) for h in trades]

docs = {}
for name in ("paper-report.html", "tool-report.html"):
    doc = page(name)
    if doc is None:
        continue
    docs[name] = doc
    say(True, "%s is well-formed XML" % name)
    got = []
    for r in rows(doc, "trade"):
        c = [text(td) for td in r]
        got.append((c[1], c[4], c[6], c[10], c[11], c[12]))
    say(got == expected, "%s: its trades are the history's %s (got %s)" % (name, [e[0] for e in expected], got if got != expected else "the same"))
    unfilled = [r.get("data-ticket") for r in rows(doc, "unfilled")]
    say(unfilled == [h["ticket"] for h in history if h["type"] not in ("0", "1")], "%s: the deleted order apart, not a trade" % name)
    say([r.get("data-ticket") for r in rows(doc, "open")] == [p["ticket"] for p in positions], "%s: the open position" % name)
    f = figures(doc)
    net = sum(round(float(h["profit"]) * 100) for h in trades)
    say(f.get("trades") == str(len(trades)) and f.get("net-profit") == "%.2f" % (net / 100.0),
        "%s: %s trades, net profit %s" % (name, f.get("trades"), f.get("net-profit")))
    html = open(name, encoding="cp1251").read()
    say(all(b not in html for b in ("<script", "<link", "<img", " src=", " href=", "url(")), "%s loads nothing from outside" % name)

if len(docs) == 2:
    a, b = figures(docs["paper-report.html"]), figures(docs["tool-report.html"])
    # The absolute drawdown counts the equity's low where it was recorded:
    # the terminal's is at least the lists'.
    with_equity = {"absolute-drawdown"}
    same = [k for k in b if a.get(k) == b[k] or k in with_equity]
    say(len(same) == len(b) and "equity-drawdown" in a and "equity-drawdown" not in b,
        "the same figures from the terminal and from the lists, equity only from the terminal (differ: %s)" % [k for k in b if a.get(k) != b[k]])
    say(float(a.get("absolute-drawdown", "-1")) >= float(b.get("absolute-drawdown", "0")) >= 0,
        "the absolute drawdown from the terminal (%s, the equity's low in it) at least the lists' (%s)"
        % (a.get("absolute-drawdown"), b.get("absolute-drawdown")))
    say(text(docs["paper-report.html"].find(".//*[@id='account-balance']")) .endswith(
        text(docs["tool-report.html"].find(".//*[@id='account-balance']"))[-8:]), "the same balance at the end")

if "paper-report.html" in docs:
    for line in report_picture.check("paper-report.html", "paper-report.png", root):
        print(line)
PY
while IFS= read -r line; do
  case "$line" in
    "ok   "*) step ok "${line#ok   }";;
    "FAIL "*) step fail "${line#FAIL }";;
    *) step fail "check script: $line";;
  esac
done <checks.txt

e2e_summary
[ "$failed" -eq 0 ]
