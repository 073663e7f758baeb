// Every subcommand of the talvin tool run against fake exports: output,
// exit code and what reached the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "talvin2.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"
#include "tool/commands.h"
#include "tool/help_text.h"
#include "tool/order_kinds.h"
#include "tool/results.h"
#include "tool/subcommand.h"
#include "tool/text_page.h"
#include "tool_test_blocks.h"

namespace talvin::tool {
namespace {

// ---- subcommands against fake exports ----------------------------------------------------

struct Fake {
    // Settings that the fake exports return or write come first, and what they record comes last.
    // A test fills the settings, calls Run and then reads the records.
    int32_t diagnoz = 0;
    // Times are counted in days with the fraction as time of day. 25569.0 is 1970-01-01 00:00 and
    // 38169.5 is 12600.5 days later, 2004-07-01 12:00.
    double lastTime = 25569.0;
    const char* lastError = "";
    int32_t result = 0;          // of the trade exports, TikKot, ClearCash, Start, Finish, Account
    // The returned number and the number of records written are set apart, so a test can return
    // 101 with no bars behind it, or 0 with 40 bars left in the buffer.
    int32_t barsResult = 0;
    int32_t barsToWrite = 0;
    int32_t listResult = 0;
    int32_t listToWrite = 0;
    // Goes into posWord2 of each record, which the tool prints in the reason column; 5 reads as
    // "partly closed".
    int16_t listWord2 = 0;
    double bid = 0, ask = 0, quoteTime = 0;
    // The sample agrees with itself: free margin 9912.5 is equity 10012.5 less margin 100.
    TalvinAccount account{10000, 10012.5, 100, 9912.5};
    // False makes the account export report its result without touching the record.
    bool writeAccount = true;
    // protokol.dat as the tool reads it, and what each request export
    // appends to it when called.
    std::string journal;
    std::string journals;
    // What the last call received.
    std::string calls;
    // The meaning of these slots depends on the export called: NewPos puts type and intParam into
    // i1 and i2, while ClosePos and ModifyOrder put the ticket into i1. An export that does not
    // use a slot leaves its old value.
    std::string symbol;
    int32_t i1 = 0, i2 = 0;
    double r1 = 0, r2 = 0, r3 = 0;
};
// The exports are plain functions with no context argument, so the fakes can reach their state
// only through a global. The fixture renews it before each test.
Fake g;

void Journals() { g.journal += g.journals; }

int32_t FakeStart() { g.calls += "Start;"; Journals(); return g.result; }
int32_t FakeFinish() { g.calls += "Finish;"; return g.result; }
// Writes barsToWrite bars whatever n says, so the caller's buffer has to be larger than the count
// it asked for.
int32_t FakeHistoryKot(const char* s, int tf, int n, TalvinBar* bars) {
    g.calls += "HistoryKot;";
    Journals();
    g.symbol = s;
    g.i1 = tf;
    g.i2 = n;
    for (int k = 0; k < g.barsToWrite; ++k) {
        // Dividing by 24 sets the bars one hour apart: k = 1 gives 13:00 when the first bar is at
        // 12:00.
        bars[k].barTime = 38169.5 + k / 24.0;
        bars[k].barValue1 = 1.1 + k;
        bars[k].barValue2 = 1.2;
        bars[k].barValue3 = 1.0;
        bars[k].barValue4 = 1.15;
        bars[k].barExtra = 100 + k;
    }
    return g.barsResult;
}
// Both list exports share this writer, so open positions and history differ in the tool's output
// only by how the tool shows them.
void WritePositions(TalvinPosition* p) {
    for (int k = 0; k < g.listToWrite; ++k) {
        p[k].posNumber1 = 1000 + k;
        p[k].posClearedInt = 0;
        // Seven bytes are the six letters and the terminating zero.
        std::memcpy(p[k].posText, "EURUSD", 7);
        // Cycles through the six order types: record 0 is a buy, record 1 a sell, and record 6 a
        // buy again.
        p[k].posWord1 = static_cast<int16_t>(k % 6);
        p[k].posWord2 = g.listWord2;
        p[k].posValue1 = 0.1;
        p[k].posTime1 = 38169.5;
        // This is the zero time, 1970-01-01. The table of open positions has to show it as "-",
        // while CSV keeps it as a date.
        p[k].posTime2 = 25569.0;
        p[k].posValue2 = 1.08123;
        p[k].posValue6 = -3.5;
    }
}
int32_t FakeOpenPos(TalvinPosition* p) { g.calls += "OpenPos;"; Journals(); WritePositions(p); return g.listResult; }
int32_t FakeHistoryPos(TalvinPosition* p) { g.calls += "HistoryPos;"; Journals(); WritePositions(p); return g.listResult; }
int32_t FakeAccount(TalvinAccount* a) {
    g.calls += "Account;";
    // The record is filled only on success, so after a failure the caller still has whatever it
    // passed in.
    if (g.writeAccount && g.result == 0) *a = g.account;
    return g.result;
}
// The three outputs are written even when the result is a failure, so the tool has to go by the
// result and not by the values.
int32_t FakeTikKot(const char* s, double* bid, double* ask, double* t) {
    g.calls += "TikKot;";
    g.symbol = s;
    *bid = g.bid;
    *ask = g.ask;
    *t = g.quoteTime;
    return g.result;
}
// The last three arguments land in r1 to r3 as lots, stop loss and take profit, the order in which
// the order test compares them.
int32_t FakeNewPos(const char* s, int type, int ip, double a, double b, double c) {
    g.calls += "NewPos;";
    Journals();
    g.symbol = s;
    g.i1 = type;
    g.i2 = ip;
    g.r1 = a;
    g.r2 = b;
    g.r3 = c;
    return g.result;
}
int32_t FakeClosePos(int t) { g.calls += "ClosePos;"; Journals(); g.i1 = t; return g.result; }
int32_t FakeClosePosParam(int t, int ip, double a) {
    g.calls += "ClosePosParam;";
    Journals();
    g.i1 = t;
    g.i2 = ip;
    g.r1 = a;
    return g.result;
}
int32_t FakeClearCash() { g.calls += "ClearCash;"; return g.result; }
int32_t FakeModifyOrder(int t, double a, double b, double c) {
    g.calls += "ModifyOrder;";
    Journals();
    g.i1 = t;
    g.r1 = a;
    g.r2 = b;
    g.r3 = c;
    return g.result;
}
// The pointer is handed out as it is, so the text a test puts in g.lastError has to live until its
// last Run.
const char* FakeLastError() { g.calls += "LastError;"; return g.lastError; }
int32_t FakeDeletePos(int t) { g.calls += "DeletePos;"; Journals(); g.i1 = t; return g.result; }
int32_t FakeDiagnoz() { g.calls += "Diagnoz;"; return g.diagnoz; }
double FakeLastTime() { g.calls += "LastTime;"; return g.lastTime; }

// The entries are matched to the fields of Exports by position alone. Several share a signature,
// such as HistoryPos with OpenPos or ClosePos with DeletePos, so two of them swapped would still
// compile and send calls to the wrong fake.
const Exports FAKE_EXPORTS = {FakeStart,  FakeFinish,      FakeHistoryKot, FakeHistoryPos,
                              FakeAccount, FakeTikKot,     FakeOpenPos,    FakeNewPos,
                              FakeClosePos, FakeClosePosParam, FakeClearCash, FakeModifyOrder,
                              FakeLastError, FakeDeletePos, FakeDiagnoz,    FakeLastTime};

// What one command line left behind. Text that went to the fake console is not in out or err but
// in the fixture's console member.
struct Outcome {
    int exit;
    std::string out, err;
};

// Flushes and rewinds first because the stream was last written, and C requires such a step before
// reading it. The file is closed at the end, which also removes a tmpfile, so f must not be used
// afterwards.
std::string ReadAll(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

// Runs the tool in process with every outside contact replaced by a lambda over the members below.
// The members keep their values from one Run to the next within a test, and so does g; only
// console is cleared on each Run.
class ToolRun : public ::testing::Test {
protected:
    // Without this, results, journal text and recorded calls of one test would leak into the next.
    void SetUp() override { g = Fake{}; }

    // Builds a new Env on each call, so changes a test made to the members since the last Run take
    // effect.
    Outcome Run(std::vector<std::string> args) {
        Env env;
        // Records the path and counts the attempt before deciding whether it succeeds, so loads
        // also counts failed loads.
        env.load = [this](const std::string& path, std::string& error) -> const Exports* {
            loadedPath = path;
            ++loads;
            if (!libraryPresent) {
                error = "cannot load TALVIN2.dll";
                return nullptr;
            }
            return &FAKE_EXPORTS;
        };
        // A name that matches neither branch, or a block switched off by the test, returns the
        // default BlockCopy, which stands for a block that does not exist.
        env.readBlock = [this](const char* name, size_t wanted) {
            BlockCopy c;
            if (std::string(name) == TALVIN_BLOCK_QUOTES && quoteBlockExists) {
                c.exists = true;
                c.viewBound = 8192;
                // The copy is never longer than what was asked for, and bytes past the filled
                // quotes stay zero. With an empty quoteBlock the block therefore exists but names
                // no symbol.
                c.bytes.assign(std::min<size_t>(wanted, TALVIN_QUOTE_BLOCK_MIN_SIZE), 0);
                // Testing the end of record k, (k + 1) * size, stops the loop before a quote that
                // would run past a shortened copy.
                for (size_t k = 0; k < quoteBlock.size() && (k + 1) * sizeof(TalvinBlockQuote) <= c.bytes.size(); ++k) {
                    TalvinBlockQuote q;
                    std::memset(&q, 0, sizeof q);
                    // The record was zeroed and the last byte is left out of the copy, so the
                    // symbol stays terminated even if the name fills the field.
                    std::strncpy(q.quoteSymbol, quoteBlock[k], sizeof q.quoteSymbol - 1);
                    q.quoteValue1 = 1.1;
                    q.quoteValue2 = 1.1002;
                    // Copied as bytes because the vector holds uint8_t and offers no
                    // TalvinBlockQuote object to assign to.
                    std::memcpy(c.bytes.data() + k * sizeof q, &q, sizeof q);
                }
            }
            if (std::string(name) == TALVIN_BLOCK_CONTROL && controlBlock) {
                c.exists = true;
                c.viewBound = 4096;
                // Cuts the copy to the size of the block, since reading further would leave the
                // object.
                const size_t n = std::min(wanted, sizeof *controlBlock);
                c.bytes.assign(reinterpret_cast<const uint8_t*>(controlBlock.get()),
                               reinterpret_cast<const uint8_t*>(controlBlock.get()) + n);
            }
            return c;
        };
        env.terminalWindow = [] { return std::string("MetaTrader 4"); };
        env.currentDirectory = [this] { return currentDirectory; };
        // Moves currentDirectory as a real change would, so a later question for the working
        // folder gets the new one. The move outlasts this Run.
        env.changeDirectory = [this](const std::string& dir, std::string&) {
            changedTo = dir;
            currentDirectory = dir;
            return true;
        };
        // A fixed clock keeps output that depends on the time the same on every run.
        env.nowUnix = [] { return 0u; };
        // readJournal is left unset by default, and the tool then has only the result and
        // LastError to go by. With it set, the tool can compare the journal before and after a
        // call.
        if (watchJournal) {
            env.readJournal = [](std::string& bytes) {
                bytes = g.journal;
                // An empty journal counts as one that could not be read.
                return !g.journal.empty();
            };
        }
        if (consoleOut || consoleErr) {
            env.console = [this](FILE* to, const std::u16string& text) {
                // Taking the text returns true; false leaves it to be written to the stream as
                // bytes. The two targets are looked up at call time, so it does not matter that
                // they are set further down.
                if (!(to == consoleTarget[0] && consoleOut) && !(to == consoleTarget[1] && consoleErr)) return false;
                console += text;
                return true;
            };
        }
        // Real temporary files are used because the tool writes through FILE*, and they can be
        // read back once it returns.
        env.out = std::tmpfile();
        env.err = std::tmpfile();
        consoleTarget[0] = env.out;
        consoleTarget[1] = env.err;
        console.clear();
        Outcome o;
        // The qualifier is needed: a plain Run would find this member function first and not the
        // tool's entry point.
        o.exit = tool::Run(args, env);
        // ReadAll closes the streams, so this has to come after the tool has returned, and each
        // stream may be read only once.
        o.out = ReadAll(env.out);
        o.err = ReadAll(env.err);
        return o;
    }

    bool libraryPresent = true;
    bool watchJournal = false;
    bool consoleOut = false, consoleErr = false;   // which of out and err is a console
    FILE* consoleTarget[2] = {};
    std::u16string console;                        // what the console was given
    // Present by default; a test calls reset() to stand for a terminal with no control block.
    std::unique_ptr<TalvinControlBlock> controlBlock = std::make_unique<TalvinControlBlock>(SampleBlock());
    std::vector<const char*> quoteBlock = {"EURUSD", "GBPUSD"};
    bool quoteBlockExists = false;
    std::string loadedPath, changedTo;
    // Two levels deep so that a path starting with ".." has somewhere to go.
    std::string currentDirectory = "C:\\users\\me";
    int loads = 0;
};

TEST_F(ToolRun, StatusPrintsTheWordAndExitsWithIt) {
    // A word that fits an exit code passes through, even with two bits set: 1 | 128 gives 129. 512
    // does not fit in a byte and 999 has a meaning of its own, so both get named codes.
    const struct { int32_t word; int exit; const char* shows; } cases[] = {
        {0, 0, "0  ready"},
        {999, EXIT_TERMINAL_CLOSED, "999  terminal closed"},
        {32, 32, "NO_CONTROL_BLOCK"},
        {64, 64, "NO_TERMINAL"},
        {1 | 128, 129, "NO_ADVISOR"},
        {512, EXIT_RESULT_TOO_LARGE, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        g.diagnoz = c.word;
        const Outcome o = Run({"status"});
        EXPECT_EQ(o.exit, c.exit) << c.word;
        EXPECT_NE(o.out.find(c.shows), std::string::npos) << o.out;
    }
}

TEST_F(ToolRun, TimeShowsTextAndRawValue) {
    g.lastTime = 38169.5;
    Outcome o = Run({"time"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "server time  2004-07-01 12:00:00\nraw          38169.5\n");
    // Here 999 is a failure code in the place of a time, so nothing may be printed as if it were a
    // date.
    g.lastTime = 999.0;
    o = Run({"time"});
    EXPECT_EQ(o.exit, EXIT_TERMINAL_CLOSED);
    EXPECT_EQ(o.out, "");
    // The zero time is a value the tool has to report as unread instead of showing 1970.
    g.lastTime = 25569.0;
    EXPECT_NE(Run({"time"}).out.find("could not be read"), std::string::npos);
}

TEST_F(ToolRun, QuoteAndItsFailures) {
    g.bid = 1.08123;
    g.ask = 1.08135;
    g.quoteTime = 38169.5;
    Outcome o = Run({"quote", "EUR/USD"});
    EXPECT_EQ(o.exit, 0);
    // The symbol reaches the export as typed, slash included.
    EXPECT_EQ(g.symbol, "EUR/USD");
    EXPECT_NE(o.out.find("EUR/USD  1.08123  1.08135  2004-07-01 12:00:00"), std::string::npos) << o.out;
    g.result = -1;
    g.ask = 0;
    quoteBlockExists = true;
    o = Run({"quote", "XAU/USD"});
    // -1 becomes 255, its low byte taken as unsigned.
    EXPECT_EQ(o.exit, 255);
    EXPECT_NE(o.err.find("no quote for XAU/USD"), std::string::npos);
    // What is quoted, from the quote block.
    EXPECT_NE(o.err.find("\nquoted: EURUSD, GBPUSD (give a symbol as EURUSD or EUR/USD)\n"), std::string::npos) << o.err;
    // The three failures differ only in the quote block: filled, present but empty, and absent.
    // Each needs its own hint.
    quoteBlock.clear();
    o = Run({"quote", "XAU/USD"});
    EXPECT_NE(o.err.find("the quote block holds no quoted symbol"), std::string::npos) << o.err;
    quoteBlockExists = false;
    o = Run({"quote", "XAU/USD"});
    EXPECT_NE(o.err.find("the quote block MMFSharedDataX6 does not exist"), std::string::npos) << o.err;
    g.result = 999;
    EXPECT_EQ(Run({"quote", "X"}).exit, EXIT_TERMINAL_CLOSED);
}

TEST_F(ToolRun, BarsTellCountsFromFailureCodes) {
    // A number alone cannot tell a count from a failure code, so each row pairs the result with
    // the records written. 101 with 101 bars is a count, 101 with none is a failure. In the last
    // two rows 40 bars were copied but the result is 0, and 40 is less than half of 100.
    const struct {
        int32_t result, written;
        int exit;
        const char* shows;   // in out (exit 0) or err
    } cases[] = {
        {3, 3, 0, "(3 bars)"},
        {101, 0, 101, "did not finish"},          // a failure code, no records behind it
        {101, 101, 0, "(101 bars)"},              // the same number as a real count
        {999, 0, EXIT_TERMINAL_CLOSED, "terminal closed"},
        {134, 2, 134, "the advisor's error code"},  // bars of a rejected attempt stay behind
        {0, 0, EXIT_NO_BARS, "no bars: the advisor delivered none"},
        // Too deep for the history: each attempt copied the 40 it has.
        {0, 40, EXIT_NO_BARS, "holds 40 bars of EUR/USD at 60 minutes, fewer than half of the 100 asked for"},
        {0, 40, EXIT_NO_BARS, "ask for 40 or fewer"},
    };
    for (const auto& c : cases) {
        g.barsResult = c.result;
        g.barsToWrite = c.written;
        const Outcome o = Run({"bars", "EUR/USD", "H1", "100"});
        EXPECT_EQ(o.exit, c.exit) << c.result;
        // Only successful rows are looked up in out; a failure has to explain itself in err.
        EXPECT_NE((o.exit == 0 && c.result ? o.out : o.err).find(c.shows), std::string::npos)
            << c.result << "\n" << o.out << o.err;
    }
    // H1 must have become 60 minutes on its way to the export. The values are those of the last
    // row, as the command line is the same in each.
    EXPECT_EQ(g.i1, 60);
    EXPECT_EQ(g.i2, 100);
}

TEST_F(ToolRun, BarsMakeRoomForMoreThanAsked) {
    g.barsResult = 25;
    g.barsToWrite = 25;   // the fake writes past COUNT: the sanitizer watches the buffer
    // Asking for 0 bars and getting 25 is the extreme case: the buffer needs room beyond COUNT,
    // and the surplus is shown with a note instead of being cut off.
    Outcome o = Run({"bars", "EURUSD", "60", "0"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("(25 bars)"), std::string::npos);
    EXPECT_NE(o.err.find("more than the 0 asked for"), std::string::npos);
    g.barsResult = 2;
    g.barsToWrite = 2;
    o = Run({"bars", "EURUSD", "60", "2", "--csv"});
    // The second line shows how the fields map to columns: one hour later, open 1.1 + 1 = 2.1,
    // volume 100 + 1 = 101.
    EXPECT_EQ(o.out,
              "time,open,high,low,close,volume\n"
              "2004-07-01 12:00:00,1.10000,1.20000,1.00000,1.15000,100\n"
              "2004-07-01 13:00:00,2.10000,1.20000,1.00000,1.15000,101\n");
    // H3 is no known timeframe and "many" is no number, so both end as usage errors.
    EXPECT_EQ(Run({"bars", "EURUSD", "H3", "2"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"bars", "EURUSD", "H1", "many"}).exit, EXIT_USAGE);
}

TEST_F(ToolRun, PositionListsAndTheirAmbiguousCount) {
    g.listResult = 2;
    g.listToWrite = 2;
    Outcome o = Run({"positions"});
    EXPECT_EQ(o.exit, 0);
    // Type 0 prints as buy and type 1 as sell, which are the first two values the fake writer
    // gives.
    EXPECT_NE(o.out.find("1000  EURUSD  buy"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("1001  EURUSD  sell"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(2 open positions)"), std::string::npos);
    // The columns by the record's names; an open position has no close time.
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')),
              "ticket  symbol  type  lots  open time            open price       sl       tp  close time    price  "
              "profit  magic  reason")
        << o.out;
    EXPECT_NE(o.out.find("2004-07-01 12:00:00     1.08123  0.00000  0.00000  -           0.00000   -3.50      0       0\n"),
              std::string::npos)
        << o.out;
    // Looks for the year anywhere in the table, so a zero time slipping through in another column
    // would be caught too.
    EXPECT_EQ(o.out.find("1970"), std::string::npos) << o.out;
    // The history names why each record left the list; CSV keeps the numbers.
    g.listWord2 = 5;
    o = Run({"history"});
    // The calls string is not cleared after the earlier run, hence a search and not an exact
    // comparison.
    EXPECT_EQ(g.calls.find("HistoryPos;") != std::string::npos, true);
    EXPECT_NE(o.out.find("reason"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("partly closed"), std::string::npos) << o.out;
    o = Run({"history", "--csv"});
    // Cutting at "1001," leaves the header and the first record. The type stays 0, the reason
    // stays 5 and the zero close time stays a date, so a program reading the CSV gets the raw
    // values.
    EXPECT_EQ(o.out.substr(0, o.out.find("1001,")),
              "ticket,symbol,type,lots,open time,open price,sl,tp,close time,price,profit,magic,reason\n"
              "1000,EURUSD,0,0.10,2004-07-01 12:00:00,1.08123,0.00000,0.00000,1970-01-01 00:00:00,"
              "0.00000,-3.50,0,5\n");
    g.listWord2 = 0;
    // 999 records and the terminal-closed 999 differ only in what was written.
    g.listResult = 999;
    g.listToWrite = 999;
    o = Run({"positions"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("(999 open positions)"), std::string::npos);
    g.listToWrite = 0;
    o = Run({"positions"});
    EXPECT_EQ(o.exit, EXIT_TERMINAL_CLOSED);
    // listToWrite is still 0 here, so this is a true empty list and not a failure.
    g.listResult = 0;
    EXPECT_EQ(Run({"positions"}).out, "no open positions\n");
}

TEST_F(ToolRun, AccountValuesAndAnUnwrittenRecord) {
    Outcome o = Run({"account"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out,
              "balance      10000.00\n"
              "equity       10012.50\n"
              "margin         100.00\n"
              "free margin   9912.50\n");
    // The export reports success but leaves the record alone. The tool must not print numbers that
    // nobody wrote, so out stays empty and the note goes to err.
    g.writeAccount = false;
    o = Run({"account"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("not written"), std::string::npos);
    g.result = 999;
    EXPECT_EQ(Run({"account"}).exit, EXIT_TERMINAL_CLOSED);
}

TEST_F(ToolRun, OrdersCarryTheirValuesAsTheProtocolSays) {
    // The NewPos call each command line must make: type, intParam (slippage
    // of a market order, price in points of a pending one), lots, stop
    // loss, take profit.
    const struct {
        // The last three pending rows vary the scale. USD/JPY uses 3 digits, 141.25 * 1000 =
        // 141250; --digits 4 gives 1.1025 * 10000 = 11025; and "1,2" with a comma gives 1.2 *
        // 100000 = 120000.
        std::vector<std::string> args;
        int32_t type, intParam;
        double r1, r2, r3;
    } cases[] = {
        {{"buy", "EUR/USD", "0.5", "--sl", "1.0", "--tp", "1.3", "--slippage", "4"}, 0, 4, 0.5, 1.0, 1.3},
        {{"sell", "EURUSD", "2"}, 1, 0, 2, 0, 0},
        {{"buy-limit", "EURUSD", "0.1", "1.05", "--sl", "1.04", "--tp", "1.07"}, 2, 105000, 0.1, 1.04, 1.07},
        {{"sell-limit", "USD/JPY", "1", "141.25", "--sl", "142"}, 3, 141250, 1, 142, 0},
        {{"buy-stop", "EURUSD", "0.1", "1.1025", "--digits", "4"}, 4, 11025, 0.1, 0, 0},
        {{"sell-stop", "GBPUSD", "0,3", "1,2"}, 5, 120000, 0.3, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting afresh on each row lets calls be compared whole, which proves that one order
        // makes exactly one call.
        g = Fake{};
        const Outcome o = Run(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(o.exit, 0) << label << o.err;
        EXPECT_EQ(g.calls, "NewPos;");
        EXPECT_EQ(g.symbol, c.args[1]) << label;
        EXPECT_EQ(g.i1, c.type) << label;
        EXPECT_EQ(g.i2, c.intParam) << label;
        EXPECT_EQ(g.r1, c.r1) << label;
        EXPECT_EQ(g.r2, c.r2) << label;
        EXPECT_EQ(g.r3, c.r3) << label;
        // These prices are whole numbers of points, so no rounding note may appear.
        EXPECT_EQ(o.err, "") << label;
    }
    // An option a kind does not carry is refused, not dropped.
    for (const OrderKind& k : OrderKinds()) {
        std::vector<std::string> args = {k.subcommand, "EURUSD", "0.5"};
        // The base command line has to be valid by itself, or the refusals below could come from a
        // missing price instead of the extra option.
        if (KindTakesPrice(k)) args.push_back("1.1");
        EXPECT_EQ(Run(args).exit, 0) << k.subcommand;
        for (Slot s : {Slot::StopLoss, Slot::TakeProfit, Slot::Slippage, Slot::Magic}) {
            std::vector<std::string> more = args;
            more.push_back(std::string("--") + SlotOption(s));
            more.push_back("1");
            // The order-kind table decides what is expected, so this checks that the command line
            // agrees with the table for each pair of kind and option.
            EXPECT_EQ(Run(more).exit, KindCarries(k, s) ? 0 : EXIT_USAGE) << k.subcommand << " --" << SlotOption(s);
        }
    }
    g = Fake{};
    // 1.102501 * 100000 is 110250.1, which is not a whole number of points. The order goes out
    // with 110250, and both the note and the result line tell the user.
    Outcome o = Run({"buy-limit", "EURUSD", "0.1", "1.102501"});
    EXPECT_EQ(g.i2, 110250);
    EXPECT_NE(o.err.find("rounded to 110250 points of 5 digits"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("buy limit EURUSD 0.1 at 1.102501 (110250 points): done"), std::string::npos) << o.out;
    // Cleared once for all the refusals that follow, so the last check covers them together.
    g = Fake{};
    // The price travels as a 32-bit int, which ends at 2147483647, so this one cannot be carried
    // and has to be refused before the call.
    EXPECT_EQ(Run({"buy-limit", "EURUSD", "0.1", "100000"}).exit, EXIT_USAGE);   // 10^10 points
    EXPECT_EQ(Run({"buy-limit", "EURUSD", "0.1", "1.1", "--digits", "12"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"buy-limit", "EURUSD", "0.1"}).exit, EXIT_USAGE);   // PRICE missing
    EXPECT_EQ(Run({"buy", "EURUSD", "lots"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"buy", "EURUSD", "0.1", "--digits", "5"}).exit, EXIT_USAGE);   // no price to scale
    EXPECT_EQ(g.calls, "") << "a refused command line calls nothing";
}

TEST_F(ToolRun, TradeResultsBecomeExitCodesWithTheJournal) {
    // The bytes are Windows-1251, the encoding the tool has to pass through unchanged to a stream.
    // The array outlives the runs below, as g.lastError only points to it.
    const char journal1251[] = " \xCD\xE5\xF2 \xE4\xE5\xED\xE5\xE3 (\xEE\xF8\xE8\xE1\xEA\xE0: 134) \n";   // " No money (error: 134) "
    g.lastError = journal1251;
    // readJournal is unset in this test, so these wordings rest on the result and the subcommand
    // alone. -1 and TALVIN_NOT_POSTED share exit code 255 and can be told apart only by their
    // text, and 4051 is too big for an exit code.
    const struct {
        std::vector<std::string> args;
        int32_t result;
        int exit;
        const char* shows;
    } cases[] = {
        {{"buy", "EURUSD", "0.1"}, 0, 0, "done"},
        {{"buy", "EURUSD", "0.1"}, 999, EXIT_TERMINAL_CLOSED, "terminal closed"},
        {{"buy", "EURUSD", "0.1"}, -1, 255, "nothing was posted"},
        {{"buy", "EURUSD", "0.1"}, 101, 101, "did not finish"},
        {{"buy", "EURUSD", "0.1"}, TALVIN_NOT_POSTED, 255, "not sent"},
        {{"close", "5"}, TALVIN_NOT_POSTED, 255, "a retry is safe"},
        {{"sell", "EURUSD", "0.1"}, 134, 134, "\xCD\xE5\xF2 \xE4\xE5\xED\xE5\xE3"},
        {{"close", "5"}, 1, 1, "posted but not awaited"},
        {{"delete", "5"}, 4051, EXIT_RESULT_TOO_LARGE, "result 4051"},
        {{"modify", "5", "1.1", "1.0", "1.2"}, 130, 130, "advisor's error"},
    };
    for (const auto& c : cases) {
        g.result = c.result;
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.exit, c.exit) << c.result;
        EXPECT_NE((c.result == 0 ? o.out : o.err).find(c.shows), std::string::npos)
            << c.result << "\n" << o.out << o.err;
    }
    // With no control block the library returns 0 without posting: the tool says so.
    controlBlock.reset();
    g.result = 0;
    EXPECT_NE(Run({"buy", "EURUSD", "0.1"}).err.find("nothing was posted"), std::string::npos);
}

TEST_F(ToolRun, CloseChoosesTheExportByItsOptions) {
    // Without options the plain export is enough; --lots selects the one that also takes slippage
    // and volume.
    EXPECT_EQ(Run({"close", "77"}).exit, 0);
    EXPECT_EQ(g.calls, "ClosePos;");
    EXPECT_EQ(g.i1, 77);
    // calls adds up over runs, so it is emptied before each exact comparison.
    g.calls.clear();
    EXPECT_EQ(Run({"close", "77", "--lots", "0.3", "--slippage", "2"}).exit, 0);
    EXPECT_EQ(g.calls, "ClosePosParam;");
    EXPECT_EQ(g.i2, 2);
    EXPECT_EQ(g.r1, 0.3);
    g.calls.clear();
    // Slippage has meaning only beside --lots, as the usage line nests it, so alone it is refused
    // before any export is called.
    EXPECT_EQ(Run({"close", "77", "--slippage", "2"}).exit, EXIT_USAGE);
    EXPECT_EQ(g.calls, "");
    EXPECT_EQ(Run({"modify", "9", "1.5", "1.4", "1.6"}).exit, 0);
    // Three different numbers, so that price, stop loss and take profit passed in the wrong order
    // would show.
    EXPECT_EQ(g.i1, 9);
    EXPECT_EQ(g.r1, 1.5);
    EXPECT_EQ(g.r2, 1.4);
    EXPECT_EQ(g.r3, 1.6);
    EXPECT_EQ(Run({"delete", "x"}).exit, EXIT_USAGE);
}

TEST_F(ToolRun, JournalIsPrintedByteForByte) {
    const char text[] = " \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xE7\xE0\xEA\xF0\xFB\xF2 (\xEE\xF8\xE8\xE1\xEA\xE0: 999) \n";   // " Terminal closed (error: 999) "
    g.lastError = text;
    Outcome o = Run({"journal"});
    EXPECT_EQ(o.exit, 0);
    // The whole output is compared, including the leading space and the newline: no label, no
    // conversion and no second line end.
    EXPECT_EQ(o.out, text);
    // An empty journal prints nothing to out, so a pipe receives no stray text; the remark goes to
    // err.
    g.lastError = "";
    o = Run({"journal"});
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("no journal message"), std::string::npos);
}

TEST_F(ToolRun, StartFinishClear) {
    const struct { const char* sub; int32_t result; int exit; const char* export_; } cases[] = {
        {"start", 0, 0, "Start;"}, {"start", -1, 255, "Start;"}, {"finish", 0, 0, "Finish;"},
        {"finish", -1, 255, "Finish;"}, {"clear", 0, 0, "ClearCash;"}, {"clear", 999, EXIT_TERMINAL_CLOSED, "ClearCash;"},
        {"clear", TALVIN_NOT_POSTED, 255, "ClearCash;"},
    };
    for (const auto& c : cases) {
        g = Fake{};
        g.result = c.result;
        EXPECT_EQ(Run({c.sub}).exit, c.exit) << c.sub << " " << c.result;
        // rfind with position 0 tests for a prefix: the named export has to be the first one
        // called, and others may follow it.
        EXPECT_EQ(g.calls.rfind(c.export_, 0), 0u) << g.calls;
    }
}

TEST_F(ToolRun, InspectNeedsNoLibraryAndSaysWhenTheBlockIsMissing) {
    // With the loader set to fail, success shows that inspect reads the blocks itself; the load
    // count confirms that it did not even try.
    libraryPresent = false;
    Outcome o = Run({"inspect"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(loads, 0);
    EXPECT_NE(o.out.find("terminal window: \"MetaTrader 4\""), std::string::npos);
    EXPECT_NE(o.out.find("     0  command       2"), std::string::npos) << o.out;
    // A missing quote block is merely listed and the exit code stays 0, while a missing control
    // block further down changes the exit code.
    EXPECT_NE(o.out.find("MMFSharedDataX6  quotes          missing"), std::string::npos) << o.out;
    controlBlock.reset();
    o = Run({"inspect"});
    EXPECT_EQ(o.exit, EXIT_NO_CONTROL_BLOCK);
    EXPECT_NE(o.out.find("does not exist: the bridge advisor is not running"), std::string::npos);
}

TEST_F(ToolRun, CommandLineErrorsAndHelp) {
    // Covers an empty line, an unknown subcommand, a surplus and a missing positional, an unknown
    // global option and a global option without its value.
    EXPECT_EQ(Run({}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"frobnicate"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"status", "extra"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"quote"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"--bogus", "status"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"--dll"}).exit, EXIT_USAGE);
    EXPECT_EQ(loads, 0) << "a command-line error loads nothing";
    Outcome o = Run({"--help"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("exit codes:"), std::string::npos);
    // Every row of the table: in the overview, with a help page that shows
    // its usage line and names its exit codes.
    for (const Subcommand& row : Subcommands()) {
        const std::string& name = row.name;
        EXPECT_NE(o.out.find("  " + name + " "), std::string::npos) << name;
        const Outcome h = Run({name, "--help"});
        EXPECT_EQ(h.exit, 0) << name;
        // The usage line has to stand at the very start of the page, and a subcommand without
        // arguments gets no trailing space there.
        EXPECT_EQ(h.out.rfind("usage: talvin " + name + (row.usage.empty() ? "" : " " + row.usage) + "\n", 0), 0u)
            << name;
        EXPECT_NE(h.out.find("exit"), std::string::npos) << name << " help names its exit codes";
        // Help wins over a broken command line.
        EXPECT_EQ(Run({name, "--no-such", "--help"}).exit, 0) << name;
        // A command line refused by its usage line shows that line.
        const Outcome refused = Run({name, "--no-such"});
        EXPECT_EQ(refused.exit, EXIT_USAGE) << name;
        EXPECT_NE(refused.err.find("usage: talvin " + name + " " + row.usage + "\n"), std::string::npos)
            << name << refused.err;
    }
    EXPECT_EQ(g.calls, "") << "a refused command line calls nothing";
    EXPECT_EQ(loads, 0) << "help loads nothing";
}

TEST(ToolUsage, TheUsageLineIsWhatTheCommandLineMayHold) {
    // The usage text is itself the source of the parsing rules: words outside brackets are
    // required, [PATH] raises only the maximum, and an option followed by a word takes a value.
    // The nested bracket of --slippage still yields an ordinary option, so RulesOf does not
    // express that it depends on --lots.
    const struct {
        const char* usage;
        size_t min, max;
        std::vector<OptionRule> options;
    } cases[] = {
        {"", 0, 0, {}},
        {"SYMBOL TIMEFRAME COUNT [--csv]", 3, 3, {{"csv", false}}},
        {"TICKET [--lots L [--slippage N]]", 1, 1, {{"lots", true}, {"slippage", true}}},
        {"[--json] [--mailbox-wait S]", 0, 0, {{"json", false}, {"mailbox-wait", true}}},
        {"[PATH] [--terminal N] [--copy-library 32|64] [--force]", 0, 1,
         {{"terminal", true}, {"copy-library", true}, {"force", false}}},
        {"SYMBOL LOTS PRICE [--sl N] [--tp N] [--digits D]", 3, 3, {{"sl", true}, {"tp", true}, {"digits", true}}},
    };
    for (const auto& c : cases) {
        const UsageRules r = RulesOf(c.usage);
        EXPECT_EQ(r.minPositionals, c.min) << c.usage;
        EXPECT_EQ(r.maxPositionals, c.max) << c.usage;
        // Stops at a different count because the loop below indexes both vectors. Options have to
        // come in the order in which the usage line names them.
        ASSERT_EQ(r.options.size(), c.options.size()) << c.usage;
        for (size_t k = 0; k < c.options.size(); ++k) {
            EXPECT_EQ(r.options[k].name, c.options[k].name) << c.usage;
            EXPECT_EQ(r.options[k].takesValue, c.options[k].takesValue) << c.usage << " --" << c.options[k].name;
        }
    }
    // The order kinds' usage lines take exactly the options the kind carries.
    for (const OrderKind& k : OrderKinds()) {
        // The lookup result is used without a check, so an order kind whose name is not in the
        // subcommand table would crash the test here.
        const UsageRules r = RulesOf(FindSubcommand(k.subcommand)->usage);
        EXPECT_EQ(r.minPositionals, KindTakesPrice(k) ? 3u : 2u) << k.subcommand;
        for (Slot slot : OPTION_SLOTS) {
            // Compared in both directions: an option that is carried but not listed fails, and so
            // does one listed but not carried.
            const bool listed = std::any_of(r.options.begin(), r.options.end(),
                                            [&](const OptionRule& o) { return o.name == SlotOption(slot); });
            EXPECT_EQ(listed, KindCarries(k, slot)) << k.subcommand << " --" << SlotOption(slot);
        }
    }
}

TEST_F(ToolRun, GlobalOptionsReachTheLoaderAndTheFolder) {
    // Uses both spellings, the value as the next argument and the value after an equals sign,
    // ahead of the subcommand.
    Run({"--dll", "C:\\x\\TALVIN2.dll", "--dir=C:\\host", "status"});
    EXPECT_EQ(loadedPath, "C:\\x\\TALVIN2.dll");
    EXPECT_EQ(changedTo, "C:\\host");
    // A relative --dll is taken from where the tool started, whether --dir
    // comes before or after it: the library is loaded after the change.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dir", "C:\\host", "--dll", "..\\x\\TALVIN2.dll", "status"},
          std::vector<std::string>{"--dll=..\\x\\TALVIN2.dll", "--dir", "C:\\host", "status"}}) {
        currentDirectory = "C:\\users\\me";
        loadedPath.clear();
        EXPECT_EQ(Run(args).exit, 0);
        EXPECT_EQ(changedTo, "C:\\host");
        EXPECT_EQ(loadedPath, "C:\\users\\x\\TALVIN2.dll");
    }
    libraryPresent = false;
    // The loader's own message has to reach err, together with an exit code that no library result
    // is mixed into.
    const Outcome o = Run({"status"});
    EXPECT_EQ(o.exit, EXIT_NO_LIBRARY);
    EXPECT_NE(o.err.find("cannot load TALVIN2.dll"), std::string::npos);
}

}  // namespace
}  // namespace talvin::tool

namespace talvin::tool {
namespace {

// A journal line as the library writes it to disk (text mode: CR LF).
std::string DiskLine(const std::string& message, int code) {
    // Uses the library's own formatter so that the test lines follow its layout; the date is fixed
    // and plays no part in the checks.
    std::string line = protocol::FormatJournalLine("02.01.2024 10:00:00", message, code);
    // Puts the carriage return in front of the final newline, giving CR LF. The test for empty
    // guards back(), which is undefined on an empty string.
    if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
    return line;
}

// Again Windows-1251 bytes, so err can be searched for them directly.
const char NO_RESULT[] = "\xCD\xE5\xF2 \xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xE0";   // "No result"

TEST_F(ToolRun, AResultIsTheAdvisorsWhenTheCallJournalledIt) {
    // Makes Run supply readJournal, which the tool needs to see whether the call added a line.
    watchJournal = true;
    g.lastError = " stale (\xEE\xF8\xE8\xE1\xEA\xE0: 7) ";   // an older line LastError would give
    const std::vector<std::string> modify = {"modify", "5", "1.1", "1.0", "1.2"};
    const std::vector<std::string> buy = {"buy", "EURUSD", "0.1"};
    // The same result is tried with and without a line of its own call. Result 1 with a new line
    // of code 1 comes from the advisor; without one it means the missing file. An earlier line of
    // the same code must change nothing, and 999 stays "terminal closed" even when journalled.
    const struct {
        std::vector<std::string> args;
        int32_t result;
        std::string earlier;    // in protokol.dat before the call
        int journalledCode;     // the line the call writes; 0 none
        int exit;
        std::string shows;      // in err
        std::string never;      // not in err
    } cases[] = {
        // The advisor's "no result" 1 is not the library's terminal.dat 1.
        {modify, 1, "", 1, 1, "result 1: the advisor's error code", TALVIN_TERMINAL_DAT},
        {modify, 1, "", 1, 1, "journal: \xCD\xE5\xF2 \xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2\xE0 (\xEE\xF8\xE8\xE1\xEA\xE0: 1) \n", "stale"},
        {modify, 1, "", 0, 1, TALVIN_TERMINAL_DAT " is missing", "journal:"},
        // A line of code 1 from an earlier call says nothing about this one.
        {modify, 1, DiskLine(NO_RESULT, 1), 0, 1, TALVIN_TERMINAL_DAT " is missing", "journal:"},
        {{"close", "5"}, 101, "", 101, 101, "the advisor's error code", "did not finish"},
        {{"close", "5"}, 101, "", 0, 101, "did not finish", "journal:"},
        {buy, -1, "", -1, 255, "the advisor's error code", "nothing was posted"},
        {buy, -1, "", 0, 255, "nothing was posted", "journal:"},
        {{"sell", "EURUSD", "0.1"}, 134, DiskLine("old", 134), 134, 134, "journal: " + std::string(NO_RESULT).substr(0, 3), "old"},
        {{"delete", "5"}, 999, "", 999, EXIT_TERMINAL_CLOSED, "terminal closed", "advisor's"},
        {modify, 130, DiskLine("old", 3), 0, 130, "the call journalled no line", "journal:"},
    };
    for (const auto& c : cases) {
        g.result = c.result;
        // Assigned and not appended, so lines written during the previous row do not count as
        // earlier text in this one.
        g.journal = c.earlier;
        // Code 0 stands for a call that writes no line; any other value becomes the one line the
        // fake appends.
        g.journals = c.journalledCode ? DiskLine(NO_RESULT, c.journalledCode) : "";
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.exit, c.exit) << c.args[0] << " " << c.result;
        EXPECT_NE(o.err.find(c.shows), std::string::npos) << c.args[0] << " " << c.result << "\n" << o.err;
        // The second text guards against the other explanation, or an old line, being printed
        // beside the right one.
        EXPECT_EQ(o.err.find(c.never), std::string::npos) << c.args[0] << " " << c.result << "\n" << o.err;
    }
}

TEST_F(ToolRun, ListsTellTheAdvisorsCodeByTheJournalToo) {
    watchJournal = true;
    g.journals = DiskLine(NO_RESULT, 101);
    // No records are written, so 101 cannot be a count, and only the journal line tells the
    // advisor's code from the library's own 101.
    g.listResult = 101;
    Outcome o = Run({"positions"});
    EXPECT_EQ(o.exit, 101);
    EXPECT_NE(o.err.find("result 101: the advisor's error code"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("journal: " + std::string(NO_RESULT)), std::string::npos) << o.err;
    // From here the call adds nothing, but g.journal still holds the 101 line of the first run.
    // The tool has to ignore it and fall back to the other meaning.
    g.journals.clear();
    o = Run({"positions"});
    EXPECT_NE(o.err.find("did not finish"), std::string::npos) << o.err;
}

TEST_F(ToolRun, NoBarsShowTheLinesOfTheirCallOnce) {
    watchJournal = true;
    // Has the same code as the new lines, so only its place before the call tells it apart.
    g.journal = DiskLine("old", 4066);
    // Every attempt journals the advisor's refusal.
    g.journals = DiskLine(NO_RESULT, 4066) + DiskLine(NO_RESULT, 4066);
    const Outcome o = Run({"bars", "EURUSD", "H1", "20000"});
    EXPECT_EQ(o.exit, EXIT_NO_BARS);
    const std::string shown = "journal: " + std::string(NO_RESULT);
    const size_t at = o.err.find(shown);
    ASSERT_NE(at, std::string::npos) << o.err;
    // The search goes on one character after the first hit, so a second copy anywhere later fails
    // the test.
    EXPECT_EQ(o.err.find(shown, at + 1), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("old"), std::string::npos) << o.err;
}

TEST_F(ToolRun, TextsReadOnAConsoleAndStayBytesInAPipeUnlessAsked) {
    // Has no newline at its end, unlike the text of the byte-for-byte test, so the expected
    // outputs show the tool adding one.
    const char text[] = " \xCD\xE5\xF2 \xE4\xE5\xED\xE5\xE3 (\xEE\xF8\xE8\xE1\xEA\xE0: 134) ";
    const std::u16string readable = u" \u041D\u0435\u0442 \u0434\u0435\u043D\u0435\u0433 (\u043E\u0448\u0438\u0431\u043A\u0430: 134) \n";
    const std::string utf8 =
        " \xD0\x9D\xD0\xB5\xD1\x82 \xD0\xB4\xD0\xB5\xD0\xBD\xD0\xB5\xD0\xB3 "
        "(\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0: 134) \n";
    g.lastError = text;
    // Exactly one of out and console is filled in each row. A console gets readable text by
    // default, --bytes and --raw force the original bytes even there, and --utf8 sends UTF-8 to
    // the stream in both cases.
    const struct {
        std::vector<std::string> args;
        bool toConsole;
        std::string out;          // the bytes written to the stream
        std::u16string console;   // what the console got
    } cases[] = {
        {{"journal"}, true, "", readable},
        {{"journal"}, false, std::string(text) + "\n", u""},
        {{"--bytes", "journal"}, true, std::string(text) + "\n", u""},
        {{"--raw", "journal"}, true, std::string(text) + "\n", u""},
        {{"--utf8", "journal"}, false, utf8, u""},
        {{"--utf8", "journal"}, true, utf8, u""},
    };
    for (const auto& c : cases) {
        // Run installs the console hook only when this or consoleErr is set, so false stands for a
        // pipe or file.
        consoleOut = c.toConsole;
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.exit, 0) << c.args[0];
        EXPECT_EQ(o.out, c.out) << c.args[0] << " " << c.toConsole;
        EXPECT_TRUE(console == c.console) << c.args[0] << " " << c.toConsole;
    }
    // An error with the journal's text, to a console on stderr.
    consoleOut = false;
    // Only stderr is a console now. The whole error has to go there, leaving the err stream empty,
    // and the journal text inside it has to be readable.
    consoleErr = true;
    g.result = 134;
    const Outcome o = Run({"sell", "EURUSD", "0.1"});
    EXPECT_EQ(o.exit, 134);
    EXPECT_EQ(o.err, "");
    EXPECT_NE(console.find(u"journal:" + readable), std::u16string::npos);
}

TEST(ToolText, Code1251BecomesUtf16AndUtf8Alike) {
    // Picks the ends of both letter ranges, the letters outside those ranges, the numero and euro
    // signs, and 0x98, which has no character in Windows-1251 and becomes U+FFFD.
    EXPECT_TRUE(Utf16From1251("\xC0\xDF\xE0\xFF\xA8\xB8\xB9\x88\x98 a") ==
                u"\u0410\u042F\u0430\u044F\u0401\u0451\u2116\u20AC\uFFFD a");
    std::string all;
    // Starts at 1 to leave out the zero byte; the int counter avoids the endless loop a byte-sized
    // one would make at 255.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // Going through UTF-8 and back has to equal the direct conversion for each of the 255 bytes,
    // so the two tables cannot drift apart.
    EXPECT_TRUE(Utf16FromUtf8(Utf8From1251(all)) == Utf16From1251(all));
    // 0xD0 opens a two-byte sequence that z does not continue. Only the bad byte is replaced and z
    // survives; 0xFF can never occur in UTF-8.
    EXPECT_TRUE(Utf16FromUtf8("a\xD0z\xFF") == u"a\uFFFDz\uFFFD");
}

}  // namespace
}  // namespace talvin::tool
