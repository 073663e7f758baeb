// `talvin doctor`: the probe's order and its bounds on a virtual clock,
// and what each reading turns into (lines, marks, exit codes, JSON),
// against a scripted machine whose terminal, blocks and advisor misbehave
// one way at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "talvin2.h"
#include "talvin2_blocks.h"
#include "tool/commands.h"
#include "tool/doctor_probe.h"
#include "tool/doctor_report.h"
#include "tool/doctor_system.h"
#include "tool/results.h"

namespace talvin::tool {
namespace {

// Doubles as the mark for "no request started": requestStart_ holds it until StartBarRequest
// succeeds, so code that subtracts requestStart_ from the clock must test for it first.
constexpr uint64_t NEVER = UINT64_MAX;
constexpr uint32_t SERVER_TIME = 1704189600;   // 2024-01-02 10:00:00

// A machine as the doctor sees it. Times of the request are counted from
// the moment the doctor starts it.
struct Script {
    // The defaults describe a healthy machine, so a test states only its fault. A changed default
    // shifts the expected texts and times of many tests at once.
    std::string folder = "C:\\host";
    bool terminalDat = true;
    std::string datLine = "C:\\mt4\\terminal.exe";
    bool targetExists = true;
    bool journalExists = true, journalOk = true;
    bool window = true;
    uint64_t windowGoneAt = NEVER;             // into the request
    // Index as BlockName counts them; -1 takes no block away, because ReadBlock has already turned
    // away a name it cannot place.
    int missingBlock = -1;
    bool noBlocks = false;                     // no advisor runs: none of the six exists
    // Reported as it stands and never used to cut the copied bytes: with 100 here the control
    // block still arrives whole, and only the reported size is too small.
    uint64_t controlSize = 0;                  // the section's own size when the system tells it
    int32_t status = 0;
    uint32_t serverTime = SERVER_TIME;
    bool clockRuns = true;                     // one second of server time per second
    std::vector<QuoteSeen> quotes = {{"EURUSD", 1.1, 1.1002, SERVER_TIME}, {"GBPUSD", 1.27, 1.2702, SERVER_TIME}};
    int32_t commandAtStart = 0;
    // Together with commandAtStart this matters only until the request starts; from then on
    // Control() works the command out from takes, takeAt and leaveCommand.
    uint64_t commandFreedAt = NEVER;           // from the doctor's start
    // the advisor during the request
    bool loadFails = false;
    // False leaves the request's command in the mailbox and also rules out an answer, whatever
    // answers says, because Control() lets only a taken command be answered.
    bool takes = true;
    uint64_t takeAt = 2;
    bool answers = true;
    // Milliseconds into the request, like takeAt. An answer cannot come before the take: with
    // takeAt 2500 and answerAt 5 it would appear at 2500.
    uint64_t answerAt = 5;
    // What the advisor writes into done on answering. Before the answer done reads 0 during a
    // request, so a script with 0 here cannot show its answer through done.
    int32_t doneValue = 1;
    bool leaveCommand = false;
    int32_t errorCode = 0;
    std::string errorText;
    int32_t barCount = 2;
    // the library's return
    uint64_t returnAt = 1030;
    // result and written are handed over at returnAt whatever the advisor did. Nothing derives
    // them from errorCode or barCount, so a script that changes the answer must set matching
    // values here itself.
    int32_t result = 2;
    int32_t written = 2;
};

// Plays the script on a clock that only SleepMs moves. Nothing happens in the background: each
// read works out the state for the present now_, so a test of many seconds takes no real time and
// gives the same readings on every run. The public fields record what the doctor asked for.
class FakeSystem : public DoctorSystem {
public:
    explicit FakeSystem(Script s) : s_(std::move(s)) {}

