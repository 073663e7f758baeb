// The opt-in call trace: off by default, one line per call when the
// environment names a file, never a different result.
#include <cstring>
#include <functional>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <string>
#include <vector>

#include "frame/call_trace.h"
#include "library_fixture.h"
#include "common/messages.h"

namespace talvin::test {
namespace {

constexpr char TRACE_PATH[] = "C:\\logs\\trace.txt";

class CallTraceTest : public LibraryTest {
protected:
    // Splits the trace into lines and each line into its tab-separated fields, so tests can
    // address a field by its index.
    static std::vector<std::vector<std::string>> TraceLines() {
        std::vector<std::vector<std::string>> lines;
        const std::string bytes = sim::FileBytes(TRACE_PATH);
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find("\r\n", start);
            // ASSERT cannot be used in a function that returns a value, so the failure is recorded
            // here and the break below ends the loop.
            EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
            if (end == std::string::npos) break;
            std::vector<std::string> fields;
            std::string line = bytes.substr(start, end - start);
            size_t from = 0;
            // The split runs at least once and keeps empty fields: n tabs give n + 1 fields. A
            // line that ends with a tab thus still has its last field, which is how a call without
            // a journal entry shows.
            for (;;) {
                size_t tab = line.find('\t', from);
                fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
                if (tab == std::string::npos) break;
                from = tab + 1;
            }
            lines.push_back(fields);
            start = end + 2;
        }
        return lines;
    }
};

TEST_F(CallTraceTest, OffByDefaultNoFileNoChange) {
    TalvinControlBlock* cb = Terminal();
    cb->status = 8;
    EXPECT_EQ(Diagnoz(), 8);
    EXPECT_FALSE(sim::HasFile(TRACE_PATH));
    // Counting file openings proves more than the absent file does: with the variable unset, the
    // call does not even try.
    EXPECT_EQ(sim::Calls(sim::Op::OpenFile), 0u);
}

TEST_F(CallTraceTest, OneLinePerCallWithItsFields) {
    TalvinControlBlock* cb = Terminal();
    cb->status = 8;
    sim::SetEnvironment(TRACE_VARIABLE, TRACE_PATH);
    EXPECT_EQ(Diagnoz(), 8);
    // Without the control block the two posting calls below can only retry and give up, which
    // produces the counts and the journal field checked later.
    sim::RemoveBlock(TALVIN_BLOCK_CONTROL);
    EXPECT_EQ(ClosePos(42), TALVIN_NOT_POSTED);
    EXPECT_EQ(NewPos(" eur/usd ", 2, 7, 1.5, 1.25, 0), TALVIN_NOT_POSTED);
    TalvinBar bars[1];
    // With no window the terminal counts as closed. Both bar requests then return 999, so the null
    // pointer in the second is not what decides its result.
    sim::SetWindows({});
    EXPECT_EQ(HistoryKot("EUR/USD", 60, 1, bars), 999);
    EXPECT_EQ(HistoryKot("EUR/USD", 60, 1, nullptr), 999);

    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& f : lines) {
        // The fields are time, thread, function, arguments, result, duration, accesses, pauses and
        // journal code.
        ASSERT_EQ(f.size(), 9u);
        // Ten characters of date, a space and twelve of time with milliseconds make 23.
        EXPECT_EQ(f[0].size(), 23u) << "local time with milliseconds: " << f[0];
        EXPECT_EQ(f[0].substr(0, 11), "2024-01-02 ");
        EXPECT_EQ(f[1], "tid=1");
    }
    EXPECT_EQ(lines[0][2], "Diagnoz");
    EXPECT_EQ(lines[0][3], "");
    EXPECT_EQ(lines[0][4], "result=8");
    EXPECT_EQ(lines[0][6], "accesses=1");
    EXPECT_EQ(lines[0][7], "pauses=1");
    EXPECT_EQ(lines[0][8], "");

    // 100 vain accesses of 10 ms each, then the line that says so.
    EXPECT_EQ(lines[1][2], "ClosePos");
    EXPECT_EQ(lines[1][3], "42");
    EXPECT_EQ(lines[1][4], "result=-10");
    EXPECT_EQ(lines[1][5], "ms=1000.000") << "the virtual clock moved by the pauses";
    EXPECT_EQ(lines[1][6], "accesses=100");
    EXPECT_EQ(lines[1][7], "pauses=100");
    EXPECT_EQ(lines[1][8], "journal=-10");

    // The arguments are traced as the host passed them: spaces, small letters and the slash are
    // still there.
    EXPECT_EQ(lines[2][3], "\" eur/usd \", 2, 7, 1.5, 1.25, 0");
    EXPECT_EQ(lines[3][3], "unread, 60, 1") << "the terminal-closed path reads no symbol";
    EXPECT_EQ(lines[3][4], "result=999");
    EXPECT_EQ(lines[3][8], "journal=999");
    EXPECT_EQ(lines[4][3], "unread, 60, 1, null");
}

TEST_F(CallTraceTest, ReadsNoMoreOfTheHostsTextThanTheCall) {
    sim::SetEnvironment(TRACE_VARIABLE, TRACE_PATH);
    TalvinBar bars[1];
    // The bar request reads 15 characters of the symbol: the trace no more.
    char symbol[15];
    std::memset(symbol, 'A', sizeof symbol);   // no NUL: only 15 bytes belong to the host
    // The window and terminal.dat let the call get past its early checks to the point where it
    // does read the symbol; otherwise the trace would say unread.
    TerminalWindow();
    TerminalDat();
    EXPECT_EQ(HistoryKot(symbol, 60, 1, bars), TALVIN_NOT_FINISHED);   // no control block
    const auto lines = TraceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][3], "\"" + std::string(15, 'A') + "\", 60, 1");
}

