#!/usr/bin/env bash
# End to end under Wine and Xvfb: the paper terminal's chart after a real
# run of the real talvin.exe and TALVIN2.dll. The host opens and closes a
# trade, opens a position with stop loss and take profit and places a
# pending order; the library's Finish closes the terminal, which writes its
# window as a picture (snapshot = FILE) with the chart's scales beside it
# (FILE.txt). The picture is then read pixel by pixel: at the rows of the
# prices the tool printed (open prices, stops, the order's price) lines of
# their colours must run across the plot, candles of the bars the tool
# printed must stand in their columns in their colours, and markers must
# sit on the bars of the fills and the close; no two labels may overlap.
# Colours come from papertrade/chart/chart_layout.h; rows from the scale in
# FILE.txt. Then a second run in a small window, crowded: every text, the
# balance strip's with the chart's, clear of every other, and the strip
# still writing the balance and the equity.
#
#   tests/wine/e2e_chart.sh        # last line "N passed, N failed"
#
# Programs come from build/win32 or $TALVIN_WIN32_BUILD; nothing is built.
# Runs in a Wine prefix and X display of its own (scripts/wine-env.sh).
# TALVIN_CHART_PNG=PATH also writes the picture there as PNG (the README's
# picture is made that way: scripts/make_picture.sh), TALVIN_CHART_SMALL_PNG
# the small window's.
# TALVIN_WINE_KEEP=1 keeps the folder; TALVIN_E2E_VERBOSE=1 prints every check.
set -u

# shellcheck source=lib_e2e.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib_e2e.sh"
e2e_begin chart

e2e_paper_host
# 30 replay seconds a real second: a minute bar every two seconds, so that
# the trades below land on bars of their own.
cat >paper.ini <<'EOF'
[terminal]
symbols = EURUSD, GBPUSD, USDJPY
seed = 1
speed = 30
[window]
chart_symbol = EURUSD
chart_timeframe = M1
snapshot = chart.bmp
EOF

step() { e2e_step "$@"; }
talvin() { e2e_talvin "$@"; }

echo "paper terminal chart end to end, prefix $WINEPREFIX"
e2e_start_paper
if ! grep -q '^ready' paper.out; then
  echo "the paper terminal did not start: $(tr -d '\r' <paper.out | head -c 500)"
  echo "0 passed, 1 failed"
  exit 1
fi

# A trade opened and closed a few bars ago, then a position with stops and
# a pending order.
talvin buy1 buy EUR/USD 0.10
sleep 3
talvin close1 close 1
sleep 5
talvin buy2 buy EUR/USD 0.20
talvin quote quote EUR/USD
bid=$(awk 'NR == 2 { print $2 }' quote.out)
levels=$(python3 -c "b = float('$bid'); print('%.5f %.5f %.5f' % (b - 0.0008, b + 0.0012, b - 0.0005))")
read -r sl tp limit <<<"$levels"
talvin modify2 modify 2 0 "$sl" "$tp"
talvin limit3 buy-limit EUR/USD 0.10 "$limit"
sleep 1
talvin positions positions --csv
talvin history history --csv
talvin bars bars EUR/USD M1 60 --csv
talvin finish finish
if e2e_wait_for "$E2E_EVENT_SECONDS" e2e_ended "$paper_pid"; then step ok "the paper terminal ended"; else
  step fail "the paper terminal is still running $E2E_EVENT_SECONDS s after finish"; fi
wait "$paper_pid" 2>/dev/null
if grep -q '^snapshot chart.bmp' paper.out; then step ok "snapshot written"; else step fail "no snapshot: $(tr -d '\r' <paper.out | tail -3)"; fi

if [ -n "${TALVIN_CHART_PNG:-}" ] && [ -f chart.bmp ]; then
  python3 "$root/tests/wine/picture.py" png chart.bmp "$TALVIN_CHART_PNG" && echo "picture: $TALVIN_CHART_PNG"
fi

# The picture's checks: one line "ok WHAT" or "FAIL WHAT" each.
python3 - "$root" >checks.txt 2>&1 <<'PY'
import calendar, csv, re, sys, time
root = sys.argv[1]
sys.path.insert(0, root + "/tests/wine")
import picture

colors = {}
for m in re.finditer(r"constexpr uint32_t (\w+) = 0x([0-9A-Fa-f]{6});", open(root + "/papertrade/chart/chart_layout.h").read()):
    colors[m.group(1)] = int(m.group(2), 16)
