// Call frame, terminal-window test, journal and LastError.
#include <pthread.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <functional>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "common/journal.h"
#include "common/last_error.h"
#include "common/messages.h"
#include "common/pause.h"
#include "common/terminal_window.h"
#include "library_fixture.h"

namespace talvin::test {
namespace {

// Tests that set up no window run without a terminal, so an export called there takes the closed
// path: it returns 999 and adds one journal line. Several tests below use Diagnoz that way, as a
// short route to a known line.
class FrameTest : public LibraryTest {};

// ---- the terminal-window test ---------------------------------------------

struct WindowCase {
    const char* name;
    std::vector<sim::WindowSpec> windows;   // top of the Z-order first
    int expectedIndex;                      // -1: no terminal
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST_F(FrameTest, FindsTheFirstTerminalWindowByKeyword) {
    // The title lengths pin a 255-character limit. 245 fillers plus the 10 letters of the keyword
    // end exactly at 255 and match. After 250 fillers just "METAT" lies inside the limit, and
    // after 255 nothing of the keyword does, so neither counts.
    const WindowCase cases[] = {
        {"none", {}, -1},
        {"unrelated", {{"Notepad"}, {"Calculator"}}, -1},
        {"top window", {{"MetaTrader 4"}, {"Notepad"}}, 0},
        {"mixed case, hidden", {{"Notepad"}, {"my mEtAtRaDeR terminal", true}}, 1},
        {"second keyword", {{"x TeleTrader y"}}, 0},
        {"third keyword", {{"StraightHold"}}, 0},
        {"first of two in Z-order", {{"a"}, {"TELETRADER"}, {"METATRADER"}}, 1},
        {"broken keyword", {{"META TRADER"}, {"Meta-Trader"}}, -1},
        {"keyword ends at character 255",
         {{Repeat('x', 245) + "METATRADER" + "tail"}}, 0},
        {"keyword starts after character 255", {{Repeat('x', 255) + "METATRADER"}}, -1},
        {"keyword cut by the 255th character", {{Repeat('x', 250) + "METATRADER"}}, -1},
        {"1251 letters are not folded", {{"\xEC\xE5\xF2\xE0 metatrader"}}, 0},
        {"empty title", {{""}, {"terminal"}}, -1},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The ids come back in the order of c.windows, so expectedIndex selects the id of the
        // window that should be found. The new list replaces the previous case's windows;
        // otherwise a terminal left over from an earlier case would break the -1 cases.
        std::vector<int> ids = sim::SetWindows(c.windows);
        os::Window* found = FindTerminalWindow();
        if (c.expectedIndex < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(sim::WindowId(found), ids[c.expectedIndex]);
        }
        EXPECT_EQ(TerminalOpen(), c.expectedIndex >= 0);
    }
}

// ---- the terminal-closed path ---------------------------------------------

TEST_F(FrameTest, EveryExportWithTheFrameReturns999AndJournalsOnce) {
    // Blocks and host memory that must stay untouched on this path.
    TalvinControlBlock* cb = ControlBlock();
    // The fill covers 4096 bytes and the check at the end reads the same range, so the memory
    // behind cb has to reach that far. Change both sizes together.
    std::memset(cb, 0x5A, 4096);
    TerminalDat();
    TalvinBar bars[2];
    TalvinPosition positions[2];
    TalvinAccount account;
    // Three different values, so that a write to one of TikKot's outputs, or a swap between them,
    // shows up at the end of the test.
    double v1 = 7, v2 = 8, t = 9;
    std::memset(bars, 0x33, sizeof bars);
    std::memset(positions, 0x44, sizeof positions);
    std::memset(&account, 0x55, sizeof account);

    struct Call {
        const char* name;
        std::function<int()> call;
    };
    // LastTime returns a double and Finish gives 0 on this path, so neither fits the loop's
    // comparison with 999; both are called after it.
    const Call calls[] = {
        {"HistoryKot", [&] { return HistoryKot("EUR/USD", 60, 2, bars); }},
        {"HistoryPos", [&] { return HistoryPos(positions); }},
        {"Account", [&] { return Account(&account); }},
        {"TikKot", [&] { return TikKot("EUR/USD", &v1, &v2, &t); }},
        {"OpenPos", [&] { return OpenPos(positions); }},
        {"NewPos", [&] { return NewPos("EUR/USD", 0, 3, 0.1, 0, 0); }},
        {"ClosePos", [&] { return ClosePos(5); }},
        {"ClosePosParam", [&] { return ClosePosParam(5, 3, 0.1); }},
        {"ClearCash", [&] { return ClearCash(); }},
        {"ModifyOrder", [&] { return ModifyOrder(5, 1, 2, 3); }},
        {"DeletePos", [&] { return DeletePos(5); }},
        {"Diagnoz", [&] { return Diagnoz(); }},
    };
    const std::string closed = Entry(MSG_TERMINAL_CLOSED, 999);
    size_t lines = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each export, so a rise in the count is blamed on the export named in
        // the trace.
        uint64_t opensBefore = sim::Calls(sim::Op::OpenMapping);
        EXPECT_EQ(c.call(), 999);
        EXPECT_EQ(sim::Calls(sim::Op::OpenMapping), opensBefore) << "a block was opened";
        auto entries = JournalEntries();
        // The expected count rises by one per pass, which makes this a check for exactly one new
        // line per export: a missing line and a second one both fail.
        ASSERT_EQ(entries.size(), ++lines);
        EXPECT_EQ(entries.back(), closed);
    }
    EXPECT_EQ(LastTime(), 999.0);
    // The twelve exports of the table and LastTime make 13 lines; Finish must leave the count
    // there.
    EXPECT_EQ(JournalEntries().size(), ++lines);

    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(JournalEntries().size(), lines) << "Finish journals nothing";
    EXPECT_TRUE(sim::CloseMessages().empty());