    std::string WorkingFolder() override { return s_.folder; }
    // Shares the paths list with FileExists and TryAppend, so a test can check the order of file
    // accesses across all three as well as the names.
    FileSeen ReadFirstLine(const std::string& path) override {
        paths.push_back(path);
        FileSeen f;
        f.exists = s_.terminalDat;
        if (f.exists) f.firstLine = s_.datLine;
        return f;
    }
    bool FileExists(const std::string& path) override {
        paths.push_back(path);
        // The system takes a byte-order mark as part of the name.
        return s_.targetExists && path.compare(0, 3, "\xEF\xBB\xBF") != 0;
    }
    // existed and ok are set independently: a missing journal in a folder that takes no new file
    // is existed false with ok false, a locked one is existed true with ok false.
    AppendSeen TryAppend(const std::string& path) override {
        paths.push_back(path);
        AppendSeen a;
        a.existed = s_.journalExists;
        a.ok = s_.journalOk;
        if (!a.ok) a.error = "Windows error 5 (Access denied.)";
        return a;
    }
    WindowSeen TerminalWindow() override {
        WindowSeen w;
        // The test for NEVER must come first. Without it the unsigned subtraction wraps to now_ +
        // 1, and with windowGoneAt 300 the window would vanish at 299 ms on the clock, before any
        // request.
        w.found = s_.window && !(requestStart_ != NEVER && now_ - requestStart_ >= s_.windowGoneAt);
        if (w.found) {
            w.title = "12345: MetaTrader 4 - Demo";
            w.visible = true;
        }
        return w;
    }
    // Hands out a fresh copy built from the script at the present time, so two reads with a sleep
    // between them can differ just as live shared memory would.
    BlockCopy ReadBlock(const char* name, size_t wanted) override {
        // Counted before the block is looked up, so attempts on missing blocks count too; the test
        // without any block relies on that.
        ++blockReads;
        BlockCopy c;
        int index = -1;
        for (int k = 0; k < BLOCK_COUNT; ++k) {
            // Compared as strings, since comparing two char pointers would compare addresses and
            // not the names.
            if (std::string(BlockName(k)) == name) index = k;
        }
        // An unknown name, the one missing block and a machine without blocks all look alike to
        // the caller: a copy left as it was constructed.
        if (index < 0 || index == s_.missingBlock || s_.noBlocks) return c;
        c.exists = true;
        c.viewBound = 4096;
        if (index == BLOCK_CONTROL) {
            c.size = s_.controlSize;
            const TalvinControlBlock b = Control();
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&b);
            // Gives at most the bytes asked for and never reads past the local structure, even if
            // the caller wants more than sizeof b.
            c.bytes.assign(p, p + std::min(wanted, sizeof b));
        } else if (index == BLOCK_QUOTES) {
            c.viewBound = 8192;
            // The zero fill makes the rows after the last scripted quote empty ones; with no
            // quotes at all the whole block is zeros.
            c.bytes.assign(std::min<size_t>(wanted, TALVIN_QUOTE_BLOCK_MIN_SIZE), 0);
            // The second condition admits a row only if all of it fits into the copied bytes; a
            // caller that asks for little gets fewer quotes, not a write past the end.
            for (size_t k = 0; k < s_.quotes.size() && (k + 1) * sizeof(TalvinBlockQuote) <= c.bytes.size(); ++k) {
                TalvinBlockQuote q;
                // Clearing the whole row first keeps the symbol terminated, since strncpy copies
                // at most one byte less than the field holds, and leaves no stray bytes in the
                // fields the script does not set.
                std::memset(&q, 0, sizeof q);
                std::strncpy(q.quoteSymbol, s_.quotes[k].symbol.c_str(), sizeof q.quoteSymbol - 1);
                q.quoteValue1 = s_.quotes[k].bid;
                q.quoteValue2 = s_.quotes[k].ask;
                q.quoteUnixTime = s_.quotes[k].time;
                std::memcpy(c.bytes.data() + k * sizeof q, &q, sizeof q);
            }
        } else {
            // The remaining blocks exist but carry no data: up to 4096 zero bytes.
            c.bytes.assign(std::min<size_t>(wanted, 4096), 0);
        }
        return c;
    }
    uint64_t NowMs() override { return now_; }
    // The only place where time passes. A loop in the probe that waits without sleeping would
    // therefore never end here.
    void SleepMs(uint32_t ms) override { now_ += ms; }
    // Notes the arguments and the time before it can fail, so a failed load still counts as a
    // request made to the system. requestStart_ is set only on success; after a failure the
    // control block and BarRequest go on as if nothing had been asked.
    bool StartBarRequest(const std::string& symbol, int32_t timeframe, int32_t count, std::string& why) override {
        ++requests;
        requestSymbol = symbol;
        requestTimeframe = timeframe;
        requestCount = count;
        requestStartedAt = now_;
        if (s_.loadFails) {
            why = "cannot load C:\\host\\TALVIN2.dll: error 126";
            return false;
        }
        requestStart_ = now_;
        return true;
    }
    BarCallSeen BarRequest() override {
        BarCallSeen b;
        // Returns an unfinished reading until returnAt has passed. With returnAt at NEVER the
        // elapsed time always stays below it, which plays a call that hangs for good.
        if (requestStart_ == NEVER || now_ - requestStart_ < s_.returnAt) return b;
        b.finished = true;
        b.result = s_.result;
        b.written = s_.written;
        return b;
    }

