/*
 * Asks the library for the server time, a quote or a run of bars and turns the answer into text on
 * the output or a message with an exit code. RunTime, RunQuote and RunBars take the exports from
 * the Context and give up with EXIT_NO_LIBRARY when there are none. The results alone do not tell
 * enough, so the buffers are filled beforehand with known values, and what the call changed
 * decides how its result is read. The quote and bar requests mark the journal just before the
 * call, ahead of the failure paths that report on it.
 */
#include "tool/market_commands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tool/command_context.h"
#include "tool/doctor_probe.h"
#include "tool/format.h"
#include "tool/results.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// The mark of a bar the library has not written: it writes every bar time
// as a date-time of 1970 or later.
constexpr double UNWRITTEN_BAR_TIME = -1.0;
// Records beyond what the host asks for: the advisor may report more than
// asked, and the buffer must hold whatever the library copies.
constexpr size_t BAR_ROOM = 4096;

// Compares the bytes, not the numbers: only the exact pattern of -1.0 counts as unwritten, so a
// record whose time came back as NaN still counts as written.
bool BarWritten(const TalvinBar& b) {
    return std::memcmp(&b.barTime, &UNWRITTEN_BAR_TIME, sizeof(double)) != 0;
}

// The symbols the quote block holds, for a symbol it does not: the user
// sees what may be asked for.
std::string QuotedSymbols(const Context& c) {
    // The block reader is optional; without it the failure message simply goes out with no list of
    // symbols.
    if (!c.env().readBlock) return "";
    const BlockCopy block = c.env().readBlock(TALVIN_BLOCK_QUOTES, TALVIN_QUOTE_BLOCK_MIN_SIZE);
    if (!block.exists) {
        return "the quote block " TALVIN_BLOCK_QUOTES " does not exist: is the bridge advisor running? "
               "(talvin inspect)\n";
    }
    const std::vector<QuoteSeen> quotes = ReadQuotes(block);
    if (quotes.empty()) return "the quote block holds no quoted symbol (no record with an ask above 0)\n";
    std::string list;
    for (const QuoteSeen& q : quotes) list += (list.empty() ? "" : ", ") + protocol::ShowBytes(q.symbol);
    return "quoted: " + list + " (give a symbol as EURUSD or EUR/USD)\n";
}

}  // namespace

int RunTime(Context& c, const Subcommand&, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const double t = api->LastTime();
    // Whole numbers this small are exact in a double, so == is reliable here. The code cannot be
    // taken for a server time: day 999 of this date-time lies in 1902.
    if (t == static_cast<double>(TALVIN_TERMINAL_CLOSED)) {
        c.Err("talvin time: " + std::to_string(TALVIN_TERMINAL_CLOSED) +
              ".0: " + CommonMeaning(TALVIN_TERMINAL_CLOSED) + "\n");
        return EXIT_TERMINAL_CLOSED;
    }
    std::string out = "server time  " + DateTimeText(t) + "\nraw          " + Exact(t) + "\n";
    // The hint only explains the value; the call itself did not fail, so the exit code stays
    // EXIT_OK.
    if (t == 25569.0) {
        out += "(1970-01-01: the control block could not be read, or serverTime is 0 or outside 1980..2100)\n";
    }
    c.Out(out);
    return EXIT_OK;
}

int RunQuote(Context& c, const Subcommand& s, const ParsedArgs& a) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    // The zeros matter after a failure: a bid or ask that is no longer 0 shows that the library
    // found a record.
    double bid = 0, ask = 0, time = 0;
    const std::string& symbol = a.positionals[0];
    c.MarkJournal();
    const int32_t r = api->TikKot(symbol.c_str(), &bid, &ask, &time);
    if (r == 0) {
        Table t({"symbol", "bid", "ask", "time"}, {true, false, false, true});
        t.Add({symbol, Price(bid, symbol), Price(ask, symbol), DateTimeText(time)});
        c.Out(t.Render());
        return EXIT_OK;
    }
    if (r == TALVIN_NO_QUOTE) {
        std::string why = "no quote for " + symbol + " in the quote block";
        if (bid != 0 || ask != 0) why += " (a record was found, but its ask " + Price(ask, symbol) + " is not above 0)";
        // The exit code is kept so that the symbol list can follow the failure message and not
        // precede it.
        const int exit = Failure(c, s, r, why, false);
        c.Err(QuotedSymbols(c));
        return exit;
    }
    return RequestFailure(c, s, r);
}

