// The control block as the advisor leaves it: status, serverTime, done,
// errorCode and an error text with or without its NUL, against a run of up
// to four exports chosen by the input (Diagnoz, LastTime, ClearCash, the
// five trade commands, LastError), terminal.dat present or not.
//
// Each export's result is checked against what it documents, the journal
// against the advisor's text (at most 299 characters, blanks and controls
// cut from both ends), and LastError against the entry last journalled. A
// command whose call returned without its answer (101, or 1 without
// terminal.dat) is settled by the next posting or by ClearCash: its late
// answer is a line of its own (-11, with the code the advisor gave it, a
// success included: the host must learn of a trade it was not told of),
// or, once its 30 s have run out, the line that gives it up (-12).
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "channel/mailbox.h"
#include "common/messages.h"
#include "fuzz_support.h"
#include "talvin2_protocol.h"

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
    // The entry last journalled.
    std::string lastMessage;
    int lastCode = 0;
    bool anyEntry = false;

    void Recorded(const std::string& message, int code) {
        lastMessage = message;
        lastCode = code;
        anyEntry = true;
    }

    void Journalled(const std::string& before, const std::string& message, int code, const char* what) {
        CheckJournalEntry(JournalAdded(before), message, code, what);
        Recorded(message, code);
    }

    // The line that settling a command still owed adds in front of a
    // call's own, when there is one: checked, taken as the last entry, and
    // `before` moved past it. True when there was one.
    bool TakeSettledLine(std::string& before, int32_t owed, const char* what) {
        const std::string added = JournalAdded(before);
        const size_t end = added.find('\n');
        if (end == std::string::npos) return false;
        const std::string first = added.substr(0, end + 1);
        protocol::JournalLine line;
        if (!protocol::ParseJournalLine(first, &line)) return false;
        if (line.code == TALVIN_JOURNAL_UNANSWERED) {
            CheckJournalEntry(first, MSG_STILL_UNANSWERED, line.code, what);
            Recorded(MSG_STILL_UNANSWERED, line.code);
        } else if (line.code == TALVIN_JOURNAL_LATE_ANSWER) {
            // "<late answer> <command>, <code> <advisor's code>"
            const std::string lead = std::string(MSG_LATE_ANSWER) + " " + std::to_string(owed) + MSG_LATE_ANSWER_CODE + " ";
            FUZZ_CHECK(line.message.compare(0, lead.size(), lead) == 0, "%s: late answer \"%s\" for command %d", what,
                       line.message.c_str(), owed);
            const std::string digits = line.message.substr(lead.size());
            char* stop = nullptr;
            const long code = std::strtol(digits.c_str(), &stop, 10);
            FUZZ_CHECK(!digits.empty() && *stop == '\0', "%s: late answer's code \"%s\"", what, digits.c_str());
            // The code the advisor gave (0 once ClearCash has reset it).
            FUZZ_CHECK(code == 0 || advisor->MayReportCode(static_cast<int32_t>(code)),
                       "%s: late answer with code %ld, no answer's", what, code);
            CheckJournalEntry(first, line.message, line.code, what);
            Recorded(line.message, line.code);
        } else {
            return false;
        }
        before += first;
        return true;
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
        // waits for its answer (journalled as late) or gives it up.
        const int32_t owed = talvin::UnansweredCommand();
        advisor->ClearApplied();
        sim::ClearStores();
        const int result = call();
        if (owed != 0 && code >= 0) TakeSettledLine(before, owed, what);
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
        CheckTradeResult(what, code, result, busyBefore, errorCodeBefore, before);
    }

    // With the advisor idle and the mailbox free, the command is taken and
    // answered once, and the result is exactly the answer's code. An
    // earlier command still in hand may finish this one (the blocks carry
    // no sequence number): then any code the call saw may come.
    void CheckTradeResult(const char* what, int32_t code, int result, bool busyBefore, int32_t errorCodeBefore,
                          const std::string& before) {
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

// ---- one step each ------------------------------------------------------------

void StepDiagnoz(Run& run) {
    const int status = Diagnoz();
    CheckNoLeaks("Diagnoz");
    FUZZ_CHECK(status == run.cb->status, "Diagnoz gave %d for status %d", status, run.cb->status);
    CheckStores(0, "Diagnoz");
}

void StepLastTime(Run& run) {
    const double t = LastTime();
    CheckNoLeaks("LastTime");
    CheckDateTime(t, run.cb->serverTime, "LastTime");
    CheckStores(0, "LastTime");
}

// The reset writes exactly its fields. A command still owed whose answer
// is there by then is journalled as late first; one whose answer has not
// come stays owed.
void StepClearCash(Run& run) {
    TalvinControlBlock* cb = run.cb;
    const int32_t owed = talvin::UnansweredCommand();
    std::string before = JournalBytes();
    FUZZ_CHECK(ClearCash() == 0, "ClearCash did not give 0");
    CheckNoLeaks("ClearCash");
    CheckStores(ST_COMMAND | ST_POS_NUMBER | ST_INT_PARAM | ST_DONE | ST_SPARE | ST_HISTORY_COUNT | ST_OPEN_COUNT |
                    ST_BAR_COUNT | ST_ERROR_CODE,
                "ClearCash");
    FUZZ_CHECK(cb->command == 0 && cb->posNumber == 0 && cb->intParam == 0 && cb->done == 0 && cb->spareWord == 0 &&
                   cb->historyCount == -1 && cb->openCount == -1 && cb->barCount == -1 && cb->errorCode == 0,
               "ClearCash left a field");
    const bool late = owed != 0 && run.TakeSettledLine(before, owed, "ClearCash");
    FUZZ_CHECK(!late || run.lastCode == TALVIN_JOURNAL_LATE_ANSWER, "ClearCash gave a command up");
    FUZZ_CHECK(JournalAdded(before).empty(), "ClearCash journalled more than a late answer");
    FUZZ_CHECK(talvin::UnansweredCommand() == (late ? 0 : owed), "ClearCash: command %d owed, %d after",
               owed, talvin::UnansweredCommand());
}

void StepClosePos(Run& run, Input& in) {
    TalvinControlBlock* cb = run.cb;
    const int32_t ticket = in.I32();
    run.Trade("ClosePos", TALVIN_CMD_CLOSE, ST_POS_NUMBER, [&] { return ClosePos(ticket); },
              [&] { FUZZ_CHECK(cb->posNumber == ticket, "ClosePos ticket"); });
}

void StepClosePosParam(Run& run, Input& in) {
    TalvinControlBlock* cb = run.cb;
    const int32_t ticket = in.I32(), lots = in.I32();
    const double price = in.Double();
    run.Trade("ClosePosParam", TALVIN_CMD_CLOSE_PARAM, ST_POS_NUMBER | ST_INT_PARAM | ST_REAL1,
              [&] { return ClosePosParam(ticket, lots, price); },
              [&] {
                  FUZZ_CHECK(cb->posNumber == ticket && cb->intParam == lots && SameBits(cb->realParam1, Widened(price)),
                             "ClosePosParam fields");
              });
}

void StepModifyOrder(Run& run, Input& in) {
    TalvinControlBlock* cb = run.cb;
    const int32_t ticket = in.I32();
    const double r1 = in.Double(), r2 = in.Double(), r3 = in.Double();
    run.Trade("ModifyOrder", TALVIN_CMD_MODIFY, ST_POS_NUMBER | ST_REAL1 | ST_REAL2 | ST_REAL3,
              [&] { return ModifyOrder(ticket, r1, r2, r3); },
              [&] {
                  FUZZ_CHECK(cb->posNumber == ticket && SameBits(cb->realParam1, Widened(r1)) &&
                                 SameBits(cb->realParam2, Widened(r2)) && SameBits(cb->realParam3, Widened(r3)),
                             "ModifyOrder fields");
              });
}

void StepDeletePos(Run& run, Input& in) {
    TalvinControlBlock* cb = run.cb;
    const int32_t ticket = in.I32();
    run.Trade("DeletePos", TALVIN_CMD_DELETE, ST_POS_NUMBER, [&] { return DeletePos(ticket); },
              [&] { FUZZ_CHECK(cb->posNumber == ticket, "DeletePos ticket"); });
}

// NewPos: refused before posting without terminal.dat (-1), for a type
// outside 0..5 (-7) or a symbol too long for the block (-8).
void StepNewPos(Run& run, Input& in) {
    TalvinControlBlock* cb = run.cb;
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
                                 SameBits(cb->realParam2, Widened(r2)) && SameBits(cb->realParam3, Widened(r3)),
                             "NewPos fields");
                  FUZZ_CHECK(cb->randomTag >= 100000 && cb->randomTag <= 599999, "NewPos randomTag %d", cb->randomTag);
              });
    if (code < 0) FUZZ_CHECK(result == code, "NewPos gave %d, not the refusal %d", result, code);
}

