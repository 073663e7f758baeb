// The control block as the advisor leaves it: status, serverTime, done,
// errorCode and an error text with or without its NUL, against a run of up
// to four exports chosen by the input (Diagnoz, LastTime, ClearCash, the
// five trade commands, LastError), terminal.dat present or not.
//
// Each export's result is checked against what it documents, the journal
// against the advisor's text (at most 299 characters, blanks and controls
// cut from both ends), and LastError against the entry last journalled.
#include <algorithm>
#include <functional>

#include "channel/mailbox.h"
#include "common/messages.h"
#include "fuzz_support.h"

namespace {

using namespace talvin;
using namespace talvin::fuzz;

// The advisor's text as the journal must show it.
std::string AdvisorText(const TalvinControlBlock* cb) {
    std::string s(cb->errorText, strnlen(cb->errorText, 299));
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

double Widened(double v) { return static_cast<double>(static_cast<float>(v)); }
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Run {
    TalvinControlBlock* cb = nullptr;
    Advisor* advisor = nullptr;
    // The entry last journalled, when the run knows it.
    bool journalKnown = true;
    std::string lastMessage;
    int lastCode = 0;
    bool anyEntry = false;

    void Journalled(const std::string& before, const std::string& message, int code, const char* what) {
        CheckJournalEntry(JournalAdded(before), message, code, what);
        lastMessage = message;
        lastCode = code;
        anyEntry = true;
    }

    // A trade export: its code is posted (or refused), its result is the
    // advisor's errorCode, and a code other than 0 is journalled with the
    // advisor's text.
    void Trade(const char* what, int32_t code, uint32_t fields, const std::function<int()>& call,
               const std::function<void()>& checkFields) {
        const bool haveDat = sim::HasFile(TERMINAL_DAT_PATH);
        std::string before = JournalBytes();
        const int32_t errorCodeBefore = cb->errorCode;
        const bool busyBefore = advisor->Busy() || cb->command != 0;
        // A command of an earlier call left unanswered: this call first
        // waits for its answer (journalled as late) or refuses to post.
        const bool owed = talvin::UnansweredCommand() != 0;
        advisor->ClearApplied();
        sim::ClearStores();
        const int result = call();
        if (owed && result == TALVIN_JOURNAL_UNANSWERED) {
            for (const sim::Store& s : sim::Stores())
                FUZZ_CHECK(s.offset != offsetof(TalvinControlBlock, command), "%s: refused, yet posted", what);
            Journalled(before, MSG_STILL_UNANSWERED, result, what);
            return;
        }
        if (owed) {
            // The late answer's line comes first; the rest is this command's.
            const std::string added = JournalAdded(before);
            const std::string lateCode = "(\xEE\xF8\xE8\xE1\xEA\xE0: -11) \r\n";
            const size_t end = added.find(lateCode);
            if (end != std::string::npos && added.compare(0, end, added.substr(0, end)) == 0 &&
                added.find('\n') == end + lateCode.size() - 1)
                before += added.substr(0, end + lateCode.size());
        }
        Trace("%s = %d, %zu answers%s", what, result, advisor->applied().size(), busyBefore ? ", busy" : "");
        CheckNoLeaks(what);
        CheckStores(ST_COMMAND | ST_DONE | fields, what);

        if (code < 0) {   // refused before posting
            FUZZ_CHECK(sim::Stores().empty(), "%s: refused, yet stored", what);
            if (result == -1) {
                FUZZ_CHECK(JournalAdded(before).empty(), "%s without terminal.dat journalled", what);
            } else {
                Journalled(before, result == TALVIN_JOURNAL_BAD_TYPE ? MSG_BAD_TYPE : MSG_BAD_SYMBOL, result, what);
            }
            return;
        }
        size_t posts = 0;
        for (const sim::Store& s : sim::Stores()) posts += s.offset == offsetof(TalvinControlBlock, command);
        FUZZ_CHECK(posts == 1, "%s: %zu posts", what, posts);
        checkFields();
        if (!haveDat) {
            FUZZ_CHECK(result == TALVIN_NO_TERMINAL_DAT, "%s without terminal.dat gave %d", what, result);
            FUZZ_CHECK(JournalAdded(before).empty(), "%s without terminal.dat journalled", what);
            return;
        }
        // With the advisor idle and the mailbox free, the command is taken
        // and answered once, and the result is exactly the answer's code.
        // An earlier command still in hand may finish this one (the blocks
        // carry no sequence number): then any code the call saw may come.
        const auto& applied = advisor->applied();
        if (!busyBefore) {
            FUZZ_CHECK(applied.size() == 1 && applied[0].command == code, "%s: %zu answers, first to %d", what,
                       applied.size(), applied.empty() ? 0 : applied[0].command);
            const int32_t expected = applied[0].answer == SIZE_MAX ? 0 : advisor->answers()[applied[0].answer].errorCode;
            FUZZ_CHECK(result == expected, "%s: the advisor answered %d, the export gave %d", what, expected, result);
        } else {
            // The earlier command's answer may be written during this call,
            // and the report may then read this command's done still 0.
            FUZZ_CHECK(result == 0 || result == TALVIN_NOT_FINISHED || result == errorCodeBefore ||
                           advisor->MayReportCode(result),
                       "%s gave %d, no answer's code", what, result);
        }
        // 101 is also a code an advisor may report: then it is journalled.
        const bool unfinished = busyBefore && result == TALVIN_NOT_FINISHED && JournalAdded(before).empty();
        if (result == 0 || unfinished)
            FUZZ_CHECK(JournalAdded(before).empty(), "%s gave %d and journalled", what, result);
        else
            Journalled(before, AdvisorText(cb), result, what);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FreshMachine(in);
    TalvinControlBlock* cb = MakeControlBlock(in);
    Advisor advisor(in, cb, 8);
    Run run;
    run.cb = cb;
    run.advisor = &advisor;

    const int steps = 1 + in.U8() % 4;
    for (int step = 0; step < steps; ++step) {
        const uint8_t op = in.U8() % 10;
        sim::ClearStores();
        switch (op) {
            case 0: {
                const int status = Diagnoz();
                CheckNoLeaks("Diagnoz");
                FUZZ_CHECK(status == cb->status, "Diagnoz gave %d for status %d", status, cb->status);
                CheckStores(0, "Diagnoz");
                break;
            }
            case 1: {
                const double t = LastTime();
                CheckNoLeaks("LastTime");
                CheckDateTime(t, cb->serverTime, "LastTime");
                CheckStores(0, "LastTime");
                break;
            }
            case 2: {
                FUZZ_CHECK(ClearCash() == 0, "ClearCash did not give 0");
                CheckNoLeaks("ClearCash");
                CheckStores(ST_COMMAND | ST_POS_NUMBER | ST_INT_PARAM | ST_DONE | ST_SPARE | ST_HISTORY_COUNT |
                                ST_OPEN_COUNT | ST_BAR_COUNT | ST_ERROR_CODE,
                            "ClearCash");
                FUZZ_CHECK(cb->command == 0 && cb->posNumber == 0 && cb->intParam == 0 && cb->done == 0 &&
                               cb->spareWord == 0 && cb->historyCount == -1 && cb->openCount == -1 &&
                               cb->barCount == -1 && cb->errorCode == 0,
                           "ClearCash left a field");
                break;
            }
            case 3: {
                const int32_t ticket = in.I32();
                run.Trade("ClosePos", TALVIN_CMD_CLOSE, ST_POS_NUMBER, [&] { return ClosePos(ticket); },
                          [&] { FUZZ_CHECK(cb->posNumber == ticket, "ClosePos ticket"); });
                break;
            }
            case 4: {
                const int32_t ticket = in.I32(), lots = in.I32();
                const double price = in.Double();
                run.Trade("ClosePosParam", TALVIN_CMD_CLOSE_PARAM, ST_POS_NUMBER | ST_INT_PARAM | ST_REAL1,
                          [&] { return ClosePosParam(ticket, lots, price); },
                          [&] {
                              FUZZ_CHECK(cb->posNumber == ticket && cb->intParam == lots &&
                                             SameBits(cb->realParam1, Widened(price)),
                                         "ClosePosParam fields");
                          });
                break;
            }
            case 5: {
                const int32_t ticket = in.I32();
                const double r1 = in.Double(), r2 = in.Double(), r3 = in.Double();
                run.Trade("ModifyOrder", TALVIN_CMD_MODIFY, ST_POS_NUMBER | ST_REAL1 | ST_REAL2 | ST_REAL3,
                          [&] { return ModifyOrder(ticket, r1, r2, r3); },
                          [&] {
                              FUZZ_CHECK(cb->posNumber == ticket && SameBits(cb->realParam1, Widened(r1)) &&
                                             SameBits(cb->realParam2, Widened(r2)) &&
                                             SameBits(cb->realParam3, Widened(r3)),
                                         "ModifyOrder fields");
                          });
                break;
            }
            case 6: {
                const int32_t ticket = in.I32();
                run.Trade("DeletePos", TALVIN_CMD_DELETE, ST_POS_NUMBER, [&] { return DeletePos(ticket); },
                          [&] { FUZZ_CHECK(cb->posNumber == ticket, "DeletePos ticket"); });
                break;
            }
            case 7: {
                const uint8_t how = in.U8();
                const std::string symbol = in.Text(48);
                const char* hostSymbol = how % 8 == 0 ? nullptr : symbol.c_str();
                const int32_t type = (how & 8) ? in.I32() : in.U8() % 7;
                const int32_t intParam = in.I32();
                const double r1 = in.Double(), r2 = in.Double(), r3 = in.Double();
                const std::string blockSymbol = BlockSymbol(hostSymbol);
                int32_t code = -1;
                if (!sim::HasFile(TERMINAL_DAT_PATH)) code = -1;
                else if (type < 0 || type > 5) code = TALVIN_JOURNAL_BAD_TYPE;
                else if (blockSymbol.size() > 31) code = TALVIN_JOURNAL_BAD_SYMBOL;
                else code = TALVIN_CMD_NEW_BASE + type;
                int result = 0;
                run.Trade("NewPos", code, ST_SYMBOL | ST_INT_PARAM | ST_RANDOM_TAG | ST_REAL1 | ST_REAL2 | ST_REAL3,
                          [&] { return result = NewPos(hostSymbol, type, intParam, r1, r2, r3); },
                          [&] {
                              FUZZ_CHECK(std::memcmp(cb->symbol, blockSymbol.c_str(), blockSymbol.size() + 1) == 0,
                                         "NewPos posted symbol \"%.32s\" for \"%s\"", cb->symbol, blockSymbol.c_str());
                              FUZZ_CHECK(cb->intParam == intParam && SameBits(cb->realParam1, Widened(r1)) &&
                                             SameBits(cb->realParam2, Widened(r2)) &&
                                             SameBits(cb->realParam3, Widened(r3)),
                                         "NewPos fields");
                              FUZZ_CHECK(cb->randomTag >= 100000 && cb->randomTag <= 599999, "NewPos randomTag %d",
                                         cb->randomTag);
                          });
                if (code < 0)
                    FUZZ_CHECK(result == code, "NewPos gave %d, not the refusal %d", result, code);
                break;
            }
            case 8: {
                const std::string text = LastError();
                CheckNoLeaks("LastError");
                FUZZ_CHECK(text.size() <= 100, "LastError of %zu characters", text.size());
                // The entry last journalled, when it is read in one piece of
                // 199 characters, comes back after its " * ".
                if (!run.anyEntry) {
                    FUZZ_CHECK(text.empty(), "LastError \"%s\" without a journal", text.c_str());
                } else {
                    const std::string line = JournalEntryAfterStar(run.lastMessage, run.lastCode);
                    const std::string journal = JournalBytes();
                    const size_t lineStart = journal.rfind('\n', journal.size() - 3);
                    const size_t lineLength = journal.size() - 1 - (lineStart == std::string::npos ? 0 : lineStart + 1);
                    if (lineLength <= 199)
                        FUZZ_CHECK(text == line.substr(0, 100), "LastError \"%s\", last entry \"%s\"", text.c_str(),
                                   line.c_str());
                }
                break;
            }
            default: {
                if (sim::HasFile(TERMINAL_DAT_PATH))
                    sim::DeleteFile(TERMINAL_DAT_PATH);
                else
                    sim::PutFile(TERMINAL_DAT_PATH, "C:\\mt4\\terminal.exe\n");
                break;
            }
        }
        advisor.CheckAdvisorFieldsKept("control run");
    }
    return 0;
}