    // Every path handed to the three file methods, in call order and with repeats.
    std::vector<std::string> paths;
    int requests = 0, blockReads = 0;
    std::string requestSymbol;
    int32_t requestTimeframe = 0, requestCount = 0;
    // Stays at NEVER when no request was tried. Unlike requestStart_ it is also set when the load
    // fails.
    uint64_t requestStartedAt = NEVER;

private:
    // Builds the control block for the present moment. By default a request shows command 5 and
    // done 0 at 0 ms, an empty mailbox with done still 0 from 2 ms, and done 1 with barCount 2
    // from 5 ms; the library's return follows at 1030 ms.
    TalvinControlBlock Control() const {
        TalvinControlBlock b;
        std::memset(&b, 0, sizeof b);
        b.status = s_.status;
        // Whole seconds only: at 999 ms the time is still 10:00:00, at 1000 ms it is 10:00:01. A
        // scripted time of 0 stays 0 even with a running clock, so it keeps meaning a time never
        // written.
        b.serverTime = s_.serverTime + (s_.clockRuns && s_.serverTime ? static_cast<uint32_t>(now_ / 1000) : 0);
        b.done = 1;
        // Holds until an answer arrives, so a barCount of -1 during a request shows that the
        // advisor has not delivered yet.
        b.barCount = -1;
        // The mailbox is free from commandFreedAt itself on: with 3000 the command is still there
        // at 2999 ms and gone at 3000.
        b.command = now_ < s_.commandFreedAt ? s_.commandAtStart : 0;
        if (requestStart_ != NEVER) {
            const uint64_t e = now_ - requestStart_;
            const bool taken = s_.takes && e >= s_.takeAt;
            // With leaveCommand the command stays although it counts as taken, so done can report
            // an answer while the mailbox is still occupied.
            b.command = taken && !s_.leaveCommand ? 0 : TALVIN_CMD_BARS;
            const bool answered = taken && s_.answers && e >= s_.answerAt;
            b.done = answered ? s_.doneValue : 0;
            // The error and the bar count appear in the same read as done, so no reading shows a
            // finished request with only part of its answer.
            if (answered) {
                b.errorCode = s_.errorCode;
                // Copies at most one byte less than the field; the memset above supplies the
                // terminator, and a longer text is cut.
                std::strncpy(b.errorText, s_.errorText.c_str(), sizeof b.errorText - 1);
                b.barCount = s_.barCount;
            }
        }
        return b;
    }

