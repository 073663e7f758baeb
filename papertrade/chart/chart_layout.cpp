/*
 * Computes where everything on a price chart and on a balance and equity strip goes, and returns
 * lists of drawing primitives instead of painting. BuildChart passes one ChartScene through its
 * phases: the bars and the price range are fixed first, because PriceRow and BarColumn read them
 * for all that follows, and the order of the items is the order of painting. Texts wait as
 * PendingLabel entries until PlaceLabels has given them boxes that do not overlap. AccountCurve
 * gathers a bounded list of samples, which LayoutAccountStrip scales and draws. DescribeScene and
 * DescribeStrip write the resulting positions as lines of text.
 */
#include "papertrade/chart/chart_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "papertrade/engine/calendar.h"
#include "talvin2_civil_date.h"

namespace talvin::paper {

namespace {

constexpr int PRICE_AXIS_WIDTH = 10 * CHAR_WIDTH + 8;
constexpr int TIME_AXIS_HEIGHT = TEXT_HEIGHT + 8;
constexpr int HEADER_HEIGHT = TEXT_HEIGHT + 6;
constexpr int LEFT_PAD = 4;

const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

PixelRect PlotRect(const PixelRect& chart) {
    PixelRect p;
    p.left = chart.left + LEFT_PAD;
    p.top = chart.top + HEADER_HEIGHT;
    // A chart smaller than its margins still gets a plot one pixel wide and two high, not an
    // inverted rectangle.
    p.right = std::max(p.left + 1, chart.right - PRICE_AXIS_WIDTH);
    p.bottom = std::max(p.top + 2, chart.bottom - TIME_AXIS_HEIGHT);
    return p;
}

// Centre of the newest bar; older ones stand BAR_SPACING further left each.
int NewestColumn(const PixelRect& plot) {
    // The right edge is exclusive, hence the first - 1; half a body more keeps the newest candle
    // clear of the empty slots.
    return plot.right - 1 - RIGHT_EMPTY_BARS * BAR_SPACING - BODY_WIDTH / 2 - 1;
}

std::string PriceText(Points p, int digits) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", digits, ToPrice(p, digits));
    return buf;
}

std::string MoneyText(int64_t cents) {
    char buf[48];
    // The sign is written separately because -50 / 100 is 0 and would lose it: -50 cents becomes
    // "-0.50".
    const int64_t a = cents < 0 ? -cents : cents;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

std::string LotsText(CentiLots c) {
    char buf[32];
    // Expects a volume that is not negative; 150 becomes "1.50".
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
    return buf;
}

Primitive Fill(const PixelRect& r, uint32_t color) {
    Primitive p;
    p.kind = Primitive::Kind::FillRect;
    p.rect = r;
    p.color = color;
    return p;
}

Primitive Frame(const PixelRect& r, uint32_t color) {
    Primitive p = Fill(r, color);
    p.kind = Primitive::Kind::FrameRect;
    return p;
}

Primitive Line(int x0, int y0, int x1, int y1, uint32_t color, Primitive::Pen pen = Primitive::Pen::Solid) {
    Primitive p;
    p.kind = Primitive::Kind::Line;
    p.rect = {x0, y0, x1, y1};
    p.color = color;
    p.pen = pen;
    return p;
}

Primitive Text(int x, int top, std::string text, uint32_t color, Primitive::Align align = Primitive::Align::Left) {
    Primitive p;
    p.kind = Primitive::Kind::Text;
    // One cell of CHAR_WIDTH per byte, measured before the string is moved away below. The overlap
    // tests work on this box, so they hold only for a font of that fixed width.
    const int width = static_cast<int>(text.size()) * CHAR_WIDTH;
    const int left = align == Primitive::Align::Left ? x : align == Primitive::Align::Right ? x - width : x - width / 2;
    p.rect = {left, top, left + width, top + TEXT_HEIGHT};
    p.text = std::move(text);
    p.color = color;
    p.align = align;
    return p;
}

Primitive Shape(Primitive::Kind kind, std::vector<PixelPoint> points, uint32_t color) {
    Primitive p;
    p.kind = kind;
    p.points = std::move(points);
    p.color = color;
    return p;
}

// Smallest step of 1, 2 or 5 times a power of ten points that keeps grid
// lines at least minPx apart.
Points GridStep(Points range, int heightPx, int minPx) {
    // Without a range or rows there is no distance to measure; 1 keeps the callers' division and
    // loop step valid.
    if (range <= 0 || heightPx <= 1) return 1;
    for (Points decade = 1;; decade *= 10) {
        for (Points m : {1, 2, 5}) {
            const Points step = m * decade;
            // The left side is the distance in pixels between two lines. With a range of 1120, a
            // height of 401 and minPx 40, a step of 100 gives 35.7 and fails, and 200 gives 71.4
            // and is taken.
            if (static_cast<double>(step) * (heightPx - 1) / static_cast<double>(range) >= minPx) return step;
        }
        // Ends the search before another multiplication by ten could overflow.
        if (decade > (Points(1) << 58)) return decade;
    }
}

// Round intervals for time labels; months and years have their own count.
enum class Span { Seconds, Week, Month, Year };
// One candidate distance between time labels. The seconds of weeks, months and years serve only to
// estimate the width; their real boundaries come from the calendar.
struct TimeInterval {
    Span span;
    int64_t seconds;   // Span::Seconds; else the typical length, for spacing
};
// Ascending order matters: searches take the first interval that is wide enough, and the last
// entry is the fallback.
const TimeInterval TIME_INTERVALS[] = {
    {Span::Seconds, 60},         {Span::Seconds, 300},    {Span::Seconds, 900},    {Span::Seconds, 1800},
    {Span::Seconds, 3600},       {Span::Seconds, 7200},   {Span::Seconds, 10800},  {Span::Seconds, 14400},
    {Span::Seconds, 21600},      {Span::Seconds, 43200},  {Span::Seconds, 86400},  {Span::Week, 7 * 86400},
    {Span::Month, 30 * 86400},   {Span::Year, 365 * 86400},
};

int64_t Bucket(const TimeInterval& iv, int64_t t) {
    // The result is meant only for comparing two times of the same interval: equal numbers mean no
    // boundary lies between them. The unit differs by span, so results of different intervals must
    // not be compared.
    switch (iv.span) {
        case Span::Seconds: return civil::FloorDiv<int64_t>(t, iv.seconds);
        case Span::Week: return TimeframeBucket(t, 10080);
        case Span::Month: {
            const CivilTime c = CivilFromUnix(t);
            // Months numbered through, so December and the following January differ by one:
            // 2023-12 is 24287 and 2024-01 is 24288.
            return static_cast<int64_t>(c.year) * 12 + c.month - 1;
        }
        case Span::Year: return CivilFromUnix(t).year;
    }
    return 0;
}

std::string DateText(int64_t t) {
    const CivilTime c = CivilFromUnix(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d %s", c.day, MONTH_NAMES[c.month - 1]);
    return buf;
}

std::string TimeLabel(const TimeInterval& iv, int64_t t, bool newDay) {
    const CivilTime c = CivilFromUnix(t);
    char buf[32];
    if (iv.span == Span::Year) {
        std::snprintf(buf, sizeof buf, "%04d", c.year);
    } else if (iv.span == Span::Month) {
        std::snprintf(buf, sizeof buf, "%s %04d", MONTH_NAMES[c.month - 1], c.year);
    } else if (iv.span == Span::Week || iv.seconds >= 86400 || newDay) {
        return DateText(t);
    } else {
        std::snprintf(buf, sizeof buf, "%02d:%02d", c.hour, c.minute);
    }
    return buf;
}

bool WasFilled(const Order& closed) {
    // A closed entry that still has a pending type, or one of these two reasons, gets neither a
    // fill nor a close marker.
    return !IsPending(closed.type) && closed.reason != DELETED_BY_HOST && closed.reason != NO_MONEY_AT_TRIGGER;
}

}  // namespace

// ---- window layout ----------------------------------------------------------

WindowLayout LayoutWindow(int width, int height, int textLines, int lineHeight) {
    // The sizes are raised to 1 so that the shares below are never taken of a negative number.
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The text scrolls, so however many orders it lists it gives way to a
    // chart of CHART_MIN_HEIGHT, down to TEXT_MIN_ROWS rows of its own.
    int textHeight = std::min(std::max(textLines, 0) * lineHeight + 12, height / 2);
    const int chartRoom = height - textHeight;
    // Rounded up, so that three quarters of it, rounded down, still reach the minimum: 240 needs
    // 320, and 200 needs 267, of which three quarters are 200.
    const int wantRest = (CHART_MIN_HEIGHT * 4 + 2) / 3;   // the chart is three quarters of it
    if (chartRoom * 3 / 4 < CHART_MIN_HEIGHT) {
        // A list shorter than the minimum rows keeps its own height and is not stretched to them.
        const int textMin = std::min(textHeight, TEXT_MIN_ROWS * std::max(lineHeight, 1) + 12);
        // With height 600, a text of 300 and a chart minimum of 240, the text shrinks to 600 - 320
        // = 280 and the chart gets 240. In a low window the difference may be negative; textMin
        // then wins and the chart falls below its minimum.
        textHeight = std::max(textMin, std::min(textHeight, height - wantRest));
    }
    const int rest = height - textHeight;
    const int chartHeight = rest * 3 / 4;
    WindowLayout l;
    // The three rectangles share their edges, so together they cover the window without gap or
    // overlap.
    l.chart = {0, 0, width, chartHeight};
    l.strip = {0, chartHeight, width, rest};
    l.text = {0, rest, width, height};
    return l;
}

// ---- choices and data -------------------------------------------------------

const std::vector<int>& ChartTimeframes() {
    // Built once, so the returned reference stays valid. DefaultTimeframe relies on the ascending
    // order.
    static const std::vector<int> all = {1, 5, 15, 30, 60, 240, 1440, 10080, 43200};
    return all;
}

std::string TimeframeName(int minutes) {
    switch (minutes) {
        case 1: return "M1";
        case 5: return "M5";
        case 15: return "M15";
        case 30: return "M30";
        case 60: return "H1";
        case 240: return "H4";
        case 1440: return "D1";
        case 10080: return "W1";
        case 43200: return "MN1";
        default: return "M" + std::to_string(minutes);
    }
}

int DefaultTimeframe(const Market& market, const std::string& symbol) {
    constexpr int PREFERRED = 15;
    std::vector<Bar> newest;
    // One bar is asked for with timeframe 0 just to learn its duration; without one the preferred
    // timeframe stands.
    if (!market.Bars(symbol, 0, 1, newest).Ok() || newest.empty()) return PREFERRED;
    // The duration is in seconds; bars shorter than a minute count as one minute.
    const int dataMinutes = std::max(1, newest.back().duration / 60);
    // Fine data is shown at the preferred timeframe. Coarser data gets the first listed timeframe
    // at least as long: bars of 3600 seconds are 60 minutes and give H1.
    if (dataMinutes <= PREFERRED) return PREFERRED;
    for (int tf : ChartTimeframes())
        if (tf >= dataMinutes) return tf;
    // Data coarser than the longest entry still gets that entry.
    return ChartTimeframes().back();
}

int VisibleBarCount(const PixelRect& chart) {
    const PixelRect plot = PlotRect(chart);
    // The distance from the leftmost centre that shows a whole body to the newest bar's centre.
    const int room = NewestColumn(plot) - BODY_WIDTH / 2 - (plot.left + 1);
    // The + 1 is the newest bar itself: 100 pixels of room at a spacing of 8 hold 12 + 1 = 13
    // bars. Negative room must be caught first, since PlaceBars converts the result to an unsigned
    // size.
    return room < 0 ? 0 : room / BAR_SPACING + 1;
}

ChartData CollectChartData(const Market& market, const ChartChoice& choice, int barCount) {
    ChartData d;
    d.symbol = choice.symbol;
    d.timeframe = choice.timeframe;
    const SymbolInfo* info = market.Info(choice.symbol);
    // An unknown symbol still returns its name and timeframe, which AddHeader needs for its
    // message.
    if (!info) return d;
    d.digits = info->digits;
    if (barCount > 0) market.Bars(choice.symbol, choice.timeframe, barCount, d.bars);
    // Without a quote bid and ask are left as they were built; later code treats prices of 0 or
    // less as absent.
    if (auto t = market.Quote(choice.symbol)) {
        d.bid = t->bid;
        d.ask = t->ask;
    }
    for (const Order& o : market.OpenOrders())
        if (o.symbol == choice.symbol) d.open.push_back(o);
    for (const Order& o : market.History())
        if (o.symbol == choice.symbol) d.closed.push_back(o);
    return d;
}

// ---- the chart --------------------------------------------------------------

int PriceRow(const ChartScene& s, Points price) {
    // Maps priceTop to the first row of the plot and priceBottom to the last. With 1200 over 1000
    // and a height of 101, price 1150 lies 50 * 100 / 200 = 25 rows down. Prices outside the range
    // give rows outside the plot, which AddLevelLines uses to sort out distant levels.
    const double span = static_cast<double>(s.priceTop - s.priceBottom);
    const double rows = s.plot.Height() - 1;
    // An empty range would divide by zero; everything then lies in the middle.
    if (span <= 0) return s.plot.top + s.plot.Height() / 2;
    return s.plot.top + static_cast<int>(std::llround(static_cast<double>(s.priceTop - price) * rows / span));
}

bool BarColumn(const ChartScene& s, int64_t timeMs, int* x) {
    // The last bar that starts at or before the time wins, so a time in a gap belongs to the bar
    // before it and a time after the newest start to the newest bar. A time before the first shown
    // bar returns false and leaves *x untouched.
    const BarSpot* hit = nullptr;
    for (const BarSpot& b : s.bars) {
        // Bar times are seconds, the argument milliseconds. Stopping at the first later bar
        // requires them oldest first.
        if (b.time * 1000 <= timeMs) hit = &b;
        else break;
    }
    if (!hit) return false;
    *x = hit->x;
    return true;
}

std::vector<int> PlaceLabels(const std::vector<LabelRequest>& requests) {
    // Holds one entry per request: the index of the spot it got, or -1 when none of its spots was
    // free.
    std::vector<int> taken(requests.size(), -1);
    std::vector<PixelRect> placed;
    auto meets = [](const PixelRect& a, const PixelRect& b) {
        // Right and bottom are exclusive, so boxes that merely touch do not meet.
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    // Greedy, and never revised: a box once placed stays. Higher ranks therefore choose first, and
    // within a rank the order of the requests decides, so a grid label cannot push out a quote.
    for (LabelRank rank : {LabelRank::Quote, LabelRank::Entry, LabelRank::Stop, LabelRank::Grid})
        for (size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].rank != rank) continue;
            const std::vector<PixelRect>& spots = requests[i].spots;
            // Spots are tried in the order the request lists them, so the first must be the one
            // preferred most.
            for (size_t k = 0; k < spots.size(); ++k) {
                if (std::any_of(placed.begin(), placed.end(), [&](const PixelRect& p) { return meets(p, spots[k]); }))
                    continue;
                taken[i] = static_cast<int>(k);
                placed.push_back(spots[k]);
                break;
            }
        }
    return taken;
}

// The phases of BuildChart, in the order they run: each fills its part of
// the scene, and the items go in back to front.
namespace {

// The bars that fit, newest on the right; returns the index in d.bars of
// the first one shown.
size_t PlaceBars(const ChartData& d, const PixelRect& chart, ChartScene& s) {
    const size_t fit = static_cast<size_t>(VisibleBarCount(chart));
    // Tested before subtracting because the sizes are unsigned.
    const size_t first = d.bars.size() > fit ? d.bars.size() - fit : 0;
    const int newestX = NewestColumn(s.plot);
    const size_t shown = d.bars.size() - first;
    // Keeps s.bars[i - first] in step with d.bars[i], which AddCandles relies on. Three bars at a
    // spacing of 8 with the newest at 100 stand at 84, 92 and 100.
    for (size_t i = first; i < d.bars.size(); ++i)
        s.bars.push_back({d.bars[i].time, newestX - static_cast<int>(shown - 1 - (i - first)) * BAR_SPACING});
    return first;
}

// Price range: the bars shown and the quote, and the levels of the
// symbol's orders that lie near them, with some air above and below. A
// level further out than half the candles' range would squash them.
void FitPriceRange(const ChartData& d, size_t first, ChartScene& s) {
    bool any = false;
    Points lo = 0, hi = 0;
    auto take = [&](Points p) {
        // Zero means that a level or quote is not set; taking it would stretch the range down to
        // nothing.
        if (p <= 0) return;
        if (!any) lo = hi = p;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
        any = true;
    };
    for (size_t i = first; i < d.bars.size(); ++i) {
        take(d.bars[i].low);
        take(d.bars[i].high);
    }
    take(d.bid);
    take(d.ask);
    if (any) {
        // Fixed before the orders are looked at, so one order taken in cannot extend the reach for
        // the next and their sequence does not matter. A range of 1000..1200 gives a reach of 100
        // and admits levels from 900 to 1300.
        const Points reach = std::max<Points>(10, (hi - lo) / 2);
        const Points nearLo = lo - reach, nearHi = hi + reach;
        for (const Order& o : d.open)
            for (Points p : {o.openPrice, o.stopLoss, o.takeProfit})
                if (p > 0 && p >= nearLo && p <= nearHi) take(p);
    } else {
        // Without bars or a quote there is nothing to be near to, so all set levels of the orders
        // count.
        for (const Order& o : d.open) {
            take(o.openPrice);
            take(o.stopLoss);
            take(o.takeProfit);
        }
    }
    // Nothing has a price at all; some range is still needed to scale the empty chart.
    if (!any) lo = hi = 100000;
    // Prices that are equal or nearly so are widened to about ten points, so the span that
    // PriceRow divides by cannot be zero.
    if (hi - lo < 10) {
        const Points mid = (lo + hi) / 2;
        lo = mid - 5;
        hi = mid + 5;
    }
    // Six percent on each side, at least one point: 1000..1200 becomes 988..1212.
    const Points air = std::max<Points>(1, (hi - lo) * 6 / 100);
    s.priceTop = hi + air;
    s.priceBottom = lo - air;
    // Must follow the final range, as the step depends on its full height including the air.
    s.gridStep = GridStep(s.priceTop - s.priceBottom, s.plot.Height(), GRID_MIN_PX);
}

void AddPriceGrid(const ChartData& d, ChartScene& s) {
    // Starts at the first multiple of the step at or above the bottom: 988 with step 50 gives 19 +
    // 1, so 1000. For a negative bottom the division already rounds up and the remainder is not
    // above 0, so nothing is added.
    for (Points p = (s.priceBottom / s.gridStep + (s.priceBottom % s.gridStep > 0 ? 1 : 0)) * s.gridStep;
         p <= s.priceTop; p += s.gridStep) {
        const int y = PriceRow(s, p);
        s.items.push_back(Line(s.plot.left, y, s.plot.right - 1, y, chart_color::GRID, Primitive::Pen::Dot));
        // Only noted here. GridLabels offers the text a place later, and if it finds none the line
        // stays without a label.
        s.priceLabels.push_back({y, PriceText(p, d.digits)});
    }
}

// The roundest interval whose labels stand far enough apart at this
// timeframe.
const TimeInterval& LabelInterval(int timeframe) {
    const int64_t barSeconds = static_cast<int64_t>(std::max(1, timeframe)) * 60;
    for (const TimeInterval& iv : TIME_INTERVALS) {
        if (iv.seconds < barSeconds) continue;
        // Whole bars per interval times their spacing. With 15-minute bars, a spacing of 8 and a
        // minimum of 60 pixels, one hour gives 4 * 8 = 32 and fails; two hours give 64 and are
        // taken.
        if (iv.seconds / barSeconds * BAR_SPACING >= TIME_LABEL_MIN_PX) return iv;
    }
    return TIME_INTERVALS[std::size(TIME_INTERVALS) - 1];
}

// Time labels at the first bar of each round interval.
void AddTimeGrid(const ChartData& d, ChartScene& s) {
    const TimeInterval& interval = LabelInterval(d.timeframe);
    // One minimum distance left of the plot, so the first label is not refused for lack of a
    // neighbour.
    int lastLabelX = s.plot.left - TIME_LABEL_MIN_PX;
    // The first bar has no predecessor to compare with, so it is unknown whether it begins an
    // interval.
    for (size_t k = 1; k < s.bars.size(); ++k) {
        const int64_t t = s.bars[k].time, before = s.bars[k - 1].time;
        // Comparing neighbouring bars, not testing for exact round times, also marks the first bar
        // after a gap that swallowed the boundary.
        if (Bucket(interval, t) == Bucket(interval, before)) continue;
        const int x = s.bars[k].x;
        // A boundary too close to the last label is dropped, not moved to a later bar. Gaps in the
        // data can bring boundaries closer together than LabelInterval assumed.
        if (x - lastLabelX < TIME_LABEL_MIN_PX) continue;
        lastLabelX = x;
        const bool newDay = civil::FloorDiv<int64_t>(t, 86400) != civil::FloorDiv<int64_t>(before, 86400);
        s.items.push_back(Line(x, s.plot.top, x, s.plot.bottom - 1, chart_color::GRID, Primitive::Pen::Dot));
        s.timeLabels.push_back({x, TimeLabel(interval, t, newDay)});
    }
}

void AddCandles(const ChartData& d, size_t first, ChartScene& s) {
    for (size_t i = first; i < d.bars.size(); ++i) {
        const Bar& b = d.bars[i];
        const int x = s.bars[i - first].x;
        // A bar that closes where it opened counts as up.
        const uint32_t color = b.close >= b.open ? chart_color::CANDLE_UP : chart_color::CANDLE_DOWN;
        const int yOpen = PriceRow(s, b.open), yClose = PriceRow(s, b.close);
        s.items.push_back(Line(x, PriceRow(s, b.high), x, PriceRow(s, b.low), color));
        // The + 1 makes the exclusive edges cover both end rows, so a bar with equal open and
        // close still shows a body one row high. It is painted after the wick and covers its
        // middle.
        s.items.push_back(Fill({x - BODY_WIDTH / 2, std::min(yOpen, yClose), x + BODY_WIDTH / 2 + 1,
                                std::max(yOpen, yClose) + 1},
                               color));
    }
}

uint32_t LineColor(const ChartData& d, const LevelLine& l) {
    switch (l.kind) {
        case LevelLine::Kind::Bid: return chart_color::BID;
        case LevelLine::Kind::Ask: return chart_color::ASK;
        case LevelLine::Kind::StopLoss: return chart_color::STOP_LOSS;
        case LevelLine::Kind::TakeProfit: return chart_color::TAKE_PROFIT;
        case LevelLine::Kind::Entry: break;
    }
    // A LevelLine does not carry the order's type, so the order is looked up by ticket to tell a
    // pending entry from an open position.
    for (const Order& o : d.open)
        if (o.ticket == l.ticket) return IsPending(o.type) ? chart_color::PENDING : chart_color::POSITION;
    return chart_color::POSITION;
}

// Positions and orders, then their stops, then bid and ask: the lines
// that fall inside the plot.
void AddLevelLines(const ChartData& d, ChartScene& s) {
    auto level = [&](LevelLine::Kind kind, int32_t ticket, Points price, std::string label) {
        LevelLine l;
        l.kind = kind;
        l.ticket = ticket;
        l.price = price;
        // The unclamped row decides below whether the level lies in the plot.
        l.y = PriceRow(s, price);
        l.label = std::move(label);
        if (l.y >= s.plot.top && l.y < s.plot.bottom) {
            s.lines.push_back(l);
        } else {
            // Clamped to the first or last row of the plot. EdgeLabels recognises a level above by
            // y being equal to plot.top, so the two must change together.
            l.y = l.y < s.plot.top ? s.plot.top : s.plot.bottom - 1;
            s.edges.push_back(l);
        }
    };
    for (const Order& o : d.open) {
        level(LevelLine::Kind::Entry, o.ticket, o.openPrice,
              "#" + std::to_string(o.ticket) + " " + OrderTypeName(o.type) + " " + LotsText(o.lots));
        // A stop of 0 is not set and gets no line.
        if (o.stopLoss > 0) level(LevelLine::Kind::StopLoss, o.ticket, o.stopLoss, "#" + std::to_string(o.ticket) + " sl");
        if (o.takeProfit > 0)
            level(LevelLine::Kind::TakeProfit, o.ticket, o.takeProfit, "#" + std::to_string(o.ticket) + " tp");
    }
    // Added last, so the quote's lines are painted over those of orders at the same price.
    if (d.bid > 0) level(LevelLine::Kind::Bid, 0, d.bid, PriceText(d.bid, d.digits));
    if (d.ask > 0) level(LevelLine::Kind::Ask, 0, d.ask, PriceText(d.ask, d.digits));
    for (const LevelLine& l : s.lines) {
        const bool stop = l.kind == LevelLine::Kind::StopLoss || l.kind == LevelLine::Kind::TakeProfit;
        s.items.push_back(Line(s.plot.left, l.y, s.plot.right - 1, l.y, LineColor(d, l),
                               stop ? Primitive::Pen::Dash : Primitive::Pen::Solid));
    }
}

bool Crowded(const std::vector<Marker>& markers, PixelPoint at) {
    // Markers reach MARKER_SIZE to each side, so two of them can touch only while both distances
    // are at most twice that.
    for (const Marker& m : markers)
        if (std::abs(m.at.x - at.x) <= 2 * MARKER_SIZE && std::abs(m.at.y - at.y) <= 2 * MARKER_SIZE) return true;
    return false;
}

// Fills and closes, on the bars that hold them; a closed trade's fill and
// close joined by a dotted line.
void AddMarkers(const ChartData& d, ChartScene& s) {
    auto mark = [&](Marker::Kind kind, int32_t ticket, int64_t ms, Points price) {
        Marker m;
        m.kind = kind;
        m.ticket = ticket;
        m.timeMs = ms;
        m.price = price;
        // Fails when the time lies before the first shown bar; the marker is then dropped instead
        // of being pinned to the edge.
        if (!BarColumn(s, ms, &m.at.x)) return false;
        m.at.y = PriceRow(s, price);
        if (!s.plot.Contains(m.at.x, m.at.y)) return false;
        // Several tickets filled or closed on one bar near one price: each
        // marker beside the others (right, then left), not on top of them.
        const int column = m.at.x;
        // Gives up after 15 tries and leaves the marker at the last column tried, even if it is
        // still crowded.
        for (int k = 1; k < 16 && Crowded(s.markers, m.at); ++k) {
            // Offsets alternate and grow: with MARKER_SIZE 4 they are +9, -9, +18, -18, always
            // measured from the bar's own column.
            const int x = column + (k % 2 ? 1 : -1) * ((k + 1) / 2) * (2 * MARKER_SIZE + 1);
            // A column where the marker would stick out of the plot is skipped, while k goes on to
            // the other side.
            if (x - MARKER_SIZE < s.plot.left || x + MARKER_SIZE >= s.plot.right) continue;
            m.at.x = x;
        }
        s.markers.push_back(m);
        return true;
    };
    auto fillKind = [](int type) { return IsBuySide(type) ? Marker::Kind::FillBuy : Marker::Kind::FillSell; };
    for (const Order& o : d.closed) {
        if (!WasFilled(o)) continue;
        // Remembered because a successful mark appends exactly one marker: if both calls succeed,
        // the fill is at this index and the close right after it.
        const size_t before = s.markers.size();
        const bool filled = mark(fillKind(o.type), o.ticket, o.openMs, o.openPrice);
        const bool closed = mark(Marker::Kind::Close, o.ticket, o.closeMs, o.closePrice);
        // With only one of them on the chart there is no line, and before + 1 would not exist. The
        // line uses the shifted positions, so it ends at the markers as drawn.
        if (filled && closed) {
            const PixelPoint a = s.markers[before].at, b = s.markers[before + 1].at;
            s.items.push_back(Line(a.x, a.y, b.x, b.y, chart_color::CLOSE, Primitive::Pen::Dot));
        }
    }
    // A pending order has no fill yet; its entry line from AddLevelLines is all it shows.
    for (const Order& o : d.open)
        if (!IsPending(o.type)) mark(fillKind(o.type), o.ticket, o.openMs, o.openPrice);
    // Drawn once all have their places, so the shapes lie on top of the dotted connections added
    // above.
    for (const Marker& m : s.markers) {
        const int x = m.at.x, y = m.at.y, r = MARKER_SIZE;
        switch (m.kind) {
            case Marker::Kind::FillBuy:   // pointing up at the price from below
                s.items.push_back(Shape(Primitive::Kind::Polygon, {{x, y}, {x + r, y + r}, {x - r, y + r}},
                                        chart_color::FILL_BUY));
                break;
            case Marker::Kind::FillSell:  // pointing down at the price from above
                s.items.push_back(Shape(Primitive::Kind::Polygon, {{x, y}, {x + r, y - r}, {x - r, y - r}},
                                        chart_color::FILL_SELL));
                break;
            case Marker::Kind::Close:
                s.items.push_back(Shape(Primitive::Kind::Polygon,
                                        {{x, y - r + 1}, {x + r - 1, y}, {x, y + r - 1}, {x - r + 1, y}},
                                        chart_color::CLOSE));
                break;
        }
    }
}

// How far a tag of the quote may move off its line to make room, and the
// gap between stacked labels on the plot's edge.
constexpr int MAX_TAG_SHIFT = 2 * (TEXT_HEIGHT + 2);
constexpr int EDGE_STACK_STEP = TEXT_HEIGHT + 2;

ChartLabel::Kind LabelKind(LevelLine::Kind k) {
    switch (k) {
        case LevelLine::Kind::Bid: return ChartLabel::Kind::Bid;
        case LevelLine::Kind::Ask: return ChartLabel::Kind::Ask;
        case LevelLine::Kind::Entry: return ChartLabel::Kind::Entry;
        case LevelLine::Kind::StopLoss: return ChartLabel::Kind::StopLoss;
        case LevelLine::Kind::TakeProfit: return ChartLabel::Kind::TakeProfit;
    }
    return ChartLabel::Kind::Entry;
}

LabelRank RankOf(LevelLine::Kind k) {
    switch (k) {
        case LevelLine::Kind::Bid:
        case LevelLine::Kind::Ask: return LabelRank::Quote;
        case LevelLine::Kind::Entry: return LabelRank::Entry;
        default: return LabelRank::Stop;
    }
}

bool Inside(const PixelRect& r, const PixelRect& outer) {
    // Shared edges count as inside, as both rectangles have exclusive right and bottom edges.
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

PixelRect Shifted(const PixelRect& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Everything a label may need to be drawn: what it is, its request, and
// how to draw it once its box has a place (the drawing moves with the box).
struct PendingLabel {
    ChartLabel label;
    int lineY = -1;                   // the row of its line, for the leader; -1: none
    // The spots this label would accept, best first; an empty list means it cannot be shown.
    LabelRequest request;
    // PlaceAndDraw moves the drawing by the difference between the chosen spot and this box, so it
    // must match the coordinates used in the drawing.
    PixelRect drawnAt;                // the box where the drawing stands
    // Painted in sequence, so a ground has to come before the text on it.
    std::vector<Primitive> drawing;
};

PendingLabel& AddPending(std::vector<PendingLabel>& pending, ChartLabel::Kind kind, int32_t ticket, bool edge,
                        const std::string& text, LabelRank rank) {
    PendingLabel p;
    p.label.kind = kind;
    p.label.ticket = ticket;
    p.label.edge = edge;
    p.label.text = text;
    p.request.rank = rank;
    pending.push_back(std::move(p));
    // The reference points into the vector and holds only until the next AddPending, which may
    // move the elements.
    return pending.back();
}

PixelRect InnerPlot(const PixelRect& plot) { return {plot.left + 1, plot.top + 1, plot.right - 1, plot.bottom - 1}; }

// Levels on the plot: the quote's values in tags on the axis, moving off
// their line (the ask up, the bid down first) only as far as needed; the
// others' labels on a white ground above their line, else below it,
// sliding right along it past those already there.
void LineLabels(const ChartData& d, const PixelRect& chart, const ChartScene& s, std::vector<PendingLabel>& pending) {
    // Each line asks for one label. Nothing is placed yet; this only lists the acceptable boxes.
    const PixelRect& plot = s.plot;
    const PixelRect inPlot = InnerPlot(plot);
    for (const LevelLine& l : s.lines) {
        const uint32_t color = LineColor(d, l);
        PendingLabel& p = AddPending(pending, LabelKind(l.kind), l.ticket, false, l.label, RankOf(l.kind));
        if (l.kind == LevelLine::Kind::Bid || l.kind == LevelLine::Kind::Ask) {
            const int top = l.y - TEXT_HEIGHT / 2 - 1;
            const PixelRect tag{plot.right, top, chart.right, top + TEXT_HEIGHT + 2};
            p.drawing.push_back(Fill(tag, color));
            p.drawing.push_back(Text(plot.right + 4, top + 1, l.label, chart_color::LABEL_TEXT));
            // The ask normally lies above the bid, so trying opposite directions first moves two
            // colliding tags apart.
            const int first = l.kind == LevelLine::Kind::Ask ? -1 : 1;
            p.drawnAt = tag;
            p.request.spots.push_back(tag);
            // One pixel at a time, so the first free spot is the nearest in its direction. The
            // whole preferred direction is tried before the other one, which can win over a nearer
            // spot there.
            for (int dir : {first, -first})
                for (int shift = 1; shift <= MAX_TAG_SHIFT; ++shift) p.request.spots.push_back(Shifted(tag, 0, dir * shift));
        } else {
            p.lineY = l.y;
            Primitive t = Text(plot.left + 4, l.y - TEXT_HEIGHT - 1, l.label, color);
            // One pixel wider than the text on both sides, so that lines and candles do not touch
            // the letters.
            const PixelRect ground{t.rect.left - 1, t.rect.top, t.rect.right + 1, t.rect.bottom};
            p.drawnAt = ground;
            p.drawing.push_back(Fill(ground, chart_color::BACKGROUND));
            p.drawing.push_back(std::move(t));
            // 0 keeps the box above the line; the other value puts its top two rows below the
            // line. Every column above is tried before the first one below. A label wider than the
            // plot gets no spot and is left out.
            for (int dy : {0, TEXT_HEIGHT + 3})
                for (int dx = 0; ground.right + dx <= inPlot.right; dx += CHAR_WIDTH)
                    if (Inside(Shifted(ground, dx, dy), inPlot)) p.request.spots.push_back(Shifted(ground, dx, dy));
        }
    }
}

// Levels beyond the plot: a small arrow on the edge they lie beyond,
// pointing out, with the label and the price; stacked inward.
void EdgeLabels(const ChartData& d, const ChartScene& s, std::vector<PendingLabel>& pending) {
    const PixelRect& plot = s.plot;
    const PixelRect inPlot = InnerPlot(plot);
    for (const LevelLine& l : s.edges) {
        // Relies on the clamping in AddLevelLines, where a level below lies on the last row.
        const bool above = l.y == plot.top;
        const uint32_t color = LineColor(d, l);
        // Beside the edge the level lies beyond, with a small gap to the frame.
        const int top = above ? plot.top + 2 : plot.bottom - TEXT_HEIGHT - 3;
        const int x = plot.right - 10, mid = top + TEXT_HEIGHT / 2;
        const int r = MARKER_SIZE;
        const std::string text = l.label + " " + PriceText(l.price, d.digits) + (above ? " above" : " below");
        PendingLabel& p = AddPending(pending, LabelKind(l.kind), l.ticket, true, text, RankOf(l.kind));
        Primitive t = Text(x - r - 3, top, text, color, Primitive::Align::Right);
        // Covers the text with its ground and the arrow, so no other label can take the space of
        // either.
        const PixelRect box{t.rect.left - 1, top, x + r + 1, top + TEXT_HEIGHT};
        p.drawnAt = box;
        p.drawing.push_back(Shape(Primitive::Kind::Polygon,
                                  above ? std::vector<PixelPoint>{{x, mid - r}, {x + r, mid + r - 1}, {x - r, mid + r - 1}}
                                        : std::vector<PixelPoint>{{x, mid + r}, {x + r, mid - r + 1}, {x - r, mid - r + 1}},
                                  color));
        p.drawing.push_back(Fill({t.rect.left - 1, t.rect.top, t.rect.right + 1, t.rect.bottom}, chart_color::BACKGROUND));
        p.drawing.push_back(std::move(t));
        // Moves down from the top edge or up from the bottom one, one stack step each time, and
        // ends once the box leaves the plot. That always happens, since each step goes further the
        // same way.
        for (int k = 0;; ++k) {
            const PixelRect spot = Shifted(box, 0, (above ? 1 : -1) * k * EDGE_STACK_STEP);
            if (!Inside(spot, inPlot)) break;
            p.request.spots.push_back(spot);
        }
    }
}

// The grid's labels stand at their prices and times or not at all.
void GridLabels(const PixelRect& chart, const ChartScene& s, std::vector<PendingLabel>& pending) {
    const PixelRect& plot = s.plot;
    for (const AxisLabel& a : s.priceLabels) {
        PendingLabel& p = AddPending(pending, ChartLabel::Kind::PriceGrid, 0, false, a.text, LabelRank::Grid);
        Primitive t = Text(plot.right + 5, a.at - TEXT_HEIGHT / 2, a.text, chart_color::AXIS_TEXT);
        // The tick is part of the label's drawing, so it disappears together with a label that
        // finds no room.
        p.drawing.push_back(Line(plot.right, a.at, plot.right + 3, a.at, chart_color::FRAME));
        p.drawnAt = {plot.right, t.rect.top, t.rect.right, t.rect.bottom};
        // A label that would be cut off at the top of the chart, or reach below the time axis,
        // gets no spot at all.
        if (a.at - TEXT_HEIGHT / 2 >= chart.top && a.at + TEXT_HEIGHT / 2 < plot.bottom + TIME_AXIS_HEIGHT)
            p.request.spots.push_back(p.drawnAt);
        p.drawing.push_back(std::move(t));
    }
    for (const AxisLabel& a : s.timeLabels) {
        PendingLabel& p = AddPending(pending, ChartLabel::Kind::TimeGrid, 0, false, a.text, LabelRank::Grid);
        Primitive t = Text(a.at, plot.bottom + 4, a.text, chart_color::AXIS_TEXT, Primitive::Align::Center);
        p.drawing.push_back(Line(a.at, plot.bottom, a.at, plot.bottom + 3, chart_color::FRAME));
        // Widened to include the tick, in case the text does not cover its column.
        p.drawnAt = {std::min(t.rect.left, a.at), plot.bottom, std::max(t.rect.right, a.at + 1), t.rect.bottom};
        p.request.spots.push_back(p.drawnAt);
        p.drawing.push_back(std::move(t));
    }
}

// A line's label may stand away from its line (slid along it past other
// labels, or below it); the leader says which line is its: straight from
// the box to the line, near the box's left end, with a dot on the line.
void AddLeader(ChartLabel& label, int lineY, uint32_t color, ChartScene& s) {
    const PixelRect& b = label.box;
    const int x = b.left + 2;
    label.leaderX = x;
    label.leaderY = lineY;
    // Starts at the box row nearest to the line. A box with top 40 and bottom 52 and a line at 60
    // give a leader from 51 to 60; a line running through the box needs only the dot.
    const int from = lineY < b.top ? b.top : lineY >= b.bottom ? b.bottom - 1 : lineY;
    if (from != lineY) s.items.push_back(Line(x, from, x, lineY, color));
    s.items.push_back(Fill({x - 1, lineY - 1, x + 2, lineY + 2}, color));
}

// Every label at the spot it was given, or in the list of those left out;
// the plot's frame goes under the grid's labels and over the others'.
void PlaceAndDraw(std::vector<PendingLabel>& pending, size_t firstGrid, ChartScene& s) {
    std::vector<LabelRequest> requests;
    for (const PendingLabel& p : pending) requests.push_back(p.request);
    // All labels are placed in one call, since a label can only avoid those in the same list.
    const std::vector<int> taken = PlaceLabels(requests);
    for (size_t i = 0; i < pending.size(); ++i) {
        // Reached after the line and edge labels have been painted and before the first label of
        // the grid.
        if (i == firstGrid) s.items.push_back(Frame(s.plot, chart_color::FRAME));
        PendingLabel& p = pending[i];
        const std::vector<PixelRect>& spots = p.request.spots;
        if (taken[i] < 0) {
            // Records the place it would have liked best, or an empty box when it had no spot.
            p.label.box = spots.empty() ? PixelRect{} : spots.front();
            s.leftOut.push_back(std::move(p.label));
            continue;
        }
        p.label.box = spots[static_cast<size_t>(taken[i])];
        const int dx = p.label.box.left - p.drawnAt.left, dy = p.label.box.top - p.drawnAt.top;
        uint32_t color = chart_color::AXIS_TEXT;
        for (Primitive& q : p.drawing) {
            // Both are shifted because rectangles, lines and texts use rect while polygons use
            // points.
            q.rect = Shifted(q.rect, dx, dy);
            for (PixelPoint& pt : q.points) pt = {pt.x + dx, pt.y + dy};
            // The leader takes the text's colour, as the ground of the label has the colour of the
            // background.
            if (q.kind == Primitive::Kind::Text) color = q.color;
            s.items.push_back(std::move(q));
        }
        // Needs the final box, so it runs after the label has been moved.
        if (p.lineY >= 0) AddLeader(p.label, p.lineY, color, s);
        s.labels.push_back(std::move(p.label));
    }
    // Without grid labels the loop never reaches firstGrid; the frame is then added here, so it is
    // drawn exactly once either way.
    if (firstGrid == pending.size()) s.items.push_back(Frame(s.plot, chart_color::FRAME));
}

void AddHeader(const ChartData& d, const PixelRect& chart, ChartScene& s) {
    const PixelRect& plot = s.plot;
    std::string header = d.symbol + ", " + TimeframeName(d.timeframe);
    // Ask is printed whenever there is a bid; only the bid is tested.
    if (d.bid > 0) header += "   bid " + PriceText(d.bid, d.digits) + "   ask " + PriceText(d.ask, d.digits);
    if (!d.bars.empty()) {
        // The newest bar in the data, whether or not the chart has room to show it.
        const Bar& b = d.bars.back();
        header += "   O " + PriceText(b.open, d.digits) + "  H " + PriceText(b.high, d.digits) + "  L " +
                  PriceText(b.low, d.digits) + "  C " + PriceText(b.close, d.digits);
    }
    s.items.push_back(Text(chart.left + LEFT_PAD, chart.top + 3, header, chart_color::AXIS_TEXT));
    if (d.bars.empty())
        s.items.push_back(Text((plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2 - TEXT_HEIGHT / 2,
                               "no " + TimeframeName(d.timeframe) + " bars of " + d.symbol +
                                   " (the data is coarser, or the symbol unknown)",
                               chart_color::AXIS_TEXT, Primitive::Align::Center));
}

// Texts over everything: line labels and tags, the far levels' markers,
// axes, header; placed so that none overprints another.
void AddTexts(const ChartData& d, const PixelRect& chart, ChartScene& s) {
    std::vector<PendingLabel> pending;
    LineLabels(d, chart, s, pending);
    EdgeLabels(d, s, pending);
    // Must be read between the two groups, as PlaceAndDraw draws the frame at this index.
    const size_t firstGrid = pending.size();
    GridLabels(chart, s, pending);
    PlaceAndDraw(pending, firstGrid, s);
    AddHeader(d, chart, s);
}

}  // namespace

ChartScene BuildChart(const ChartData& d, const PixelRect& chart) {
    ChartScene s;
    s.plot = PlotRect(chart);
    s.items.push_back(Fill(chart, chart_color::BACKGROUND));
    // Comes before the price range because that covers only the bars shown.
    const size_t first = PlaceBars(d, chart, s);
    // From here on PriceRow can be used; every phase below depends on it or on the bar columns.
    FitPriceRange(d, first, s);
    AddPriceGrid(d, s);
    AddTimeGrid(d, s);
    AddCandles(d, first, s);
    AddLevelLines(d, s);
    AddMarkers(d, s);
    // Comes last, because it reads the lines, edges and axis labels that the phases above have
    // noted.
    AddTexts(d, chart, s);
    return s;
}

// ---- balance and equity -----------------------------------------------------

void AccountCurve::Record(int64_t ms, const AccountState& account) {
    // The newest sample is always stored, but it is provisional unless the balance changed or the
    // spacing has passed, and the next call normally replaces it. With a spacing of 1000 ms,
    // samples at 0, 400, 800 and 1000 leave 0 and 1000. If the balance changes at 900 instead, 800
    // stays and 900 joins it.
    const Sample now{ms, account.balanceCents, account.equityCents};
    if (lastIsProvisional_) {
        // The moment before a balance step stays, so the step shows as one.
        if (now.balanceCents == samples_.back().balanceCents) samples_.pop_back();
        lastIsProvisional_ = false;
    }
    // Compared after the provisional sample was removed, so the distance is measured from the last
    // one kept.
    const bool keep = samples_.empty() || now.balanceCents != samples_.back().balanceCents ||
                      ms - samples_.back().ms >= spacingMs_;
    samples_.push_back(now);
    lastIsProvisional_ = !keep;
    if (samples_.size() > MAX_SAMPLES) {
        std::vector<Sample> thinned;
        thinned.reserve(MAX_SAMPLES / 2 + 2);
        // Keeps every second sample. Together with the doubled spacing this bounds the memory of a
        // long session at the cost of detail.
        for (size_t i = 0; i < samples_.size(); i += 2) thinned.push_back(samples_[i]);
        // The step of two may pass over the newest sample; adding it back lets the curve still end
        // at the latest time.
        if (thinned.back().ms != samples_.back().ms) thinned.push_back(samples_.back());
        samples_ = std::move(thinned);
        spacingMs_ *= 2;
    }
}

int StripColumn(const AccountStrip& s, int64_t ms) {
    // At least 1, as a single moment would divide by zero. The curves and the time axis share this
    // mapping, so labels stand under the values of their time.
    const int64_t span = std::max<int64_t>(1, s.lastMs - s.firstMs);
    return s.plot.left + static_cast<int>(static_cast<double>(ms - s.firstMs) * (s.plot.Width() - 1) /
                                          static_cast<double>(span));
}

namespace {

// The strip's round times: seconds for a short session, then the chart's.
const TimeInterval STRIP_SECONDS[] = {{Span::Seconds, 1},  {Span::Seconds, 2},  {Span::Seconds, 5},
                                      {Span::Seconds, 10}, {Span::Seconds, 15}, {Span::Seconds, 30}};

// The first round time of the interval at or after t.
int64_t BoundaryFrom(const TimeInterval& iv, int64_t t) {
    int64_t b = 0, next = 0;
    switch (iv.span) {
        // Rounds up by negating twice: t = 61 with 60 seconds gives floor(-61 / 60) = -2, so 120.
        // A time already on the boundary returns itself.
        case Span::Seconds: return -civil::FloorDiv<int64_t>(-t, iv.seconds) * iv.seconds;
        case Span::Week:
            b = TimeframeBucket(t, 10080);
            next = b + 7 * 86400;
            break;
        case Span::Month:
            b = TimeframeBucket(t, 43200);
            // 32 days after the start of a month always lie in the next one, whether it has 28 or
            // 31 days; the bucket then goes back to its start.
            next = TimeframeBucket(b + 32 * 86400, 43200);
            break;
        case Span::Year: {
            const int year = CivilFromUnix(t).year;
            b = UnixFromCivil(CivilTime{year, 1, 1, 0, 0, 0});
            next = UnixFromCivil(CivilTime{year + 1, 1, 1, 0, 0, 0});
            break;
        }
    }
    // A time exactly on a boundary counts as that boundary, so a caller stepping on must pass at
    // least t + 1.
    return b == t ? t : next;
}

bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether a text fits beside the strip's texts so far.
bool StripRoom(const AccountStrip& s, const PixelRect& box) {
    for (const StripLabel& l : s.labels)
        if (Overlap(l.box, box)) return false;
    return true;
}

// A text of the strip where it has room; false when it has none.
bool AddStripText(AccountStrip& s, Primitive text) {
    // Refused texts leave the strip unchanged, so earlier texts take precedence over later ones.
    if (!StripRoom(s, text.rect)) return false;
    // The text is copied here, before the primitive is moved into the items.
    s.labels.push_back({text.text, text.rect});
    s.items.push_back(std::move(text));
    return true;
}

// The header: balance and equity always (they are what the strip is
// for), the session's period when there is room for it.
void AddStripHeader(const std::vector<AccountCurve::Sample>& samples, const PixelRect& strip, int right,
                    AccountStrip& s) {
    // Needs at least one sample; the caller has returned already when there is none.
    const AccountCurve::Sample& last = samples.back();
    const std::string b = "Balance " + MoneyText(last.balanceCents);
    AddStripText(s, Text(strip.left + LEFT_PAD, strip.top + 3, b, chart_color::BALANCE));
    // Begins three characters after the end of the balance, so the two can never overlap, however
    // long the amount.
    AddStripText(s, Text(strip.left + LEFT_PAD + static_cast<int>(b.size() + 3) * CHAR_WIDTH, strip.top + 3,
                         "Equity " + MoneyText(last.equityCents), chart_color::EQUITY));
    // The first 16 characters drop the seconds: "2024.01.05 09:30". Being added last, the period
    // gives way when it would run into the amounts.
    const std::string period = "session " + FormatServerTime(samples.front().ms / 1000).substr(0, 16) + " - " +
                               FormatServerTime(last.ms / 1000).substr(0, 16);
    AddStripText(s, Text(right, strip.top + 3, period, chart_color::STRIP_AXIS_TEXT, Primitive::Align::Right));
}

// Money at a round step (1, 2 or 5 times a power of ten cents), the
// labels at least a text's height and a gap apart.
void AddStripValueAxis(int64_t lo, int64_t hi, AccountStrip& s) {
    const PixelRect& inner = s.plot;
    // Requires hi above lo, which the caller ensures by widening a flat range.
    const double pxPerCent = static_cast<double>(inner.Height() - 1) / static_cast<double>(hi - lo);
    int64_t step = 1;
    for (int64_t power = 1; power < INT64_MAX / 100; power *= 10) {
        bool found = false;
        for (int64_t m : {1, 2, 5})
            if (static_cast<double>(m * power) * pxPerCent >= TEXT_HEIGHT + 4) {
                step = m * power;
                found = true;
                break;
            }
        if (found) break;
    }
    // The double negation rounds up to the first multiple of the step at or above lo, for negative
    // amounts too.
    for (int64_t v = -civil::FloorDiv<int64_t>(-lo, step) * step; v <= hi; v += step) {
        const int y = inner.top + static_cast<int>(std::llround(static_cast<double>(hi - v) * pxPerCent));
        Primitive text = Text(inner.right + 5, y - TEXT_HEIGHT / 2, MoneyText(v), chart_color::AXIS_TEXT);
        if (text.rect.top < inner.top - 2 || text.rect.bottom > inner.bottom + 2) continue;
        // A value without room for its text gets no grid line either.
        if (!AddStripText(s, std::move(text))) continue;
        s.valueLabels.push_back({y, MoneyText(v)});
        s.items.push_back(Line(inner.left + 1, y, inner.right - 2, y, chart_color::GRID, Primitive::Pen::Dot));
    }
}

void AddStripTimeAxis(const PixelRect& strip, AccountStrip& s) {
    // The span is in milliseconds, hence the factor 1000.
    const double pxPerSecond = (s.plot.Width() - 1) * 1000.0 / static_cast<double>(std::max<int64_t>(1, s.lastMs - s.firstMs));
    const TimeInterval* interval = &TIME_INTERVALS[std::size(TIME_INTERVALS) - 1];
    // The short intervals go first, so the combined list stays ascending and the first that fits
    // is the finest.
    std::vector<const TimeInterval*> all;
    for (const TimeInterval& iv : STRIP_SECONDS) all.push_back(&iv);
    for (const TimeInterval& iv : TIME_INTERVALS) all.push_back(&iv);
    for (const TimeInterval* iv : all)
        if (static_cast<double>(iv->seconds) * pxPerSecond >= TIME_LABEL_MIN_PX) {
            interval = iv;
            break;
        }
    const int64_t lastSecond = civil::FloorDiv<int64_t>(s.lastMs, 1000);
    int64_t previous = INT64_MIN;
    // Starts at the first whole second not before the first sample. Going on from t + 1 guarantees
    // progress, because BoundaryFrom returns a boundary itself when asked at one.
    for (int64_t t = BoundaryFrom(*interval, -civil::FloorDiv<int64_t>(-s.firstMs, 1000)); t <= lastSecond;
         t = BoundaryFrom(*interval, t + 1)) {
        // A day also counts as new when midnight fell between two boundaries. The first boundary
        // has no predecessor and shows the date only if it is midnight itself.
        const bool newDay = t % 86400 == 0 || (previous != INT64_MIN && t / 86400 != previous / 86400);
        // Updated even when the label below finds no room, so the date is not handed on to the
        // next label.
        previous = t;
        std::string text = TimeLabel(*interval, t, newDay);
        // TimeLabel stops at minutes, so labels a few seconds apart would all read the same
        // without this.
        if (interval->seconds < 60 && !newDay) {
            const CivilTime c = CivilFromUnix(t);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hour, c.minute, c.second);
            text = buf;
        }
        const int x = StripColumn(s, t * 1000);
        // Centred on its time; the first and the last kept inside the strip.
        const int width = static_cast<int>(text.size()) * CHAR_WIDTH;
        // The outer max wins, so a text wider than the strip starts at its left edge.
        const int left = std::max(strip.left, std::min(x - width / 2, strip.right - width));
        Primitive label = Text(left, s.plot.bottom + 4, text, chart_color::STRIP_AXIS_TEXT);
        // Tested before anything is added, so a label, its grid line and its tick appear together
        // or not at all.
        if (!StripRoom(s, label.rect)) continue;
        // Keeps the true column of the time, even where the text was pushed aside to stay in the
        // strip.
        s.timeLabels.push_back({x, text});
        s.labels.push_back({text, label.rect});
        s.items.push_back(Line(x, s.plot.top + 1, x, s.plot.bottom - 2, chart_color::GRID, Primitive::Pen::Dot));
        s.items.push_back(Line(x, s.plot.bottom, x, s.plot.bottom + 3, chart_color::FRAME));
        s.items.push_back(std::move(label));
    }
}

}  // namespace

std::vector<Primitive> BuildAccountStrip(const std::vector<AccountCurve::Sample>& samples, const PixelRect& strip) {
    return LayoutAccountStrip(samples, strip).items;
}

AccountStrip LayoutAccountStrip(const std::vector<AccountCurve::Sample>& samples, const PixelRect& strip) {
    AccountStrip out;
    // Refers to the vector inside out, so primitives added here and by the helpers form one list
    // in painting order.
    std::vector<Primitive>& items = out.items;
    items.push_back(Fill(strip, chart_color::BACKGROUND));
    // May come out inverted in a small strip; the size test after the header stops before anything
    // is scaled to it.
    const PixelRect inner{strip.left + LEFT_PAD, strip.top + TEXT_HEIGHT + 6, strip.right - PRICE_AXIS_WIDTH,
                          strip.bottom - TIME_AXIS_HEIGHT};
    out.plot = inner;
    if (samples.empty()) {
        AddStripText(out, Text(strip.left + LEFT_PAD, strip.top + 3, "Balance and equity: no values yet",
                               chart_color::AXIS_TEXT));
        return out;
    }
    AddStripHeader(samples, strip, strip.right - PRICE_AXIS_WIDTH - 1, out);
    // Too small a plot for curves still shows the values.
    if (inner.Width() < 2 || inner.Height() < 2) return out;
    const AccountCurve::Sample& last = samples.back();
    // Balance and equity share one scale, so the range must cover both.
    int64_t lo = last.balanceCents, hi = last.balanceCents;
    for (const auto& s : samples) {
        lo = std::min({lo, s.balanceCents, s.equityCents});
        hi = std::max({hi, s.balanceCents, s.equityCents});
    }
    // A flat account gets a range of 200 cents: 10000 throughout becomes 9900..10100, and with the
    // air 9880..10120.
    if (hi - lo < 200) {
        const int64_t mid = (lo + hi) / 2;
        lo = mid - 100;
        hi = mid + 100;
    }
    const int64_t air = std::max<int64_t>(1, (hi - lo) / 10);
    lo -= air;
    hi += air;
    // At least one millisecond later, so a single sample still spans some time.
    const int64_t t0 = samples.front().ms, t1 = std::max(samples.back().ms, t0 + 1);
    out.firstMs = t0;
    out.lastMs = t1;
    // Both axes precede the curves so that their grid lines lie under them. The time labels claim
    // their room before the values do.
    AddStripTimeAxis(strip, out);
    AddStripValueAxis(lo, hi, out);
    auto at = [&](int64_t ms, int64_t cents) {
        const int x = StripColumn(out, ms);
        // The same formula as in AddStripValueAxis, so the curves meet the grid lines at their
        // amounts.
        const int y = inner.top + static_cast<int>(std::llround(static_cast<double>(hi - cents) * (inner.Height() - 1) /
                                                                static_cast<double>(hi - lo)));
        return PixelPoint{x, y};
    };
    std::vector<PixelPoint> balance, equity;
    for (const auto& s : samples) {
        const PixelPoint b = at(s.ms, s.balanceCents), e = at(s.ms, s.equityCents);
        // Samples that fall on the same pixel as the one before add nothing to the line and are
        // skipped.
        if (balance.empty() || !(balance.back() == b)) balance.push_back(b);
        if (equity.empty() || !(equity.back() == e)) equity.push_back(e);
    }
    // A line needs two points; a single one is extended level to the right edge.
    if (balance.size() == 1) balance.push_back({inner.right - 1, balance[0].y});
    if (equity.size() == 1) equity.push_back({inner.right - 1, equity[0].y});
    items.push_back(Shape(Primitive::Kind::Polyline, std::move(balance), chart_color::BALANCE));
    items.push_back(Shape(Primitive::Kind::Polyline, std::move(equity), chart_color::EQUITY));
    items.push_back(Frame(inner, chart_color::FRAME));
    return out;
}

// ---- description ------------------------------------------------------------

std::string DescribeScene(const ChartScene& s, int digits) {
    // One record per line, starting with its kind. Labels in leftOut are not written.
    std::string out;
    char buf[160];
    auto price = [&](Points p) { return PriceText(p, digits); };
    std::snprintf(buf, sizeof buf, "plot %d %d %d %d\n", s.plot.left, s.plot.top, s.plot.right, s.plot.bottom);
    out += buf;
    out += "price_top " + price(s.priceTop) + "\nprice_bottom " + price(s.priceBottom) + "\n";
    out += "digits " + std::to_string(digits) + "\n";
    for (const BarSpot& b : s.bars) {
        std::snprintf(buf, sizeof buf, "bar %lld %d\n", static_cast<long long>(b.time), b.x);
        out += buf;
    }
    // Indexed by the value of the enum, so the names must follow the order of LevelLine::Kind.
    static const char* const LINE_KINDS[] = {"bid", "ask", "entry", "sl", "tp"};
    for (const LevelLine& l : s.lines) {
        std::snprintf(buf, sizeof buf, "line %s %d %s %d\n", LINE_KINDS[static_cast<int>(l.kind)],
                      static_cast<int>(l.ticket), price(l.price).c_str(), l.y);
        out += buf;
    }
    for (const LevelLine& l : s.edges) {
        std::snprintf(buf, sizeof buf, "edge %s %d %s %d\n", LINE_KINDS[static_cast<int>(l.kind)],
                      static_cast<int>(l.ticket), price(l.price).c_str(), l.y);
        out += buf;
    }
    // Likewise tied to the order of ChartLabel::Kind.
    static const char* const LABEL_KINDS[] = {"bid", "ask", "entry", "sl", "tp", "price_grid", "time_grid"};
    for (const ChartLabel& l : s.labels) {
        std::snprintf(buf, sizeof buf, "label %s %d %d %d %d %d\n", LABEL_KINDS[static_cast<int>(l.kind)],
                      static_cast<int>(l.ticket), l.box.left, l.box.top, l.box.right, l.box.bottom);
        out += buf;
        // Only labels with a leader, set by AddLeader, get this second record, directly after
        // their own.
        if (l.leaderY >= 0) {
            std::snprintf(buf, sizeof buf, "leader %s %d %d %d\n", LABEL_KINDS[static_cast<int>(l.kind)],
                          static_cast<int>(l.ticket), l.leaderX, l.leaderY);
            out += buf;
        }
    }
    static const char* const MARKER_KINDS[] = {"fill_buy", "fill_sell", "close"};
    for (const Marker& m : s.markers) {
        std::snprintf(buf, sizeof buf, "marker %s %d %d %d\n", MARKER_KINDS[static_cast<int>(m.kind)],
                      static_cast<int>(m.ticket), m.at.x, m.at.y);
        out += buf;
    }
    return out;
}

std::string DescribeStrip(const AccountStrip& strip) {
    std::string out;
    char buf[96];
    for (const StripLabel& l : strip.labels) {
        std::snprintf(buf, sizeof buf, "label strip 0 %d %d %d %d ", l.box.left, l.box.top, l.box.right, l.box.bottom);
        // The text goes last and outside the buffer, so its length is not limited and it may
        // contain spaces.
        out += buf + l.text + "\n";
    }
    return out;
}

}  // namespace talvin::paper
