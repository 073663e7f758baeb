#include "channel/mailbox.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "channel/exchange_lock.h"
#include "common/journal.h"
#include "common/messages.h"
#include "common/pause.h"
#include "common/working_folder.h"

namespace talvin {

namespace {
constexpr size_t ERROR_TEXT_CHARS = 299;

// Takes unsigned char because a byte of 128 or more is negative where char is signed, and would
// then count as a control.
bool IsBlankOrControl(unsigned char c) { return c <= 32; }

// Cuts bytes 0..32 from both ends, in place.
char* TrimBlanksAndControls(char* text) {
    while (*text && IsBlankOrControl(static_cast<unsigned char>(*text))) ++text;
    // The result may point past the start of the buffer, so the caller must use it and not its own
    // pointer. A text of blanks alone ends as an empty string.
    size_t n = std::strlen(text);
    while (n > 0 && IsBlankOrControl(static_cast<unsigned char>(text[n - 1]))) --n;
    text[n] = '\0';
    return text;
}
}  // namespace

namespace {
// One slot for all threads of the process. 0 means that nothing is owed.
std::atomic<int32_t> g_unanswered{0};
}

int32_t UnansweredCommand() { return g_unanswered.load(); }
void MarkPosted(int32_t code) { g_unanswered.store(code); }
void MarkAnswered() { g_unanswered.store(0); }

namespace {
// The journal line of an answer seen after its call returned: the
// command's code and the advisor's, the outcome the host did not learn.
void JournalLateAnswer(int32_t code, int32_t errorCode) {
    char message[128];
    std::snprintf(message, sizeof message, "%s %d%s %d", MSG_LATE_ANSWER, static_cast<int>(code),
                  MSG_LATE_ANSWER_CODE, static_cast<int>(errorCode));
    JournalAppend(message, TALVIN_JOURNAL_LATE_ANSWER);
}

// In a mapped access: when the unanswered command's `done` is there, its
// late answer is journalled and the mark cleared. True when it was seen.
bool TakeLateAnswer(TalvinControlBlock* block, int32_t code) {
    if (LoadShared(&block->done) == 0) return false;
    const int32_t errorCode = LoadShared(&block->errorCode);
    MarkAnswered();
    JournalLateAnswer(code, errorCode);
    return true;
}
}  // namespace

void SettleUnanswered(TalvinControlBlock* block) {
    const int32_t code = g_unanswered.load();
    if (code == 0) return;
    for (int wait = 0;; ++wait) {
        if (TakeLateAnswer(block, code)) return;
        if (wait == TALVIN_FREE_MAILBOX_WAITS) break;
        PauseSeconds(1);
    }
    // Its answer may never come (an advisor that ended with it): after the
    // bound the command is given up, said in the journal, and the next one
    // goes, as the library goes on when any bound runs out.
    MarkAnswered();
    JournalAppend(MSG_STILL_UNANSWERED, TALVIN_JOURNAL_UNANSWERED);
}

// Returns at the bound as well, without telling the caller whether the mailbox became free.
void WaitForFreeMailbox(TalvinControlBlock* block) {
    for (int wait = 0; wait < TALVIN_FREE_MAILBOX_WAITS && LoadShared(&block->command) != 0; ++wait)
        PauseSeconds(1);
}

namespace {
// What one error report read: its result and whether it saw a `done`.
struct Report {
    int result = TALVIN_NOT_FINISHED;
    bool answered = false;
};

Report ReadReport(Journalling journalling) {
    Report report;
    RefreshWorkingFolder();
    if (!TerminalDatExists()) {
        report.result = 0;
        return report;
    }

    bool read = false;
    int32_t done = 0, errorCode = 0;
    char text[ERROR_TEXT_CHARS + 1] = "";
    WithinAccessAttempts([&] {
        Access access = AccessControlBlock([&](TalvinControlBlock* block) {
            done = LoadShared(&block->done);
            errorCode = LoadShared(&block->errorCode);
            // The advisor may leave no NUL in the 300 bytes: take at most
            // 299 characters, never more.
            LoadSharedBytes(text, block->errorText, ERROR_TEXT_CHARS);
            text[ERROR_TEXT_CHARS] = '\0';
            read = true;
        });
        return access != Access::NotOpened;   // one open is enough, mapped or not
    });
    if (!read || done == 0) return report;
    report.answered = true;
    // The answer to this call's own posting: it is owed no more.
    if (journalling == Journalling::Journal) MarkAnswered();
    report.result = errorCode;
    if (errorCode != 0 && journalling == Journalling::Journal) JournalAppend(TrimBlanksAndControls(text), errorCode);
    return report;
}
}  // namespace

Completion AwaitCompletion(Journalling journalling) {
    Completion completion;
    RefreshWorkingFolder();
    if (!TerminalDatExists()) {
        completion.result = TALVIN_NO_TERMINAL_DAT;
        return completion;
    }

    int32_t done = 0, errorCode = 0;
    for (int access = 0; access < TALVIN_COMPLETION_ACCESSES; ++access) {
        bool read = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            // `done` first: the advisor writes errorCode before it.
            done = LoadShared(&block->done);
            errorCode = LoadShared(&block->errorCode);
            read = true;
        });
        if (read && done != 0) break;
    }
    if (done != 0 && journalling == Journalling::Journal) MarkAnswered();
    if (done == 1 && errorCode == 0) {
        completion.reported = true;
        return completion;
    }
    // The report reads the block once more; its read decides.
    const Report report = ReadReport(journalling);
    completion.result = report.result;
    completion.reported = report.answered;
    return completion;
}