    Script s_;
    uint64_t now_ = 0;
    uint64_t requestStart_ = NEVER;
};

// Keeps all three stages of one examination, so a failed expectation can print the full text. Line
// returns a pointer into report, good only as long as this object lives and its lines are not
// changed.
struct Checked {
    Readings readings;
    DoctorReport report;
    std::string text;
    // Gives the first line with that id, or nullptr; callers that go on to read the line assert on
    // it first.
    const CheckLine* Line(const std::string& id) const {
        for (const CheckLine& l : report.lines) {
            if (l.id == id) return &l;
        }
        return nullptr;
    }
    Mark MarkOf(const std::string& id) const {
        const CheckLine* l = Line(id);
        // A line that is absent reads as Skipped, so comparing with Ok or Fail also fails when the
        // line was never written.
        return l ? l->mark : Mark::Skipped;
    }
};

// Runs the real probe, judgement and rendering; only the system beneath them is fake. The same
// options go to both Probe and Evaluate, and the system is taken by reference so that a test can
// inspect its records afterwards.
Checked Examine(FakeSystem& system, ProbeOptions options = {}) {
    Checked c;
    c.readings = Probe(system, options);
    c.report = Evaluate(c.readings, options);
    c.text = RenderText(c.report);
    return c;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ToolDoctor, AHealthySystemIsAllGoodInAboutTwoSeconds) {
    FakeSystem system{Script{}};
    const Checked c = Examine(system);
    EXPECT_EQ(c.report.exitCode, 0) << c.text;
    EXPECT_EQ(c.report.failures, 0) << c.text;
    // Stricter than a count of failures: a skipped line or any other mark that is not Ok fails
    // here too.
    for (const CheckLine& l : c.report.lines) EXPECT_EQ(l.mark, Mark::Ok) << l.id << ": " << l.text;
    // One request, of the first quoted symbol, 2 M1 bars; the files read in
    // the working folder, the path terminal.dat names tested.
    EXPECT_EQ(system.requests, 1);
    EXPECT_EQ(system.requestSymbol, "EURUSD");
    EXPECT_EQ(system.requestTimeframe, 1);
    EXPECT_EQ(system.requestCount, 2);
    // Order matters: first the path file, then the program it names, then the journal.
    EXPECT_EQ(system.paths, (std::vector<std::string>{"C:\\host\\terminal.dat", "C:\\mt4\\terminal.exe",
                                                      "C:\\host\\protokol.dat"}));
    EXPECT_LE(system.NowMs(), 2500u) << "a moving clock is seen within a second, the answer within the next";
    EXPECT_TRUE(Has(c.text, "[ok] serverTime moves: 2024-01-02 10:00:01 (+1 s within 1.0 s)\n")) << c.text;
    // The scripted return is at 1030 ms, but the call is seen as finished only when the probe next
    // looks, hence 1.05 s.
    EXPECT_TRUE(Has(c.text, "[ok] HistoryKot(\"EURUSD\", 1, 2) = 2 bars in 1.05 s; done 1, errorCode 0, barCount 2\n"))
        << c.text;
    // The quotes keep the time 10:00:00 while the server clock has gone on to 10:00:01, which
    // makes the age 1 s.
    EXPECT_TRUE(Has(c.text, "[ok] 2 quoted symbols, the newest 1 s old\n       EURUSD  1.10000 / 1.10020  at "
                            "2024-01-02 10:00:00, 1 s old\n"))
        << c.text;
    EXPECT_TRUE(Has(c.text, "\nall good")) << c.text;
    // The machine's texts shown as every view of the tool shows bytes: the
    // backslashes of paths as they are.
    EXPECT_TRUE(Has(c.text, "[ok] working folder C:\\host\n")) << c.text;
    EXPECT_TRUE(Has(c.text, "[ok] terminal.dat names \"C:\\mt4\\terminal.exe\"\n")) << c.text;
}

// Each fault alone: the line that names it, its mark and area, and the
// exit code of the side at fault.
TEST(ToolDoctor, EachFaultIsNamedAndChargedToItsSide) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each may
        // only change the script it is given.
        void (*setUp)(Script&);
        const char* id;
        const char* says;
        int exit;
        // Whether the doctor got as far as a running bar request. A fault in the files does not
        // stop it, whereas a missing window, control block or quote does.
        bool requestMade;
    };
    // Some numbers sit just past a limit: the long folder is 3 + 297 = 300 characters against 299
    // allowed, and the stale quotes are 3600 s behind a clock that moves on one second while it is
    // watched, so the newest is 3601 s old.
    const Case cases[] = {
        {"no terminal.dat", [](Script& s) { s.terminalDat = false; }, "terminal.dat",
         "[!!] terminal.dat is missing in the working folder", EXIT_DOCTOR_SYSTEM, true},
        {"empty terminal.dat", [](Script& s) { s.datLine = ""; }, "terminal.dat",
         "[!!] terminal.dat's first line is empty", EXIT_DOCTOR_SYSTEM, true},
        {"terminal.dat names nothing", [](Script& s) { s.targetExists = false; }, "terminal.dat",
         "[!!] terminal.dat names \"C:\\mt4\\terminal.exe\", which does not exist", EXIT_DOCTOR_SYSTEM, true},
        {"journal locked", [](Script& s) { s.journalOk = false; }, "protokol.dat",
         "[!!] protokol.dat cannot be opened for appending: Windows error 5", EXIT_DOCTOR_SYSTEM, true},
        {"folder takes no journal", [](Script& s) { s.journalExists = false; s.journalOk = false; }, "protokol.dat",
         "[!!] protokol.dat is missing and the folder takes no new file", EXIT_DOCTOR_SYSTEM, true},
        {"folder too long", [](Script& s) { s.folder = "C:\\" + std::string(297, 'x'); }, "folder",
         "is longer than 299 characters", EXIT_DOCTOR_SYSTEM, true},
        {"no window", [](Script& s) { s.window = false; }, "window", "[!!] no terminal window", EXIT_DOCTOR_SYSTEM,
         false},
        {"no control block", [](Script& s) { s.missingBlock = BLOCK_CONTROL; }, "block MMFSharedDataX1",
         "[!!] MMFSharedDataX1 (control) is missing: the bridge advisor is not running", EXIT_DOCTOR_ADVISOR, false},
        {"no block at all", [](Script& s) { s.noBlocks = true; }, "block MMFSharedDataX1",
         "[!!] MMFSharedDataX1 (control) is missing: the bridge advisor is not running (none of the six blocks "
         "MMFSharedDataX1 .. MMFSharedDataX6 exists)", EXIT_DOCTOR_ADVISOR, false},
        {"terminal.dat with a byte-order mark", [](Script& s) { s.datLine = "\xEF\xBB\xBF" + s.datLine; },
         "terminal.dat",
         "[!!] terminal.dat starts with a UTF-8 byte-order mark (EF BB BF): the library takes those three bytes "
         "as the start of the path; without them it names \"C:\\mt4\\terminal.exe\", which exists",
         EXIT_DOCTOR_SYSTEM, true},
        {"no account block", [](Script& s) { s.missingBlock = BLOCK_ACCOUNT; }, "block MMFSharedDataX5",
         "[!!] MMFSharedDataX5 (account) is missing", EXIT_DOCTOR_ADVISOR, true},
        {"no quote block", [](Script& s) { s.missingBlock = BLOCK_QUOTES; }, "block MMFSharedDataX6",
         "[!!] MMFSharedDataX6 (quotes) is missing", EXIT_DOCTOR_ADVISOR, false},
        {"small control block", [](Script& s) { s.controlSize = 100; }, "block MMFSharedDataX1",
         "[!!] MMFSharedDataX1 (control) is 100 bytes; the library reads 416", EXIT_DOCTOR_ADVISOR, true},
        {"clock and advisor stopped",
         [](Script& s) { s.clockRuns = false; s.takes = false; s.returnAt = 31000; s.result = 101; s.written = 0; },
         "server time",
         "[!!] serverTime stood at 2024-01-02 10:00:00 for 3.0 s, and the advisor did not answer the bar request "
         "below: the advisor's loop has stopped", EXIT_DOCTOR_ADVISOR, true},
        {"clock stopped, nothing to ask bars of", [](Script& s) { s.clockRuns = false; s.quotes.clear(); },
         "server time",
         "[!!] serverTime stood at 2024-01-02 10:00:00 for 3.0 s: a stopped replay clock or a stopped advisor",
         EXIT_DOCTOR_ADVISOR, false},
        {"clock never written", [](Script& s) { s.serverTime = 0; }, "server time",
         "[!!] serverTime is 0: the advisor has never written the server time", EXIT_DOCTOR_ADVISOR, true},
        {"no quotes", [](Script& s) { s.quotes.clear(); }, "quotes", "[!!] the quote block holds no quote",
         EXIT_DOCTOR_ADVISOR, false},
        {"stale quotes", [](Script& s) { for (auto& q : s.quotes) q.time = SERVER_TIME - 3600; }, "quotes",
         "every one older than 5 minutes of server time (the newest 3601 s)", EXIT_DOCTOR_ADVISOR, true},
        {"silent", [](Script& s) { s.takes = false; s.returnAt = 31000; s.result = 101; s.written = 0; },
         "bar request", "= 101 after 31.0 s: the advisor did not take the command (command 5 still waits",
         EXIT_DOCTOR_ADVISOR, true},
        {"taken, never finished",
         [](Script& s) { s.answers = false; s.returnAt = 31000; s.result = 101; s.written = 0; }, "bar request",
         "the advisor took the command but did not finish it in 30 s (done 0,", EXIT_DOCTOR_ADVISOR, true},
        {"odd done", [](Script& s) { s.doneValue = 2; s.returnAt = 310000; s.result = 0; s.written = 0; },
         "bar request", "the advisor marked the request done with 2; the library waits for done 1",
         EXIT_DOCTOR_ADVISOR, true},
        {"gone mid-command", [](Script& s) { s.answers = false; s.windowGoneAt = 300; s.returnAt = 31000; },
         "bar request", "the terminal window went away 0.", EXIT_DOCTOR_ADVISOR, true},
        {"error answer",
         [](Script& s) { s.errorCode = 134; s.errorText = "not enough money"; s.barCount = 0; s.result = 134; s.written = 0; },
         "bar request", "= 134: the advisor answered with error 134 \"not enough money\"", EXIT_DOCTOR_ADVISOR, true},
        {"too few bars", [](Script& s) { s.barCount = 1; s.returnAt = 10300; s.result = 0; s.written = 0; },
         "bar request", "= 0 after 10.3 s: the advisor delivered fewer than half the bars", EXIT_DOCTOR_ADVISOR, true},
        {"more bars than asked", [](Script& s) { s.barCount = 5; }, "bar request",
         "but the advisor delivered 5 for the 2 asked", EXIT_DOCTOR_ADVISOR, true},
        {"taken late", [](Script& s) { s.takeAt = 2500; s.answerAt = 2505; s.returnAt = 3030; }, "bar request",
         "the advisor took the command only after about 2.", EXIT_DOCTOR_ADVISOR, true},
        {"answered late", [](Script& s) { s.answerAt = 2500; s.returnAt = 3030; }, "bar request",
         "the advisor took the command at once but answered it late", EXIT_DOCTOR_ADVISOR, true},
        {"command left behind", [](Script& s) { s.leaveCommand = true; }, "mailbox after",
         "[!!] the advisor answered, but left command 5 (bar history) in the mailbox", EXIT_DOCTOR_ADVISOR, true},
        {"library missing", [](Script& s) { s.loadFails = true; }, "bar request",
         "[!!] TALVIN2.dll could not be loaded: cannot load C:\\host\\TALVIN2.dll", EXIT_DOCTOR_SYSTEM, false},
        {"advisor and files at once",
         [](Script& s) {
             // Faults on both sides: the line looked up is the advisor's, yet the exit code is the
             // system's, because a failure of the terminal or the files takes precedence.
             s.terminalDat = false;
             s.clockRuns = false;
             s.answers = false;
             s.returnAt = 31000;
             s.result = 101;
             s.written = 0;
         },
         "server time",
         "[!!] serverTime stood", EXIT_DOCTOR_SYSTEM, true},
    };
    for (const Case& k : cases) {
        Script s;
        k.setUp(s);
        FakeSystem system{s};
        const Checked c = Examine(system);
        EXPECT_EQ(c.report.exitCode, k.exit) << k.name << "\n" << c.text;
        // An assertion rather than an expectation, since the next lines dereference the pointer; a
        // missing line therefore ends the test and the later cases do not run.
        ASSERT_NE(c.Line(k.id), nullptr) << k.name << "\n" << c.text;
        EXPECT_EQ(c.Line(k.id)->mark, Mark::Fail) << k.name << "\n" << c.text;
        EXPECT_FALSE(c.Line(k.id)->hint.empty()) << k.name;
        EXPECT_TRUE(Has(c.text, k.says)) << k.name << "\n" << c.text;
        EXPECT_TRUE(Has(c.text, "     -> " + c.Line(k.id)->hint + "\n")) << k.name << ": the hint is shown";
        // Asks the readings and not system.requests: when the library cannot be loaded the system
        // counts one attempt, but requestMade must be false.
        EXPECT_EQ(c.readings.requestMade, k.requestMade) << k.name << "\n" << c.text;
        EXPECT_LE(system.requests, 1) << k.name;
        // The advisor's exit code means that nothing on the system side failed, so every failing
        // line must belong to the advisor. Cases with the system's code are left out because they
        // may hold failures of both sides.
        if (k.exit == EXIT_DOCTOR_ADVISOR) {
            for (const CheckLine& l : c.report.lines) {
                if (l.mark == Mark::Fail) {
                    EXPECT_EQ(l.area, Area::Advisor) << k.name << ": " << l.text;
                }
            }
        }
    }
}

