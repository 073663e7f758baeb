// What the paper terminal's window draws, worked out from the market alone
// and handed to the painter (window/chart_paint_win32.cpp) as a list of plain
// primitives in client pixels: rectangles, lines, polygons, texts.
//
// The window, top to bottom: the candlestick chart of one symbol and
// timeframe with its price axis on the right and time axis below; a strip
// with the account's balance and equity over the replay; the text view
// (view_text.h). The chart:
// - shows the newest bars that fit, the forming one last, BAR_SPACING
//   pixels apart by index (a gap in the data takes no room), with room for
//   RIGHT_EMPTY_BARS more on the right;
// - fits its price range to the visible bars and the bid and ask, with a
//   little air, and to the levels of the symbol's positions and orders that
//   lie within half that range of it; a level further out is not drawn as
//   a line but as a marker on the edge of the plot it lies beyond, labelled
//   with its ticket, kind and price, so a far order never squashes the
//   candles; grid
//   lines and labels at round prices (1, 2 or 5 times a power of ten
//   points), at least GRID_MIN_PX apart;
// - labels the time axis at the first bar of each round interval (hours,
//   days, months), chosen so that labels stand at least TIME_LABEL_MIN_PX
//   apart; a label that starts a new day shows the date;
// - draws the bid and the ask as lines with their values on the axis;
//   every open position and pending order of the symbol as a line at its
//   entry with its ticket and type, its stop loss and take profit as lines
//   of their own; a marker where each trade was filled and where it was
//   closed, on the bar that holds that time, as long as the bar is shown.
// Texts are measured as CHAR_WIDTH pixels a character: the painter uses a
// fixed-pitch font of that width. No two labels overprint (PlaceLabels):
// each may stand at a few spots near what it names, and where none is free
// it is left out, the least important first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "papertrade/engine/bar_series.h"
#include "papertrade/engine/market.h"

namespace talvin::paper {

// ---- primitives -----------------------------------------------------------

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;   // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct PixelPoint {
    int x = 0, y = 0;
    bool operator==(const PixelPoint& o) const { return x == o.x && y == o.y; }
};

// Colours as 0xRRGGBB.
namespace chart_color {
constexpr uint32_t BACKGROUND = 0xFFFFFF;
constexpr uint32_t FRAME = 0x808080;
constexpr uint32_t GRID = 0xE4E4E4;
constexpr uint32_t AXIS_TEXT = 0x303030;
constexpr uint32_t STRIP_AXIS_TEXT = 0x6A3D9A;   // the balance strip's own time axis: not the chart's
constexpr uint32_t CANDLE_UP = 0x008C3C;
constexpr uint32_t CANDLE_DOWN = 0xD22828;
constexpr uint32_t BID = 0x1E5AE6;
constexpr uint32_t ASK = 0xF07800;
constexpr uint32_t LABEL_TEXT = 0xFFFFFF;
constexpr uint32_t POSITION = 0x009696;
constexpr uint32_t PENDING = 0xA000C8;
constexpr uint32_t STOP_LOSS = 0xE6006E;
constexpr uint32_t TAKE_PROFIT = 0x50A000;
constexpr uint32_t FILL_BUY = 0x0032FF;
constexpr uint32_t FILL_SELL = 0xFF3200;
constexpr uint32_t CLOSE = 0x3C3C3C;
constexpr uint32_t BALANCE = 0x5A5AB4;
constexpr uint32_t EQUITY = 0x00A050;
}  // namespace chart_color

struct Primitive {
    enum class Kind { FillRect, FrameRect, Line, Polyline, Polygon, Text };
    enum class Pen { Solid, Dash, Dot };
    enum class Align { Left, Right, Center };   // of a text about its anchor x
    Kind kind = Kind::FillRect;
    PixelRect rect;                  // FillRect, FrameRect; Line from (left, top) to (right, bottom), both drawn
    std::vector<PixelPoint> points;  // Polyline, Polygon
    uint32_t color = 0;
    Pen pen = Pen::Solid;
    std::string text;                // Text: anchored at rect.left, its top at rect.top
    Align align = Align::Left;
};

// The font the painter uses for every text of the chart and the strip.
constexpr int CHAR_WIDTH = 7;
constexpr int TEXT_HEIGHT = 13;