MARKER_SIZE = int(re.search(r"constexpr int MARKER_SIZE = (\d+);", open(root + "/papertrade/chart/chart_layout.h").read()).group(1))

def say(ok, what):
    print(("ok   " if ok else "FAIL ") + what)

try:
    pic = picture.read_bmp("chart.bmp")
except Exception as e:
    say(False, "the picture cannot be read: %s" % e)
    sys.exit(0)

scale = {}
bars_x = []
lines = []
labels = []
for line in open("chart.bmp.txt"):
    w = line.split()
    if not w:
        continue
    if w[0] == "bar":
        bars_x.append((int(w[1]), int(w[2])))
    elif w[0] == "line":
        lines.append((w[1], int(w[2]), float(w[3]), int(w[4])))
    elif w[0] == "label":
        labels.append((w[1], int(w[2]), tuple(map(int, w[3:7]))))
    else:
        scale[w[0]] = w[1:]
left, top, right, bottom = map(int, scale["plot"])
p_top, p_bottom = float(scale["price_top"][0]), float(scale["price_bottom"][0])
say(pic.width == int(scale["client"][0]) and pic.height == int(scale["client"][1]), "picture of the whole client area")

def row(price):
    return top + int(round((p_top - price) * (bottom - top - 1) / (p_top - p_bottom)))

def utc(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))

def column(t):
    x = None
    for bt, bx in bars_x:
        if bt <= t:
            x = bx
    return x

def near(x, y, color, dy=1, dx=0):
    return any(pic.pixel(x + i, y + j) == color for j in range(-dy, dy + 1) for i in range(-dx, dx + 1))

def line_share(y, color):
    cols = range(left + 1, right - 1)
    return sum(1 for x in cols if near(x, y, color)) / float(len(cols))

with open("positions.out") as f:
    positions = {int(r["ticket"]): r for r in csv.DictReader(f)}
with open("history.out") as f:
    history = {int(r["ticket"]): r for r in csv.DictReader(f)}
with open("bars.out") as f:
    bars = list(csv.DictReader(f))
say(2 in positions and 3 in positions and 1 in history, "the tool lists positions 2, 3 and closed trade 1")

def col(rec, *names):
    for n in names:
        if n in rec:
            return rec[n]
    raise KeyError(names)

# Lines at the prices the tool printed, each in its colour across the plot.
checks = []
if 2 in positions:
    p = positions[2]
    checks += [("position 2 at its open price", float(col(p, "open price", "openprice")), "POSITION", 0.6),
               ("stop loss of 2", float(p["sl"]), "STOP_LOSS", 0.3),
               ("take profit of 2", float(p["tp"]), "TAKE_PROFIT", 0.3)]
if 3 in positions:
    checks.append(("pending order 3 at its price", float(col(positions[3], "open price", "openprice")), "PENDING", 0.6))
quote_rows = [l[3] for l in lines if l[0] in ("bid", "ask")]
for what, price, name, share in checks:
    y = row(price)
    if any(abs(y - q) <= 1 for q in quote_rows):
        # The bid or ask line lies over it now: its label above it must show.
        got = sum(1 for yy in range(y - 15, y) for x in range(left, left + 120) if pic.pixel(x, yy) == colors[name])
        say(top <= y < bottom and got >= 10, "%s: under the quote's line, its %s label above row %d" % (what, name, y))
        continue
    got = line_share(y, colors[name])
    say(top <= y < bottom and got >= share, "%s: %s line on row %d (%.0f%% of the plot)" % (what, name, y, 100 * got))

# Bid and ask as the terminal drew them, near the last quote the tool read.
quote_bid = float(open("quote.out").read().split("\n")[1].split()[1])
for kind, name in (("bid", "BID"), ("ask", "ASK")):
    found = [l for l in lines if l[0] == kind]
    if not found:
        say(False, "%s line in the scene" % kind)
        continue
    _, _, price, y = found[0]
    say(row(price) == y and line_share(y, colors[name]) >= 0.5 and abs(price - quote_bid) < 0.003,
        "%s %.5f: line on row %d" % (kind, price, y))

