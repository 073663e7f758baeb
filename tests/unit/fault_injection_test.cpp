// Every export with the Nth call of a platform operation failing, once or
// from then on, for N = 1, 2, ... until a run no longer reaches call N.
//
// After each run: the result is one the export documents for a failing
// block or file (table below); every mapping opened was closed and every
// view mapped was unmapped exactly once (a failed UnmapView or CloseMapping
// keeps its view or handle in the simulation, as under Windows, so exactly
// those stay behind: the library cannot do more than call each once); no
// file is left open; and the host's memory is untouched outside the records
// the export may write.
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "guarded_host.h"
#include "library_fixture.h"

namespace talvin::test {
namespace {

constexpr uint32_t SERVER_TIME = 1088683200u;                     // 2004-07-01 12:00:00
constexpr double SERVER_DATE_TIME = 25569.0 + 1088683200.0 / 86400.0;
constexpr int32_t REFUSAL = 4108;                                // the terminal's "invalid ticket"
const char EARLIER_ENTRY[] = "1/2/2024 9:00:00 AM * earlier entry (e: 1) \r\n";
const char EARLIER_TEXT[] = " earlier entry (e: 1) \n";

// The terminal either carries out every command or refuses every one with
// REFUSAL and a text; in both it answers at once.
enum class Peer { Answers, Refuses };

TalvinBlockBar BlockBar(int k) {
    TalvinBlockBar b{};
    b.barUnixTime = SERVER_TIME + 60u * static_cast<uint32_t>(k);
    b.barValue1 = 1.0 + k;
    b.barValue2 = 2.0 + k;
    b.barValue3 = 0.5 + k;
    b.barValue4 = 1.5 + k;
    b.barExtra = 100 + k;
    return b;
}

TalvinBlockPosition BlockPosition(int32_t ticket) {
    TalvinBlockPosition p{};
    p.posNumber1 = ticket;
    std::memcpy(p.posText, "EURUSD", 7);
    p.posWord1 = 1;
    p.posUnixTime1 = SERVER_TIME;
    p.posValue1 = 0.1;
    p.posValue2 = 1.1;
    return p;
}

constexpr TalvinAccount ACCOUNT{10000.0, 10010.0, 50.0, 9960.0};
constexpr int BARS = 5, HISTORY = 2, OPEN = 3;

// One run's machine: the terminal, its blocks, the host's buffers.
struct Scene {
    Peer terminal = Peer::Answers;
    std::unique_ptr<ScriptedAdvisor> advisor;
    GuardedRecords<TalvinBar> bars{BARS};
    GuardedRecords<TalvinPosition> history{HISTORY};
    GuardedRecords<TalvinPosition> open{OPEN};
    GuardedRecords<TalvinAccount> account{1};
    GuardedRecords<double> value1{1}, value2{1}, quoteTime{1};
    std::string lastError;
    double lastTime = 0;
};

void BuildScene(Scene& s, Peer terminal) {
    sim::Reset();
    ResetLibraryState();
    sim::SetCurrentDirectory(FOLDER);
    sim::AddWindowTop({"MetaTrader 4 - Demo", false});
    sim::PutFile(TERMINAL_DAT_PATH, "C:\\mt4\\terminal.exe\n");
    sim::PutFile("C:\\mt4\\terminal.exe", "MZ");
    sim::PutFile(JOURNAL_PATH, EARLIER_ENTRY);
    auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::CreateBlock(TALVIN_BLOCK_CONTROL, 416));
    cb->historyCount = -1;
    cb->openCount = -1;
    cb->barCount = -1;
    cb->serverTime = SERVER_TIME;
    auto* bars = reinterpret_cast<TalvinBlockBar*>(sim::CreateBlock(TALVIN_BLOCK_BARS, sizeof(TalvinBlockBar) * 8));
    for (int k = 0; k < 8; ++k) bars[k] = BlockBar(k);
    auto* history = reinterpret_cast<TalvinBlockPosition*>(
        sim::CreateBlock(TALVIN_BLOCK_HISTORY, sizeof(TalvinBlockPosition) * HISTORY));
    for (int k = 0; k < HISTORY; ++k) history[k] = BlockPosition(200 + k);
    auto* open = reinterpret_cast<TalvinBlockPosition*>(
        sim::CreateBlock(TALVIN_BLOCK_OPEN, sizeof(TalvinBlockPosition) * OPEN));
    for (int k = 0; k < OPEN; ++k) open[k] = BlockPosition(300 + k);
    // No balance yet: Account must ask for it.
    sim::CreateBlock(TALVIN_BLOCK_ACCOUNT, sizeof(TalvinAccount));
    auto* quotes = reinterpret_cast<TalvinBlockQuote*>(sim::CreateBlock(TALVIN_BLOCK_QUOTES, TALVIN_QUOTE_BLOCK_MIN_SIZE));
    std::memcpy(quotes[3].quoteSymbol, "EURUSD", 7);
    quotes[3].quoteValue1 = 1.25;
    quotes[3].quoteValue2 = 1.2502;
    quotes[3].quoteUnixTime = SERVER_TIME;