constexpr int BAR_SPACING = 8;
constexpr int BODY_WIDTH = 5;          // odd: the wick stands in its middle
constexpr int RIGHT_EMPTY_BARS = 3;
constexpr int GRID_MIN_PX = 36;
constexpr int TIME_LABEL_MIN_PX = 90;
constexpr int MARKER_SIZE = 5;         // half the width of a marker

// ---- window layout ----------------------------------------------------------

struct WindowLayout {
    PixelRect chart;    // the chart with its axes
    PixelRect strip;    // balance and equity
    PixelRect text;     // the text view
};

// The text view keeps its lines below the strip, up to half the height;
// the chart takes three quarters of the rest, the strip the last quarter.
// The text view scrolls, so it gives way where the chart would be lower than
// CHART_MIN_HEIGHT, down to TEXT_MIN_ROWS rows: however many orders are
// listed, the chart stays usable (only a window too low for both shares).
constexpr int CHART_MIN_HEIGHT = 150;
constexpr int TEXT_MIN_ROWS = 4;
WindowLayout LayoutWindow(int width, int height, int textLines, int lineHeight);

// ---- the chart --------------------------------------------------------------

// What is charted: a symbol of the market and a timeframe in minutes.
struct ChartChoice {
    std::string symbol;
    int timeframe = 15;
};

// The standard timeframes in order, and their names (M1 ... MN1).
const std::vector<int>& ChartTimeframes();
std::string TimeframeName(int minutes);
// M15 when the data has it, else the closest the data has: the shortest
// standard timeframe not finer than the newest bars of the symbol.
int DefaultTimeframe(const Market& market, const std::string& symbol);

// Everything the chart needs, taken from the market at one moment.
struct ChartData {
    std::string symbol;
    int digits = 5;
    int timeframe = 15;
    std::vector<Bar> bars;        // oldest first; the last one still forming
    Points bid = 0, ask = 0;
    std::vector<Order> open;      // the symbol's positions and pending orders
    std::vector<Order> closed;    // the symbol's history
};

// The bars that fit into a chart of that width, and the data for them.
int VisibleBarCount(const PixelRect& chart);
ChartData CollectChartData(const Market& market, const ChartChoice& choice, int barCount);

// Where one bar landed.
struct BarSpot {
    int64_t time = 0;   // Unix seconds of its open
    int x = 0;          // centre
};

// A horizontal line of the chart and what it stands for.
struct LevelLine {
    enum class Kind { Bid, Ask, Entry, StopLoss, TakeProfit };
    Kind kind = Kind::Bid;
    int32_t ticket = 0;    // 0 for bid and ask
    Points price = 0;
    int y = 0;
    std::string label;
};

struct Marker {
    enum class Kind { FillBuy, FillSell, Close };
    Kind kind = Kind::FillBuy;
    int32_t ticket = 0;
    int64_t timeMs = 0;
    Points price = 0;
    PixelPoint at;     // bar centre, price row
};

struct AxisLabel {
    int at = 0;        // y of a price label, x of a time label
    std::string text;
};

// Labels that must not overprint one another, by importance: the quote's
// tags on the price axis, then the labels of positions' and orders' entries,
// then those of their stop losses and take profits (on lines or on the
// plot's edge alike), then the grid's labels on both axes.
enum class LabelRank { Quote, Entry, Stop, Grid };

struct LabelRequest {
    LabelRank rank = LabelRank::Grid;
    std::vector<PixelRect> spots;   // where it may stand, the best first; empty: nowhere
};

// The spot each label takes (an index into its spots), or -1 when it is left
// out. The labels are placed by rank, in their order within a rank, each on
// its first spot that meets none of those placed before; boxes that only
// touch do not meet.
std::vector<int> PlaceLabels(const std::vector<LabelRequest>& requests);

// A label as the chart drew it.
struct ChartLabel {
    enum class Kind { Bid, Ask, Entry, StopLoss, TakeProfit, PriceGrid, TimeGrid };
    Kind kind = Kind::PriceGrid;
    int32_t ticket = 0;
    bool edge = false;     // of a level beyond the plot
    std::string text;
    PixelRect box;         // all it covers: text, its ground or tag, an edge's arrow
    // A position's or order's label on the plot names its line by a
    // leader: from the label's box straight up or down to the line, a dot
    // where it meets it (x, the line's row). None: leaderY -1.
    int leaderX = 0, leaderY = -1;
};