// Host memory no byte of which may be read: AddressSanitizer stops the test
// at the first read.
struct UnreadableText {
    // AddressSanitizer tracks memory in units of 8 bytes. The alignment and the size of 64 make
    // the poisoned region cover whole units, without touching its neighbours.
    alignas(8) char bytes[64];
    UnreadableText() {
        // The fill must come before the poisoning, since writing is forbidden afterwards too. In a
        // build without the sanitizer, text that was copied would show up as Q's in the trace.
        std::memset(bytes, 'Q', sizeof bytes);
#if defined(__SANITIZE_ADDRESS__)
        __asan_poison_memory_region(bytes, sizeof bytes);
#endif
    }
    ~UnreadableText() {
#if defined(__SANITIZE_ADDRESS__)
        // The stack space is used again after this object is gone, so leaving it poisoned would
        // stop unrelated code.
        __asan_unpoison_memory_region(bytes, sizeof bytes);
#endif
    }
};

TEST_F(CallTraceTest, PathsThatReadNoSymbolTraceNone) {
    struct Case {
        const char* name;
        bool window, terminalDat;
        std::function<int(const char*)> call;
        int result;
        const char* arguments;
    };
    // Static storage lets the lambdas name these without capturing them.
    static double v1, v2, t;
    static TalvinBar bar[1];
    const Case cases[] = {
        {"HistoryKot, terminal closed", false, true, [](const char* s) { return HistoryKot(s, 1, 1, bar); }, 999,
         "unread, 1, 1"},
        {"HistoryKot, null bars", true, true, [](const char* s) { return HistoryKot(s, 1, 1, nullptr); }, 0,
         "unread, 1, 1, null"},
        {"TikKot, terminal closed", false, true, [](const char* s) { return TikKot(s, &v1, &v2, &t); }, 999,
         "unread"},
        {"TikKot, null output", true, true, [](const char* s) { return TikKot(s, nullptr, &v2, &t); }, -1,
         "unread, null"},
        {"NewPos, terminal closed", false, true, [](const char* s) { return NewPos(s, 0, 0, 1, 0, 0); }, 999,
         "unread, 0, 0, 1, 0, 0"},
        {"NewPos, no terminal.dat", true, false, [](const char* s) { return NewPos(s, 0, 0, 1, 0, 0); }, -1,
         "unread, 0, 0, 1, 0, 0"},
        {"NewPos, bad type", true, true, [](const char* s) { return NewPos(s, 9, 0, 1, 0, 0); }, -7,
         "unread, 9, 0, 1, 0, 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's setup runs once per test, not once per case. Everything is therefore reset
        // first and the folder and the variable set again after it, so that each case starts with
        // an empty trace and must add exactly one line.
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        sim::SetEnvironment(TRACE_VARIABLE, TRACE_PATH);
        if (c.window) TerminalWindow();
        if (c.terminalDat) TerminalDat();
        UnreadableText text;
        // The sanitizer reports a read by the call as well as one by the trace, so this proves
        // that neither touches the symbol on these paths.
        EXPECT_EQ(c.call(text.bytes), c.result);
        const auto lines = TraceLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0][3], c.arguments);
    }
}

TEST_F(CallTraceTest, ReadAtEveryCallAndNeverChangesAResult) {
    Terminal();
    EXPECT_EQ(ClearCash(), 0);
    sim::SetEnvironment(TRACE_VARIABLE, TRACE_PATH);
    EXPECT_EQ(ClearCash(), 0);
    // An empty value turns the trace off like a missing variable. Of the three calls only the
    // middle one is recorded, which shows that the setting is not remembered between calls.
    sim::SetEnvironment(TRACE_VARIABLE, "");
    EXPECT_EQ(ClearCash(), 0);
    EXPECT_EQ(TraceLines().size(), 1u);

    // A trace that cannot be written: the call's result and journal stay.
    sim::SetFolderReadOnly("C:\\logs", true);
    sim::SetEnvironment(TRACE_VARIABLE, TRACE_PATH);
    sim::SetWindows({});
    EXPECT_EQ(ClearCash(), 999);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_TERMINAL_CLOSED, 999)});
    // The one line is still that of the earlier call: the failed write added nothing and left no
    // second journal entry.
    EXPECT_EQ(TraceLines().size(), 1u);
}

TEST_F(CallTraceTest, TextsAreQuotedOnOneLine) {
    char out[TRACE_RESULT_SIZE];
    // Tab, CR, LF and the inner quote each become one space, so CR LF gives two. A text therefore
    // cannot break the line or its fields.
    TraceText(out, sizeof out, "a\tb\r\nc\"d");
    EXPECT_STREQ(out, "\"a b  c d\"");
    TraceSymbol(out, sizeof out, nullptr);
    EXPECT_STREQ(out, "null");
    // The 26 letters and the digits 0 to 4 make 31 characters; the other five digits are dropped
    // and the closing quote is still added.
    TraceSymbol(out, sizeof out, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_STREQ(out, "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\"") << "cut at 31 characters";
    // Four bytes hold three characters and the NUL, so even a cut text stays terminated within its
    // buffer.
    char tiny[4];
    TraceText(tiny, sizeof tiny, "long text");
    EXPECT_EQ(std::string(tiny).size(), 3u);
}

}  // namespace
}  // namespace talvin::test
