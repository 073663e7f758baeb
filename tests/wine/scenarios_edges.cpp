// Results that stay true at the edges: the exchange lock made by a host of
// higher rights, lists that could not be read, a late answer followed by a
// failure, a traced call with a bad symbol pointer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "advisor_process.h"
#include "harness.h"

using namespace talvin::harness;
using advisor_run::AdvisorProcess;

namespace {

const char PLAIN_TERMINAL[] =
    "status 0\n"
    "servertime 1704189600\n"
    "quote EURUSD 1.1000 1.1002 1704189600\n";

// ---- lock-elevated-stand-in ---------------------------------------------

// The library's exchange lock, as every caller of the session names it.
const char EXCHANGE_LOCK_NAME[] = "Local\\TALVIN2.MMFSharedDataX1.Exchange";

// The mutex as a host of higher rights leaves it for one of lower rights:
// no full access (the deny comes first: Wine, like Windows, lets an owner
// of the same user open with all rights otherwise), waiting and releasing
// allowed. And one that allows nothing at all.
const char LOCK_WAIT_ONLY[] = "D:(D;;0x000D0000;;;WD)(A;;0x00100001;;;WD)";
const char LOCK_NOTHING[] = "D:";

struct Holder {
    const char* access;
    DWORD holdMs;
    HANDLE made = nullptr;
    HANDLE taken = nullptr;   // set once the holder owns the mutex
    HANDLE release = nullptr;
};

DWORD WINAPI HoldStandIn(void* p) {
    Holder& h = *static_cast<Holder*>(p);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(h.access, SDDL_REVISION_1, &descriptor, nullptr))
        return 1;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    h.made = CreateMutexA(&attributes, TRUE, EXCHANGE_LOCK_NAME);
    LocalFree(descriptor);
    SetEvent(h.taken);
    if (h.made == nullptr) return 2;
    WaitForSingleObject(h.release, h.holdMs);
    ReleaseMutex(h.made);
    return 0;
}

// Whether a plain full-access open of the lock is refused, as the library
// of before asked for it.
bool FullAccessRefused() {
    HANDLE full = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, EXCHANGE_LOCK_NAME);
    if (full == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(full);
    return false;
}

}  // namespace

// The mutex made by a host of higher rights: an exchange still waits for
// its holder (it asks only for the rights it needs); a mutex that allows
// nothing is said in the journal, never silently gone without.
TALVIN_SCENARIO(edge_lock_elevated_stand_in,
                "exchange lock made with an access list that refuses full access: ClosePos waits for its "
                "holder; one that allows nothing: ClosePos goes on at once with one journal line -16") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();
    AdvisorProcess advisor(PLAIN_TERMINAL);
    EXPECT_EQ(0, d.ClosePos(1));   // the terminal answers
    EXPECT_EQ(0u, JournalLines().size());

    {
        Context ctx("mutex that allows waiting and releasing only");
        Holder h{LOCK_WAIT_ONLY, 1500};
        h.taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        h.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, HoldStandIn, &h, 0, nullptr);
        REQUIRE_TRUE(thread != nullptr);
        WaitForSingleObject(h.taken, 5000);
        REQUIRE_TRUE(h.made != nullptr);
        const bool enforced = FullAccessRefused();
        Log("Wine refuses a full-access open of the stand-in: %s", enforced ? "yes" : "no");
        EXPECT_TRUE(enforced);
        const double t0 = NowMs();
        EXPECT_EQ(0, d.ClosePos(2));
        const double ms = NowMs() - t0;
        Log("ClosePos beside the holder took %.0f ms (holder: 1500 ms)", ms);
        EXPECT_TRUE(ms >= 1300);   // it waited for the holder: the exchange was protected
        EXPECT_TRUE(advisor.WaitForLog("take 14 posNumber=2 ", 1));
        EXPECT_EQ(0u, JournalLines().size());
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        CloseHandle(h.made);
        CloseHandle(h.taken);
        CloseHandle(h.release);
    }
    {
        Context ctx("mutex that allows nothing");
        Holder h{LOCK_NOTHING, 20000};
        h.taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        h.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, HoldStandIn, &h, 0, nullptr);
        REQUIRE_TRUE(thread != nullptr);
        WaitForSingleObject(h.taken, 5000);
        REQUIRE_TRUE(h.made != nullptr);
        TimeSpan span{LocalNow(), {}};
        const double t0 = NowMs();
        EXPECT_EQ(0, d.ClosePos(3));
        const double ms = NowMs() - t0;
        span.to = LocalNow();
        Log("ClosePos beside a mutex it cannot open took %.0f ms", ms);
        EXPECT_TRUE(ms < 5000);
        // "Exchange with the advisor without the lock: the lock is not available", -16.
        const std::string unavailable =
            "\xCE\xE1\xEC\xE5\xED \xF1 \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xEE\xEC \xE1\xE5\xE7 "
            "\xE1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xEA\xE8: \xE1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xEA\xE0 "
            "\xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xED\xE0";
        const std::vector<std::string> lines = JournalLines();
        EXPECT_EQ(1u, lines.size());
        if (lines.size() == 1) EXPECT_JOURNAL_LINE(lines[0], unavailable, -16, span);
        SetEvent(h.release);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        CloseHandle(h.made);
        CloseHandle(h.taken);
        CloseHandle(h.release);
    }
}