    // ASSERT rather than EXPECT, so an overwritten block is reported once, at its first changed
    // byte, and not up to 4096 times.
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(cb)[i], 0x5A) << i;
    for (size_t i = 0; i < sizeof bars; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(bars)[i], 0x33);
    for (size_t i = 0; i < sizeof positions; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t*>(positions)[i], 0x44);
    for (size_t i = 0; i < sizeof account; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t*>(&account)[i], 0x55);
    EXPECT_EQ(v1, 7);
    EXPECT_EQ(v2, 8);
    EXPECT_EQ(t, 9);

    // LastError works without a terminal: " Терминал закрыт (ошибка: 999) \n".
    std::string last = LastError();
    // LastError gives what follows the asterisk, hence the leading space, and reads in text mode,
    // so the "\r\n" on disk comes back as "\n".
    EXPECT_EQ(last, " " + closed + "\n");
    // One byte per letter: 1 leading space, 15 for the message, 2 for " (", 6 for the word, 2 for
    // ": ", 3 for 999, 2 for ") " and 1 for the line break make 32.
    EXPECT_EQ(last.size(), 32u);
}

// ---- journal lines ----------------------------------------------------------

TEST_F(FrameTest, JournalLineBytesOnDisk) {
    struct Case {
        const char* name;
        DateTimeLocale locale;
        os::LocalTime at;
        const char* message;
        int code;
        std::string expected;
    };
    // The last field is milliseconds; the 250 here must not appear in the line, which ends its
    // time at 10:00:05.
    const os::LocalTime morning{2024, 1, 2, 10, 0, 5, 250};
    const os::LocalTime afternoon{2024, 11, 30, 15, 4, 5, 0};
    const os::LocalTime midnight{2024, 1, 2, 0, 0, 0, 0};
    const os::LocalTime justAfter{2024, 1, 2, 0, 0, 1, 0};
    // Expected bytes are spelled out instead of built with Entry, so the date format, the spacing
    // and the "\r\n" are checked too. A time of exactly 00:00:00 drops out of the line, while one
    // second later the full time is back.
    const Case cases[] = {
        {"en-US", sim::EnglishLocale(), morning, MSG_TERMINAL_CLOSED, 999,
         std::string("1/2/2024 10:00:05 AM * ") + MSG_TERMINAL_CLOSED + " (\xEE\xF8\xE8\xE1\xEA\xE0: 999) \r\n"},
        {"ru-RU", sim::RussianLocale(), afternoon, MSG_NO_PATH, -5,
         std::string("30.11.2024 15:04:05 * ") + MSG_NO_PATH + " (\xEE\xF8\xE8\xE1\xEA\xE0: -5) \r\n"},
        {"midnight is the date alone", sim::RussianLocale(), midnight, "x", 7,
         "02.01.2024 * x (\xEE\xF8\xE8\xE1\xEA\xE0: 7) \r\n"},
        {"one second past midnight", sim::RussianLocale(), justAfter, "x", 7,
         "02.01.2024 00:00:01 * x (\xEE\xF8\xE8\xE1\xEA\xE0: 7) \r\n"},
        {"empty message", sim::RussianLocale(), afternoon, "", -6,
         "30.11.2024 15:04:05 *  (\xEE\xF8\xE8\xE1\xEA\xE0: -6) \r\n"},
        {"most negative code", sim::RussianLocale(), afternoon, "m", INT32_MIN,
         "30.11.2024 15:04:05 * m (\xEE\xF8\xE8\xE1\xEA\xE0: -2147483648) \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // JournalAppend adds to what is there, so the file has to go before each case for the
        // whole-file comparison to hold.
        sim::DeleteFile(JOURNAL_PATH);
        sim::SetLocale(c.locale);
        sim::SetLocalTimeAtZero(c.at);
        // JournalAppend is called directly here, without an export that would set the working
        // folder first. A fresh library's folder is empty, and the line would not land in
        // JOURNAL_PATH.
        RefreshWorkingFolder();
        JournalAppend(c.message, c.code);
        EXPECT_EQ(Journal(), c.expected);
    }
}

TEST_F(FrameTest, JournalAppendsAndNeverRewrites) {
    sim::PutFile(JOURNAL_PATH, "someone else's line\r\n");
    RefreshWorkingFolder();
    JournalAppend("a", 1);
    JournalAppend("b", 2);
    auto lines = JournalLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "someone else's line");
    // Index 2 because the foreign line counts as an entry as well: it is 0, "a" is 1 and "b" is 2.
    EXPECT_EQ(JournalEntries()[2], Entry("b", 2));
}

TEST_F(FrameTest, JournalMessageStaysOnOneLine) {
    RefreshWorkingFolder();
    // Carriage return, line feed and Ctrl-Z each turn into one space: "\r\n" gives the two spaces
    // after "first", and ") \n\x1A" gives three before "third". The escape \x1A ends there because
    // "t" is no hex digit; a following word starting with a to f would be swallowed into it.
    JournalAppend("first\r\nsecond * forged (x: 1) \n\x1Athird", 77);
    JournalAppend("next", 78);
    auto entries = JournalEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], Entry("first  second * forged (x: 1)   third", 77));
    // Reading "next" shows that the Ctrl-Z did not reach the file: a text-mode read would have
    // stopped at it and missed this later line.
    EXPECT_EQ(std::string(LastError()), " " + Entry("next", 78) + "\n");
}

