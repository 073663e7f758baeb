// The control block against the real advisor program: ClearCash on a block
// that commands have filled, the advisor's error texts as they reach the
// journal, and an advisor that dies between two calls.
#include <cstddef>
#include <cstring>
#include <functional>

#include "advisor_process.h"
#include "harness.h"

using namespace talvin::harness;
using advisor_run::AdvisorProcess;
using advisor_run::BlockView;
using advisor_run::EscapeForAdvisor;

namespace {

const char* FieldAt(size_t offset) {
    struct Field {
        size_t offset, size;
        const char* name;
    };
    static const Field FIELDS[] = {
        {offsetof(TalvinControlBlock, command), 4, "command"},
        {offsetof(TalvinControlBlock, symbol), 32, "symbol"},
        {offsetof(TalvinControlBlock, status), 4, "status"},
        {offsetof(TalvinControlBlock, done), 4, "done"},
        {offsetof(TalvinControlBlock, spareWord), 4, "spareWord"},
        {offsetof(TalvinControlBlock, historyCount), 4, "historyCount"},
        {offsetof(TalvinControlBlock, barCount), 4, "barCount"},
        {offsetof(TalvinControlBlock, openCount), 4, "openCount"},
        {offsetof(TalvinControlBlock, intParam), 4, "intParam"},
        {offsetof(TalvinControlBlock, posNumber), 4, "posNumber"},
        {offsetof(TalvinControlBlock, reserved), 4, "reserved"},
        {offsetof(TalvinControlBlock, realParam1), 8, "realParam1"},
        {offsetof(TalvinControlBlock, realParam2), 8, "realParam2"},
        {offsetof(TalvinControlBlock, realParam3), 8, "realParam3"},
        {offsetof(TalvinControlBlock, timeframe), 4, "timeframe"},
        {offsetof(TalvinControlBlock, barsWanted), 4, "barsWanted"},
        {offsetof(TalvinControlBlock, randomTag), 4, "randomTag"},
        {offsetof(TalvinControlBlock, serverTime), 4, "serverTime"},
        {offsetof(TalvinControlBlock, errorCode), 4, "errorCode"},
        {offsetof(TalvinControlBlock, errorText), 300, "errorText"},
    };
    for (const Field& f : FIELDS)
        if (offset >= f.offset && offset < f.offset + f.size) return f.name;
    return "bytes past the layout";
}

void PutInt(std::string& bytes, size_t offset, int32_t value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

// Data for a terminal that has something in every list, so that each count
// becomes a real number, and refuses a partial close with a text.
const char FILLED_TERMINAL[] =
    "status 0\n"
    "servertime 1704189600\n"
    "quote EURUSD 1.1000 1.1002 1704189600\n"
    "account 10000 10050 200 9850\n"
    "bar EURUSD 1704178800 1.0990 1.1010 1.0980 1.1000 120\n"
    "bar EURUSD 1704182400 1.1000 1.1020 1.0990 1.1010 130\n"
    "bar EURUSD 1704186000 1.1010 1.1030 1.1000 1.1020 140\n"
    "bar EURUSD 1704189600 1.1020 1.1040 1.1010 1.1030 150\n"
    "open 1001 EURUSD 0 0 777 1704189600 0.1 0 1.1 0 0 1.11 5.5\n"
    "open 1002 GBPUSD 1 0 778 1704189000 0.2 0 1.27 0 0 1.26 -3.5\n"
    "history 900 EURUSD 1 0 0 1704100000 1.0 1704180000 1.2 0 0 1.25 50\n"
    "outcome 13 4108 \"  invalid ticket \"\n";

}  // namespace

TALVIN_SCENARIO(channel_clear_cash_live,
                "ClearCash on a block filled by commands: nine fields reset, every other byte kept") {
    advisor_run::WriteTerminalDat();
    AdvisorProcess advisor(FILLED_TERMINAL);
    const TalvinExports& d = Dll();

    // Commands that leave their marks in the block: three counts, a symbol,
    // the parameters of a new order and of a partial close, an error.
    static TalvinPosition records[16];
    static TalvinBar bars[8];
    EXPECT_EQ(2, d.OpenPos(records));
    EXPECT_EQ(1, d.HistoryPos(records));
    EXPECT_EQ(3, d.HistoryKot("EUR/USD", 60, 3, bars));
    EXPECT_EQ(0, d.NewPos("GBP/USD", TALVIN_ORDER_SELL, 7, 0.25, 1.3, 1.2));
    EXPECT_EQ(4108, d.ClosePosParam(4242, 5, 0.5));

    // From here on the advisor takes nothing, so the block holds still
    // except for status and server time, which it rewrites unchanged.
    REQUIRE_TRUE(advisor.SetFaults({"--silent"}));
    REQUIRE_TRUE(advisor.WaitForLog("faults --silent", 1));

    std::string before, after;
    {
        BlockView view(TALVIN_BLOCK_CONTROL);
        REQUIRE_TRUE(view.Mapped());
        REQUIRE_TRUE(view.Size() >= 4096);
        TalvinControlBlock* c = view.Control();
        // A code left in the mailbox, and marks in the fields nobody but a
        // reset writes, nobody writes at all, and past the layout.
        c->command = TALVIN_CMD_CLOSE;
        c->spareWord = 0x5A5A5A5A;
        c->reserved = 0x3C3C3C3C;
        for (size_t i = sizeof(TalvinControlBlock); i < 4096; ++i)
            view.Bytes()[i] = static_cast<uint8_t>(i * 7 + 1);
        Sleep(20);   // a few advisor steps
        before = view.Copy(4096);
    }
    const auto* b = reinterpret_cast<const TalvinControlBlock*>(before.data());
    // Every field the reset writes holds something else now, or the check
    // below proves nothing.
    EXPECT_EQ(TALVIN_CMD_CLOSE, b->command);
    EXPECT_EQ(1, b->done);
    EXPECT_EQ(2, b->openCount);
    EXPECT_EQ(1, b->historyCount);
    EXPECT_EQ(3, b->barCount);
    EXPECT_EQ(5, b->intParam);
    EXPECT_EQ(4242, b->posNumber);
    EXPECT_EQ(4108, b->errorCode);
    EXPECT_EQ(std::string("  invalid ticket "), std::string(b->errorText));
    EXPECT_EQ(std::string("GBPUSD"), std::string(b->symbol));

    size_t journal = JournalLines().size();
    EXPECT_EQ(0, d.ClearCash());
    {
        BlockView view(TALVIN_BLOCK_CONTROL);
        REQUIRE_TRUE(view.Mapped());
        after = view.Copy(4096);
    }
    EXPECT_EQ(journal, JournalLines().size());

    std::string expected = before;
    PutInt(expected, offsetof(TalvinControlBlock, command), 0);
    PutInt(expected, offsetof(TalvinControlBlock, done), 0);
    PutInt(expected, offsetof(TalvinControlBlock, spareWord), 0);
    PutInt(expected, offsetof(TalvinControlBlock, intParam), 0);
    PutInt(expected, offsetof(TalvinControlBlock, posNumber), 0);
    PutInt(expected, offsetof(TalvinControlBlock, historyCount), -1);
    PutInt(expected, offsetof(TalvinControlBlock, barCount), -1);
    PutInt(expected, offsetof(TalvinControlBlock, openCount), -1);
    PutInt(expected, offsetof(TalvinControlBlock, errorCode), 0);
    REQUIRE_EQ(expected.size(), after.size());
    int differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == after[i]) continue;
        if (++differing > 12) continue;
        NoteFailure(__FILE__, __LINE__,
                    "byte " + std::to_string(i) + " (" + FieldAt(i) + ") is " +
                        Show(static_cast<int>(static_cast<uint8_t>(after[i]))) + ", expected " +
                        Show(static_cast<int>(static_cast<uint8_t>(expected[i]))) + " (was " +
                        Show(static_cast<int>(static_cast<uint8_t>(before[i]))) + ")");
    }
    EXPECT_EQ(0, differing);

    // The advisor back at work: the code left in the mailbox is gone, and
    // the lists are asked for again because their counts are -1.
    REQUIRE_TRUE(advisor.SetFaults({}));
    EXPECT_EQ(2, d.OpenPos(records));
    EXPECT_EQ(1, d.HistoryPos(records));
    EXPECT_TRUE(advisor.WaitForLog("answer 1 ", 2));
    EXPECT_EQ(2u, advisor.LogLines("take 2 ").size());
    EXPECT_EQ(2u, advisor.LogLines("take 1 ").size());
    EXPECT_EQ(0u, advisor.LogLines("take 14 ").size());
}