namespace {

// Until no process holds the control block any more.
bool ControlBlockGone(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        {
            advisor_run::BlockView control(TALVIN_BLOCK_CONTROL);
            if (!control.Mapped()) return true;
        }
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(5);
    }
}

// A terminal with one open position and one closed: its lists are never
// empty, so a 0 would be a lie.
const char TERMINAL_WITH_LISTS[] =
    "status 0\n"
    "servertime 1704189600\n"
    "quote EURUSD 1.1000 1.1002 1704189600\n"
    "open 1001 EURUSD 0 0 777 1704189600 0.1 0 1.1 0 0 1.11 5.5\n"
    "history 900 EURUSD 1 0 0 1704100000 1.0 1704180000 1.2 0 0 1.25 50\n";

// "The command was not handed to the advisor", -10; "The list was not
// received from the advisor", -13.
const char NOT_POSTED_TEXT[] =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEF\xE5\xF0\xE5\xE4\xE0\xED\xE0 \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xF3";
const char LIST_NOT_READ_TEXT[] =
    "\xD1\xEF\xE8\xF1\xEE\xEA \xED\xE5 \xEF\xEE\xEB\xF3\xF7\xE5\xED \xEE\xF2 \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xE0";

}  // namespace

// A list that could not be read is a failure, never "no positions": a
// terminal without its control block gives -10, one without its list
// blocks -13, each journalled; the same terminal whole gives the lists.
TALVIN_SCENARIO(edge_lists_unreadable,
                "HistoryPos without control block -10; OpenPos, HistoryPos counted but without list block -13 "
                "(journalled); the whole "
                "terminal 1 each; the records of a failed call untouched") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();
    TalvinPosition records[4];
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool countsSaidByHand;   // both counts 1 in the control block, as a terminal that lost its lists
        bool open;               // OpenPos too: without the control block it waits out its 100 s
                                 // completion wait first (the unit tests cover it), so not here
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {"no control block", {"--size-control", "0"}, false, false, -10, NOT_POSTED_TEXT},
        {"no list blocks", {"--size-open", "0", "--size-history", "0"}, true, true, -13, LIST_NOT_READ_TEXT},
        {"whole terminal", {}, false, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        Context ctx(c.what);
        DeleteFileA(JournalPath().c_str());
        {
            AdvisorProcess advisor(TERMINAL_WITH_LISTS, c.options);
            if (c.countsSaidByHand) {
                advisor_run::BlockView control(TALVIN_BLOCK_CONTROL);
                REQUIRE_TRUE(control.Mapped());
                control.Control()->openCount = 1;
                control.Control()->historyCount = 1;
            }
            std::memset(records, 0x5A, sizeof records);
            TimeSpan span{LocalNow(), {}};
            const double t0 = NowMs();
            const int open = c.open ? d.OpenPos(records) : c.expected;
            const double t1 = NowMs();
            const int history = d.HistoryPos(records + 2);
            span.to = LocalNow();
            Log("%s: OpenPos %d in %.0f ms, HistoryPos %d in %.0f ms", c.what, open, t1 - t0, history, NowMs() - t1);
            EXPECT_EQ(c.expected, open);
            EXPECT_EQ(c.expected, history);
            const std::vector<std::string> lines = JournalLines();
            if (c.text) {
                EXPECT_EQ(c.open ? 2u : 1u, lines.size());
                for (const std::string& line : lines) EXPECT_JOURNAL_LINE(line, c.text, c.expected, span);
                const unsigned char* bytes = reinterpret_cast<const unsigned char*>(records);
                bool untouched = true;
                for (size_t k = 0; k < sizeof records; ++k) untouched = untouched && bytes[k] == 0x5A;
                EXPECT_TRUE(untouched);
            } else {
                EXPECT_EQ(0u, lines.size());
                EXPECT_EQ(1001, records[0].posNumber1);
                EXPECT_EQ(900, records[2].posNumber1);
            }
        }
        REQUIRE_TRUE(ControlBlockGone(3000));
    }
}