// A replay clock stopped on purpose: the server time stands still, but the
// advisor answers, so its loop runs; nothing stands in the library's way.
TEST(ToolDoctor, AStoppedReplayClockIsToldFromAStoppedAdvisor) {
    Script s;
    s.clockRuns = false;
    FakeSystem system{s};
    const Checked c = Examine(system);
    EXPECT_EQ(c.report.exitCode, 0) << c.text;
    EXPECT_EQ(c.MarkOf("server time"), Mark::Ok) << c.text;
    EXPECT_TRUE(Has(c.text, "[ok] serverTime stood at 2024-01-02 10:00:00 for 3.0 s, but the advisor answers (the bar "
                            "request below): its loop runs and the server's clock stands still: a stopped replay "
                            "clock"))
        << c.text;
    // A command that stood waiting and was taken shows a running loop too.
    s.commandAtStart = TALVIN_CMD_BARS;
    // Later than the 3 s for which the clock is watched but well inside the mailbox wait, so the
    // probe sees the command waiting and then sees it go.
    s.commandFreedAt = 5000;   // after the clock watch
    // The request itself now stays unanswered, which leaves the earlier command's disappearance as
    // the only sign of a running loop.
    s.takes = false;
    s.returnAt = 31000;
    s.result = 101;
    s.written = 0;
    FakeSystem taking{s};
    EXPECT_EQ(Examine(taking).MarkOf("server time"), Mark::Ok);
}

