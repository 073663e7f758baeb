// The paper terminal's chart as the painter gets it: where the window's
// parts go, the scales and their round labels, candles, the host's lines
// and markers, and the balance and equity strip, from fixed market states.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "papertrade/chart/chart_layout.h"
#include "papertrade_fixture.h"

namespace talvin::paper::test {
namespace {

// A chart whose plot has one row per point over the bars below: prices
// 1000..1100 points get 6 points of air each side, 112 points on 113 rows.
constexpr PixelRect ONE_ROW_PER_POINT{0, 0, 600, 153};
// In seconds, like the bar times. Order times are in milliseconds, which is why the tests multiply
// by 1000.
constexpr int64_t M15 = 15 * 60;

// The volume is a fixed 100, as these tests check nothing that depends on it. The duration has to
// be given for bars that are not M15.
Bar Candle(int64_t time, Points o, Points h, Points l, Points c, int32_t duration = M15) {
    return B(time, o, h, l, c, 100, duration);
}

// Ten M15 bars from T0 between 1000 and 1100 points; the highest high is
// bar 4's, the lowest low bar 7's.
ChartData TenBars(int digits = 5) {
    ChartData d;
    d.symbol = "EURUSD";
    d.digits = digits;
    d.timeframe = 15;
    for (int i = 0; i < 10; ++i) {
        // Bodies are 5 points high and alternate: even bars rise and odd ones fall. Bar 4 runs
        // from 1044 to 1049, bar 7 from 1047 to 1042.
        const Points base = 1040 + i;
        d.bars.push_back(Candle(T0() + i * M15, base, base + 10, base - 10, i % 2 ? base - 5 : base + 5));
    }
    // Only these two wicks reach the ends of the range, so the scale hangs on bars 4 and 7 alone.
    d.bars[4].high = 1100;
    d.bars[7].low = 1000;
    // Bar 9 falls from 1049 to 1044, so the bid is 1044 and the ask 1046, close enough for their
    // tags to compete for room.
    d.bid = d.bars.back().close;
    d.ask = d.bid + 2;
    return d;
}

// The result points into s.items, so it holds only while the scene lives and its items stay
// unchanged. Don't pass a temporary scene.
std::vector<const Primitive*> Find(const ChartScene& s, Primitive::Kind kind, uint32_t color) {
    std::vector<const Primitive*> out;
    for (const Primitive& p : s.items)
        if (p.kind == kind && p.color == color) out.push_back(&p);
    return out;
}

// Searches the lines inside the plot only, not s.edges, so a level that stands on an edge gives
// null too. Bid and ask belong to no order and carry ticket 0.
const LevelLine* FindLine(const ChartScene& s, LevelLine::Kind kind, int32_t ticket) {
    for (const LevelLine& l : s.lines)
        if (l.kind == kind && l.ticket == ticket) return &l;
    return nullptr;
}

// A horizontal line of that colour across the whole plot at row y.
bool HasPlotWideLine(const ChartScene& s, uint32_t color, int y) {
    // A rectangle's right side is exclusive, but a line's end is its last pixel, hence right - 1.
    for (const Primitive* p : Find(s, Primitive::Kind::Line, color))
        if (p->rect.top == y && p->rect.bottom == y && p->rect.left == s.plot.left && p->rect.right == s.plot.right - 1)
            return true;
    return false;
}

// Lots are in hundredths, so the default of 10 reads 0.10. Stops, close time and reason keep their
// defaults until a test sets them.
Order MakeOrder(int32_t ticket, int type, Points open, int64_t openMs, CentiLots lots = 10) {
    Order o;
    o.ticket = ticket;
    o.symbol = "EURUSD";
    o.type = type;
    o.openPrice = open;
    o.openMs = openMs;
    o.lots = lots;
    return o;
}

TEST(PaperChartLayout, WindowIsChartStripAndTextTopToBottom) {
    // 20 lines of 15 pixels and 12 more take 312 rows. Of the 488 left, three quarters, 366, go to
    // the chart and 122 to the strip.
    const WindowLayout l = LayoutWindow(1000, 800, 20, 15);
    EXPECT_EQ(l.text.Height(), 20 * 15 + 12);
    EXPECT_EQ(l.text.bottom, 800);
    EXPECT_EQ(l.chart.top, 0);
    // Neighbouring parts share their border exactly: a gap would leave rows that belong to no
    // part, an overlap would let one part cover another.
    EXPECT_EQ(l.chart.bottom, l.strip.top);
    EXPECT_EQ(l.strip.bottom, l.text.top);
    EXPECT_EQ(l.chart.Height(), (800 - l.text.Height()) * 3 / 4);
    for (const PixelRect& r : {l.chart, l.strip, l.text}) EXPECT_EQ(r.Width(), 1000);
    // Many lines take at most half of a small window.
    EXPECT_EQ(LayoutWindow(640, 400, 80, 15).text.Height(), 200);
}

TEST(PaperChartLayout, PriceScaleFitsTheBarsWithRoundLabels) {
    const ChartScene s = BuildChart(TenBars(), ONE_ROW_PER_POINT);
    // The checks below count one row as one point, which holds only while a height of 153 leaves
    // 113 rows for the plot.
    ASSERT_EQ(s.plot.Height(), 113) << "the layout's margins changed: adjust ONE_ROW_PER_POINT";
    EXPECT_EQ(s.priceTop, 1106);
    EXPECT_EQ(s.priceBottom, 994);
    // Rows grow downwards, so the top price is on the first row and the bottom price on the last,
    // plot.bottom being exclusive. That takes one row more than there are points between them.
    EXPECT_EQ(PriceRow(s, 1106), s.plot.top);
    EXPECT_EQ(PriceRow(s, 994), s.plot.bottom - 1);
    EXPECT_EQ(PriceRow(s, 1100), s.plot.top + 6);
    // 36 rows at least between grid lines: 50 points, labels at 1000, 1050, 1100.
    EXPECT_EQ(s.gridStep, 50);
    std::vector<std::string> texts;
    for (const AxisLabel& a : s.priceLabels) texts.push_back(a.text);
    // Labels run from the lowest price up. 950 and 1150 lie outside 994..1106 and get none, and
    // 1000 points at five digits read 0.01000.
    EXPECT_EQ(texts, (std::vector<std::string>{"0.01000", "0.01050", "0.01100"}));
    EXPECT_EQ(s.priceLabels[0].at, PriceRow(s, 1000));
    EXPECT_TRUE(HasPlotWideLine(s, chart_color::GRID, PriceRow(s, 1050)));
}

TEST(PaperChartLayout, GridStepsAreOneTwoOrFiveTimesAPowerOfTenForEveryHeight) {
    for (int height : {80, 153, 200, 333, 480, 700, 1000}) {
        SCOPED_TRACE(height);
        const ChartScene s = BuildChart(TenBars(), PixelRect{0, 0, 500, height});
        // Taking off trailing zeros turns 50 into 5 and 200 into 2, while a step of 250 would
        // leave 25 and fail. The step must not be zero, or the loop would not end.
        Points m = s.gridStep;
        while (m % 10 == 0) m /= 10;
        EXPECT_TRUE(m == 1 || m == 2 || m == 5) << s.gridStep;
        // Later labels are higher prices and so smaller rows, hence the order of the subtraction.
        // One pixel of slack covers prices rounded to whole rows.
        for (size_t i = 1; i < s.priceLabels.size(); ++i)
            EXPECT_GE(s.priceLabels[i - 1].at - s.priceLabels[i].at, GRID_MIN_PX - 1);
        for (const AxisLabel& a : s.priceLabels) {
            // Reads the label back into points, so that its text, the grid step and its row are
            // checked against each other.
            const Points p = ToPoints(std::stod(a.text), 5);
            EXPECT_EQ(p % s.gridStep, 0) << a.text;
            EXPECT_EQ(a.at, PriceRow(s, p));
        }
    }
}

TEST(PaperChartLayout, CandlesStandAtTheirBarsAndPrices) {
    const ChartData d = TenBars();
    const ChartScene s = BuildChart(d, ONE_ROW_PER_POINT);
    ASSERT_EQ(s.bars.size(), 10u);
    // The newest bar leaves room for three more on the right; the others
    // follow leftwards a spacing apart.
    EXPECT_EQ(s.bars.back().x, s.plot.right - 1 - 3 * BAR_SPACING - BODY_WIDTH / 2 - 1);
    for (size_t i = 1; i < s.bars.size(); ++i) EXPECT_EQ(s.bars[i].x - s.bars[i - 1].x, BAR_SPACING);

    // Bar 4 rises from 1044 to 1049, wick 1100..1034: one row per point.
    const int x4 = s.bars[4].x;
    const int top = s.plot.top;
    // Several primitives share a colour, so each flag records whether one of them fits. The body
    // is five columns wide around x4. Its top is the close, 57 rows below the plot's top, and its
    // exclusive bottom is one past the open, at 63.
    bool body = false, wick = false;
    for (const Primitive* p : Find(s, Primitive::Kind::FillRect, chart_color::CANDLE_UP))
        body |= p->rect.left == x4 - 2 && p->rect.right == x4 + 3 && p->rect.top == top + 1106 - 1049 &&
                p->rect.bottom == top + 1106 - 1044 + 1;
    // The wick is a line, so its bottom is the low's own row, 1106 - 1034 = 72, without the + 1
    // that the body's exclusive bottom needs.
    for (const Primitive* p : Find(s, Primitive::Kind::Line, chart_color::CANDLE_UP))
        wick |= p->rect.left == x4 && p->rect.right == x4 && p->rect.top == top + 6 && p->rect.bottom == top + 1106 - 1034;
    EXPECT_TRUE(body);
    EXPECT_TRUE(wick);

    // Bar 7 falls from 1047 to 1042, low 1000: the bottom row of the bars.
    const int x7 = s.bars[7].x;
    bool falling = false;
    // In a falling candle the open is the upper end: row 59 for 1047 and, as an exclusive bottom,
    // 65 for 1042.
    for (const Primitive* p : Find(s, Primitive::Kind::FillRect, chart_color::CANDLE_DOWN))
        falling |= p->rect.left == x7 - 2 && p->rect.top == top + 1106 - 1047 && p->rect.bottom == top + 1106 - 1042 + 1;
    EXPECT_TRUE(falling);
    for (const Primitive* p : Find(s, Primitive::Kind::Line, chart_color::CANDLE_DOWN))
        if (p->rect.left == x7) {
            EXPECT_EQ(p->rect.bottom, top + 1106 - 1000);
        }

    // Every candle stays inside the plot.
    for (const Primitive& p : s.items)
        if ((p.color == chart_color::CANDLE_UP || p.color == chart_color::CANDLE_DOWN) &&
            p.kind == Primitive::Kind::FillRect) {
            // Only the bodies are looked at here. Their right and bottom are exclusive, so they
            // may equal the plot's.
            EXPECT_GE(p.rect.left, s.plot.left);
            EXPECT_LE(p.rect.right, s.plot.right);
            EXPECT_GE(p.rect.top, s.plot.top);
            EXPECT_LE(p.rect.bottom, s.plot.bottom);
        }
}

TEST(PaperChartLayout, OnlyTheNewestBarsThatFitAreShown) {
    ChartData d = TenBars();
    // The added bars reach no higher than 1060, so the high of 1100 belongs to bar 4 alone, which
    // has to scroll out of view.
    for (int i = 10; i < 400; ++i) d.bars.push_back(Candle(T0() + i * M15, 1050, 1060, 1040, 1055));
    const PixelRect chart{0, 0, 400, 300};
    const ChartScene s = BuildChart(d, chart);
    // VisibleBarCount tells a caller how many bars to collect, so it and BuildChart must agree for
    // the same rectangle.
    ASSERT_EQ(s.bars.size(), static_cast<size_t>(VisibleBarCount(chart)));
    EXPECT_EQ(s.bars.back().time, d.bars.back().time);
    // The oldest candle's left edge is inside the plot, and one spacing further left it would not
    // be. Together the two checks pin the count from both sides.
    EXPECT_GT(s.bars.front().x - BODY_WIDTH / 2, s.plot.left);
    EXPECT_LE(s.bars.front().x - BODY_WIDTH / 2 - BAR_SPACING, s.plot.left) << "one more would have fitted";
    // The range is that of the bars shown: the old high of 1100 is gone.
    EXPECT_LT(s.priceTop, 1100);
}

TEST(PaperChartLayout, PositionsOrdersAndTheirStopsAreLinesAtTheirPrices) {
    ChartData d = TenBars();
    Order buy = MakeOrder(2, ORDER_BUY, 1045, (T0() + 3 * M15) * 1000, 20);
    // Stop and take profit stay within 1000..1100, so the range remains 994..1106 and a price's
    // row is still 1106 minus the price.
    buy.stopLoss = 1010;
    buy.takeProfit = 1090;
    const Order limit = MakeOrder(3, ORDER_BUY_LIMIT, 1020, (T0() + 9 * M15) * 1000);
    d.open = {buy, limit};
    const ChartScene s = BuildChart(d, ONE_ROW_PER_POINT);
    const int top = s.plot.top;

    struct Case {
        LevelLine::Kind kind;
        int32_t ticket;
        Points price;
        uint32_t color;
        const char* label;
    };
    const Case cases[] = {
        {LevelLine::Kind::Entry, 2, 1045, chart_color::POSITION, "#2 buy 0.20"},
        {LevelLine::Kind::StopLoss, 2, 1010, chart_color::STOP_LOSS, "#2 sl"},
        {LevelLine::Kind::TakeProfit, 2, 1090, chart_color::TAKE_PROFIT, "#2 tp"},
        {LevelLine::Kind::Entry, 3, 1020, chart_color::PENDING, "#3 buy limit 0.10"},
        {LevelLine::Kind::Bid, 0, d.bid, chart_color::BID, "0.01044"},
        {LevelLine::Kind::Ask, 0, d.ask, chart_color::ASK, "0.01046"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LevelLine* l = FindLine(s, c.kind, c.ticket);
        ASSERT_NE(l, nullptr);
        // For the entry at 1045 this is row 61 below the plot's top.
        EXPECT_EQ(l->y, top + 1106 - c.price);
        EXPECT_EQ(l->label, c.label);
        EXPECT_TRUE(HasPlotWideLine(s, c.color, l->y));
        // The label stored with the level is only data; this looks for the text item that puts it
        // on the picture.
        bool text = false;
        for (const Primitive& p : s.items) text |= p.kind == Primitive::Kind::Text && p.text == c.label;
        EXPECT_TRUE(text);
    }
    // The bid's and the ask's values on the axis, in boxes that do not overlap.
    const auto bidBox = Find(s, Primitive::Kind::FillRect, chart_color::BID);
    const auto askBox = Find(s, Primitive::Kind::FillRect, chart_color::ASK);
    ASSERT_EQ(bidBox.size(), 1u);
    ASSERT_EQ(askBox.size(), 1u);
    // The tags begin at plot.right, in the column of the price axis. Two points apart, they would
    // overlap on their own rows, so the ask's is pushed up. It may touch the bid's but not cover
    // it.
    EXPECT_EQ(bidBox[0]->rect.left, s.plot.right);
    EXPECT_LE(askBox[0]->rect.bottom, bidBox[0]->rect.top);
}

// The candles span 1000..1100 points: a level within half that (50 points)
// of them widens the range and is a line; one further out leaves the range
// to the candles and stands as a labelled marker on the edge it lies beyond.
TEST(PaperChartLayout, NearLevelsWidenTheRangeFarOnesStandOnItsEdge) {
    struct Level {
        LevelLine::Kind kind;
        int32_t ticket;
        Points price;
    };
    struct Case {
        const char* what;
        std::vector<Level> levels;
        // Bounds instead of exact values, so that a different amount of air around the range
        // doesn't fail a case that is about widening.
        Points topAtLeast, topBelow, bottomAbove;   // of the price range
        std::vector<Level> edges;                   // beyond the plot, in order
        // Expected edges list those above the plot first; from this index on they stand on the
        // bottom row.
        int above;                                  // how many of them above
    };
    using K = LevelLine::Kind;
    // 1130 is 30 points above the candles and 960 is 40 below them, both within the 50 allowed.
    // 1300, 500, 2000 and 2500 are further out, and widening the range to them would squeeze the
    // candles together.
    const Case cases[] = {
        {"a near stop loss widens", {{K::StopLoss, 5, 1130}}, 1130, 1200, 900, {}, 0},
        {"a near order below widens", {{K::Entry, 6, 960}}, 1100, 1200, 900, {}, 0},
        {"a far stop loss stands on the top edge", {{K::StopLoss, 5, 1300}}, 1100, 1120, 980, {{K::StopLoss, 5, 1300}}, 1},
        {"a far order stands on the bottom edge", {{K::Entry, 6, 500}}, 1100, 1120, 980, {{K::Entry, 6, 500}}, 0},
        {"far sell limit and its stop: both above, stacked",
         {{K::Entry, 6, 2000}, {K::StopLoss, 6, 2500}, {K::Entry, 5, 1050}},
         1100, 1120, 980, {{K::Entry, 6, 2000}, {K::StopLoss, 6, 2500}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartData d = TenBars();
        // Levels of one ticket come together in one order, and the map hands the orders over by
        // ticket: in the last case order 5 goes in before order 6, though it is listed after it.
        std::map<int32_t, Order> orders;
        for (const Level& l : c.levels) {
            Order& o = orders[l.ticket];
            // Ticket 0 marks an order the map has just made. Its open price starts at 1050, amid
            // the candles, so a case that names only a stop adds no second level outside them.
            if (o.ticket == 0) o = MakeOrder(l.ticket, l.ticket == 6 ? ORDER_SELL_LIMIT : ORDER_SELL, 1050, T0() * 1000);
            if (l.kind == K::Entry) o.openPrice = l.price;
            if (l.kind == K::StopLoss) o.stopLoss = l.price;
        }
        for (auto& [t, o] : orders) d.open.push_back(o);
        const ChartScene s = BuildChart(d, PixelRect{0, 0, 600, 400});
        EXPECT_GE(s.priceTop, c.topAtLeast);
        EXPECT_LT(s.priceTop, c.topBelow);
        EXPECT_GT(s.priceBottom, c.bottomAbove);
        // The sizes have to match before the loop indexes s.edges.
        ASSERT_EQ(s.edges.size(), c.edges.size());
        std::vector<PixelRect> labels;
        for (size_t k = 0; k < c.edges.size(); ++k) {
            const LevelLine& e = s.edges[k];
            EXPECT_EQ(e.kind, c.edges[k].kind);
            EXPECT_EQ(e.ticket, c.edges[k].ticket);
            EXPECT_EQ(e.price, c.edges[k].price);
            // Stacking moves the labels, but the level's own y stays on the first or the last row
            // of the plot.
            EXPECT_EQ(e.y, static_cast<int>(k) < c.above ? s.plot.top : s.plot.bottom - 1);
            EXPECT_EQ(FindLine(s, e.kind, e.ticket), nullptr) << "no line inside the plot";
            char price[32];
            std::snprintf(price, sizeof price, "%.5f", ToPrice(e.price, 5));
            // An edge row no longer tells the price, so the drawn text adds it: a stop at 1300
            // reads "#5 sl 0.01300 above".
            const std::string text = e.label + " " + price + (e.y == s.plot.top ? " above" : " below");
            const Primitive* found = nullptr;
            for (const Primitive& p : s.items)
                if (p.kind == Primitive::Kind::Text && p.text == text) found = &p;
            ASSERT_NE(found, nullptr) << text;
            // The far corner is tested one pixel in, because right and bottom are exclusive and
            // Contains would refuse them.
            EXPECT_TRUE(s.plot.Contains(found->rect.left, found->rect.top)) << text;
            EXPECT_TRUE(s.plot.Contains(found->rect.right - 1, found->rect.bottom - 1)) << text;
            labels.push_back(found->rect);
        }
        // Edge labels have to be apart in their rows; two side by side on the same rows would fail
        // here even without an overlap.
        for (size_t a = 0; a < labels.size(); ++a)
            for (size_t b = a + 1; b < labels.size(); ++b)
                EXPECT_TRUE(labels[a].bottom <= labels[b].top || labels[b].bottom <= labels[a].top) << a << " " << b;
        for (const Level& l : c.levels) {
            // A level that is not among the expected edges must be a line in the plot, so a level
            // can't vanish unnoticed.
            const bool far = std::any_of(c.edges.begin(), c.edges.end(),
                                         [&](const Level& e) { return e.kind == l.kind && e.ticket == l.ticket; });
            if (!far) {
                EXPECT_NE(FindLine(s, l.kind, l.ticket), nullptr) << l.ticket;
            }
        }
    }
}

TEST(PaperChartLayout, MarkersStandOnTheBarsOfFillsAndCloses) {
    ChartData d = TenBars();
    // A trade filled in bar 2 and closed in bar 6; an open sell filled in
    // bar 8; a trade wholly before the bars shown; a deleted order.
    Order closed = MakeOrder(1, ORDER_BUY, 1050, (T0() + 2 * M15 + 100) * 1000);
    // 899 seconds is the last second of bar 6. Rounding to the nearest bar would put the close in
    // bar 7.
    closed.closeMs = (T0() + 6 * M15 + 899) * 1000;
    closed.closePrice = 1060;
    closed.reason = CLOSED_BY_HOST;
    // Fill and close both lie before the first bar shown. Their markers must be dropped, not moved
    // to the chart's left edge.
    Order old = MakeOrder(4, ORDER_SELL, 1050, (T0() - 5 * M15) * 1000);
    old.closeMs = (T0() - 3 * M15) * 1000;
    old.closePrice = 1040;
    // This order was never filled, though its two times lie within the bars. Its pending type and
    // DELETED_BY_HOST are what set it apart from a closed trade, and it gets no marker.
    Order deleted = MakeOrder(6, ORDER_SELL_LIMIT, 1080, (T0() + 1 * M15) * 1000);
    deleted.closeMs = (T0() + 5 * M15) * 1000;
    deleted.reason = DELETED_BY_HOST;
    d.closed = {closed, old, deleted};
    d.open = {MakeOrder(7, ORDER_SELL, 1030, (T0() + 8 * M15 + 5) * 1000)};
    const ChartScene s = BuildChart(d, ONE_ROW_PER_POINT);
    const int top = s.plot.top;

    struct Expected {
        Marker::Kind kind;
        int32_t ticket;
        int bar;
        Points price;
    };
    // Markers of closed trades come before those of open ones, and a trade's fill before its
    // close.
    const Expected expected[] = {
        {Marker::Kind::FillBuy, 1, 2, 1050},
        {Marker::Kind::Close, 1, 6, 1060},
        {Marker::Kind::FillSell, 7, 8, 1030},
    };
    ASSERT_EQ(s.markers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.markers[i].kind, expected[i].kind);
        EXPECT_EQ(s.markers[i].ticket, expected[i].ticket);
        EXPECT_EQ(s.markers[i].at.x, s.bars[static_cast<size_t>(expected[i].bar)].x);
        EXPECT_EQ(s.markers[i].at.y, top + 1106 - expected[i].price);
    }
    // Buy fills point up at their price, sell fills down; each a polygon.
    const auto buys = Find(s, Primitive::Kind::Polygon, chart_color::FILL_BUY);
    const auto sells = Find(s, Primitive::Kind::Polygon, chart_color::FILL_SELL);
    ASSERT_EQ(buys.size(), 1u);
    ASSERT_EQ(sells.size(), 1u);
    // points[0] is the tip and sits exactly on the price. Rows grow downwards, so a base with a
    // greater y lies below the tip and the shape points up.
    EXPECT_EQ(buys[0]->points[0], s.markers[0].at);
    EXPECT_GT(buys[0]->points[1].y, s.markers[0].at.y);
    EXPECT_LT(sells[0]->points[1].y, s.markers[2].at.y);
    EXPECT_EQ(Find(s, Primitive::Kind::Polygon, chart_color::CLOSE).size(), 1u);
}

TEST(PaperChartLayout, ThreeAndFiveDigitSymbolsLabelWithTheirDigits) {
    struct Case {
        const char* symbol;
        int digits;
        Points low, high;
        const char* firstLabel;
        Points step;
    };
    // On fewer than 250 rows for at least 800 points, 100 points get at most 31 rows, under the 36
    // that grid lines need, so the step is 200. The range ends a little below 140100, which makes
    // 140200 the lowest multiple of 200 inside it.
    const Case cases[] = {
        {"USDJPY", 3, 140100, 140900, "140.200", 200},
        {"EURUSD", 5, 110100, 110900, "1.10200", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        ChartData d;
        d.symbol = c.symbol;
        d.digits = c.digits;
        d.timeframe = 60;
        // Bar 5 alone reaches the high and bar 9 alone the low.
        for (int i = 0; i < 20; ++i)
            d.bars.push_back(Candle(T0() + i * 3600, c.low + 300, i == 5 ? c.high : c.low + 400,
                                    i == 9 ? c.low : c.low + 200, c.low + 350, 3600));
        d.bid = c.low + 350;
        d.ask = d.bid + 12;
        const ChartScene s = BuildChart(d, PixelRect{0, 0, 500, 250});
        EXPECT_EQ(s.gridStep, c.step);
        ASSERT_FALSE(s.priceLabels.empty());
        EXPECT_EQ(s.priceLabels.front().text, c.firstLabel);
        // The same number of characters means the same number of decimals here: 140.450 against
        // 140.200.
        EXPECT_EQ(FindLine(s, LevelLine::Kind::Bid, 0)->label.size(), std::string(c.firstLabel).size());
        bool header = false;
        // Finding the text at position 0 compares only the header's start, so whatever follows the
        // timeframe is free to change.
        for (const Primitive& p : s.items)
            header |= p.kind == Primitive::Kind::Text && p.text.rfind(std::string(c.symbol) + ", H1", 0) == 0;
        EXPECT_TRUE(header);
    }
}

TEST(PaperChartLayout, TimeLabelsStandAtRoundTimes) {
    // Forty M15 bars from 08:00: three-hour labels (12 bars, 96 pixels).
    ChartData d;
    d.symbol = "EURUSD";
    d.timeframe = 15;
    const int64_t start = UnixFromCivil(CivilTime{2024, 1, 2, 8, 0, 0});
    // The last bar opens at 17:45, so 18:00, the next multiple of three hours, has no bar to stand
    // at and gets no label.
    for (int i = 0; i < 40; ++i) d.bars.push_back(Candle(start + i * M15, 1050, 1060, 1040, 1055));
    const ChartScene s = BuildChart(d, PixelRect{0, 0, 600, 300});
    std::vector<std::string> texts;
    for (const AxisLabel& a : s.timeLabels) {
        texts.push_back(a.text);
        // Labels are tied to bars and not to a continuous time scale, so each has to share its
        // column with a bar shown.
        const auto spot = std::find_if(s.bars.begin(), s.bars.end(), [&](const BarSpot& b) { return b.x == a.at; });
        ASSERT_NE(spot, s.bars.end());
        EXPECT_EQ(spot->time % 10800, 0);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"09:00", "12:00", "15:00"}));
    for (size_t i = 1; i < s.timeLabels.size(); ++i)
        EXPECT_GE(s.timeLabels[i].at - s.timeLabels[i - 1].at, TIME_LABEL_MIN_PX);
}

TEST(PaperChartLayout, AGapInTheDataTakesNoRoomAndItsFirstBarIsDated) {
    // Friday 2024-01-05 from 20:00 to 23:45, then Monday 00:00 to 02:45, M15.
    ChartData d;
    d.symbol = "EURUSD";
    d.timeframe = 15;
    const int64_t friday = UnixFromCivil(CivilTime{2024, 1, 5, 20, 0, 0});
    const int64_t monday = UnixFromCivil(CivilTime{2024, 1, 8, 0, 0, 0});
    for (int i = 0; i < 16; ++i) d.bars.push_back(Candle(friday + i * M15, 1050, 1060, 1040, 1055));
    for (int i = 0; i < 12; ++i) d.bars.push_back(Candle(monday + i * M15, 1070, 1080, 1065, 1075));
    const ChartScene s = BuildChart(d, PixelRect{0, 0, 600, 300});
    ASSERT_EQ(s.bars.size(), 28u);
    // Columns follow the order of the bars, not their times: from Friday 23:45 to Monday 00:00 is
    // a single spacing.
    EXPECT_EQ(s.bars[16].x - s.bars[15].x, BAR_SPACING);
    bool dated = false;
    // With a plain 00:00 here, Monday's first bar would pass for the quarter hour that follows
    // Friday 23:45.
    for (const AxisLabel& a : s.timeLabels) dated |= a.at == s.bars[16].x && a.text == "08 Jan";
    EXPECT_TRUE(dated);
    // A time inside the gap belongs to the last bar before it.
    int x = 0;
    // Saturday 20:00 gets the column of Friday 23:45. A time before the first bar has no bar to
    // belong to, so the call below returns false.
    ASSERT_TRUE(BarColumn(s, (friday + 86400) * 1000, &x));
    EXPECT_EQ(x, s.bars[15].x);
    EXPECT_FALSE(BarColumn(s, (friday - 1) * 1000, &x));
}

TEST(PaperChartLayout, ASingleBarAndNoBarsAtAll) {
    ChartData d;
    d.symbol = "EURUSD";
    d.timeframe = 15;
    d.bars = {Candle(T0(), 110000, 110030, 109980, 110010)};
    d.bid = 110010;
    d.ask = 110020;
    const ChartScene s = BuildChart(d, PixelRect{0, 0, 500, 300});
    ASSERT_EQ(s.bars.size(), 1u);
    EXPECT_TRUE(s.timeLabels.empty());
    // Even the 50 points of a single bar get air on both sides, so its wick doesn't run along the
    // plot's border.
    EXPECT_GT(s.priceTop, 110030);
    EXPECT_LT(s.priceBottom, 109980);
    EXPECT_FALSE(s.priceLabels.empty());
    // The bar closes 10 points above its open and so counts as rising. Exactly one match also
    // shows that nothing else is filled in this colour.
    EXPECT_EQ(Find(s, Primitive::Kind::FillRect, chart_color::CANDLE_UP).size(), 1u);

    // No bars (a timeframe finer than the data): the lines still stand, and
    // the chart says why it is empty.
    d.bars.clear();
    const ChartScene empty = BuildChart(d, PixelRect{0, 0, 500, 300});
    EXPECT_TRUE(empty.bars.empty());
    // Without bars the range has to come from the quotes, or the bid would have no row to stand
    // on.
    EXPECT_NE(FindLine(empty, LevelLine::Kind::Bid, 0), nullptr);
    bool said = false;
    for (const Primitive& p : empty.items) said |= p.kind == Primitive::Kind::Text && p.text.rfind("no M15 bars", 0) == 0;
    EXPECT_TRUE(said);
}

TEST(PaperChartLayout, DataComesFromTheMarketForTheChosenSymbol) {
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("EURUSD", Flat(110000)));
    std::vector<Bar> hours;
    // 24 bars before T0 and 24 from it on, each 3600 seconds long, so this symbol has nothing
    // finer than hours.
    for (int i = 0; i < 48; ++i) hours.push_back(B(T0() - 24 * 3600 + i * 3600, 140000, 140050, 139950, 140000, 10, 3600));
    feeds.push_back(Feed("USDJPY", hours));
    auto m = MakeMarket(std::move(feeds));
    m->AdvanceTo((T0() + 30 * 60) * 1000);
    OpenRequest buy;
    buy.symbol = "EURUSD";
    buy.type = ORDER_BUY;
    buy.lots = 0.1;
    ASSERT_TRUE(m->Open(buy).Ok());
    // The same request goes to the second symbol, so that the market holds a position which the
    // EURUSD chart has to filter out.
    buy.symbol = "USDJPY";
    ASSERT_TRUE(m->Open(buy).Ok());

    EXPECT_EQ(DefaultTimeframe(*m, "EURUSD"), 15) << "minute data has M15";
    EXPECT_EQ(DefaultTimeframe(*m, "USDJPY"), 60) << "hour data: the closest is H1";
    const ChartData d = CollectChartData(*m, ChartChoice{"EURUSD", 15}, 10);
    EXPECT_EQ(d.digits, 5);
    EXPECT_EQ(d.bid, 110000);
    // The ask is the flat price plus the feed's spread, 10 points here.
    EXPECT_EQ(d.ask, 110010);
    ASSERT_EQ(d.open.size(), 1u);
    EXPECT_EQ(d.open[0].symbol, "EURUSD");
    ASSERT_EQ(d.bars.size(), 3u) << "08:00 to 10:30 as the flat series holds it";
    // The clock stands exactly at this bar's opening time: a bar is there from its first moment
    // on.
    EXPECT_EQ(d.bars.back().time, T0() + 30 * 60);
    // A timeframe finer than the data gives an empty list here and not a failure; BuildChart then
    // says on the chart that there are no such bars.
    EXPECT_TRUE(CollectChartData(*m, ChartChoice{"USDJPY", 15}, 10).bars.empty());
    EXPECT_EQ(TimeframeName(43200), "MN1");
}

TEST(PaperChartLayout, TheFormingBarMovesWithThePriceAndNewBarsScrollIn) {
    // Minute bars rising a point every minute: 1.10000, 1.10001, ...
    std::vector<Bar> bars;
    // Bar i closes a point above its open, just where bar i + 1 opens, so the price has no jumps
    // between bars.
    for (int i = 0; i < 240; ++i) bars.push_back(B(T0() + 60 * i, 110000 + i, 110000 + i + 3, 110000 + i - 3, 110000 + i + 1));
    auto m = Eurusd(bars);
    const PixelRect chart{0, 0, 500, 300};
    const ChartChoice m1{"EURUSD", 1};
    m->AdvanceTo((T0() + 90) * 1000);   // 30 s into the second bar
    // The same rectangle goes into VisibleBarCount and BuildChart, so the market is asked for just
    // as many bars as the chart can show.
    const ChartScene a = BuildChart(CollectChartData(*m, m1, VisibleBarCount(chart)), chart);
    const ChartData da = CollectChartData(*m, m1, VisibleBarCount(chart));
    // At 90 seconds the first bar is complete and the second is half way; both are returned.
    ASSERT_EQ(da.bars.size(), 2u);
    EXPECT_EQ(da.bars.back().close, da.bid) << "the forming bar closes at the bid";
    // Ten seconds later it is still the second bar, so the count must stay at two while the close
    // follows the bid.
    m->AdvanceTo((T0() + 100) * 1000);
    const ChartData db = CollectChartData(*m, m1, VisibleBarCount(chart));
    ASSERT_EQ(db.bars.size(), 2u);
    EXPECT_EQ(db.bars.back().close, db.bid);
    m->AdvanceTo((T0() + 150) * 1000);   // the third bar has opened
    const ChartScene c = BuildChart(CollectChartData(*m, m1, VisibleBarCount(chart)), chart);
    ASSERT_EQ(c.bars.size(), 3u);
    EXPECT_EQ(c.bars.back().x, a.bars.back().x) << "the newest bar keeps the right edge";
    EXPECT_EQ(c.bars[1].time, a.bars[1].time);
    EXPECT_EQ(c.bars[1].x, a.bars[1].x - BAR_SPACING) << "older bars move left";
}

TEST(PaperAccountCurve, KeepsBalanceStepsAndTheNewestValueWithinItsBound) {
    AccountCurve c;
    AccountState a;
    // Amounts are in cents, so 1000000 is 10000.00.
    a.balanceCents = a.equityCents = 1000000;
    c.Record(0, a);
    a.equityCents = 1000100;
    c.Record(400, a);   // within the spacing: kept only as the newest
    a.equityCents = 1000200;
    c.Record(800, a);
    // The sample at 800 replaced the one at 400, which was kept only as the newest, so 0 and 800
    // remain.
    ASSERT_EQ(c.Samples().size(), 2u);
    EXPECT_EQ(c.Samples().back().equityCents, 1000200);
    a.balanceCents = 1000150;   // a close: always kept
    c.Record(900, a);
    a.equityCents = 1000160;
    c.Record(1000, a);
    // The samples are now at 0, 800, 900 and 1000. Had 900 replaced 800, the equity just before
    // the close would be lost and the step would seem to start at 0.
    ASSERT_EQ(c.Samples().size(), 4u) << "the moment before the close stays";
    EXPECT_EQ(c.Samples()[1].ms, 800);
    EXPECT_EQ(c.Samples()[2].balanceCents, 1000150);

    // 19998 records, a second apart. The bound is checked after each one, so the list may not
    // exceed it between two records either.
    for (int64_t ms = 2000; ms < 20000000; ms += 1000) {
        a.equityCents = 1000000 + ms % 7777;
        c.Record(ms, a);
        ASSERT_LE(c.Samples().size(), AccountCurve::MAX_SAMPLES);
    }
    // Thinning has to keep the session's start and its newest value. The last check keeps it from
    // throwing away too much at once.
    EXPECT_EQ(c.Samples().front().ms, 0);
    EXPECT_EQ(c.Samples().back().ms, 20000000 - 1000);
    EXPECT_GT(c.Samples().size(), AccountCurve::MAX_SAMPLES / 4);
}

TEST(PaperAccountCurve, StripDrawsBothCurvesInsideItWithTheirValues) {
    AccountCurve c;
    AccountState a;
    a.balanceCents = a.equityCents = 1000000;
    c.Record(0, a);
    // The lowest equity is in the middle sample, so the search for the lowest point at the end has
    // one answer, index 1.
    a.equityCents = 990000;
    c.Record(60000, a);
    a.balanceCents = a.equityCents = 1020000;
    c.Record(120000, a);
    const PixelRect strip{0, 400, 800, 520};
    const std::vector<Primitive> items = BuildAccountStrip(c.Samples(), strip);
    int curves = 0;
    bool balanceText = false, equityText = false;
    for (const Primitive& p : items) {
        if (p.kind == Primitive::Kind::Polyline) {
            ++curves;
            for (const PixelPoint& q : p.points) EXPECT_TRUE(strip.Contains(q.x, q.y)) << q.x << "," << q.y;
        }
        // Both texts give the newest sample, 1020000 cents, and not an average or the value at the
        // start.
        balanceText |= p.kind == Primitive::Kind::Text && p.text == "Balance 10200.00";
        equityText |= p.kind == Primitive::Kind::Text && p.text == "Equity 10200.00";
    }
    EXPECT_EQ(curves, 2);
    EXPECT_TRUE(balanceText);
    EXPECT_TRUE(equityText);
    // The equity's low is the lowest point of its curve.
    for (const Primitive& p : items)
        if (p.kind == Primitive::Kind::Polyline && p.color == chart_color::EQUITY) {
            // The lowest value has the greatest y, hence max_element.
            const auto low = std::max_element(p.points.begin(), p.points.end(),
                                              [](const PixelPoint& x, const PixelPoint& y) { return x.y < y.y; });
            EXPECT_EQ(low - p.points.begin(), 1);
        }
}

// Small windows: the strip still tells the balance, and none of its texts
// (header, value axis, time axis) stands over another.
TEST(PaperAccountCurve, StripTextsStandApartAndTheValuesShowInSmallWindows) {
    AccountCurve curve;
    AccountState a;
    const int64_t t0 = UnixFromCivil(CivilTime{2024, 1, 2, 8, 0, 0}) * 1000;
    // 41 samples, 90 seconds apart, span an hour. The balance rises by 20.35 every tenth sample
    // and ends at 1000000 + 4 * 2035 = 1008140 cents, the 10081.40 expected below. The equity
    // swings up to 14.00 to either side of it.
    for (int k = 0; k <= 40; ++k) {
        a.balanceCents = 1000000 + (k / 10) * 2035;
        a.equityCents = a.balanceCents + (k % 5) * 700 - 1400;
        curve.Record(t0 + k * 90000, a);
    }
    struct Size {
        int width, height;
    };
    for (const Size& size : {Size{632, 434}, Size{480, 300}, Size{400, 240}, Size{1100, 900}, Size{320, 200}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // 40 lines of text would need more than half of each of these windows, so the text is held
        // to half the height and the strip gets only a part of the rest.
        const WindowLayout layout = LayoutWindow(size.width, size.height, 40, 14);
        const AccountStrip s = LayoutAccountStrip(curve.Samples(), layout.strip);
        ASSERT_FALSE(s.labels.empty());
        // The newest balance is the one label that must be there at every size, and it comes first
        // in the list.
        EXPECT_EQ(s.labels.front().text, "Balance 10081.40");
        // The picture's label list holds every text of the strip, so that
        // its overlap check covers them with the chart's.
        std::string want;
        for (const StripLabel& l : s.labels) {
            want += "label strip 0 " + std::to_string(l.box.left) + " " + std::to_string(l.box.top) + " " +
                    std::to_string(l.box.right) + " " + std::to_string(l.box.bottom) + " " + l.text + "\n";
        }
        EXPECT_EQ(DescribeStrip(s), want);
        EXPECT_EQ(DescribeStrip(s).find("label strip 0 " + std::to_string(s.labels[0].box.left)), 0u);
        // The curve has samples, so the notice for an empty one must not appear, however small the
        // strip is.
        for (const Primitive& p : s.items)
            EXPECT_EQ(p.text.find("no values yet"), std::string::npos);
        for (size_t i = 0; i < s.labels.size(); ++i)
            for (size_t j = i + 1; j < s.labels.size(); ++j) {
                const PixelRect& x = s.labels[i].box;
                const PixelRect& y = s.labels[j].box;
                // The boxes are half-open: two may share an edge but not a pixel.
                EXPECT_FALSE(x.left < y.right && y.left < x.right && x.top < y.bottom && y.top < x.bottom)
                    << s.labels[i].text << " over " << s.labels[j].text;
            }
        // The value axis at round amounts, evenly stepped.
        for (size_t k = 1; k < s.valueLabels.size(); ++k) {
            // Back to cents, with rounding because a decimal such as 10081.40 has no exact binary
            // value.
            const int64_t v0 = std::llround(std::stod(s.valueLabels[k - 1].text) * 100);
            const int64_t v1 = std::llround(std::stod(s.valueLabels[k].text) * 100);
            const int64_t step = v1 - v0;   // from the bottom up
            EXPECT_GT(step, 0);
            int64_t m = step;
            while (m % 10 == 0) m /= 10;
            EXPECT_TRUE(m == 1 || m == 2 || m == 5) << step;
            // Even steps alone are not enough: 10071 and 10076 are 5 apart, but neither is a
            // multiple of 5.
            EXPECT_EQ(v1 % step, 0) << v1;
        }
    }
    // A strip too low for curves still shows the values.
    const AccountStrip flat = LayoutAccountStrip(curve.Samples(), PixelRect{0, 300, 632, 330});
    ASSERT_FALSE(flat.labels.empty());
    EXPECT_EQ(flat.labels.front().text, "Balance 10081.40");
}

// The strip spans the session, not the chart's bars: its own time axis,
// labelled at round times on the scale its curves are drawn to.
TEST(PaperAccountCurve, StripHasItsOwnTimeAxisOverTheSession) {
    const int64_t start = UnixFromCivil(CivilTime{2024, 1, 2, 8, 0, 0});
    struct Case {
        const char* what;
        int64_t fromS, toS;
        int width;
        int64_t first, step;   // seconds from the start to the first label, between labels
        std::vector<std::string> texts;
    };
    // The step follows the span and the width: half an hour is labelled every 5 minutes at 800
    // pixels but every 15 at 300. Midnight, 16 hours after the start, is labelled with its date.
    // The week has a step of one day, so its first label stands at that midnight and not at the
    // first sample. The forty-second session and the single sample are labelled with seconds.
    const Case cases[] = {
        {"half an hour", start, start + 1800, 800, 0, 300,
         {"08:00", "08:05", "08:10", "08:15", "08:20", "08:25", "08:30"}},
        {"thirty hours, over midnight", start, start + 30 * 3600, 800, 0, 4 * 3600,
         {"08:00", "12:00", "16:00", "20:00", "03 Jan", "04:00", "08:00", "12:00"}},
        {"forty seconds", start, start + 40, 800, 0, 10, {"08:00:00", "08:00:10", "08:00:20", "08:00:30", "08:00:40"}},
        {"a week at a high speed", start, start + 7 * 86400, 800, 16 * 3600, 86400,
         {"03 Jan", "04 Jan", "05 Jan", "06 Jan", "07 Jan", "08 Jan", "09 Jan"}},
        {"one sample", start, start, 800, 0, 0, {"08:00:00"}},
        {"a narrow strip: fewer labels", start, start + 1800, 300, 0, 900, {"08:00", "08:15", "08:30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountCurve curve;
        AccountState a;
        a.balanceCents = a.equityCents = 1000000;
        // 50 intervals make 51 samples. A session of no length gets one sample, and the test on
        // `steps` below keeps the zero out of the division.
        const int64_t steps = c.toS > c.fromS ? 50 : 0;
        for (int64_t k = 0; k <= steps; ++k) {
            a.equityCents = 1000000 + (k % 7) * 1000;
            // Sample k stands at k fiftieths of the span: 36 seconds apart in half an hour, 0.8
            // seconds apart in forty. Multiplying before dividing lets the last one land exactly
            // on the end.
            curve.Record(c.fromS * 1000 + (steps ? (c.toS - c.fromS) * 1000 * k / steps : 0), a);
        }
        const PixelRect strip{0, 500, c.width, 620};
        const AccountStrip s = LayoutAccountStrip(curve.Samples(), strip);
        EXPECT_EQ(s.firstMs, c.fromS * 1000);
        EXPECT_EQ(StripColumn(s, s.firstMs), s.plot.left);
        // This must hold for the single sample as well. There lastMs has to lie after firstMs, or
        // one and the same time would need two columns.
        EXPECT_EQ(StripColumn(s, s.lastMs), s.plot.right - 1);
        std::vector<std::string> texts;
        for (const AxisLabel& l : s.timeLabels) texts.push_back(l.text);
        EXPECT_EQ(texts, c.texts);
        for (size_t k = 0; k < s.timeLabels.size(); ++k) {
            const AxisLabel& l = s.timeLabels[k];
            // Where the curves put that time.
            EXPECT_EQ(l.at, StripColumn(s, (c.fromS + c.first + static_cast<int64_t>(k) * c.step) * 1000)) << l.text;
            if (k > 0) {
                EXPECT_GE(l.at - s.timeLabels[k - 1].at, TIME_LABEL_MIN_PX) << l.text;
            }
            // Its text below the curves, inside the strip, and a tick at its time.
            const Primitive* text = nullptr;
            bool tick = false;
            for (const Primitive& p : s.items) {
                // The box has to span the label's column as well, because a text can occur twice:
                // the thirty-hour session has 08:00 on both days.
                if (p.kind == Primitive::Kind::Text && p.text == l.text && p.rect.left <= l.at && l.at < p.rect.right)
                    text = &p;
                // plot.bottom is exclusive, so a tick starting there hangs from the first row
                // below the curves.
                tick |= p.kind == Primitive::Kind::Line && p.rect.left == l.at && p.rect.top == s.plot.bottom;
            }
            ASSERT_NE(text, nullptr) << l.text;
            EXPECT_GE(text->rect.top, s.plot.bottom);
            EXPECT_TRUE(strip.Contains(text->rect.left, text->rect.top) &&
                        strip.Contains(text->rect.right - 1, text->rect.bottom - 1))
                << l.text;
            EXPECT_TRUE(tick) << l.text;
        }
        // The curves run from the strip's first column to its last.
        for (const Primitive& p : s.items)
            if (p.kind == Primitive::Kind::Polyline) {
                // Together with the two StripColumn checks above, this ties the curves to the same
                // scale as the labels.
                EXPECT_EQ(p.points.front().x, s.plot.left);
                EXPECT_EQ(p.points.back().x, s.plot.right - 1);
                for (const PixelPoint& q : p.points) EXPECT_TRUE(s.plot.Contains(q.x, q.y));
            }
    }
}

// ---- labels that never overprint ------------------------------------------

TEST(PaperChartLabels, EachTakesItsFirstFreeSpotByRankThenOrder) {
    using R = LabelRank;
    // b touches a on the right and `below` touches it underneath, while overA shares pixels with
    // each of the other three.
    const PixelRect a{0, 0, 10, 10}, b{10, 0, 20, 10}, overA{5, 5, 15, 15}, below{0, 10, 10, 20};
    struct Case {
        const char* what;
        std::vector<LabelRequest> requests;
        // For each request, in the order given, the index of the spot it took, or -1 when it was
        // left out.
        std::vector<int> taken;
    };
    // Rank comes before order. In the sixth case the quote takes a and the entry takes b; overA
    // meets both, so the stop is out, and the grid label finds a taken. In the last case the entry
    // takes a, the stop moves on to `below`, and the grid label loses its only spot to it.
    const Case cases[] = {
        {"alone: the first spot", {{R::Entry, {a, b}}}, {0}},
        {"boxes that only touch do not meet", {{R::Entry, {a}}, {R::Entry, {b}}, {R::Entry, {below}}}, {0, 0, 0}},
        {"the second of a rank moves on", {{R::Entry, {a}}, {R::Entry, {overA, below}}}, {0, 1}},
        {"no spot left: left out", {{R::Stop, {a}}, {R::Stop, {overA}}}, {0, -1}},
        {"no spot at all: left out", {{R::Quote, {}}, {R::Grid, {a}}}, {-1, 0}},
        {"a more important one listed later still wins",
         {{R::Grid, {a}}, {R::Stop, {overA}}, {R::Entry, {b, below}}, {R::Quote, {a}}},
         {-1, -1, 0, 0}},
        {"the least important go first, whatever the order",
         {{R::Stop, {a, below}}, {R::Grid, {below}}, {R::Entry, {a}}},
         {1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceLabels(c.requests), c.taken);
    }
}

// Lines and labels have separate enumerations, as there are also labels for the grid. Pairing them
// by name keeps the test independent of the numbers behind them.
bool LabelKindMatches(LevelLine::Kind line, ChartLabel::Kind label) {
    switch (line) {
        case LevelLine::Kind::Entry: return label == ChartLabel::Kind::Entry;
        case LevelLine::Kind::StopLoss: return label == ChartLabel::Kind::StopLoss;
        case LevelLine::Kind::TakeProfit: return label == ChartLabel::Kind::TakeProfit;
        case LevelLine::Kind::Bid: return label == ChartLabel::Kind::Bid;
        case LevelLine::Kind::Ask: return label == ChartLabel::Kind::Ask;
    }
    return false;
}

// Restates the expected ranks apart from the code under test. A smaller value is more important,
// which the check of the left-out labels relies on; kinds not named here count as grid labels.
LabelRank RankOfLabel(ChartLabel::Kind k) {
    switch (k) {
        case ChartLabel::Kind::Bid:
        case ChartLabel::Kind::Ask: return LabelRank::Quote;
        case ChartLabel::Kind::Entry: return LabelRank::Entry;
        case ChartLabel::Kind::StopLoss:
        case ChartLabel::Kind::TakeProfit: return LabelRank::Stop;
        default: return LabelRank::Grid;
    }
}

// A box that ends at 10 and one that starts at 10 do not meet, the same rule as the PlaceLabels
// cases expect.
bool Meet(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Grid labels share ticket 0 and differ only in their text, so they have to be searched with it.
// For other kinds an empty text matches anything.
const ChartLabel* FindLabel(const std::vector<ChartLabel>& in, ChartLabel::Kind kind, int32_t ticket,
                            const std::string& text = "") {
    for (const ChartLabel& l : in)
        if (l.kind == kind && l.ticket == ticket && (text.empty() || l.text == text)) return &l;
    return nullptr;
}

// Crowded charts: whatever is drawn overlaps nothing else drawn, a level's
// label touches its own line, the ask's tag stands above the bid's, and a
// label is left out only where more important ones took all its room.
TEST(PaperChartLabels, CrowdedLabelsMoveOrGoLeastImportantFirst) {
    using K = ChartLabel::Kind;
    struct Want {
        K kind;
        int32_t ticket;
        std::string text;   // for grid labels
    };
    struct Case {
        const char* what;
        PixelRect chart;
        std::vector<Order> open;
        Points bid, ask;   // 0: TenBars' own
        std::vector<Want> drawn, leftOut;
        // Checks that belong to one case, run after the general ones; null where those are enough.
        std::function<void(const ChartScene&)> more;
    };
    // Works on its own copy of the order and returns it, so calls can be nested in the tables. A
    // take profit of 0 leaves it unset.
    auto stopped = [](Order o, Points sl, Points tp) {
        o.stopLoss = sl;
        o.takeProfit = tp;
        return o;
    };
    std::vector<Order> nine;   // the issue's crowd: nine positions and orders near the price
    // Tickets 3, 6 and 9 are positions, the others buy limits. Entries crowd 1030 to 1033, stops
    // 1006 to 1014, take profits 1080 and 1081: ticket 3 gets 1033, 1008 and 1081. That makes 27
    // level labels on a few rows.
    for (int32_t t = 1; t <= 9; ++t)
        nine.push_back(stopped(MakeOrder(t, t % 3 ? ORDER_BUY_LIMIT : ORDER_BUY, 1030 + (t % 4), T0() * 1000),
                               1005 + t, 1080 + (t % 2)));
    // The first cases each force one way out of a collision: a step sideways, up or down, or
    // leaving out the less important label. The two with nine orders add no checks of their own
    // and rely on the general ones in the loop.
    const Case cases[] = {
        {"#3 and #13 at one price: side by side on their line",
         ONE_ROW_PER_POINT,
         {MakeOrder(3, ORDER_BUY_LIMIT, 1020, T0() * 1000), MakeOrder(13, ORDER_BUY_LIMIT, 1020, T0() * 1000)},
         0, 0, {{K::Entry, 3, ""}, {K::Entry, 13, ""}}, {},
         [](const ChartScene& s) {
             const ChartLabel* a = FindLabel(s.labels, K::Entry, 3);
             const ChartLabel* b = FindLabel(s.labels, K::Entry, 13);
             ASSERT_TRUE(a && b);
             EXPECT_EQ(a->box.top, b->box.top) << "both above the line";
             EXPECT_EQ(a->box.left, s.plot.left + 3);
             // The second label follows the first at a distance of less than one character, so no
             // room on the line is wasted.
             EXPECT_GE(b->box.left, a->box.right);
             EXPECT_LT(b->box.left, a->box.right + CHAR_WIDTH);
         }},
        {"the bid's tag over the grid label 1050: the grid label goes",
         ONE_ROW_PER_POINT, {}, 1052, 1054,
         {{K::Bid, 0, ""}, {K::Ask, 0, ""}, {K::PriceGrid, 0, "0.01000"}, {K::PriceGrid, 0, "0.01100"}},
         {{K::PriceGrid, 0, "0.01050"}}, nullptr},
        {"bid and ask a point apart: the ask's tag moves up just clear of the bid's",
         ONE_ROW_PER_POINT, {}, 1070, 1071, {{K::Bid, 0, ""}, {K::Ask, 0, ""}}, {},
         [](const ChartScene& s) {
             const ChartLabel* bid = FindLabel(s.labels, K::Bid, 0);
             const ChartLabel* ask = FindLabel(s.labels, K::Ask, 0);
             ASSERT_TRUE(bid && ask);
             // The bid's tag keeps the spot centred on its row, and the ask's rises just until its
             // bottom touches the bid's top.
             EXPECT_EQ(bid->box.top, FindLine(s, LevelLine::Kind::Bid, 0)->y - TEXT_HEIGHT / 2 - 1) << "on its line";
             EXPECT_EQ(ask->box.bottom, bid->box.top);
         }},
        {"two positions and their stops in a narrow band: the stops go, the entries stay",
         PixelRect{0, 0, 200, 153},
         {stopped(MakeOrder(1, ORDER_BUY, 1050, T0() * 1000), 1051, 0),
          stopped(MakeOrder(2, ORDER_BUY, 1050, T0() * 1000), 1051, 0)},
         0, 0, {{K::Entry, 1, ""}, {K::Entry, 2, ""}, {K::Bid, 0, ""}, {K::Ask, 0, ""}},
         {{K::StopLoss, 1, ""}, {K::StopLoss, 2, ""}}, nullptr},
        {"a far order's edge label steps down past an entry's label near the top",
         PixelRect{0, 0, 400, 153},
         {MakeOrder(5, ORDER_SELL_LIMIT, 1100, T0() * 1000), MakeOrder(6, ORDER_SELL_LIMIT, 2000, T0() * 1000)},
         0, 0, {{K::Entry, 5, ""}, {K::Entry, 6, ""}}, {},
         [](const ChartScene& s) {
             const ChartLabel* edge = FindLabel(s.labels, K::Entry, 6);
             ASSERT_TRUE(edge);
             EXPECT_TRUE(edge->edge);
             // The label of order 5, at 1100, already takes room near the top, so the edge label
             // can't have the first row of its stack, 2 pixels under the plot's top.
             EXPECT_GT(edge->box.top, s.plot.top + 2) << "not on the first row of the stack";
             // The arrow moved with its label.
             bool arrow = false;
             // points[0] lies MARKER_SIZE above the middle of the label's text, so an arrow left
             // behind on the first row would not match.
             for (const Primitive& p : s.items)
                 arrow |= p.kind == Primitive::Kind::Polygon && p.color == chart_color::PENDING &&
                          p.points[0].y == edge->box.top + TEXT_HEIGHT / 2 - MARKER_SIZE;
             EXPECT_TRUE(arrow);
         }},
        {"three positions within 16 px of the bid and the ask: each label led to its own line",
         ONE_ROW_PER_POINT,
         {MakeOrder(21, ORDER_BUY, 1060, T0() * 1000), MakeOrder(22, ORDER_SELL, 1065, T0() * 1000),
          MakeOrder(23, ORDER_BUY, 1070, T0() * 1000)},
         1063, 1067, {{K::Entry, 21, ""}, {K::Entry, 22, ""}, {K::Entry, 23, ""}, {K::Bid, 0, ""}, {K::Ask, 0, ""}},
         {},
         [](const ChartScene& s) {
             std::vector<int> rows;
             for (int32_t t : {21, 22, 23}) {
                 const ChartLabel* l = FindLabel(s.labels, K::Entry, t);
                 ASSERT_TRUE(l);
                 // The leader's end tells which line a label belongs to. The prices 1060, 1065 and
                 // 1070 have different rows, so two equal values would mean a label led to the
                 // wrong line.
                 rows.push_back(l->leaderY);
                 // No other label covers where its leader meets its line.
                 for (const ChartLabel& other : s.labels) {
                     if (&other != l) {
                         EXPECT_FALSE(other.box.left <= l->leaderX && l->leaderX < other.box.right &&
                                      other.box.top <= l->leaderY && l->leaderY < other.box.bottom)
                             << "#" << t << "'s leader under " << other.text;
                     }
                 }
             }
             EXPECT_TRUE(rows[0] != rows[1] && rows[1] != rows[2] && rows[0] != rows[2]);
             // The text description names the leaders by kind and ticket as well.
             EXPECT_NE(DescribeScene(s, 5).find("leader entry 22 "), std::string::npos);
         }},
        {"nine orders with stops near the price", PixelRect{0, 0, 1084, 322}, nine, 0, 0,
         {{K::Bid, 0, ""}, {K::Ask, 0, ""}}, {}, nullptr},
        {"nine orders with stops in a small chart", PixelRect{0, 0, 500, 160}, nine, 0, 0,
         {{K::Bid, 0, ""}, {K::Ask, 0, ""}}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChartData d = TenBars();
        d.open = c.open;
        if (c.bid) {
            d.bid = c.bid;
            d.ask = c.ask;
        }
        const ChartScene s = BuildChart(d, c.chart);
        for (const Want& w : c.drawn)
            EXPECT_NE(FindLabel(s.labels, w.kind, w.ticket, w.text), nullptr) << int(w.kind) << " " << w.ticket << w.text;
        // An omitted label has to be reported: it is absent from `labels` and present in
        // `leftOut`, never just gone.
        for (const Want& w : c.leftOut) {
            EXPECT_EQ(FindLabel(s.labels, w.kind, w.ticket, w.text), nullptr) << int(w.kind) << " " << w.ticket << w.text;
            EXPECT_NE(FindLabel(s.leftOut, w.kind, w.ticket, w.text), nullptr) << int(w.kind) << " " << w.ticket << w.text;
        }
        for (size_t i = 0; i < s.labels.size(); ++i) {
            const ChartLabel& l = s.labels[i];
            EXPECT_TRUE(l.box.left >= c.chart.left && l.box.right <= c.chart.right && l.box.top >= c.chart.top &&
                        l.box.bottom <= c.chart.bottom)
                << l.text;
            for (size_t j = i + 1; j < s.labels.size(); ++j)
                EXPECT_FALSE(Meet(l.box, s.labels[j].box)) << l.text << " over " << s.labels[j].text;
            // Every text drawn for a label lies in its box.
            bool text = false;
            // The drawn text may go on after the label's own, so only its start is compared, but
            // the whole of its rectangle has to lie in the label's box.
            for (const Primitive& p : s.items)
                if (p.kind == Primitive::Kind::Text && p.text.rfind(l.text, 0) == 0 && l.box.left <= p.rect.left &&
                    p.rect.right <= l.box.right && l.box.top <= p.rect.top && p.rect.bottom <= l.box.bottom)
                    text = true;
            EXPECT_TRUE(text) << l.text;
            // Grid labels and quotes are not placed beside a line in the plot, and an edge label
            // has no line at all, so the checks below leave them out.
            const bool level = l.kind == K::Entry || l.kind == K::StopLoss || l.kind == K::TakeProfit;
            if (level && !l.edge) {
                const LevelLine* line = nullptr;
                for (const LevelLine& ll : s.lines)
                    if (LabelKindMatches(ll.kind, l.kind) && ll.ticket == l.ticket) line = &ll;
                ASSERT_NE(line, nullptr) << l.text;
                // bottom is exclusive, so bottom == y - 1 leaves just row y - 1 free between a
                // label and the line under it. top == y + 2 leaves row y + 1 free when the label
                // stands below its line.
                EXPECT_TRUE(l.box.bottom == line->y - 1 || l.box.top == line->y + 2) << l.text << " beside row " << line->y;
                // Its leader ends on its line, within its box's columns.
                EXPECT_EQ(l.leaderY, line->y) << l.text;
                EXPECT_TRUE(l.box.left <= l.leaderX && l.leaderX < l.box.right) << l.text;
                EXPECT_TRUE(s.plot.Contains(l.box.left, l.box.top) && s.plot.Contains(l.box.right - 1, l.box.bottom - 1))
                    << l.text << " " << l.box.left << "," << l.box.top << "," << l.box.right << "," << l.box.bottom;
            }
        }
        const ChartLabel* bid = FindLabel(s.labels, K::Bid, 0);
        const ChartLabel* ask = FindLabel(s.labels, K::Ask, 0);
        if (bid && ask) {
            EXPECT_LE(ask->box.bottom, bid->box.top);
        }
        for (const ChartLabel& out : s.leftOut) {
            if (out.box.Width() == 0) continue;   // had no room anywhere
            bool taken = false;
            // Only a label that was placed over the wanted box, with the same or a higher rank,
            // justifies leaving this one out.
            for (const ChartLabel& in : s.labels)
                taken |= Meet(in.box, out.box) && RankOfLabel(in.kind) <= RankOfLabel(out.kind);
            EXPECT_TRUE(taken) << out.text << " left out for a less important label";
            // Being in `leftOut` is not enough: no text item with these words may remain among the
            // items.
            const bool text = std::any_of(s.items.begin(), s.items.end(), [&](const Primitive& p) {
                return p.kind == Primitive::Kind::Text && p.text == out.text;
            });
            EXPECT_FALSE(text) << out.text << " is drawn";
        }
        // An empty std::function converts to false, so cases without checks of their own end here.
        if (c.more) c.more(s);
    }
}

// Four tickets filled on one bar within a few points: four markers side by
// side around the bar's column, none over another, each on its own price.
TEST(PaperChartLayout, FillMarkersOfSeveralTicketsOnOneBarStandApart) {
    ChartData d = TenBars();
    // Odd tickets buy and even ones sell, at 1051 to 1054, ten seconds apart within the first
    // minute of bar 5.
    for (int32_t t = 1; t <= 4; ++t)
        d.open.push_back(MakeOrder(t, t % 2 ? ORDER_BUY : ORDER_SELL, 1050 + t, (T0() + 5 * M15 + 10 * t) * 1000));
    const ChartScene s = BuildChart(d, ONE_ROW_PER_POINT);
    ASSERT_EQ(s.markers.size(), 4u);
    const int column = s.bars[5].x;
    for (size_t i = 0; i < s.markers.size(); ++i) {
        // Markers come in the order of the tickets. Only x may give way when they crowd, as the
        // row stands for the price and has to stay true.
        EXPECT_EQ(s.markers[i].at.y, s.plot.top + 1106 - (1051 + static_cast<Points>(i)));
        // A marker is 2 * MARKER_SIZE + 1 pixels wide. With one on the column and the others
        // beside it on both sides, four of them need no more than two widths of distance.
        EXPECT_LE(std::abs(s.markers[i].at.x - column), 2 * (2 * MARKER_SIZE + 1)) << i;
        // Their rows are only a point apart and would overlap, so the markers have to differ in
        // their columns by a full width.
        for (size_t j = 0; j < i; ++j)
            EXPECT_GT(std::abs(s.markers[i].at.x - s.markers[j].at.x), 2 * MARKER_SIZE) << i << " and " << j;
    }
    EXPECT_EQ(s.markers[0].at.x, column) << "the first stays on its bar";
}

TEST(PaperChartLayout, DescriptionNamesTheScalesBarsLinesAndMarkers) {
    ChartData d = TenBars();
    d.open = {MakeOrder(2, ORDER_BUY, 1045, (T0() + 3 * M15) * 1000)};
    const ChartScene s = BuildChart(d, ONE_ROW_PER_POINT);
    const std::string text = DescribeScene(s, 5);
    // 1106 and 994 points, written with the five digits passed in. The two lines have to follow
    // each other directly.
    EXPECT_NE(text.find("price_top 0.01106\nprice_bottom 0.00994\n"), std::string::npos) << text;
    // A bar is described by its time in seconds and its column, a line by kind, ticket, price and
    // row, which for 1045 is 61 below the plot's top.
    EXPECT_NE(text.find("bar " + std::to_string(T0()) + " " + std::to_string(s.bars[0].x) + "\n"), std::string::npos);
    EXPECT_NE(text.find("line entry 2 0.01045 " + std::to_string(s.plot.top + 1106 - 1045) + "\n"), std::string::npos);
    // The fill falls on the first moment of bar 3 and already belongs to it. The space at the end
    // keeps a column such as 48 from matching 480.
    EXPECT_NE(text.find("marker fill_buy 2 " + std::to_string(s.bars[3].x) + " "), std::string::npos);
}

}  // namespace
}  // namespace talvin::paper::test
