// No terminal window on the desktop: the common 999 path of every export,
// its journal line as bytes on disk, Finish and LastError.
#include <cstring>
#include <functional>

#include "harness.h"

using namespace talvin::harness;

namespace {

// " Терминал закрыт (ошибка: 999) \n" in code page 1251: what LastError
// hands back after the line above, 32 characters.
const char CLOSED_LAST_ERROR[] =
    " \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xE7\xE0\xEA\xF0\xFB\xF2 (\xEE\xF8\xE8\xE1\xEA\xE0: 999) \n";

// Widening to double lets the int exports and LastTime, which returns a double, share one table
// and one comparison; 999 is exact in a double.
struct ClosedCall {
    const char* name;
    std::function<double()> call;  // the result widened; 999 expected
};

}  // namespace

TALVIN_SCENARIO(terminal_closed_exports,
                "each data and trade export, ClearCash, Diagnoz: 999 and one journal line") {
    // Both preconditions matter: a terminal window would take the calls off the closed path, and a
    // journal left from before would upset the line counts below.
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    REQUIRE_TRUE(!FileExists(JournalPath()));
    const TalvinExports& d = Dll();

    // The output pointers handed to the exports all lead into this one block, so a single scan
    // after the loop shows whether a call wrote through them.
    static unsigned char area[4096];
    std::memset(area, 0xCC, sizeof area);
    auto bars = reinterpret_cast<TalvinBar*>(area);
    auto positions = reinterpret_cast<TalvinPosition*>(area);
    auto account = reinterpret_cast<TalvinAccount*>(area);
    auto doubles = reinterpret_cast<double*>(area);

    const std::vector<ClosedCall> calls = {
        {"HistoryKot", [&] { return double(d.HistoryKot("EUR/USD", 60, 5, bars)); }},
        {"HistoryPos", [&] { return double(d.HistoryPos(positions)); }},
        {"Account", [&] { return double(d.Account(account)); }},
        {"TikKot", [&] { return double(d.TikKot("GBP/USD", doubles, doubles + 1, doubles + 2)); }},
        {"OpenPos", [&] { return double(d.OpenPos(positions)); }},
        {"NewPos", [&] { return double(d.NewPos("EUR/USD", TALVIN_ORDER_SELL, 3, 0.1, 1.2, 1.0)); }},
        {"ClosePos", [&] { return double(d.ClosePos(7)); }},
        {"ClosePosParam", [&] { return double(d.ClosePosParam(7, 1, 0.1)); }},
        {"ClearCash", [&] { return double(d.ClearCash()); }},
        {"ModifyOrder", [&] { return double(d.ModifyOrder(7, 1.1, 1.0, 1.2)); }},
        {"DeletePos", [&] { return double(d.DeletePos(7)); }},
        {"Diagnoz", [&] { return double(d.Diagnoz()); }},
        {"LastTime", [&] { return d.LastTime(); }},
        // Null pointers take the same path: nothing is written through them.
        {"HistoryKot(null)", [&] { return double(d.HistoryKot(nullptr, 0, 0, nullptr)); }},
        {"TikKot(null)", [&] { return double(d.TikKot(nullptr, nullptr, nullptr, nullptr)); }},
    };

    // Lines in the journal before the current call. It is set again from the real count after each
    // call, so one missing or doubled line fails that call alone and not those after it.
    size_t lines = 0;
    for (const ClosedCall& c : calls) {
        Context ctx(std::string("calling ") + c.name);
        TimeSpan span;
        // The two clock readings bracket the call, which gives the range the time stamp in the
        // journal line is checked against.
        span.from = LocalNow();
        double result = c.call();
        span.to = LocalNow();
        EXPECT_EQ(999.0, result);
        std::vector<std::string> journal = JournalLines();
        // back() is read only when the count matched, and lines + 1 is at least 1, so the vector
        // cannot be empty there.
        if (EXPECT_EQ(lines + 1, journal.size())) {
            EXPECT_JOURNAL_LINE(journal.back(), TERMINAL_CLOSED_TEXT, 999, span);
        }
        lines = journal.size();
    }

    bool untouched = true;
    for (unsigned char b : area) untouched = untouched && b == 0xCC;
    EXPECT_TRUE(untouched);

    // On disk: CR LF after every line and no CR anywhere else.
    std::string bytes = ReadWholeFile(JournalPath());
    // Each CR must have an LF right after it, so equal totals leave no LF without its CR. For
    // example "a\r\nb\n" gives one CR and two LFs, and the CR count fails.
    size_t crs = 0, lfs = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            ++crs;
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n');
        }
        if (bytes[i] == '\n') ++lfs;
    }
    EXPECT_EQ(calls.size(), lfs);
    EXPECT_EQ(calls.size(), crs);
    Log("journal: %u lines, %u bytes; last: %s", static_cast<unsigned>(lfs),
        static_cast<unsigned>(bytes.size()), Show(JournalLines().back()).c_str());
}

