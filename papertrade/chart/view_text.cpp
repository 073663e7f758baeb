/*
 * Renders the terminal's state as toned lines of text fitted to a width in characters, and works
 * out which of them a scrolled view shows. BuildView reads the handler, its market and the
 * advisor's view: tables go through KeptColumns once, and that one mask then serves the heading
 * and every row, while sentence lines go through JoinFields. FitTextView cuts the finished lines
 * to the rows available and adds notes for what is hidden. The scroll functions use the same
 * LastFirst limit, so both agree on the end. The scroll position and the wheel's remainder belong
 * to the caller.
 */
#include "papertrade/chart/view_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "papertrade/engine/calendar.h"
#include "talvin2.h"

namespace talvin::paper {

namespace {

// The sign is printed on its own because the whole part can be zero: -50 cents divides to 0 and
// would lose its minus, but comes out as "-0.50".
std::string Money(int64_t cents) {
    char buf[48];
    const int64_t a = cents < 0 ? -cents : cents;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

// A price of 0 prints as "-", as for a stop loss that is not set. Any other price needs a symbol
// the market has info for, since its digits are read from there.
std::string Price(const Market& m, const std::string& symbol, Points p) {
    const SymbolInfo* s = m.Info(symbol);
    char buf[48];
    if (p == 0) return "-";
    std::snprintf(buf, sizeof buf, "%.*f", s->digits, ToPrice(p, s->digits));
    return buf;
}

// Arguments go straight to snprintf, so they must match the format exactly: a std::string needs
// c_str(), and 64-bit values the casts seen at the calls. Results are cut at 511 characters.
template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

const char* CommandName(int32_t code) {
    switch (code) {
        case TALVIN_CMD_HISTORY: return "history";
        case TALVIN_CMD_OPEN: return "open list";
        case TALVIN_CMD_ACCOUNT: return "account";
        case TALVIN_CMD_BARS: return "bars";
        case TALVIN_CMD_MODIFY: return "modify";
        case TALVIN_CMD_CLOSE_PARAM: return "close part";
        case TALVIN_CMD_CLOSE: return "close";
        case TALVIN_CMD_DELETE: return "delete";
        // New orders use a whole range of codes rather than one, so they are recognised here and
        // not by a case.
        default: return code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_NEW_LAST ? "new order" : "?";
    }
}

}  // namespace

ViewLine TestLine(const PaperHandler& handler) {
    const int64_t from = handler.TestFromMs(), to = handler.TestToMs();
    const int64_t now = handler.GetMarket().NowMs();
    // A period with no length counts as done, which also avoids dividing by zero. From 0 to 200000
    // with now at 50000, done is 25.0.
    const double done = to > from ? 100.0 * static_cast<double>(now - from) / static_cast<double>(to - from) : 100.0;
    const std::string period = FormatServerTime(from / 1000) + " to " + FormatServerTime(to / 1000);
    if (handler.TestOver())
        return {Format("Test %s: over after %llu steps, report written", period.c_str(),
                       static_cast<unsigned long long>(handler.TestSteps())),
                ViewLine::Tone::Warning};
    // The share is clamped, so a market time before the period shows 0.0% and one after it 100.0%.
    return {Format("Test %s: %.1f%% done, %llu steps (one per command of the host)", period.c_str(),
                   std::min(100.0, std::max(0.0, done)), static_cast<unsigned long long>(handler.TestSteps())),
            ViewLine::Tone::Heading};
}

// ---- fitting the width -------------------------------------------------------

namespace {

// A column of a table: its heading, the spaces before it, its width (at
// least the heading's), its side, and how long it stays when the window is
// narrow (a higher keep stays longer).
struct TextColumn {
    const char* head;
    int gap;
    int width;
    bool left;
    // Among equal values the column further left goes first, because the sort in KeptColumns is
    // stable.
    int keep;
};

// Which columns stand in `chars` characters (0 or less: all): the least kept
// go first, whole, until the rest fits; the most kept stays whatever the width.
std::vector<bool> KeptColumns(const std::vector<TextColumn>& cols, int chars, int reserve = 0) {
    // The reserve is room for text that follows the table on the same line; it is charged before
    // any column. For the quote table the full width is 8+13+13+9+13 = 56: at 50 characters the
    // quote time goes and leaves 43, at 40 the spread goes too and leaves 34.
    std::vector<bool> kept(cols.size(), true);
    if (chars <= 0) return kept;
    auto width = [&] {
        int w = reserve;
        for (size_t i = 0; i < cols.size(); ++i)
            if (kept[i]) w += cols[i].gap + std::max<int>(cols[i].width, static_cast<int>(std::strlen(cols[i].head)));
        return w;
    };
    std::vector<size_t> order(cols.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cols[a].keep < cols[b].keep; });
    // The width is measured again after each drop, so no more columns go than needed. Stopping one
    // short of the end spares the column with the highest keep.
    for (size_t k = 0; k + 1 < order.size() && width() > chars; ++k) kept[order[k]] = false;
    return kept;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A row of the kept columns; cells beyond the columns are left out.
std::string TableRow(const std::vector<TextColumn>& cols, const std::vector<bool>& kept,
                     const std::vector<std::string>& cells) {
    std::string out;
    bool first = true;
    for (size_t i = 0; i < cols.size() && i < cells.size(); ++i) {
        if (!kept[i]) continue;
        const int w = std::max<int>(cols[i].width, static_cast<int>(std::strlen(cols[i].head)));
        // A cell wider than its column is not cut: it gets no padding and pushes the rest of the
        // row to the right. BuildView shortens such rows at the end.
        const int pad = std::max(0, w - static_cast<int>(cells[i].size()));
        // The gap is written only between printed columns, so a row starts at the left edge even
        // when its first column was dropped.
        if (!first) out += std::string(static_cast<size_t>(cols[i].gap), ' ');
        first = false;
        if (!cols[i].left) out += std::string(static_cast<size_t>(pad), ' ');
        out += cells[i];
        if (cols[i].left) out += std::string(static_cast<size_t>(pad), ' ');
    }
    return out;
}

// Built by TableRow from the same mask as the rows, so headings stand over their cells. BuildView
// also takes the length of this text as the table's right end.
std::string TableHead(const std::vector<TextColumn>& cols, const std::vector<bool>& kept) {
    std::vector<std::string> heads;
    for (const TextColumn& c : cols) heads.push_back(c.head);
    return TrimRight(TableRow(cols, kept, heads));
}

// A free text (a status's description, an error's message) in `chars`:
// shortened with "..." when it is longer, since it is no column to drop.
std::string Shorten(const std::string& text, int chars) {
    if (chars <= 0 || static_cast<int>(text.size()) <= chars) return text;
    // Three characters or fewer leave no room for the dots and some text. With more, the dots
    // count towards the limit: 12 characters cut to 10 keep 7 and add "...".
    if (chars <= 3) return text.substr(0, static_cast<size_t>(chars));
    return text.substr(0, static_cast<size_t>(chars - 3)) + "...";
}

// Fields of a sentence line, three spaces apart: the least kept go first
// until the rest fits; the last one left is shortened if it must be.
struct TextField {
    std::string text;
    int keep;
};

std::string JoinFields(const std::vector<TextField>& fields, int chars) {
    std::vector<bool> kept(fields.size(), true);
    auto join = [&] {
        std::string out;
        for (size_t i = 0; i < fields.size(); ++i) {
            // An empty field adds no separator either, so a caller can pass "" for a part that
            // does not apply now.
            if (!kept[i] || fields[i].text.empty()) continue;
            if (!out.empty()) out += "   ";
            out += fields[i].text;
        }
        return out;
    };
    if (chars > 0) {
        std::vector<size_t> order(fields.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fields[a].keep < fields[b].keep; });
        for (size_t k = 0; k + 1 < order.size() && static_cast<int>(join().size()) > chars; ++k) kept[order[k]] = false;
    }
    return Shorten(join(), chars);
}

// The tables' columns, each kept by what a trader looks at first.
const std::vector<TextColumn>& QuoteColumns() {
    // Cells are matched to columns by position, so a column added or moved here needs the same
    // change in the row BuildView makes.
    static const std::vector<TextColumn> cols = {
        {"Symbol", 0, 8, true, 5}, {"Bid", 1, 12, false, 4}, {"Ask", 1, 12, false, 3},
        {"Spread", 1, 8, false, 2}, {"Quote time", 3, 8, true, 1},
    };
    return cols;
}

// The cells in BuildView follow this order. All columns take 103 characters; as the window narrows
// T/P goes first, then S/L, and the ticket is the one that stays.
const std::vector<TextColumn>& OrderColumns() {
    static const std::vector<TextColumn> cols = {
        {"Ticket", 0, 8, false, 9}, {"Symbol", 2, 8, true, 5}, {"Type", 1, 10, true, 8},
        {"Lots", 1, 9, false, 7},   {"Open", 1, 12, false, 4}, {"S/L", 1, 12, false, 2},
        {"T/P", 1, 12, false, 1},   {"Price", 1, 12, false, 3}, {"Profit", 1, 11, false, 6},
    };
    return cols;
}

const std::vector<TextColumn>& CommandColumns() {
    // The headings are blank and BuildView prints no heading row for this table, so the width
    // alone sets each column's size.
    static const std::vector<TextColumn> cols = {
        {"", 0, 8, true, 1}, {"", 2, 10, true, 3}, {"", 1, 5, true, 4},
    };
    return cols;
}

// Room a command's message keeps before the time goes.
constexpr int COMMAND_TEXT_MIN = 24;

}  // namespace

// The sections come in a fixed order: connection, time and test, quotes, account, orders,
// commands. A width of 0 or less means no limit throughout.
std::vector<ViewLine> BuildView(PaperHandler& handler, const AdvisorView& adv, int chars) {
    Market& m = handler.GetMarket();
    std::vector<ViewLine> out;
    const int32_t status = handler.LastStatus();
    // Only the no-server bit or an abandoned advisor counts as no connection. Any other nonzero
    // status still reads as connected, but the line takes the warning tone.
    const bool connected = !(status & TALVIN_STATUS_NO_SERVER) && !adv.abandoned;
    out.push_back({JoinFields({{connected ? "Connected to the paper server" : "NO CONNECTION", 2},
                               {Format("status %d: %s", static_cast<int>(status), DescribeStatus(status).c_str()), 3}},
                              chars),
                   status == 0 && !adv.abandoned ? ViewLine::Tone::Heading : ViewLine::Tone::Warning});
    const double speed = handler.Speed();
    out.push_back({JoinFields({{"Server time " + FormatServerTime(m.NowMs() / 1000), 4},
                               {adv.paused ? "replay paused" : Format("replay x%g", speed), 2},
                               {Format("library: %llu commands, %llu answered",
                                       static_cast<unsigned long long>(adv.commandsTaken),
                                       static_cast<unsigned long long>(adv.commandsAnswered)),
                                1},
                               {adv.abandoned ? "ADVISOR GONE" : "", 5}},
                              chars)});
    if (handler.Testing()) {
        out.push_back(TestLine(handler));
        out.back().text = Shorten(out.back().text, chars);
    }
    out.push_back({""});

    const std::vector<bool> quoteKept = KeptColumns(QuoteColumns(), chars);
    out.push_back({TableHead(QuoteColumns(), quoteKept), ViewLine::Tone::Heading});
    for (const std::string& name : m.SymbolNames()) {
        // Relies on the market having a quote for each name it lists, as the result is
        // dereferenced at once.
        const Tick t = *m.Quote(name);
        // The spread is in points: 108512 less 108500 gives 12. substr(11) skips the date and the
        // space after it; a time text shorter than 11 characters would make it throw.
        out.push_back({TrimRight(TableRow(QuoteColumns(), quoteKept,
                                          {name, Price(m, name, t.bid), Price(m, name, t.ask),
                                           std::to_string(static_cast<long long>(t.ask - t.bid)),
                                           FormatServerTime(t.changedMs / 1000).substr(11)}))});
    }
    out.push_back({""});

    const AccountState a = m.Account();
    // With no margin in use there is no level, so "-" is shown instead of dividing by zero. Equity
    // of 10000.00 over a margin of 250.00 gives 4000%.
    std::string level = a.marginCents > 0 ? Format("%.0f%%", 100.0 * static_cast<double>(a.equityCents) /
                                                                 static_cast<double>(a.marginCents))
                                          : std::string("-");
    out.push_back({JoinFields({{"Balance " + Money(a.balanceCents), 5},
                               {"Equity " + Money(a.equityCents), 4},
                               {"Margin " + Money(a.marginCents), 1},
                               {"Free margin " + Money(a.freeMarginCents), 2},
                               {"Margin level " + level, 3}},
                              chars),
                   ViewLine::Tone::Heading});
    out.push_back({""});

    const std::vector<Order> open = m.OpenOrders();
    const std::vector<bool> orderKept = KeptColumns(OrderColumns(), chars);
    out.push_back({Shorten(Format("Open positions and orders: %zu", open.size()), chars), ViewLine::Tone::Heading});
    const std::string orderHead = TableHead(OrderColumns(), orderKept);
    out.push_back({orderHead, ViewLine::Tone::Heading});
    int64_t floating = 0;
    for (const Order& o : open) {
        floating += o.profitCents;
        // Lots are hundredths, so 150 prints as "1.50". A pending order shows no profit and keeps
        // the plain tone; a position at exactly zero counts as a gain.
        out.push_back({TrimRight(TableRow(OrderColumns(), orderKept,
                                          {std::to_string(o.ticket), o.symbol, OrderTypeName(o.type),
                                           Format("%lld.%02lld", static_cast<long long>(o.lots / 100),
                                                  static_cast<long long>(o.lots % 100)),
                                           Price(m, o.symbol, o.openPrice), Price(m, o.symbol, o.stopLoss),
                                           Price(m, o.symbol, o.takeProfit), Price(m, o.symbol, o.closePrice),
                                           IsPending(o.type) ? "" : Money(o.profitCents)})),
                       IsPending(o.type) ? ViewLine::Tone::Plain : o.profitCents >= 0 ? ViewLine::Tone::Gain : ViewLine::Tone::Loss});
    }
    if (!open.empty()) {
        // Under the profit column, or at the table's right end without it.
        const std::string sum = "floating " + Money(floating);
        // The last kept column is right-aligned, so the heading's length is the table's right
        // edge. At the full 103 characters "floating 12.50" gets 89 spaces before it; a sum longer
        // than the table sets its own width.
        const int right = static_cast<int>(orderHead.size());
        out.push_back({Shorten(Format("%*s", std::max(right, static_cast<int>(sum.size())), sum.c_str()), chars),
                       floating >= 0 ? ViewLine::Tone::Gain : ViewLine::Tone::Loss});
    }
    out.push_back({Shorten(Format("History: %zu closed", m.History().size()), chars)});
    out.push_back({""});

    out.push_back({"Last commands", ViewLine::Tone::Heading});
    // The reserve holds one space and the least room for the message. The columns take 26 and the
    // reserve 25, so below 51 characters the time goes, and below 43 the command's name.
    const std::vector<bool> commandKept = KeptColumns(CommandColumns(), chars, 1 + COMMAND_TEXT_MIN);
    for (const CommandNote& n : handler.RecentCommands()) {
        std::string line = TableRow(CommandColumns(), commandKept,
                                    {FormatServerTime(n.serverTime).substr(11), CommandName(n.code),
                                     n.errorCode == 0 ? "ok" : std::to_string(static_cast<int>(n.errorCode))});
        line += " ";
        // The message gets what the columns left over. If that is nothing, Shorten reads the 0 as
        // no limit, and it is the Shorten around the whole line in the next statement that cuts
        // it.
        line = TrimRight(line + Shorten(n.text, chars > 0 ? std::max(0, chars - static_cast<int>(line.size())) : 0));
        out.push_back({Shorten(line, chars), n.errorCode == 0 ? ViewLine::Tone::Plain : ViewLine::Tone::Warning});
    }
    if (!adv.liveBlocks) out.push_back({"(lists and account are written only when the library asks)"});
    // What is left too long is a heading or a note in a window narrower than
    // any table's first column.
    for (ViewLine& l : out) l.text = Shorten(l.text, chars);
    return out;
}

// ---- scrolling --------------------------------------------------------------

namespace {

// Windows reports 120 for a full notch of the wheel; finer wheels send smaller deltas, which
// WheelLines adds up.
constexpr int WHEEL_NOTCH = 120;

// The furthest scroll position: a note and the last lines.
int LastFirst(int lineCount, int rows) { return lineCount <= rows ? 0 : lineCount - std::max(0, rows - 1); }

// A page leaves out the two rows the notes may take, so 10 rows move by 8 lines. At least 1 keeps
// the page keys working in a very low view.
int PageLines(int rows) { return std::max(1, rows - 2); }

}  // namespace

// Counts whole rows only, and gives 0 for a height or line height that is not positive.
int TextViewRows(int height, int lineHeight) { return lineHeight > 0 && height > 0 ? height / lineHeight : 0; }

TextViewport FitTextView(const std::vector<ViewLine>& lines, int rows, int first) {
    TextViewport v;
    const int n = static_cast<int>(lines.size());
    // With no room at all every line is counted as below, and no note is made.
    if (rows <= 0) {
        v.below = n;
        return v;
    }
    // The list can shrink between calls, so a position past the end is pulled back here. v.first
    // holds the position really used.
    v.first = std::max(0, std::min(first, LastFirst(n, rows)));
    const int noteAbove = v.first > 0 ? 1 : 0;
    int shown = std::min(n - v.first, rows - noteAbove);
    // The first count assumes the end is in sight. Only when lines remain after it is a row given
    // up for the note, so the last position shows its final line without one.
    if (v.first + shown < n) shown = std::max(0, rows - noteAbove - 1);   // room for the note below
    v.above = v.first;
    v.below = n - v.first - shown;
    if (v.above > 0)
        v.rows.push_back({Format("... %d more above (PgUp, Home, Up, mouse wheel)", v.above), ViewLine::Tone::Note});
    for (int i = v.first; i < v.first + shown; ++i) v.rows.push_back(lines[static_cast<size_t>(i)]);
    if (v.below > 0)
        v.rows.push_back({Format("... %d more below (PgDn, End, Down, mouse wheel)", v.below), ViewLine::Tone::Note});
    return v;
}

int ScrollTextViewBy(int first, int lines, int lineCount, int rows) {
    const int last = LastFirst(lineCount, rows);
    // Clamped before moving, so a stale position past the end does not swallow the first steps up.
    first = std::max(0, std::min(first, last));
    int to = first + lines;
    if (first == 0 && lines > 0) ++to;
    return std::max(0, std::min(to, last));
}

// Line and page steps share the clamping of ScrollTextViewBy. Home and End ignore the present
// position, and a value outside the cases leaves it unchanged.
int ScrollTextView(int first, TextScroll how, int lineCount, int rows) {
    switch (how) {
        case TextScroll::LineUp: return ScrollTextViewBy(first, -1, lineCount, rows);
        case TextScroll::LineDown: return ScrollTextViewBy(first, 1, lineCount, rows);
        case TextScroll::PageUp: return ScrollTextViewBy(first, -PageLines(rows), lineCount, rows);
        case TextScroll::PageDown: return ScrollTextViewBy(first, PageLines(rows), lineCount, rows);
        case TextScroll::Home: return 0;
        case TextScroll::End: return LastFirst(lineCount, rows);
    }
    return first;
}

// The caller keeps *remainder from one wheel message to the next. Two deltas of 80 make 160: the
// first gives no notch, the second gives one and leaves 40.
int WheelLines(int* remainder, int delta, int linesPerNotch, int rows) {
    *remainder += delta;
    const int notches = *remainder / WHEEL_NOTCH;   // towards zero: a partial notch waits
    *remainder -= notches * WHEEL_NOTCH;
    // A setting of zero or less lines per notch scrolls by a page.
    const int per = linesPerNotch > 0 ? linesPerNotch : PageLines(rows);
    // A positive delta scrolls towards the top, hence the minus: one notch at 3 lines gives -3,
    // ready for ScrollTextViewBy.
    return -notches * per;
}

}  // namespace talvin::paper