int RunBars(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t timeframe = 0, count = 0;
    // The command line is checked before the library is asked for, so a wrong argument is reported
    // as such even where the library is absent.
    if (!ParseTimeframe(a.positionals[1], timeframe)) {
        return Usage(c, s, "TIMEFRAME must be minutes or M1 M5 M15 M30 H1 H4 D1 W1 MN, not '" +
                               a.positionals[1] + "'");
    }
    // On a bad COUNT, IntArg has put the code to return into exit.
    if (!IntArg(c, s, "COUNT", a.positionals[2], count, exit)) return exit;
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;

    size_t room = BAR_ROOM;
    if (c.env().readBlock) {
        BlockCopy block = c.env().readBlock(TALVIN_BLOCK_BARS, 0);
        // An existing block can raise the room above BAR_ROOM: as many records as its view could
        // hold, plus one because the division rounds down.
        if (block.exists) room = std::max(room, block.viewBound / sizeof(TalvinBlockBar) + 1);
    }
    // A count of 0 or below is taken as 1 here, since a negative one would become a huge size_t.
    // COUNT 100 without a bar block gives 100 + 4096 = 4196 records.
    const size_t capacity = static_cast<size_t>(std::max<int32_t>(count, 1)) + room;
    std::unique_ptr<TalvinBar[]> bars;
    try {
        bars.reset(new TalvinBar[capacity]);
    } catch (const std::bad_alloc&) {
        c.Err("talvin bars: no memory for " + std::to_string(capacity) + " bar records\n");
        return EXIT_USAGE;
    }
    // Every record is marked before the call, the spare ones too; the mark goes in after the
    // memset, which would wipe it out.
    for (size_t k = 0; k < capacity; ++k) {
        std::memset(&bars[k], 0, sizeof(TalvinBar));
        bars[k].barTime = UNWRITTEN_BAR_TIME;
    }
    const std::string& symbol = a.positionals[0];
    c.MarkJournal();
    const int32_t r = api->HistoryKot(symbol.c_str(), timeframe, count, bars.get());

    // Counts the unbroken run of written records from the front; the first one still marked ends
    // it.
    size_t written = 0;
    while (written < capacity && BarWritten(bars[written])) ++written;
    if (r == 0) {
        // Each attempt copies what the advisor delivered, so the records
        // written are what the last one got: how deep the history is.
        static_assert(TALVIN_BAR_ATTEMPTS == 10, "the message spells the attempts out");
        std::string why = "talvin bars: result 0: no bars: ";
        if (written > 0) {
            why += "the advisor holds " + std::to_string(written) + (written == 1 ? " bar" : " bars") + " of " +
                   symbol + " at " + std::to_string(timeframe) + " minutes, fewer than half of the " +
                   std::to_string(count) + " asked for (HistoryKot asked ten times, then returned 0); ask for " +
                   std::to_string(written) + " or fewer\n";
        } else {
            why += "the advisor delivered none, ten times over (no history of " + symbol + " at " +
                   std::to_string(timeframe) + " minutes, or the advisor's error: see the journal)\n";
        }
        c.Err(why);
        c.ShowJournal(c.env().err, 0);
        return EXIT_NO_BARS;
    }
    // A failure code and a count share the result; only a count comes with
    // that many records written.
    if (r < 0 || static_cast<size_t>(r) > written) {
        // A result above the capacity gets its own message, since no number of written records
        // could have confirmed it as a count.
        if (r > 0 && static_cast<size_t>(r) > capacity) {
            return Failure(c, s, r, "more than the " + std::to_string(capacity) +
                                        " records the tool made room for", false);
        }
        return RequestFailure(c, s, r);
    }
    // A surplus is no failure: all r bars are still printed. The remark goes to the error stream
    // and leaves the table or CSV on the output undisturbed.
    if (r > count) {
        c.Err("talvin bars: the advisor delivered " + std::to_string(r) + " bars, more than the " +
              std::to_string(count) + " asked for\n");
    }
    Table t({"time", "open", "high", "low", "close", "volume"});
    for (int32_t k = 0; k < r; ++k) {
        const TalvinBar& b = bars[k];
        t.Add({DateTimeText(b.barTime), Price(b.barValue1, symbol), Price(b.barValue2, symbol),
               Price(b.barValue3, symbol), Price(b.barValue4, symbol), std::to_string(b.barExtra)});
    }
    if (a.Has("csv")) {
        c.Out(t.RenderCsv());
    } else {
        // The closing count belongs to the table form only; the CSV form carries nothing but the
        // rendered table.
        c.Out(t.Render() + Counted(r, "bar", "bars"));
    }
    return EXIT_OK;
}

}  // namespace talvin::tool