namespace {
// "Terminal closed" after each of the three exports whose symbol the
// terminal-closed path never reads.
struct TracedCall {
    const char* name;
    int expected;
};
}  // namespace

// Tracing on, no terminal: HistoryKot, TikKot and NewPos with a symbol
// pointer into a page that may not be read return 999 as untraced, and the
// trace writes "unread" for the symbol instead of reading it; -9 refusals
// beside a terminal window read none of it either.
TALVIN_SCENARIO(edge_trace_noaccess_symbol,
                "TALVIN2_TRACE set, symbol in a PAGE_NOACCESS page: HistoryKot, TikKot, NewPos on the "
                "terminal-closed path and HistoryKot, TikKot -9 beside a window: no crash, \"unread\" traced") {
    const TalvinExports& d = Dll();
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    char* page = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    REQUIRE_TRUE(page != nullptr);
    const std::string trace = CurrentFolder() + "\\trace.txt";
    REQUIRE_TRUE(SetEnvironmentVariableA("TALVIN2_TRACE", trace.c_str()));
    TalvinBar bars[4];
    double v1 = 0, v2 = 0, t = 0;
    EXPECT_EQ(999, d.HistoryKot(page, 60, 4, bars));
    EXPECT_EQ(999, d.TikKot(page, &v1, &v2, &t));
    EXPECT_EQ(999, d.NewPos(page, 0, 0, 0.1, 0, 0));
    {
        Child window = StartHelper("talvin_window_helper.exe", {"MetaTrader 4 - Demo"});
        EXPECT_EQ(0, d.HistoryKot(page, 60, 4, nullptr));
        EXPECT_EQ(-1, d.TikKot(page, nullptr, &v2, &t));
    }
    SetEnvironmentVariableA("TALVIN2_TRACE", nullptr);
    VirtualFree(page, 0, MEM_RELEASE);
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(trace));
    EXPECT_EQ(5u, lines.size());
    const char* names[] = {"\tHistoryKot\tunread, 60, 4\t", "\tTikKot\tunread\t", "\tNewPos\tunread, 0, 0,",
                           "\tHistoryKot\tunread, 60, 4, null\t", "\tTikKot\tunread, null\t"};
    for (size_t k = 0; k < lines.size() && k < 5; ++k) {
        Context ctx(lines[k]);
        EXPECT_TRUE(lines[k].find(names[k]) != std::string::npos);
    }
}