// No advisor at all is one finding, not six: the other blocks' lines
// would blame an advisor that makes only some of them.
TEST(ToolDoctor, NoBlockAtAllIsOneFinding) {
    Script s;
    s.noBlocks = true;
    FakeSystem system{s};
    const Checked c = Examine(system);
    int blockLines = 0;
    for (const CheckLine& l : c.report.lines) {
        // rfind with position 0 tests only the start of the id, so this counts the lines about
        // blocks and not others that mention one.
        if (l.id.rfind("block ", 0) == 0) ++blockLines;
    }
    EXPECT_EQ(blockLines, 1) << c.text;
    // Said at once: no clock watched, no mailbox waited for, nothing asked.
    EXPECT_EQ(system.NowMs(), 0u) << c.text;
    // Each attempt on a missing block counts, so this total leaves no room for a second round of
    // reads.
    EXPECT_EQ(system.blockReads, BLOCK_COUNT);
    EXPECT_EQ(system.requests, 0);
    EXPECT_TRUE(Has(c.text, "[--] serverTime: no block exists, the bridge advisor is not running\n")) << c.text;
    EXPECT_TRUE(Has(c.text, "[--] bar request not made: none of the six blocks exists, so no advisor runs to answer "
                            "it\n"))
        << c.text;
    EXPECT_FALSE(Has(c.text, "only some of the six blocks")) << c.text;
    // The lines marked [--] are not failures; only the missing control block counts.
    EXPECT_EQ(c.report.failures, 1) << c.text;
}

TEST(ToolDoctor, StatusBitsNamedOneLineEachAndCharged) {
    // The side charged depends on the bit. The last entry is a bit without a name: it must still
    // be reported, and it is charged to the advisor.
    const struct { int32_t bit; const char* name; int exit; } bits[] = {
        {TALVIN_STATUS_TRADE_DISABLED, "TRADE_DISABLED", EXIT_DOCTOR_SYSTEM},
        {TALVIN_STATUS_NO_SERVER, "NO_SERVER", EXIT_DOCTOR_SYSTEM},
        {TALVIN_STATUS_DLL_DISABLED, "DLL_DISABLED", EXIT_DOCTOR_SYSTEM},
        {TALVIN_STATUS_LOW_BALANCE, "LOW_BALANCE", EXIT_DOCTOR_SYSTEM},
        {TALVIN_STATUS_LIBRARY_DENIED, "LIBRARY_DENIED", EXIT_DOCTOR_SYSTEM},
        {TALVIN_STATUS_NO_ADVISOR, "NO_ADVISOR", EXIT_DOCTOR_ADVISOR},
        {TALVIN_STATUS_NO_TERMINAL, "NO_TERMINAL", EXIT_DOCTOR_ADVISOR},   // only the library makes it
        {1024, "not a known status bit", EXIT_DOCTOR_ADVISOR},
    };
    for (const auto& b : bits) {
        Script s;
        s.status = b.bit;
        FakeSystem system{s};
        const Checked c = Examine(system);
        const std::string id = "status bit " + std::to_string(b.bit);
        ASSERT_NE(c.Line(id), nullptr) << b.bit << "\n" << c.text;
        EXPECT_EQ(c.Line(id)->mark, Mark::Fail);
        EXPECT_TRUE(Has(c.Line(id)->text, b.name)) << c.Line(id)->text;
        EXPECT_EQ(c.report.exitCode, b.exit) << b.bit;
        // One bit gives exactly one failure, so a bad status does not bring further findings with
        // it.
        EXPECT_EQ(c.report.failures, 1) << c.text;
    }
    Script s;
    // Two bits at once, one charged to each side: both are reported, and the exit code follows the
    // system's.
    s.status = TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_NO_ADVISOR;
    FakeSystem system{s};
    const Checked c = Examine(system);
    EXPECT_EQ(c.report.failures, 2);
    EXPECT_EQ(c.report.exitCode, EXIT_DOCTOR_SYSTEM) << "the terminal is named before the advisor";
}

