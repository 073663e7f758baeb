#include "tool/list_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tool/command_context.h"
#include "tool/format.h"
#include "tool/order_kinds.h"
#include "tool/report_command.h"
#include "tool/results.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// The mark of a record the library has not written: it writes every
// posClearedInt as 0.
constexpr int32_t UNWRITTEN_CLEARED_INT = -1;
// More records than a host is likely to hold, since the advisor may report
// more than asked and the buffer must hold whatever the library copies.
constexpr size_t POSITION_RECORDS = 10000;

// A close time the record does not have (an open position's, which the
// advisor leaves 0 or the library makes 1970-01-01) is shown as the report
// shows it; CSV keeps the date-time as it came.
constexpr double UNIX_EPOCH_DAYS = 25569.0;
std::string CloseTimeText(double t, bool csv) {
    return !csv && (t == 0 || t == UNIX_EPOCH_DAYS) ? std::string("-") : DateTimeText(t);
}

std::string TypeName(int16_t type) {
    const OrderKind* k = OrderKindByType(type);
    return k ? k->title : std::to_string(type);
}

int RunPositionList(Context& c, const Subcommand& s, const ParsedArgs& a, bool open) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    size_t capacity = POSITION_RECORDS;
    if (c.env().readBlock) {
        BlockCopy block = c.env().readBlock(open ? TALVIN_BLOCK_OPEN : TALVIN_BLOCK_HISTORY, 0);
        if (block.exists) capacity = std::max(capacity, block.viewBound / sizeof(TalvinBlockPosition) + 16);
    }
    std::vector<TalvinPosition> records(capacity);
    for (TalvinPosition& p : records) {
        std::memset(&p, 0, sizeof p);
        p.posClearedInt = UNWRITTEN_CLEARED_INT;
    }
    c.MarkJournal();
    const int32_t r = open ? api->OpenPos(records.data()) : api->HistoryPos(records.data());
    size_t written = 0;
    while (written < capacity && records[written].posClearedInt != UNWRITTEN_CLEARED_INT) ++written;
    if (r < 0 || static_cast<size_t>(r) > written) {
        if (r > 0 && static_cast<size_t>(r) > capacity) {
            return Failure(c, s, r, "more than the " + std::to_string(capacity) +
                                        " records the tool made room for", false);
        }
        return RequestFailure(c, s, r);
    }
    // The table names the type and, in the history, why a record left the
    // open list; CSV keeps the numbers, which is what a program reads.
    const bool csv = a.Has("csv");
    Table t({"ticket", "symbol", "type", "lots", "open time", "open price", "sl", "tp", "close time",
             "price", "profit", "magic", "reason"},
            {false, true, true, false, true, false, false, false, true, false, false, false, !open});
    for (int32_t k = 0; k < r; ++k) {
        const TalvinPosition& p = records[k];
        std::string reason = std::to_string(p.posWord2);
        if (!open && !csv) reason = HistoryReasonName(p.posWord2);
        const std::string symbol = BoundedText(p.posText, sizeof p.posText);
        t.Add({std::to_string(p.posNumber1), protocol::ShowBytes(symbol),
               csv ? std::to_string(p.posWord1) : TypeName(p.posWord1), Fixed(p.posValue1, 2),
               DateTimeText(p.posTime1), Price(p.posValue2, symbol), Price(p.posValue3, symbol),
               Price(p.posValue4, symbol), CloseTimeText(p.posTime2, csv), Price(p.posValue5, symbol), Fixed(p.posValue6, 2), std::to_string(p.posNumber2),
               reason});
    }
    if (csv) {
        c.Out(t.RenderCsv());
    } else if (r == 0) {
        c.Out(open ? "no open positions\n" : "no history\n");
    } else {
        c.Out(t.Render() + (open ? Counted(r, "open position", "open positions")
                                  : Counted(r, "history record", "history records")));
    }
    return EXIT_OK;
}

}  // namespace

int RunAccount(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    TalvinAccount rec;
    std::memset(&rec, 0xFF, sizeof rec);
    TalvinAccount untouched = rec;
    c.MarkJournal();
    const int32_t r = api->Account(&rec);
    if (r != 0) return RequestFailure(c, s, r);
    if (std::memcmp(&rec, &untouched, sizeof rec) == 0) {
        c.Err("talvin account: result 0, but the record was not written: the account block could not be "
              "read (is the advisor running? see talvin inspect; " + OlderLibrary() + ")\n");
        return EXIT_OK;
    }
    Table t({"", ""}, {true, false});
    t.Add({"balance", Fixed(rec.accountValue1, 2)});
    t.Add({"equity", Fixed(rec.accountValue2, 2)});
    t.Add({"margin", Fixed(rec.accountValue3, 2)});
    t.Add({"free margin", Fixed(rec.accountValue4, 2)});
    std::string out = t.Render();
    out.erase(0, out.find('\n') + 1);   // the empty header line
    c.Out(out);
    return EXIT_OK;
}

int RunPositions(Context& c, const Subcommand& s, const ParsedArgs& a) { return RunPositionList(c, s, a, true); }
int RunHistory(Context& c, const Subcommand& s, const ParsedArgs& a) { return RunPositionList(c, s, a, false); }

int RunClear(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->ClearCash();
    if (r != 0) return RequestFailure(c, s, r);
    if (!c.ControlBlockExists()) {
        c.Err("talvin clear: the control block does not exist, so nothing was reset "
              "(" + OlderLibrary() + ")\n");
        return EXIT_OK;
    }
    c.Out("control block reset: command 0, done 0, the three counts -1, errorCode 0\n");
    return EXIT_OK;
}

int RunReport(Context& c, const Subcommand&, const ParsedArgs& a) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    return RunReportCommand(*api, a.Has("out") ? a.options.at("out") : DEFAULT_REPORT_FILE, c.env().out, c.env().err);
}

}  // namespace talvin::tool