// A command answered 105 s late (after its call gave up with 101), and at
// once the next command, whose own answer is a refusal: the next call waits
// for the late answer, journals it (-11), posts, and returns the refusal,
// never the late answer's 0.
TALVIN_SCENARIO(edge_late_answer_then_failure,
                "ClosePos answered 120 s late (101), then DeletePos refused 4108: -11 line for the late "
                "answer, DeletePos returns 4108 with its own line") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();
    const std::string data = std::string(PLAIN_TERMINAL) + "outcome 15 4108 \"invalid ticket\"\n";
    // The answer must come after ClosePos's completion wait (its 10000
    // accesses take 100 s and more: 105 s measured on a loaded machine)
    // and within the 30 s DeletePos then waits for it: 120 s lies in the
    // middle of that window for a wait of 90 to 120 s.
    AdvisorProcess advisor(data, {"--answer-delay-ms", "120000", "--only-command", "14"});
    const double t0 = NowMs();
    EXPECT_EQ(101, d.ClosePos(5));
    const double closeMs = NowMs() - t0;
    TimeSpan span{LocalNow(), {}};
    EXPECT_EQ(4108, d.DeletePos(7));
    span.to = LocalNow();
    const double deleteMs = NowMs() - t0 - closeMs;
    Log("ClosePos gave up after %.0f ms; DeletePos took %.0f ms more", closeMs, deleteMs);
    EXPECT_TRUE(advisor.WaitForLog("answer 14 done=1 error=0 ", 1));
    EXPECT_TRUE(advisor.WaitForLog("answer 15 done=1 error=4108 ", 1));
    const std::vector<std::string> lines = JournalLines();
    EXPECT_EQ(2u, lines.size());
    // "Late answer of the advisor to command 14, code 0", -11.
    const std::string late =
        "\xCF\xEE\xE7\xE4\xED\xE8\xE9 \xEE\xF2\xE2\xE5\xF2 \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xE0 \xED\xE0 "
        "\xEA\xEE\xEC\xE0\xED\xE4\xF3 14, \xEA\xEE\xE4 0";
    if (lines.size() == 2) {
        EXPECT_JOURNAL_LINE(lines[0], late, -11, span);
        EXPECT_JOURNAL_LINE(lines[1], "invalid ticket", 4108, span);
    }
    EXPECT_EQ(LastErrorAfter("invalid ticket", 4108), std::string(d.LastError()));
}

// Two host programs of four threads each, failing at one moment on a closed
// terminal: every call leaves its journal line, whole, and none is lost.
TALVIN_SCENARIO(edge_journal_two_hosts_at_once,
                "two host processes of 4 threads, 25 ClosePos each on a closed terminal at one moment: "
                "200 journal lines, each whole and parsed back") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    const char goName[] = "Local\\talvin-edges-journal-go";
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName);
    REQUIRE_TRUE(go != nullptr);
    const std::vector<std::string> args = {"--dll", DllPath(), "--threads", "4", "--calls", "25", "--go", goName};
    TimeSpan span{LocalNow(), {}};
    Child first = StartHelper("talvin_journal_host.exe", args);
    Child second = StartHelper("talvin_journal_host.exe", args);
    SetEvent(go);
    EXPECT_EQ(0, first.WaitForExit(60000));
    EXPECT_EQ(0, second.WaitForExit(60000));
    span.to = LocalNow();
    CloseHandle(go);
    const std::string bytes = ReadWholeFile(JournalPath());
    const std::vector<std::string> lines = SplitLines(bytes);
    EXPECT_EQ(200u, lines.size());
    size_t whole = 0;
    for (const std::string& line : lines) {
        Context ctx(line);
        if (EXPECT_JOURNAL_LINE(line, TERMINAL_CLOSED_TEXT, 999, span)) ++whole;
    }
    Log("%zu of %zu lines whole, %zu bytes", whole, lines.size(), bytes.size());
}