namespace {

struct ErrorCase {
    const char* what;
    int code;
    std::string text;      // as the advisor sends it
    std::string message;   // as the journal must show it
    int command;           // the code the export posts
    std::function<int()> call;
};

std::string Repeat(const std::string& piece, size_t length) {
    std::string out;
    while (out.size() < length) out += piece;
    return out.substr(0, length);
}

}  // namespace

TALVIN_SCENARIO(channel_advisor_error,
                "advisor errors reach the journal trimmed, with their code, as 1251 bytes; "
                "LastError returns them") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();

    // "Нет связи с сервером" (no connection to the server).
    const std::string noConnection =
        "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8 \xF1 \xF1\xE5\xF0\xE2\xE5\xF0\xEE\xEC";
    // "Недостаточно денег" (not enough money).
    const std::string noMoney = "\xCD\xE5\xE4\xEE\xF1\xF2\xE0\xF2\xEE\xF7\xED\xEE \xE4\xE5\xED\xE5\xE3";
    // "Неверные стопы" (invalid stops), words parted by a tab and two blanks.
    const std::string badStops = "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE5\t  \xF1\xF2\xEE\xEF\xFB";
    // "Ордер заблокирован " (order locked) over and over, and a blank: the
    // advisor's longest text, 299 characters.
    const std::string longMessage =
        Repeat("\xCE\xF0\xE4\xE5\xF0 \xE7\xE0\xE1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xE0\xED ", 298);
    const std::string longText = longMessage + " ";

    const std::vector<ErrorCase> cases = {
        {"1251 text between blanks and a tab", 6, "  " + noConnection + " \t", noConnection,
         TALVIN_CMD_CLOSE, [&] { return d.ClosePos(1001); }},
        {"control bytes around the text", 134, "\r\n\x01" + noMoney + "\x1F \r\n", noMoney,
         TALVIN_CMD_NEW_BASE + TALVIN_ORDER_BUY_LIMIT, [&] { return d.NewPos("EUR/USD", TALVIN_ORDER_BUY_LIMIT, 0, 0.1, 1.09, 0); }},
        {"blanks inside are kept", 130, " " + badStops + " ", badStops, TALVIN_CMD_MODIFY,
         [&] { return d.ModifyOrder(1001, 1.1, 1.09, 1.12); }},
        {"299 characters, a negative code", -1, longText, longMessage,
         TALVIN_CMD_DELETE, [&] { return d.DeletePos(1002); }},
        {"nothing but blanks and controls", 4108, "\t \r\n ", "", TALVIN_CMD_CLOSE_PARAM,
         [&] { return d.ClosePosParam(1001, 1, 0.05); }},
    };
    REQUIRE_EQ(299u, longText.size());
    REQUIRE_TRUE(longMessage.back() != ' ');

    // The first fault comes with the start, the others through WM_COPYDATA.
    const ErrorCase& first = cases.front();
    AdvisorProcess advisor("servertime 1704189600\n",
                           {"--error", std::to_string(first.code), EscapeForAdvisor(first.text)});

    size_t lines = 0;
    size_t answers = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ErrorCase& c = cases[i];
        Context ctx(std::string("case: ") + c.what);
        if (i > 0) {
            if (!EXPECT_TRUE(advisor.SetFaults({"--error", std::to_string(c.code),
                                                EscapeForAdvisor(c.text)})))
                continue;
        }
        TimeSpan span;
        span.from = LocalNow();
        int result = c.call();
        span.to = LocalNow();
        EXPECT_EQ(c.code, result);

        std::vector<std::string> journal = JournalLines();
        if (EXPECT_EQ(lines + 1, journal.size())) EXPECT_JOURNAL_LINE(journal.back(), c.message, c.code, span);
        lines = journal.size();

        const char* last = d.LastError();
        REQUIRE_TRUE(last != nullptr);
        EXPECT_EQ(LastErrorAfter(c.message, c.code), std::string(last));

        // The advisor answered exactly this command with exactly this error.
        ++answers;
        if (EXPECT_TRUE(advisor.WaitForLog("answer ", answers))) {
            std::string answer = advisor.LogLines("answer ").back();
            std::string wanted = "answer " + std::to_string(c.command) +
                                 " done=1 error=" + std::to_string(c.code) + " text=";
            EXPECT_EQ(wanted, answer.substr(0, wanted.size()));
        }
    }
    EXPECT_EQ(answers, advisor.LogLines("take ").size());
    Log("last journal line: %s", Show(JournalLines().back()).c_str());
}