# Candles of the bars the tool printed (the forming one left out), in the
# columns the scene gives their times.
level_rows = [row(float(v)) for v in [l[2] for l in lines]]
checked = matched = 0
for b in bars[:-1]:
    x = column(utc(b["time"]))
    if x is None or (utc(b["time"]), x) not in bars_x:
        continue
    o, h, l_, c = (float(b[k]) for k in ("open", "high", "low", "close"))
    color = colors["CANDLE_UP"] if c >= o else colors["CANDLE_DOWN"]
    ys = [row(h), row(l_), (row(o) + row(c)) // 2]
    if any(abs(y - r) <= 2 for y in ys for r in level_rows):
        continue   # where an order line crosses the candle, the line is on top
    checked += 1
    if all(near(x, y, color) for y in ys):
        matched += 1
say(checked >= 20 and matched >= checked * 0.9, "candles: %d of %d bars drawn at their prices" % (matched, checked))

# Markers: the closed trade's fill and close, the open position's fill.
# Markers of one bar that would touch stand side by side: the scene says
# where each went, within a few markers' widths of its bar.
scene_markers = {}
for line in open("chart.bmp.txt"):
    w = line.split()
    if w and w[0] == "marker":
        scene_markers[(w[1], int(w[2]))] = (int(w[3]), int(w[4]))
def marker(what, t, price, name, dy):
    x = column(t)
    y = row(price)
    kind = {"FILL_BUY": "fill_buy", "FILL_SELL": "fill_sell", "CLOSE": "close"}[name]
    ticket = int(re.search(r"\d+", what).group())
    at = scene_markers.get((kind, ticket))
    shifted = at is not None and x is not None and abs(at[0] - x) <= 6 * MARKER_SIZE and abs(at[1] - y) <= 1
    mx = at[0] if at else x
    say(shifted and near(mx, y + dy, colors[name], dy=1, dx=1),
        "%s: %s marker at x=%s (bar x=%s) row %d" % (what, name, mx, x, y))
if 1 in history:
    h1 = history[1]
    marker("trade 1 filled", utc(col(h1, "open time", "opentime")), float(col(h1, "open price", "openprice")), "FILL_BUY", 2)
    marker("trade 1 closed", utc(col(h1, "close time", "closetime")), float(h1["price"]), "CLOSE", 0)
    say(column(utc(col(h1, "open time", "opentime"))) != column(utc(col(h1, "close time", "closetime"))),
        "trade 1's fill and close on different bars")
if 2 in positions:
    p = positions[2]
    marker("position 2 filled", utc(col(p, "open time", "opentime")), float(col(p, "open price", "openprice")), "FILL_BUY", 2)

# Labels as the scene placed them: the quote's tags and the orders' labels
# are there, and no two overlap.
kinds = [(k, t) for k, t, _ in labels]
say(all(x in kinds for x in [("bid", 0), ("ask", 0), ("entry", 2), ("entry", 3)]),
    "labels of the bid, the ask, position 2 and order 3 drawn")
overlaps = ["%s %d / %s %d" % (a[0], a[1], b[0], b[1]) for i, a in enumerate(labels) for b in labels[i + 1:]
            if a[2][0] < b[2][2] and b[2][0] < a[2][2] and a[2][1] < b[2][3] and b[2][1] < a[2][3]]
say(labels and not overlaps, "%d labels, none over another %s" % (len(labels), " ".join(overlaps)))

# The balance and equity strip, and text below it.
sl_, st, sr, sb = map(int, scale["strip"])
def count(color, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pic.pixel(x, y) == color)
say(count(colors["BALANCE"], sl_, st, sr, sb) > 50 and count(colors["EQUITY"], sl_, st, sr, sb) > 50,
    "balance and equity curves in the strip")
say(sum(1 for y in range(sb, pic.height) for x in range(0, pic.width, 2) if pic.pixel(x, y) != 0xFFFFFF) > 500,
    "the text view below the strip")
PY
while IFS= read -r line; do
  case "$line" in
    "ok   "*) step ok "${line#ok   }";;
    "FAIL "*) step fail "${line#FAIL }";;
    *) step fail "check script: $line";;
  esac
done <checks.txt