TEST_F(FrameTest, UnwritableJournalChangesNoResult) {
    sim::SetFolderReadOnly(FOLDER, true);
    EXPECT_EQ(Diagnoz(), 999);
    EXPECT_FALSE(sim::HasFile(JOURNAL_PATH));
    EXPECT_STREQ(LastError(), "");

    sim::SetFolderReadOnly(FOLDER, false);
    // The count starts at this call, so the next write fails, once. Unlike the read-only folder
    // above, the file can be opened here and the failure comes at the write.
    sim::FailCall(sim::Op::WriteText, 1);
    EXPECT_EQ(Diagnoz(), 999);
    EXPECT_EQ(JournalEntries().size(), 0u);
}

TEST_F(FrameTest, JournalEndingInCtrlZGrowsAsATextModeAppend) {
    // The C library's text-mode append cuts a Ctrl-Z that ends the file,
    // and only that one; a text-mode read stops at any Ctrl-Z.
    const std::string old = "d * old (x: 1) \r\n";
    struct Case {
        const char* name;
        std::string before;
        std::string kept;   // what stays in front of the new line
        bool newLineRead;
    };
    // With two Ctrl-Z at the end the append cuts one, and the other stays in front of the new
    // line. The line is on disk, but a text-mode read ends before it, so LastError still reports
    // the old entry.
    const Case cases[] = {
        {"one Ctrl-Z at the end", old + "\x1A", old, true},
        {"two at the end: one is cut", old + "\x1A\x1A", old + "\x1A", false},
        {"inside the file: left as it is", old + "\x1A" + old, old + "\x1A" + old, false},
    };
    const std::string closed = Entry(MSG_TERMINAL_CLOSED, TALVIN_TERMINAL_CLOSED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PutFile(JOURNAL_PATH, c.before);
        EXPECT_EQ(Diagnoz(), TALVIN_TERMINAL_CLOSED);
        const std::string bytes = Journal();
        ASSERT_GT(bytes.size(), c.kept.size());
        EXPECT_EQ(bytes.substr(0, c.kept.size()), c.kept);
        // The helper has to see past a Ctrl-Z for this to hold in all three cases; LastError,
        // checked next, does not.
        EXPECT_EQ(JournalEntries().back(), closed);
        EXPECT_EQ(std::string(LastError()), c.newLineRead ? " " + closed + "\n" : std::string(" old (x: 1) \n"));
    }
}