TEST(ToolDoctor, ABusyMailboxIsWaitedForNeverOverwritten) {
    {
        // A robot's command in flight: taken after 2 s, then the request.
        Script s;
        s.commandAtStart = TALVIN_CMD_NEW_BASE;
        // Counted from the doctor's start, not from the first look at the mailbox. The clock watch
        // uses up the first second, so about two seconds of waiting remain.
        s.commandFreedAt = 3000;
        FakeSystem system{s};
        const Checked c = Examine(system);
        // A command that is taken in time is normal traffic and must not change the exit code.
        EXPECT_EQ(c.report.exitCode, 0) << c.text;
        EXPECT_TRUE(Has(c.text, "[ok] command 6 (new position: buy) was waiting in the mailbox; it was taken within"))
            << c.text;
        EXPECT_GE(system.requestStartedAt, 3000u) << "no request while the code waited";
    }
    {
        // Never taken: reported, and no library call that would overwrite it.
        Script s;
        s.commandAtStart = TALVIN_CMD_CLOSE;
        FakeSystem system{s};
        ProbeOptions options;
        const Checked c = Examine(system, options);
        // commandFreedAt stays at NEVER here, so the mailbox never becomes free and the library
        // must not be called at all.
        EXPECT_EQ(system.requests, 0);
        EXPECT_EQ(c.MarkOf("mailbox"), Mark::Fail);
        EXPECT_TRUE(Has(c.text, "[!!] command 14 (close position) has stood in the mailbox for 35.0 s")) << c.text;
        EXPECT_TRUE(Has(c.text, "[--] bar request not made: the mailbox did not become free")) << c.text;
        // About 1 s of clock watch and the 35 s mailbox wait come to 36 s; the bound leaves little
        // room for any further waiting.
        EXPECT_LT(system.NowMs(), 40000u);
        EXPECT_EQ(c.report.exitCode, EXIT_DOCTOR_ADVISOR);
        // The wait is the caller's to shorten.
        FakeSystem quick{s};
        // The limit must reach both stages: Probe stops waiting after it, and the reported time
        // has to show 2.0 s instead of the default 35.0 s.
        options.mailboxWaitMs = 2000;
        EXPECT_TRUE(Has(Examine(quick, options).text, "has stood in the mailbox for 2.0 s"));
    }
}

TEST(ToolDoctor, TheRequestIsWatchedWithinBounds) {
    // An odd done is certain once the library's first look has passed: the
    // doctor does not sit out ten attempts of 30 s.
    Script odd;
    // The wrong value shows 5 ms into the request, while the call itself would return only after
    // 310 s; a total below 5 s proves that the doctor did not wait for the return.
    odd.doneValue = 2;
    odd.returnAt = 310000;
    FakeSystem oddSystem{odd};
    Examine(oddSystem);
    EXPECT_LT(oddSystem.NowMs(), 5000u);
    // An advisor that went away is seen within a second.
    Script gone;
    gone.answers = false;
    // About 1 s of clock watch plus 0.3 s until the window goes leaves well over a second below
    // the 3 s bound for noticing it.
    gone.windowGoneAt = 300;
    gone.returnAt = 31000;
    FakeSystem goneSystem{gone};
    Examine(goneSystem);
    EXPECT_LT(goneSystem.NowMs(), 3000u);
    // A call that never returns is given up after the limit.
    Script stuck;
    stuck.answers = false;
    // BarRequest can never report an end, so only the probe's own limit stops the watch.
    stuck.returnAt = NEVER;
    FakeSystem stuckSystem{stuck};
    const Checked c = Examine(stuckSystem);
    EXPECT_TRUE(c.readings.gaveUp);
    EXPECT_TRUE(Has(c.text, "HistoryKot(\"EURUSD\", 1, 2) has not returned in 40.0 s")) << c.text;
    // About 1 s before the request and the 40 s limit make 41 s; the bound shows that no second
    // wait follows.
    EXPECT_LT(stuckSystem.NowMs(), 45000u);
}