    s.terminal = terminal;
    s.advisor = std::make_unique<ScriptedAdvisor>([terminal](TalvinControlBlock* b, int32_t code) {
        if (terminal == Peer::Refuses) {
            b->errorCode = REFUSAL;
            std::snprintf(b->errorText, sizeof b->errorText, " refused ");
            if (code == TALVIN_CMD_HISTORY) b->historyCount = 0;
            if (code == TALVIN_CMD_OPEN) b->openCount = 0;
            if (code == TALVIN_CMD_BARS) b->barCount = 0;
            return 1;
        }
        b->errorCode = 0;
        if (code == TALVIN_CMD_HISTORY) b->historyCount = HISTORY;
        if (code == TALVIN_CMD_OPEN) b->openCount = OPEN;
        if (code == TALVIN_CMD_BARS) b->barCount = BARS;
        if (code == TALVIN_CMD_ACCOUNT)
            if (uint8_t* a = sim::BlockBytes(TALVIN_BLOCK_ACCOUNT)) std::memcpy(a, &ACCOUNT, sizeof ACCOUNT);
        return 1;
    });
}

// ---- what each export may hand back -----------------------------------------

// The host's memory after the call: guards intact, and in the records only
// what the export documents.
void CheckBars(const Scene& s, int result) {
    EXPECT_TRUE(s.bars.GuardsIntact());
    int written = 0;
    for (int k = 0; k < BARS; ++k) {
        EXPECT_TRUE(s.bars.BytesUntouched(k, offsetof(TalvinBar, hostSpare), 4)) << "bar " << k;
        if (s.bars.BytesUntouched(k, 0, offsetof(TalvinBar, hostSpare))) continue;
        EXPECT_EQ(written, k) << "bars are written from the first on";
        written = k + 1;
        const TalvinBar bar = s.bars.Record(k);
        EXPECT_EQ(bar.barValue1, BlockBar(k).barValue1) << "bar " << k;
        EXPECT_EQ(bar.barExtra, BlockBar(k).barExtra) << "bar " << k;
    }
    if (result == BARS) {
        EXPECT_EQ(written, BARS);
    }
}

void CheckPositions(const GuardedRecords<TalvinPosition>& host, int count, int32_t firstTicket, int result) {
    EXPECT_TRUE(host.GuardsIntact());
    // A list that could not be had writes nothing.
    if (result == TALVIN_NOT_POSTED || result == TALVIN_LIST_NOT_READ) result = 0;
    ASSERT_GE(result, 0);
    ASSERT_LE(result, count);
    for (int k = 0; k < count; ++k) {
        if (k >= result) {
            EXPECT_TRUE(host.RecordUntouched(k)) << "record " << k << " past the result " << result;
            continue;
        }
        EXPECT_EQ(host.Record(k).posNumber1, firstTicket + k);
        EXPECT_TRUE(host.BytesUntouched(k, offsetof(TalvinPosition, posTrailer), 32));
    }
}

void CheckAccount(const Scene& s) {
    EXPECT_TRUE(s.account.GuardsIntact());
    if (s.account.RecordUntouched(0)) return;
    const TalvinAccount zero{};
    const TalvinAccount got = s.account.Record(0);
    // The terminal's values, or the block as it stood when asking failed.
    EXPECT_TRUE(std::memcmp(&got, &ACCOUNT, sizeof got) == 0 || std::memcmp(&got, &zero, sizeof got) == 0);
}

void CheckQuote(const Scene& s) {
    EXPECT_TRUE(s.value1.GuardsIntact() && s.value2.GuardsIntact() && s.quoteTime.GuardsIntact());
    const double v1 = s.value1.Record(0), v2 = s.value2.Record(0);
    EXPECT_TRUE((v1 == 1.25 && v2 == 1.2502) || (v1 == 0.0 && v2 == 0.0)) << v1 << " " << v2;
    EXPECT_TRUE(s.quoteTime.RecordUntouched(0) || s.quoteTime.Record(0) == SERVER_DATE_TIME);
}

struct ExportCase {
    const char* name;
    std::function<int(Scene&)> call;
    // The result with nothing failing, per terminal.
    int answers, refuses;
    // Further results the export documents for blocks it cannot open or
    // map from some call on (the journal failing never changes a result).
    std::set<int> blockFaults;
    // A single failing open or map is retried, with one documented
    // exception: the advisor's error is read in one open, mapped or not,
    // so a view failing there gives 101 where the refusal was due.
    bool reportsInOneOpen;
    std::function<void(const Scene&, int)> checkHost;
    // Results documented for a file that cannot be opened (a journal that
    // cannot be written never changes a result).
    std::set<int> fileFaults = {};
};

// LastError and LastTime by what they gave: 1 the terminal's value, 0 the
// documented fallback, -1000 anything else.
int LastErrorOutcome(const std::string& text) { return text == EARLIER_TEXT ? 1 : text.empty() ? 0 : -1000; }
int LastTimeOutcome(double t) { return t == SERVER_DATE_TIME ? 1 : t == 25569.0 ? 0 : -1000; }

const std::vector<ExportCase>& Exports() {
    // Results under failing blocks, with the reason documented for each:
    //   101   the completion wait or the error report read no done;
    //   0     (trade) no access could post; (lists) nothing copied;
    //   -1    Start: the status never came to 0 (journal -2);
    //   32    Diagnoz: no control block;  TikKot -1: no quote (journal -6).
    static const std::vector<ExportCase> cases = {
        {"Start", [](Scene&) { return Start(); }, 0, 0, {-1}, false, nullptr},
        // The terminal is started from the path in terminal.dat; its window
        // appears at the launch. terminal.dat unreadable: -1 (journal -2).
        {"Start launching",
         [](Scene&) {
             sim::SetWindows({});
             sim::SetLaunchHandler([](const sim::Launch&) { sim::AddWindowTop({"MetaTrader 4", false}); });
             return Start();
         },
         0, 0, {-1}, false, nullptr, {-1}},
        {"Finish", [](Scene&) { return Finish(); }, 0, 0, {}, false, nullptr},
        {"HistoryKot", [](Scene& s) { return HistoryKot("EURUSD", 60, BARS, s.bars.data()); }, BARS, REFUSAL,
         {0, TALVIN_NOT_FINISHED, REFUSAL}, true, [](const Scene& s, int r) { CheckBars(s, r); }},
        {"HistoryPos", [](Scene& s) { return HistoryPos(s.history.data()); }, HISTORY, 0,
         {0, TALVIN_NOT_POSTED, TALVIN_LIST_NOT_READ}, false,
         [](const Scene& s, int r) { CheckPositions(s.history, HISTORY, 200, r); }},
        {"Account", [](Scene& s) { return Account(s.account.data()); }, 0, 0,
         {TALVIN_NOT_POSTED, TALVIN_ACCOUNT_NOT_READ}, false,
         [](const Scene& s, int) { CheckAccount(s); }},
        {"TikKot",
         [](Scene& s) {
             const char* symbol = s.terminal == Peer::Answers ? "EURUSD" : "AUDCAD";
             return TikKot(symbol, s.value1.data(), s.value2.data(), s.quoteTime.data());
         },
         0, -1, {-1}, false, [](const Scene& s, int) { CheckQuote(s); }},
        {"OpenPos", [](Scene& s) { return OpenPos(s.open.data()); }, OPEN, 0,
         {0, TALVIN_NOT_POSTED, TALVIN_LIST_NOT_READ}, false,
         [](const Scene& s, int r) { CheckPositions(s.open, OPEN, 300, r); }},
        {"NewPos", [](Scene&) { return NewPos("EURUSD", 0, 0, 0.1, 0, 0); }, 0, REFUSAL,
         {TALVIN_NOT_POSTED, TALVIN_NOT_FINISHED, REFUSAL}, true, nullptr},
        {"ClosePos", [](Scene&) { return ClosePos(7); }, 0, REFUSAL, {TALVIN_NOT_POSTED, TALVIN_NOT_FINISHED, REFUSAL}, true,
         nullptr},
        {"ClosePosParam", [](Scene&) { return ClosePosParam(7, 1, 0.5); }, 0, REFUSAL,
         {TALVIN_NOT_POSTED, TALVIN_NOT_FINISHED, REFUSAL}, true, nullptr},
        {"ClearCash", [](Scene&) { return ClearCash(); }, 0, 0, {TALVIN_NOT_POSTED}, false, nullptr},
        {"ModifyOrder", [](Scene&) { return ModifyOrder(7, 1.2, 1.1, 1.3); }, 0, REFUSAL,
         {TALVIN_NOT_POSTED, TALVIN_NOT_FINISHED, REFUSAL}, true, nullptr},
        {"LastError", [](Scene&) { return LastErrorOutcome(LastError()); }, 1, 1, {0}, false, nullptr, {0}},
        {"DeletePos", [](Scene&) { return DeletePos(7); }, 0, REFUSAL, {TALVIN_NOT_POSTED, TALVIN_NOT_FINISHED, REFUSAL}, true,
         nullptr},
        {"Diagnoz", [](Scene&) { return Diagnoz(); }, 0, 0, {TALVIN_STATUS_NO_CONTROL_BLOCK}, false, nullptr},
        {"LastTime", [](Scene&) { return LastTimeOutcome(LastTime()); }, 1, 1, {0}, false, nullptr},
    };
    return cases;
}

const char* OpName(sim::Op op) {
    switch (op) {
        case sim::Op::OpenMapping: return "OpenMapping";
        case sim::Op::MapView: return "MapView";
        case sim::Op::UnmapView: return "UnmapView";
        case sim::Op::CloseMapping: return "CloseMapping";
        case sim::Op::OpenFile: return "OpenFile";
        case sim::Op::WriteText: return "WriteText";
        default: return "?";
    }
}

bool BlockFault(sim::Op op) { return op == sim::Op::OpenMapping || op == sim::Op::MapView; }

class FaultInjectionTest : public LibraryTest {};

TEST_F(FaultInjectionTest, EveryExportUnderEveryFailingCall) {
    const sim::Op ops[] = {sim::Op::OpenMapping, sim::Op::MapView,  sim::Op::UnmapView,
                           sim::Op::CloseMapping, sim::Op::OpenFile, sim::Op::WriteText};
    size_t runs = 0;
    for (Peer terminal : {Peer::Answers, Peer::Refuses}) {
        for (const ExportCase& c : Exports()) {
            const int normal = terminal == Peer::Answers ? c.answers : c.refuses;
            for (sim::Op op : ops) {
                for (bool fromThenOn : {false, true}) {
                    for (uint64_t n = 1;; ++n) {
                        std::ostringstream trace;
                        trace << c.name << (terminal == Peer::Answers ? " (answers)" : " (refuses)") << ", "
                              << OpName(op) << " call " << n << (fromThenOn ? " and on" : " once");
                        SCOPED_TRACE(trace.str());
                        ASSERT_LT(n, 200u) << "the export never finished without reaching the failing call";
                        Scene s;
                        BuildScene(s, terminal);
                        const uint64_t before = sim::Calls(op);
                        sim::FailCall(op, n, fromThenOn);
                        const int result = c.call(s);
                        const uint64_t calls = sim::Calls(op) - before;
                        ++runs;
                        const bool hit = calls >= n;
                        const uint64_t failed = !hit ? 0 : fromThenOn ? calls - n + 1 : 1;

                        if (!hit) {
                            EXPECT_EQ(result, normal);
                        } else if (op == sim::Op::OpenFile || op == sim::Op::WriteText) {
                            EXPECT_TRUE(result == normal || (op == sim::Op::OpenFile && c.fileFaults.count(result)))
                                << "result " << result;
                        } else if (!BlockFault(op)) {
                            // A view or handle that would not go away changes nothing read.
                            EXPECT_EQ(result, normal);
                        } else if (!fromThenOn) {
                            const bool reportFailed = c.reportsInOneOpen && terminal == Peer::Refuses &&
                                                      op == sim::Op::MapView && result == TALVIN_NOT_FINISHED;
                            EXPECT_TRUE(result == normal || reportFailed) << "result " << result;
                        } else {
                            EXPECT_TRUE(result == normal || c.blockFaults.count(result)) << "result " << result;
                        }
                        EXPECT_EQ(sim::MappedViews(), op == sim::Op::UnmapView ? static_cast<int>(failed) : 0);
                        EXPECT_EQ(sim::OpenMappings(), op == sim::Op::CloseMapping ? static_cast<int>(failed) : 0);
                        EXPECT_EQ(sim::OpenFiles(), 0);
                        if (c.checkHost) c.checkHost(s, result);
                        s.advisor.reset();
                        sim::Reset();
                        if (::testing::Test::HasFailure()) return;
                        if (!hit) break;
                    }
                }
            }
        }
    }
    RecordProperty("runs", static_cast<int>(runs));
}

}  // namespace
}  // namespace talvin::test