// The entry last journalled, when it is read in one piece of 199
// characters, comes back after its " * "; nothing without a journal.
void StepLastError(const Run& run) {
    const std::string text = LastError();
    CheckNoLeaks("LastError");
    FUZZ_CHECK(text.size() <= 100, "LastError of %zu characters", text.size());
    if (!run.anyEntry) {
        FUZZ_CHECK(text.empty(), "LastError \"%s\" without a journal", text.c_str());
        return;
    }
    const std::string line = JournalEntryAfterStar(run.lastMessage, run.lastCode);
    const std::string journal = JournalBytes();
    const size_t lineStart = journal.rfind('\n', journal.size() - 3);
    const size_t lineLength = journal.size() - 1 - (lineStart == std::string::npos ? 0 : lineStart + 1);
    if (lineLength <= 199)
        FUZZ_CHECK(text == line.substr(0, 100), "LastError \"%s\", last entry \"%s\"", text.c_str(), line.c_str());
}

void ToggleTerminalDat() {
    if (sim::HasFile(TERMINAL_DAT_PATH))
        sim::DeleteFile(TERMINAL_DAT_PATH);
    else
        sim::PutFile(TERMINAL_DAT_PATH, "C:\\mt4\\terminal.exe\n");
}

void Step(Run& run, Input& in, uint8_t op) {
    switch (op) {
        case 0: return StepDiagnoz(run);
        case 1: return StepLastTime(run);
        case 2: return StepClearCash(run);
        case 3: return StepClosePos(run, in);
        case 4: return StepClosePosParam(run, in);
        case 5: return StepModifyOrder(run, in);
        case 6: return StepDeletePos(run, in);
        case 7: return StepNewPos(run, in);
        case 8: return StepLastError(run);
        default: return ToggleTerminalDat();
    }
}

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
        Step(run, in, op);
        advisor.CheckAdvisorFieldsKept("control run");
    }
    return 0;
}