TALVIN_SCENARIO(channel_advisor_killed,
                "advisor killed between two calls: Diagnoz 32 or 999, TikKot -1, ClosePos -10 (not sent), "
                "no handle left open") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();
    // A terminal window that outlives the advisor.
    Child window = StartHelper("talvin_window_helper.exe", {"--visible", "MetaTrader 4 (window helper)"});
    AdvisorProcess advisor("status 1\nservertime 1704189600\nquote EURUSD 1.1000 1.1002 1704189600\n");

    double bid = 0, ask = 0, when = 0;
    // Once, so that what the library opens for good on first use (the journal
    // folder, named-object directories of the system) is not counted.
    EXPECT_EQ(1, d.Diagnoz());
    EXPECT_EQ(0, d.TikKot("EUR/USD", &bid, &ask, &when));
    EXPECT_EQ(0, d.ClosePos(5));
    d.LastError();

    auto batch = [&](int rounds, int status, int quote, int close) {
        for (int round = 0; round < rounds; ++round) {
            EXPECT_EQ(status, d.Diagnoz());
            EXPECT_EQ(quote, d.TikKot("EUR/USD", &bid, &ask, &when));
            EXPECT_EQ(close, d.ClosePos(5));
            d.LastError();
        }
    };

    unsigned alive0 = advisor_run::OpenHandleCount();
    batch(2, 1, 0, 0);
    unsigned alive1 = advisor_run::OpenHandleCount();
    EXPECT_EQ(alive0, alive1);
    EXPECT_TRUE(advisor.WaitForLog("answer 14 ", 3));

    advisor.Kill();
    {
        // The blocks went with the process.
        BlockView control(TALVIN_BLOCK_CONTROL);
        REQUIRE_TRUE(!control.Mapped());
    }
    REQUIRE_EQ(1u, TerminalLikeTitles().size());

    size_t journal = JournalLines().size();
    unsigned dead0 = advisor_run::OpenHandleCount();
    double t0 = NowMs();
    batch(1, TALVIN_STATUS_NO_CONTROL_BLOCK, -1, TALVIN_NOT_POSTED);
    double ms = NowMs() - t0;
    unsigned dead1 = advisor_run::OpenHandleCount();
    EXPECT_EQ(dead0, dead1);

    // TikKot journals that the quote could not be had (code -6), and
    // ClosePos that the command was not handed to the advisor (code -10):
    // nothing was sent, and the host is told so instead of a success.
    const std::string noQuote =
        "\xCA\xEE\xF2\xE8\xF0\xEE\xE2\xEA\xF3 \xEF\xEE\xEB\xF3\xF7\xE8\xF2\xFC \xED\xE5 "
        "\xF3\xE4\xE0\xEB\xEE\xF1\xFC";
    const std::string notPosted =
        "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEF\xE5\xF0\xE5\xE4\xE0\xED\xE0 "
        "\xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xF3";
    std::vector<std::string> lines = JournalLines();
    if (EXPECT_EQ(journal + 2, lines.size())) {
        const std::string tails[2] = {JournalLineTail(noQuote, TALVIN_JOURNAL_NO_QUOTE),
                                      JournalLineTail(notPosted, TALVIN_NOT_POSTED)};
        for (size_t i = 0; i < 2; ++i) {
            const std::string& line = lines[journal + i];
            EXPECT_TRUE(line.size() > tails[i].size() &&
                        line.compare(line.size() - tails[i].size(), tails[i].size(), tails[i]) == 0);
        }
    }

    // And without any terminal window: 999, journalled.
    window.Stop();
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    unsigned closed0 = advisor_run::OpenHandleCount();
    TimeSpan span;
    span.from = LocalNow();
    EXPECT_EQ(999, d.Diagnoz());
    span.to = LocalNow();
    EXPECT_EQ(999, d.TikKot("EUR/USD", &bid, &ask, &when));
    EXPECT_EQ(999, d.ClosePos(5));
    EXPECT_EQ(closed0, advisor_run::OpenHandleCount());
    lines = JournalLines();
    if (EXPECT_EQ(journal + 5, lines.size()))
        EXPECT_JOURNAL_LINE(lines[journal + 2], TERMINAL_CLOSED_TEXT, 999, span);
    Log("handles: %u alive, %u after the kill, %u without a window; the dead batch took %.0f ms",
        alive1, dead1, closed0, ms);
}
