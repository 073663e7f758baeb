// The paper terminal's text view when its lines outrun the window: what is
// shown from each scroll position, the notes of what is out of view, and
// where keys and the wheel take the position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "papertrade/chart/chart_layout.h"
#include "papertrade/chart/view_text.h"
#include "papertrade/engine/paper_handler.h"
#include "papertrade_fixture.h"

namespace talvin::paper::test {
namespace {

// Shown relies on the five characters of "line " in front of each number, so the two must change
// together.
std::vector<ViewLine> Numbered(int n) {
    std::vector<ViewLine> lines;
    for (int i = 0; i < n; ++i) lines.push_back({"line " + std::to_string(i)});
    return lines;
}

// What a viewport shows, as "^N" for a note of N lines above, "vN" below,
// and the line numbers between.
std::string Shown(const TextViewport& v) {
    // In a note such as "... 3 more above" the count starts after four characters and ends before
    // " more", which gives "^3". Ordinary lines lose their "line " prefix.
    std::string out;
    for (const ViewLine& r : v.rows) {
        if (!out.empty()) out += " ";
        if (r.tone == ViewLine::Tone::Note)
            out += (r.text.find("above") != std::string::npos ? "^" : "v") +
                   r.text.substr(4, r.text.find(" more") - 4);
        else
            out += r.text.substr(5);
    }
    return out;
}

TEST(PaperTextView, ShowsWhatFitsAndSaysWhatIsOutOfView) {
    struct Case {
        const char* what;
        int lines, rows, first;
        int wantFirst;
        const char* shown;
    };
    // A note takes up one of the rows. Ten lines in five rows show four lines at either end, but
    // three in the middle, where both notes are needed. The last position is therefore 10 - 4 = 6,
    // and larger ones are brought back to it.
    const Case cases[] = {
        {"all fit", 4, 6, 0, 0, "0 1 2 3"},
        {"all fit exactly", 6, 6, 0, 0, "0 1 2 3 4 5"},
        {"all fit: no scrolling", 4, 6, 3, 0, "0 1 2 3"},
        {"at the top: a note below", 10, 5, 0, 0, "0 1 2 3 v6"},
        {"in the middle: notes on both sides", 10, 5, 3, 3, "^3 3 4 5 v4"},
        {"at the end: a note above", 10, 5, 6, 6, "^6 6 7 8 9"},
        {"past the end: kept at the end", 10, 5, 40, 6, "^6 6 7 8 9"},
        {"before the top: kept at the top", 10, 5, -2, 0, "0 1 2 3 v6"},
        {"one row: only the note", 10, 1, 0, 0, "v10"},
        {"no rows", 10, 0, 0, 0, ""},
        {"nine orders and the last commands, 25 rows", 40, 25, 0, 0,
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 v16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextViewport v = FitTextView(Numbered(c.lines), c.rows, c.first);
        EXPECT_EQ(v.first, c.wantFirst);
        EXPECT_EQ(Shown(v), c.shown);
        EXPECT_LE(static_cast<int>(v.rows.size()), std::max(c.rows, 0)) << "never more rows than there are";
        int lines = 0;
        // A comparison adds 1 for an ordinary line and 0 for a note, so this counts the lines of
        // text on show.
        for (const ViewLine& r : v.rows) lines += r.tone != ViewLine::Tone::Note;
        EXPECT_EQ(v.above + lines + v.below, c.lines) << "every line shown or counted out of view";
    }
    // The notes name the keys that bring the rest in.
    const TextViewport mid = FitTextView(Numbered(10), 5, 3);
    EXPECT_EQ(mid.rows.front().text, "... 3 more above (PgUp, Home, Up, mouse wheel)");
    EXPECT_EQ(mid.rows.back().text, "... 4 more below (PgDn, End, Down, mouse wheel)");
}

TEST(PaperTextView, KeysAndTheWheelMoveTheScrollPosition) {
    using S = TextScroll;
    struct Case {
        const char* what;
        int lines, rows, first;
        S how;
        int want;
        const char* shown;   // after it
    };
    const Case cases[] = {
        {"down from the top: the last line shown moves by one", 10, 5, 0, S::LineDown, 2, "^2 2 3 4 v5"},
        {"down in the middle", 10, 5, 2, S::LineDown, 3, "^3 3 4 5 v4"},
        {"down at the end stays", 10, 5, 6, S::LineDown, 6, "^6 6 7 8 9"},
        {"up to the top", 10, 5, 1, S::LineUp, 0, "0 1 2 3 v6"},
        {"up at the top stays", 10, 5, 0, S::LineUp, 0, "0 1 2 3 v6"},
        {"page down from the top: the next line first", 10, 5, 0, S::PageDown, 4, "^4 4 5 6 v3"},
        {"page down to the end", 10, 5, 4, S::PageDown, 6, "^6 6 7 8 9"},
        {"page up", 10, 5, 6, S::PageUp, 3, "^3 3 4 5 v4"},
        {"page up to the top", 10, 5, 2, S::PageUp, 0, "0 1 2 3 v6"},
        {"home", 10, 5, 5, S::Home, 0, "0 1 2 3 v6"},
        {"end", 10, 5, 0, S::End, 6, "^6 6 7 8 9"},
        {"everything fits: nothing moves", 4, 5, 0, S::End, 0, "0 1 2 3"},
        {"a position beyond a list that shrank", 8, 5, 6, S::LineUp, 3, "^3 3 4 5 v2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int to = ScrollTextView(c.first, c.how, c.lines, c.rows);
        EXPECT_EQ(to, c.want);
        // Feeds the new position back into FitTextView, which shows that the two functions agree
        // on where the list ends.
        EXPECT_EQ(Shown(FitTextView(Numbered(c.lines), c.rows, to)), c.shown);
    }

    struct Wheel {
        const char* what;
        std::vector<int> deltas;   // WM_MOUSEWHEEL deltas in turn
        int perNotch;
        std::vector<int> lines;    // lines scrolled after each
    };
    // Windows counts 120 to a notch, negative towards the user, and the result is positive for
    // down. Three deltas of -40 make one notch and scroll 3 lines. The -60 after them is half a
    // notch and scrolls nothing yet, although half of 3 lines would be more than one.
    const Wheel wheels[] = {
        {"a notch towards the user: three down", {-120}, 3, {3}},
        {"a notch away: three up", {120}, 3, {-3}},
        {"fine wheels: partial notches add up", {-40, -40, -40, -60}, 3, {0, 0, 3, 0}},
        {"back and forth cancels", {-60, 60, -120}, 1, {0, 0, 1}},
        {"two notches at once", {-240}, 3, {6}},
        {"a page a notch", {-120}, 0, {8}},   // 10 rows: a page is 8
    };
    for (const Wheel& w : wheels) {
        SCOPED_TRACE(w.what);
        // The part of a notch not yet used is carried here from one call to the next, so it has to
        // start at zero for each wheel and be kept between its messages.
        int rest = 0;
        std::vector<int> got;
        for (int d : w.deltas) got.push_back(WheelLines(&rest, d, w.perNotch, 10));
        EXPECT_EQ(got, w.lines);
    }
    EXPECT_EQ(ScrollTextViewBy(0, 3, 40, 25), 4) << "a wheel notch from the top: three more lines come in";
    EXPECT_EQ(ScrollTextViewBy(4, -3, 40, 25), 1);
    // 300 / 16 is 18.75, and a row that does not fit whole is not counted. A negative height gives
    // no rows.
    EXPECT_EQ(TextViewRows(300, 16), 18);
    EXPECT_EQ(TextViewRows(-5, 16), 0);
}

// A market with positions and orders with stops on two symbols, and a
// command refused with a long message: every kind of line the view has.
struct CrowdedView {
    CrowdedView() {
        std::vector<SymbolFeed> feeds;
        feeds.push_back(Feed("EURUSD", Flat(110000)));
        feeds.push_back(Feed("USDJPY", Flat(141000)));
        market = MakeMarket(std::move(feeds));
        HandlerOptions o;
        // Speed is in replay seconds per second, so at 0 the clock stands still and the expected
        // prices hold.
        o.speed = 0;
        handler = std::make_unique<PaperHandler>(*market, o);
        handler->Advance(0);
    }
    // Alternates the symbols and makes each third order a buy limit. The first six are a EURUSD
    // buy, a USDJPY sell, a EURUSD limit, a USDJPY sell, a EURUSD buy and a USDJPY limit.
    void Add(int n) {
        for (int i = 0; i < n; ++i) {
            advisor::NewOrder o;
            o.symbol = i % 2 ? "USDJPY" : "EURUSD";
            o.type = i % 3 == 2 ? 2 : i % 2;
            // Both limits lie below the flat prices of 110000 and 141000, so the orders stay
            // pending.
            o.intParam = o.type == 2 ? (i % 2 ? 140000 : 109000) : 0;
            o.realParam1 = 0.01f;
            // Sells get no stop, so the S/L column has empty cells as well as prices.
            o.realParam2 = o.type == 1 ? 0 : (i % 2 ? 139.0f : 1.08f);
            EXPECT_EQ(handler->Open(o).errorCode, 0);
        }
        // This close has to be refused, which leaves the failed command that the narrow window
        // test looks for. It is sent even for Add(0).
        EXPECT_NE(handler->Close(999).errorCode, 0);
    }
    // A width of 0 means no limit, so no column is dropped.
    std::vector<ViewLine> View(int chars) { return BuildView(*handler, AdvisorView{}, chars); }
    // Has to stay declared before handler, which is built on it: members are destroyed in reverse
    // order, so the handler goes first.
    std::unique_ptr<Market> market;
    std::unique_ptr<PaperHandler> handler;
};

// The result points into the caller's vector, so that vector must be a named one that outlives the
// pointer. It is null when no line starts that way.
const ViewLine* LineStarting(const std::vector<ViewLine>& lines, const std::string& start) {
    for (const ViewLine& l : lines)
        if (l.text.compare(0, start.size(), start) == 0) return &l;
    return nullptr;
}

// Where each heading stands in a table's heading line, -1 when left out.
int Column(const std::string& head, const char* name) {
    // The space in front makes the match begin at a word, and the 1 added below steps over it to
    // the heading itself.
    const size_t at = head.find(std::string(" ") + name);
    return at == std::string::npos ? -1 : static_cast<int>(at + 1);
}

TEST(PaperTextView, ANarrowWindowDropsWholeColumnsTheLeastLookedAtFirst) {
    CrowdedView v;
    v.Add(6);
    struct Case {
        int chars;
        std::vector<const char*> kept, dropped;   // of the orders' table
    };
    // 632 px in the window's 8 px font is 77 characters: the stops go.
    const Case cases[] = {
        {0, {"Symbol", "Type", "Lots", "Open", "S/L", "T/P", "Price", "Profit"}, {}},
        {103, {"Symbol", "Type", "Lots", "Open", "S/L", "T/P", "Price", "Profit"}, {}},
        {102, {"S/L", "Price"}, {"T/P"}},
        {77, {"Symbol", "Type", "Lots", "Open", "Price", "Profit"}, {"S/L", "T/P"}},
        {50, {"Type", "Lots", "Profit"}, {"Open", "Price", "S/L", "T/P"}},
        {41, {"Type", "Lots", "Profit"}, {"Symbol", "Open", "Price", "S/L", "T/P"}},
        {40, {"Type", "Lots"}, {"Symbol", "Open", "Price", "S/L", "T/P", "Profit"}},
        {12, {}, {"Symbol", "Type", "Lots", "Open", "Price", "S/L", "T/P", "Profit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        const std::vector<ViewLine> lines = v.View(c.chars);
        const ViewLine* head = LineStarting(lines, "  Ticket");
        ASSERT_NE(head, nullptr);
        for (const char* k : c.kept) EXPECT_GE(Column(head->text, k), 0) << k << " in " << head->text;
        for (const char* d : c.dropped) EXPECT_EQ(Column(head->text, d), -1) << d << " in " << head->text;
        bool inOrders = false;
        for (const ViewLine& l : lines) {
            if (c.chars > 0) {
                EXPECT_LE(static_cast<int>(l.text.size()), c.chars) << "cut at the edge: " << l.text;
            }
            // Compares addresses, not text: head points into this same vector, so it marks the one
            // line where the orders' table begins.
            if (&l == head) {
                inOrders = true;
                continue;
            }
            if (inOrders && l.text.compare(0, 8, "History:") == 0) inOrders = false;
            // The line with "floating" is not a row of the table and does not follow its columns.
            if (!inOrders || l.text.find("floating") != std::string::npos) continue;
            // A row's cells end where their headings end: nothing shifted, nothing cut.
            const int profit = Column(head->text, "Profit");
            // Profit is the last column, so when it is kept a coloured row must be exactly as long
            // as the heading line.
            if (profit >= 0 && l.tone != ViewLine::Tone::Plain) {
                EXPECT_EQ(l.text.size(), head->text.size()) << l.text << "\n" << head->text;
            }
            EXPECT_LE(l.text.size(), head->text.size()) << l.text << "\n" << head->text;
        }
    }
    // The same in the other tables and lines.
    const std::vector<ViewLine> narrow = v.View(40);
    const ViewLine* quotes = LineStarting(narrow, "Symbol");
    ASSERT_NE(quotes, nullptr);
    EXPECT_EQ(quotes->text, "Symbol            Bid          Ask");
    EXPECT_NE(LineStarting(narrow, "EURUSD        1.10000      1.10010"), nullptr);
    const ViewLine* account = LineStarting(narrow, "Balance");
    ASSERT_NE(account, nullptr);
    // At 40 characters the account line gives up its margin and keeps the equity. The space after
    // the word is part of the search.
    EXPECT_EQ(account->text.find("Margin "), std::string::npos) << account->text;
    EXPECT_NE(account->text.find("Equity"), std::string::npos) << account->text;
    const ViewLine* refused = nullptr;
    const std::vector<ViewLine> commands = v.View(46);
    for (const ViewLine& l : commands) {
        // Found by its error number and tone, since its beginning is what the check below is
        // about.
        if (l.tone == ViewLine::Tone::Warning && l.text.find("4108") != std::string::npos) refused = &l;
    }
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text.compare(0, 5, "close"), 0) << "the time goes first: " << refused->text;
    // A wide window shows every column as before.
    const std::vector<ViewLine> wide = v.View(0);
    EXPECT_NE(LineStarting(wide, "Symbol            Bid          Ask   Spread   Quote time"), nullptr)
        << "headings over the ends of their columns";
    EXPECT_NE(LineStarting(wide, "Balance 10000.00   Equity"), nullptr);
    // Subtracting the vector's start turns the heading's pointer into an index, and the next line
    // is the first order. The buy opened at the ask, 1.10010, and is valued at the bid, 1.10000.
    // The dash stands for the T/P that was not set.
    EXPECT_NE(wide[static_cast<size_t>(LineStarting(wide, "  Ticket") - wide.data()) + 1].text.find(
                  "EURUSD   buy             0.01      1.10010      1.08000            -      1.10000"),
              std::string::npos);
}

TEST(PaperTextView, TheChartKeepsAUsableHeightHoweverManyOrdersAreListed) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1084, 842}, {632, 434}, {520, 360}, {400, 300}, {320, 240}};
    for (const Size& size : sizes) {
        for (int orders : {0, 5, 40, 150}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                         std::to_string(orders) + " orders");
            CrowdedView v;
            v.Add(orders);
            const int lineHeight = 14;
            // Takes 16 pixels off for the margins and 8 for each character, so 632 pixels give the
            // 77 characters used above.
            const std::vector<ViewLine> lines = v.View((size.width - 16) / 8);
            const WindowLayout l = LayoutWindow(size.width, size.height, static_cast<int>(lines.size()), lineHeight);
            // In a low window three eighths of the height can be less than the constant, and then
            // that is the floor: 240 pixels ask for 90.
            EXPECT_GE(l.chart.Height(), std::min(CHART_MIN_HEIGHT, size.height * 3 / 8));
            EXPECT_GE(l.text.Height(), TEXT_MIN_ROWS * lineHeight + 12) << "the text keeps a few rows to scroll";
            EXPECT_EQ(l.text.bottom, size.height);
            EXPECT_EQ(l.strip.bottom, l.text.top);
            // What does not fit scrolls: the rows shown never run past the text's rectangle.
            const int rows = TextViewRows(l.text.Height() - 6, lineHeight);
            const TextViewport view = FitTextView(lines, rows, 0);
            EXPECT_LE(static_cast<int>(view.rows.size()) * lineHeight + 6, l.text.Height());
            // A note below is owed just when some lines are left out. With few orders in a tall
            // window they may all fit.
            if (static_cast<int>(lines.size()) > rows) {
                EXPECT_GT(view.below, 0);
            }
        }
        // More orders never take height from the chart.
        EXPECT_EQ(LayoutWindow(size.width, size.height, 300, 14).chart.Height(),
                  LayoutWindow(size.width, size.height, 3000, 14).chart.Height());
    }
    // Three eighths of 434 is 162.75, cut to 162. At 300 pixels the same share is 112, and the
    // chart gets its minimum height instead.
    EXPECT_EQ(LayoutWindow(632, 434, 200, 14).chart.Height(), 162);
    EXPECT_EQ(LayoutWindow(400, 300, 200, 14).chart.Height(), CHART_MIN_HEIGHT) << "the text gives way";
}

}  // namespace
}  // namespace talvin::paper::test