struct ChartScene {
    PixelRect plot;             // candles, lines and markers stay inside
    Points priceTop = 0, priceBottom = 0;   // prices of the plot's first and last row
    Points gridStep = 0;
    std::vector<BarSpot> bars;
    std::vector<AxisLabel> priceLabels, timeLabels;
    std::vector<LevelLine> lines;
    std::vector<LevelLine> edges;   // levels beyond the plot: y is the edge's row (top or bottom - 1)
    std::vector<Marker> markers;
    std::vector<ChartLabel> labels;    // drawn, none overlapping another
    std::vector<ChartLabel> leftOut;   // no room: not drawn, box where it would have stood
    std::vector<Primitive> items;   // in painting order
};

// Row of a price: priceTop on plot.top, priceBottom on plot.bottom - 1,
// rounded to the nearest row.
int PriceRow(const ChartScene& scene, Points price);
// Centre of the bar that holds the time (the last bar that opened at or
// before it); false when that bar is not shown.
bool BarColumn(const ChartScene& scene, int64_t timeMs, int* x);

ChartScene BuildChart(const ChartData& data, const PixelRect& chart);

// ---- balance and equity -----------------------------------------------------

// Balance and equity over the replay, with a bounded number of samples: when
// the store is full every other sample goes and the spacing doubles.
class AccountCurve {
public:
    struct Sample {
        int64_t ms = 0;
        int64_t balanceCents = 0, equityCents = 0;
    };
    static constexpr size_t MAX_SAMPLES = 2048;

    // Kept when the balance changed or at least the spacing has passed
    // since the last sample kept; the newest value always stands last.
    void Record(int64_t ms, const AccountState& account);
    const std::vector<Sample>& Samples() const { return samples_; }

private:
    std::vector<Sample> samples_;
    int64_t spacingMs_ = 1000;
    bool lastIsProvisional_ = false;
};

// The strip: both curves over the time from the first sample to the last,
// a common value scale, the current values as text. Its time runs from the
// terminal's start to now, which is not the chart's span (the candles may
// cover days before the start), so it has a time axis of its own: labels
// at round times (seconds to days), at least TIME_LABEL_MIN_PX apart.
// A text of the strip and the box it stands in: none overprints another.
struct StripLabel {
    std::string text;
    PixelRect box;
};

// The strip's time runs over the session (since the terminal started), not
// over the chart's bars, which may span days before it or only its last
// hours: put under the chart's time axis the two would meet only by chance.
// So its axis is marked as its own: its labels in the strip's colour, the
// header naming it "session", the period written out.
struct AccountStrip {
    PixelRect plot;                    // the curves stay inside
    int64_t firstMs = 0, lastMs = 0;   // the times of plot.left and of plot.right - 1
    std::vector<AxisLabel> timeLabels; // x of round times, with their text
    std::vector<AxisLabel> valueLabels;// y of round amounts, with their text
    std::vector<StripLabel> labels;    // every text drawn: header, values, times
    std::vector<Primitive> items;
};
AccountStrip LayoutAccountStrip(const std::vector<AccountCurve::Sample>& samples, const PixelRect& strip);
std::vector<Primitive> BuildAccountStrip(const std::vector<AccountCurve::Sample>& samples, const PixelRect& strip);
// The strip's column of a time between its first and last.
int StripColumn(const AccountStrip& strip, int64_t ms);

// ---- for the picture's checks ---------------------------------------------

// The scene's scales in lines of text: "plot L T R B", "price_top P",
// "price_bottom P", "digits N", "bar TIME X" per bar, "line KIND TICKET
// PRICE Y", "edge KIND TICKET PRICE Y" (a level beyond the plot), "label
// KIND TICKET L T R B" per label drawn (KIND also price_grid, time_grid),
// after a line's label "leader KIND TICKET X Y" (where its leader meets its
// line), "marker KIND TICKET X Y"; prices as decimals.
std::string DescribeScene(const ChartScene& scene, int digits);
// The strip's texts in the same list, so that one check finds every text of
// the picture that overprints another: "label strip 0 L T R B TEXT" per text.
std::string DescribeStrip(const AccountStrip& strip);

}  // namespace talvin::paper