// ---- LastError ----------------------------------------------------------------

// A thread whose stack, and with it its thread-local storage (which the C
// library keeps at the stack's top), is memory the test owns. Once the
// thread has ended that memory is overwritten and, under AddressSanitizer,
// poisoned: as freed thread-local storage is to a pointer into it.
class OwnStackThread {
public:
    // The thread starts inside the constructor, so what Run uses must be set before that: body_
    // comes from the initializer list. started_ is written after the thread may already be
    // running, and Run does not read it. If creation fails, Started() is false and Join does
    // nothing.
    explicit OwnStackThread(std::function<void()> body) : body_(std::move(body)) {
        stack_ = mmap(nullptr, STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, stack_, STACK_BYTES);
        started_ = pthread_create(&thread_, &attributes, &OwnStackThread::Run, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    // Join comes first because the thread still runs on this memory until then; unmapping it
    // earlier would pull the stack from under it.
    ~OwnStackThread() {
        Join();
#if defined(__SANITIZE_ADDRESS__)
        // The poison belongs to the address range, and a later mapping may get the same addresses,
        // so it is lifted before the memory is given back.
        ASAN_UNPOISON_MEMORY_REGION(stack_, STACK_BYTES);
#endif
        munmap(stack_, STACK_BYTES);
    }
    bool Started() const { return started_; }
    // Waits for the end, then leaves nothing of the thread's memory.
    void Join() {
        // Tests call Join themselves and the destructor calls it again; joining the same pthread
        // twice is undefined, so the second call must return here.
        if (!started_ || joined_) return;
        pthread_join(thread_, nullptr);
        joined_ = true;
        // Overwriting has to precede poisoning, or this write would itself be reported. The fill
        // is not zero, so a stale pointer reads as a run of "Z" and cannot pass for an empty text.
        std::memset(stack_, 0x5A, STACK_BYTES);
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(stack_, STACK_BYTES);
#endif
    }

private:
    // 1 MiB, shared by the thread's stack and its thread-local storage.
    static constexpr size_t STACK_BYTES = 1 << 20;
    static void* Run(void* self) {
        static_cast<OwnStackThread*>(self)->body_();
        return nullptr;
    }
    std::function<void()> body_;
    void* stack_ = nullptr;
    pthread_t thread_{};
    bool started_ = false;
    bool joined_ = false;
};

TEST_F(FrameTest, LastErrorTextOutlivesItsThreadAndStaysApartFromOthers) {
    sim::PutFile(JOURNAL_PATH, "d * first (x: 1) \r\n");
    // A reads and ends; so do B and C, each on its own journal.
    const char* texts[3] = {};
    const char* const expected[3] = {" first (x: 1) \n", " second (x: 2) \n", " third (x: 3) \n"};
    for (int k = 0; k < 3; ++k) {
        // Swaps the final "\n" of the expected text for the "\r\n" of the file: " second (x: 2)
        // \n" becomes "d * second (x: 2) \r\n".
        sim::PutFile(JOURNAL_PATH, "d *" + std::string(expected[k]).substr(0, std::strlen(expected[k]) - 1) + "\r\n");
        OwnStackThread thread([&] { texts[k] = LastError(); });
        ASSERT_TRUE(thread.Started());
        thread.Join();
    }
    // The threads are gone, and so is their memory; their texts are not.
    for (int k = 0; k < 3; ++k) {
        // Checked in a second loop, after all three threads have ended: if a later thread had
        // reused an earlier one's area, texts[0] would now read " third (x: 3) \n".
        ASSERT_NE(texts[k], nullptr);
        EXPECT_STREQ(texts[k], expected[k]);
    }
    // Threads that overlap keep their texts apart.
    const char* first = nullptr;
    const char* second = nullptr;
    {
        OwnStackThread outer([&] {
            first = LastError();
            // The inner thread runs while the outer one is still alive and has its text, so the
            // two calls need separate areas even though both read the same journal.
            OwnStackThread inner([&] { second = LastError(); });
            inner.Join();
        });
        outer.Join();
    }
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, expected[2]);
    EXPECT_STREQ(second, expected[2]);
    // Texts are kept for as many threads as call at once (two here) and a
    // few more, not for every thread that ever called.
    for (int k = 0; k < 200; ++k) {
        // One after another, not at once. With the five threads above, 205 have now called
        // LastError, so a bound of 20 areas holds only if areas are reused.
        OwnStackThread t([] { LastError(); });
        t.Join();
    }
    EXPECT_LE(LastErrorTextAreas(), 20u);
}

TEST_F(FrameTest, LastErrorReadsTheLastLineWithAnAsterisk) {
    const std::string long250 = std::string(250, 'y');
    struct Case {
        const char* name;
        const char* journal;   // nullptr: no file
        std::string expected;
    };
    const Case cases[] = {
        {"no journal", nullptr, ""},
        {"empty journal", "", ""},
        {"one line", "d * msg (e: 1) \r\n", " msg (e: 1) \n"},
        {"the last of several", "d * first \r\nd * second \r\n", " second \n"},
        {"a line without asterisk is skipped", "d * first \r\nno star here\r\n", " first \n"},
        {"last line without line break is not examined", "d * first \r\nd * second", " first \n"},
        {"asterisk just before the line break", "d * first \r\nabc*\r\n", "\n"},
        {"first asterisk of the line", "d * a*b \r\n", " a*b \n"},
        {"someone else's line counts", "x*y\r\n", "y\n"},
        {"empty lines are skipped", "d * a\r\n\r\n\r\n", " a\n"},
        {"text cut to 100 characters", nullptr, ""},   // built below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DeleteFile(JOURNAL_PATH);
        if (c.journal) sim::PutFile(JOURNAL_PATH, c.journal);
        // Matched by name, because the journal of this case is built here; renaming the case in
        // the table means renaming it here. The 150 letters are cut to 100, which also drops the
        // line break.
        if (std::string(c.name) == "text cut to 100 characters") {
            sim::PutFile(JOURNAL_PATH, "d *" + std::string(150, 'z') + "\r\n");
            EXPECT_EQ(std::string(LastError()), std::string(100, 'z'));
            continue;
        }
        EXPECT_EQ(std::string(LastError()), c.expected);
    }
}

TEST_F(FrameTest, LastErrorReadsLongLinesInPiecesOf199) {
    // Pieces: [0,199) holds the asterisk; [199,398) holds none; the rest
    // holds one and then wins.
    std::string line = "d * " + std::string(195, 'a') + std::string(199, 'b') + "c*tail\r\n";
    sim::PutFile(JOURNAL_PATH, line);
    EXPECT_EQ(std::string(LastError()), "tail\n");

    // A later piece of the same line without an asterisk does not replace
    // the piece that had one.
    sim::PutFile(JOURNAL_PATH, "d * " + std::string(195, 'a') + std::string(300, 'b') + "\r\n");
    // The first piece has 196 characters after its asterisk, a space and 195 letters; the limit of
    // 100 leaves the space and 99 of them.
    EXPECT_EQ(std::string(LastError()), " " + std::string(99, 'a'));
}

TEST_F(FrameTest, LastErrorFailuresGiveTheEmptyText) {
    sim::PutFile(JOURNAL_PATH, "d * msg\r\n");
    sim::SetFileLocked(JOURNAL_PATH, true);
    EXPECT_STREQ(LastError(), "");
    sim::SetFileLocked(JOURNAL_PATH, false);

    // A read error in the middle keeps what was found so far.
    sim::PutFile(JOURNAL_PATH, "d * one\r\nd * two\r\nd * three\r\n");
    // Two lines are read before the third read fails, so the answer is the second line's text,
    // neither the empty text nor "three".
    sim::FailCall(sim::Op::ReadLine, 3);
    EXPECT_EQ(std::string(LastError()), " two\n");
}

// ---- working folder -------------------------------------------------------------

TEST_F(FrameTest, DriveRootWorkingFolder) {
    // A drive root already ends in a backslash, so the journal's path must come out as
    // "C:\protokol.dat" without a second one.
    sim::SetCurrentDirectory("C:\\");
    EXPECT_EQ(Diagnoz(), 999);
    EXPECT_STREQ(WorkingFolder(), "C:\\");
    EXPECT_TRUE(sim::HasFile("C:\\protokol.dat"));
    EXPECT_EQ(std::string(LastError()), " " + Entry(MSG_TERMINAL_CLOSED, 999) + "\n");
}

TEST_F(FrameTest, UnavailableOrOverlongDirectoryKeepsTheLastFolder) {
    RefreshWorkingFolder();
    EXPECT_STREQ(WorkingFolder(), FOLDER);

    // 3 characters for the drive and 296 letters make 299, the longest folder accepted; with its
    // terminator that takes 300 bytes.
    std::string deep = "C:\\" + std::string(296, 'd');   // 299 characters: fits
    sim::SetCurrentDirectory(deep);
    RefreshWorkingFolder();
    EXPECT_EQ(std::string(WorkingFolder()), deep);

    sim::SetCurrentDirectory(deep + "e");   // 300 characters: too long
    RefreshWorkingFolder();
    EXPECT_EQ(std::string(WorkingFolder()), deep);

    sim::SetCurrentDirectory("");
    RefreshWorkingFolder();
    EXPECT_EQ(std::string(WorkingFolder()), deep);

    // The directory is changed before the failure is set up, so a folder taken over despite the
    // failed call would differ from deep and be noticed.
    sim::SetCurrentDirectory("D:\\other");
    sim::FailCall(sim::Op::CurrentDirectory, 1);
    RefreshWorkingFolder();
    EXPECT_EQ(std::string(WorkingFolder()), deep);
}

TEST_F(FrameTest, FreshLibraryHasAnEmptyWorkingFolder) {
    // Holds only while no export and no RefreshWorkingFolder has run since the library's state was
    // reset, so it has to stay the first check.
    EXPECT_STREQ(WorkingFolder(), "");
    sim::SetCurrentDirectory("");
    EXPECT_EQ(Diagnoz(), 999);
    // Relative to the empty folder: "\protokol.dat" on the current drive.
    EXPECT_EQ(JournalEntries().size(), 0u);
}

TEST_F(FrameTest, PauseSecondsIsTenSleepsOf100PerSecond) {
    PauseSeconds(0);
    PauseSeconds(-3);
    EXPECT_EQ(sim::SleepCalls(), 0u);
    PauseSeconds(2);
    EXPECT_EQ(sim::SleepCalls(100), 20u);
    // 2 seconds of 10 sleeps of 100 ms are 2000 ms. The absolute clock value works because
    // simulated time starts at 0 and the calls with 0 and -3 did not sleep.
    EXPECT_EQ(sim::NowMs(), 2000u);
}

}  // namespace
}  // namespace talvin::test