TALVIN_SCENARIO(finish_closed, "Finish without a terminal: 0, no journal") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    EXPECT_EQ(0, Dll().Finish());
    // A repeated Finish must give 0 as well, and neither call may leave a journal line.
    EXPECT_EQ(0, Dll().Finish());
    EXPECT_TRUE(!FileExists(JournalPath()));
}

TALVIN_SCENARIO(last_error_closed, "LastError: empty without journal, then the closed text") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    REQUIRE_TRUE(!FileExists(JournalPath()));
    const char* empty = Dll().LastError();
    // Checked first because building a std::string from a null pointer is undefined.
    REQUIRE_TRUE(empty != nullptr);
    EXPECT_EQ(std::string(), std::string(empty));
    EXPECT_TRUE(!FileExists(JournalPath()));  // reading never creates it

    EXPECT_EQ(999, Dll().Diagnoz());
    const char* text = Dll().LastError();
    REQUIRE_TRUE(text != nullptr);
    EXPECT_EQ(std::string(CLOSED_LAST_ERROR), std::string(text));
    // One byte per letter in code page 1251. The 20 Cyrillic letters would take two bytes each in
    // UTF-8, making 52.
    EXPECT_EQ(32u, std::strlen(text));
    EXPECT_EQ(1u, JournalLines().size());  // LastError appends nothing

    // A second failure, a second line: the text stays the same.
    EXPECT_EQ(999, Dll().ClosePos(1));
    EXPECT_EQ(std::string(CLOSED_LAST_ERROR), std::string(Dll().LastError()));
    EXPECT_EQ(2u, JournalLines().size());
}

namespace {
// CreateThread passes a single pointer, so the function and its argument travel together in this
// struct.
struct ThreadStart {
    void (*body)(void*);
    void* argument;
};
DWORD WINAPI RunThreadStart(LPVOID p) {
    auto* s = static_cast<ThreadStart*>(p);
    s->body(s->argument);
    return 0;
}
// Runs `body` on a thread of its own and waits for its end.
void OnThreadOfItsOwn(void (*body)(void*), void* argument) {
    ThreadStart start{body, argument};
    HANDLE thread = CreateThread(nullptr, 0, RunThreadStart, &start, 0, nullptr);
    REQUIRE_TRUE(thread != nullptr);
    // The wait keeps `start`, which lives on this stack frame, valid while the thread uses it, and
    // ensures that what the body wrote through `argument` is there on return.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
}  // namespace

TALVIN_SCENARIO(last_error_after_its_thread, "LastError's text read after its thread ended, other threads since") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    EXPECT_EQ(999, Dll().Diagnoz());
    // The text a thread got, handed on (as to a logger) and read after the
    // thread has ended, while later threads read another journal.
    const char* handedOn = nullptr;
    // The lambda captures nothing, as it must to convert to a plain function pointer; the result
    // comes back through `out`.
    OnThreadOfItsOwn([](void* out) { *static_cast<const char**>(out) = Dll().LastError(); }, &handedOn);
    REQUIRE_TRUE(handedOn != nullptr);
    // Replacing the journal gives later LastError calls a different text, so an overwritten buffer
    // would show up in the comparison with the closed text.
    REQUIRE_TRUE(WriteWholeFile(JournalPath(), "d * another text of another thread (x: 1) \r\n"));
    // Several threads in turn make it likely that storage released with the first thread is used
    // again.
    for (int k = 0; k < 8; ++k) {
        OnThreadOfItsOwn([](void*) { Dll().LastError(); }, nullptr);
    }
    EXPECT_EQ(std::string(CLOSED_LAST_ERROR), std::string(handedOn));
    // The expected text starts after the asterisk, and the CR LF on disk comes back as a bare LF.
    EXPECT_EQ(std::string(" another text of another thread (x: 1) \n"), std::string(Dll().LastError()));
}

TALVIN_SCENARIO(journal_ending_in_ctrl_z, "a journal that ends in Ctrl-Z: the next line and LastError as text mode has them") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    const std::string old = "d * an old line (x: 1) \r\n";
    // The Ctrl-Z stands right after the CR LF of the old line, as the last byte of the file.
    REQUIRE_TRUE(WriteWholeFile(JournalPath(), old + "\x1A"));
    EXPECT_EQ(999, Dll().Diagnoz());
    const std::string bytes = ReadWholeFile(JournalPath());
    // Text mode reading stops at a Ctrl-Z, so one left between the lines would hide the new line
    // from LastError. It has to go while the old line before it stays byte for byte.
    EXPECT_EQ(std::string::npos, bytes.find('\x1A'));
    EXPECT_EQ(old, bytes.substr(0, old.size()));
    EXPECT_EQ(std::string(CLOSED_LAST_ERROR), std::string(Dll().LastError()));
    EXPECT_EQ(2u, JournalLines().size());
}