TEST(ToolDoctor, JsonCarriesTheChecksInUtf8) {
    Script s;
    s.errorCode = 134;
    // "Net deneg" in 1251, a quote, a backslash: the letters go over into
    // UTF-8, the backslash stands as every view shows it, and JSON
    // escapes it.
    s.errorText = "\xCD\xE5\xF2 \xE4\xE5\xED\xE5\xE3 \"x\"\\";
    // The answer, the bar count and the library's result are set together because the fake does
    // not derive one from another; this is a consistent error answer with no bars.
    s.barCount = 0;
    s.result = 134;
    s.written = 0;
    FakeSystem system{s};
    const Checked c = Examine(system);
    const std::string json = RenderJson(c.report);
    // Finding the text at position 0 means that the output begins with it, with nothing printed
    // ahead of the JSON.
    EXPECT_EQ(json.rfind("{\n  \"checks\": [\n", 0), 0u) << json;
    // The error text ends in a quote and a backslash, and the report puts its own closing quote
    // after them. In JSON that end reads \"x\"\\\" and the C++ literal escapes each of those
    // characters once more.
    EXPECT_TRUE(Has(json, "{\"id\": \"bar request\", \"mark\": \"fail\", \"area\": \"advisor\", \"text\": "
                          "\"HistoryKot(\\\"EURUSD\\\", 1, 2) = 134: the advisor answered with error 134 "
                          "\\\"\xD0\x9D\xD0\xB5\xD1\x82 \xD0\xB4\xD0\xB5\xD0\xBD\xD0\xB5\xD0\xB3 \\\"x\\\"\\\\\\\"\", \"hint\": "))
        << json;
    EXPECT_TRUE(Has(json, "\"failures\": 1,\n  \"exit\": 249,\n")) << json;
    // Every 1251 letter and sign to its code point: the alphabet, YO, and
    // the signs of the upper half.
    EXPECT_EQ(Utf8From1251("\xC0\xDF\xE0\xFF\xA8\xB8\xB9\x88\x98"),
              "\xD0\x90\xD0\xAF\xD0\xB0\xD1\x8F\xD0\x81\xD1\x91\xE2\x84\x96\xE2\x82\xAC\xEF\xBF\xBD");
    // ASCII bytes are the same in both encodings and must pass through unchanged.
    EXPECT_EQ(Utf8From1251("plain"), "plain");
}

// ---- through the command line ---------------------------------------------------

TEST(ToolDoctor, RunsAsASubcommandWithItsOptions) {
    // Runs one command line in a fresh Env and returns its exit code. The text in out is replaced
    // on each call; dllSeen, if given, receives the library path that reached the doctor.
    auto run = [](std::vector<std::string> args, Script script, std::string& out, std::string* dllSeen = nullptr) {
        Env env;
        // The factory holds its own copy of the script and builds a new fake at each call, so no
        // clock or record carries over from one run to the next. It writes through dllSeen, which
        // must outlive the run.
        env.doctorSystem = [script, dllSeen](const std::string& dll) -> std::unique_ptr<DoctorSystem> {
            if (dllSeen) *dllSeen = dll;
            return std::make_unique<FakeSystem>(script);
        };
        env.currentDirectory = [] { return std::string("C:\\start"); };
        env.changeDirectory = [](const std::string&, std::string&) { return true; };
        // Yields no exports, yet the healthy doctor run below must end with 0: the subcommand has
        // to reach the library through doctorSystem alone.
        env.load = [](const std::string&, std::string&) -> const Exports* { return nullptr; };
        FILE* o = std::tmpfile();
        FILE* e = std::tmpfile();
        env.out = o;
        env.err = e;
        const int code = tool::Run(args, env);
        // The stream was written and is now read; C requires a flush or a reposition between the
        // two, otherwise the read is undefined.
        std::fflush(o);
        std::rewind(o);
        out.clear();
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, o)) > 0) out.append(buf, n);
        std::fclose(o);
        // The error stream is thrown away unread, so for wrong usage only the exit code is
        // checked.
        std::fclose(e);
        return code;
    };
    std::string out, dll;
    EXPECT_EQ(run({"--dll", "lib\\TALVIN2.dll", "doctor"}, Script{}, out, &dll), 0);
    // The relative path is completed with the scripted current directory before the doctor gets
    // it.
    EXPECT_EQ(dll, "C:\\start\\lib\\TALVIN2.dll");
    EXPECT_TRUE(Has(out, "\nall good")) << out;
    Script silent;
    silent.status = TALVIN_STATUS_NO_ADVISOR;
    // The exit code must be the same in JSON mode: the format changes only what is printed, and
    // the text repeats the code as 249.
    EXPECT_EQ(run({"doctor", "--json"}, silent, out), EXIT_DOCTOR_ADVISOR);
    EXPECT_TRUE(Has(out, "\"exit\": 249")) << out;
    EXPECT_EQ(run({"doctor", "--mailbox-wait", "soon"}, Script{}, out), EXIT_USAGE);
    // A negative number is refused like a word that is no number; accepted, it could turn into a
    // huge wait on conversion to an unsigned type.
    EXPECT_EQ(run({"doctor", "--mailbox-wait", "-1"}, Script{}, out), EXIT_USAGE);
    EXPECT_EQ(run({"doctor", "--help"}, Script{}, out), 0);
    EXPECT_TRUE(Has(out, "249 the bridge")) << out;
    // The general help is separate from the doctor's own and must list both the subcommand and its
    // exit codes.
    EXPECT_EQ(run({"--help"}, Script{}, out), 0);
    EXPECT_TRUE(Has(out, "  doctor ")) << out;
    EXPECT_TRUE(Has(out, "  248      doctor: the terminal or the files are the problem\n")) << out;
}

}  // namespace
}  // namespace talvin::tool