int ReportAdvisorError(Journalling journalling) { return ReadReport(journalling).result; }

int ReportNotPosted() {
    JournalAppend(MSG_NOT_POSTED, TALVIN_NOT_POSTED);
    return TALVIN_NOT_POSTED;
}

int ResetControlBlock() {
    ExchangeLock lock;   // never in the middle of another caller's exchange
    const bool reset = WithinAccessAttempts([&] {
        bool mapped = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            // An answer already there is said before the reset erases it;
            // one still to come stays owed: the next posting waits for it
            // rather than take it for its own.
            const int32_t owed = g_unanswered.load();
            if (owed != 0) TakeLateAnswer(block, owed);
            StoreShared(&block->command, 0);
            StoreShared(&block->posNumber, 0);
            StoreShared(&block->intParam, 0);
            StoreShared(&block->done, 0);
            StoreShared(&block->spareWord, 0);
            StoreShared(&block->historyCount, -1);
            StoreShared(&block->openCount, -1);
            StoreShared(&block->barCount, -1);
            StoreShared(&block->errorCode, 0);
            mapped = true;
        });
        return mapped;
    });
    return reset ? 0 : ReportNotPosted();
}

BarRequest PostBarRequest(const char* blockSymbol, size_t symbolLength, int timeframe, int barsWanted,
                          bool repeatOfUnanswered) {
    BarRequest request;
    WithinAccessAttempts([&] {
        bool mapped = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            mapped = true;
            PostInView(block, TALVIN_CMD_BARS, [&](TalvinControlBlock* b) {
                StoreSharedBytes(b->symbol, blockSymbol, symbolLength + 1);
                StoreShared(&b->timeframe, timeframe);
                StoreShared(&b->barsWanted, barsWanted);
            }, repeatOfUnanswered);
            request.posted = true;
            for (int wait = 0; wait < TALVIN_BAR_COMPLETION_SECONDS; ++wait) {
                PauseSeconds(1);
                const int32_t done = LoadShared(&block->done);
                // Any `done` but 0 is the answer (the advisor finished):
                // owed no more, though only 1 brings bars.
                if (done != 0) MarkAnswered();
                if (done == 1) {
                    request.ready = LoadShared(&block->barCount);
                    break;
                }
            }
        });
        return mapped;
    });
    return request;
}

}  // namespace talvin