# A small window, crowded: a position with both stops near the quote and an
# order beside it. Every text of the picture, the balance strip's with the
# chart's, stands clear of every other, and the strip still writes the
# balance and the equity.
cat >paper.ini <<'EOF'
[terminal]
symbols = EURUSD, GBPUSD, USDJPY
seed = 1
speed = 30
[window]
chart_symbol = EURUSD
chart_timeframe = M1
window_width = 640
window_height = 470
snapshot = small.bmp
EOF
e2e_start_paper
if grep -q '^ready' paper.out; then
  talvin small-buy buy EUR/USD 0.30
  talvin small-quote quote EUR/USD
  bid=$(awk 'NR == 2 { print $2 }' small-quote.out)
  levels=$(python3 -c "b = float('$bid'); print('%.5f %.5f %.5f' % (b - 0.0004, b + 0.0004, b - 0.0002))")
  read -r sl tp limit <<<"$levels"
  talvin small-modify modify 1 0 "$sl" "$tp"
  talvin small-limit buy-limit EUR/USD 0.10 "$limit"
  sleep 2
  talvin small-finish finish
  for ((k = 0; k < 100; k++)); do
    kill -0 "$paper_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$paper_pid" 2>/dev/null
  if grep -q '^snapshot small.bmp' paper.out; then step ok "small window: snapshot written"; else step fail "small window: no snapshot: $(tr -d '\r' <paper.out | tail -3)"; fi
  if [ -n "${TALVIN_CHART_SMALL_PNG:-}" ] && [ -f small.bmp ]; then
    python3 "$root/tests/wine/picture.py" png small.bmp "$TALVIN_CHART_SMALL_PNG" && echo "picture: $TALVIN_CHART_SMALL_PNG"
  fi
  python3 - "$root" >small-checks.txt 2>&1 <<'PY'
import re, sys
root = sys.argv[1]
sys.path.insert(0, root + "/tests/wine")
import picture

colors = {}
for m in re.finditer(r"constexpr uint32_t (\w+) = 0x([0-9A-Fa-f]{6});", open(root + "/papertrade/chart/chart_layout.h").read()):
    colors[m.group(1)] = int(m.group(2), 16)

def say(ok, what):
    print(("ok   " if ok else "FAIL ") + what)

try:
    pic = picture.read_bmp("small.bmp")
except Exception as e:
    say(False, "small window: the picture cannot be read: %s" % e)
    sys.exit(0)
scale, labels = {}, []
for line in open("small.bmp.txt"):
    w = line.split()
    if not w:
        continue
    if w[0] == "label":
        labels.append((w[1], int(w[2]), tuple(map(int, w[3:7])), " ".join(w[7:])))
    elif w[0] not in ("bar", "line", "edge", "leader", "marker"):
        scale[w[0]] = w[1:]
cw, ch = int(scale["client"][0]), int(scale["client"][1])
say(pic.width == cw and pic.height == ch and cw < 700 and ch < 470, "small window: a client area of %dx%d" % (cw, ch))
strip = [l for l in labels if l[0] == "strip"]
texts = [l[3] for l in strip]
say(any(t.startswith("Balance ") for t in texts) and any(t.startswith("Equity ") for t in texts),
    "small window: the strip writes balance and equity (%s)" % "; ".join(texts))
def coloured(box, color):
    return sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2]) if pic.pixel(x, y) == color)
for prefix, name in (("Balance ", "BALANCE"), ("Equity ", "EQUITY")):
    boxes = [l[2] for l in strip if l[3].startswith(prefix)]
    say(bool(boxes) and coloured(boxes[0], colors[name]) >= 20, "small window: %svalue drawn in its box, in %s" % (prefix, name))
kinds = [(k, t) for k, t, _, _ in labels]
say(all(x in kinds for x in [("bid", 0), ("ask", 0)]), "small window: the bid's and the ask's tags drawn")
overlaps = ["%s %d %s / %s %d %s" % (a[0], a[1], a[3], b[0], b[1], b[3]) for i, a in enumerate(labels) for b in labels[i + 1:]
            if a[2][0] < b[2][2] and b[2][0] < a[2][2] and a[2][1] < b[2][3] and b[2][1] < a[2][3]]
say(len(strip) >= 2 and not overlaps, "small window: %d labels (%d of the strip), none over another %s"
    % (len(labels), len(strip), " ".join(overlaps)))
PY
  while IFS= read -r line; do
    case "$line" in
      "ok   "*) step ok "${line#ok   }";;
      "FAIL "*) step fail "${line#FAIL }";;
      *) step fail "small window check script: $line";;
    esac
  done <small-checks.txt
else
  step fail "small window: the paper terminal did not start: $(tr -d '\r' <paper.out | head -c 500)"
fi

e2e_summary
[ "$failed" -eq 0 ]
