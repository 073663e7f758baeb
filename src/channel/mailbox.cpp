/*
 * Carries commands through the control block: waits for a free mailbox, waits for the advisor's
 * done, and turns its error into a return code and a journal line. g_unanswered keeps, across
 * calls, the code of a command whose answer is still owed, until an answer is seen, the wait is
 * given up or the block is reset. Functions handed a block poll inside the caller's view, as
 * PostBarRequest does in its own, while WaitForCompletion maps the block afresh for each look.
 */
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

int SettleUnanswered(TalvinControlBlock* block) {
    const int32_t code = g_unanswered.load();
    if (code == 0) return 0;
    // Looks before the first pause and once more after the last, so a bound of 2 gives look,
    // pause, look, pause, look, then gives up.
    for (int wait = 0;; ++wait) {
        if (LoadShared(&block->done) != 0) {
            // Read while the late answer is still in the block, since the next command may
            // overwrite it.
            const int32_t errorCode = LoadShared(&block->errorCode);
            MarkAnswered();
            char message[128];
            std::snprintf(message, sizeof message, "%s %d%s %d", MSG_LATE_ANSWER, static_cast<int>(code),
                          MSG_LATE_ANSWER_CODE, static_cast<int>(errorCode));
            JournalAppend(message, TALVIN_JOURNAL_LATE_ANSWER);
            return 0;
        }
        if (wait == TALVIN_FREE_MAILBOX_WAITS) break;
        PauseSeconds(1);
    }
    // Its answer may never come (an advisor that ended with it): after the
    // bound the command is given up, said in the journal, and the next one
    // goes, as the library goes on when any bound runs out.
    MarkAnswered();
    JournalAppend(MSG_STILL_UNANSWERED, TALVIN_JOURNAL_UNANSWERED);
    return 0;
}

// Returns at the bound as well, without telling the caller whether the mailbox became free.
void WaitForFreeMailbox(TalvinControlBlock* block) {
    for (int wait = 0; wait < TALVIN_FREE_MAILBOX_WAITS && LoadShared(&block->command) != 0; ++wait)
        PauseSeconds(1);
}

int WaitForCompletion() {
    RefreshWorkingFolder();
    if (!TerminalDatExists()) return TALVIN_NO_TERMINAL_DAT;

    int32_t done = 0, errorCode = 0;
    for (int access = 0; access < TALVIN_COMPLETION_ACCESSES; ++access) {
        bool read = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            // `done` first: the advisor writes errorCode before it.
            done = LoadShared(&block->done);
            errorCode = LoadShared(&block->errorCode);
            read = true;
        });
        // No pause is needed here, as each access begins with one in OpenBlock. Accesses that fail
        // to map use up the bound too.
        if (read && done != 0) break;
    }
    if (done != 0) MarkAnswered();
    if (done == 1 && errorCode == 0) return 0;
    // Everything but a plain success comes here, a done still 0 included. The report reads the
    // block again, because the error text was not copied above.
    return ReportAdvisorError();
}

int ReportAdvisorError(Journalling journalling) {
    RefreshWorkingFolder();
    if (!TerminalDatExists()) return 0;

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
    // Tested before errorCode, which is also 0 when nothing was read, so an unread block would
    // otherwise pass for success.
    if (!read || done == 0) return TALVIN_NOT_FINISHED;
    if (errorCode == 0) return 0;
    // Journalling decides only whether a line is written; the code is returned either way.
    if (journalling == Journalling::Journal) JournalAppend(TrimBlanksAndControls(text), errorCode);
    return errorCode;
}

int ReportNotPosted() {
    JournalAppend(MSG_NOT_POSTED, TALVIN_NOT_POSTED);
    return TALVIN_NOT_POSTED;
}

int ResetControlBlock() {
    ExchangeLock lock;   // never in the middle of another caller's exchange
    const bool reset = WithinAccessAttempts([&] {
        bool mapped = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            // 0 is the value WaitForFreeMailbox waits for, so this also frees the mailbox.
            StoreShared(&block->command, 0);
            StoreShared(&block->posNumber, 0);
            StoreShared(&block->intParam, 0);
            StoreShared(&block->done, 0);
            StoreShared(&block->spareWord, 0);
            // The counts start at -1, which stays distinct from a real count of 0.
            StoreShared(&block->historyCount, -1);
            StoreShared(&block->openCount, -1);
            StoreShared(&block->barCount, -1);
            StoreShared(&block->errorCode, 0);
            // The mailbox starts anew: an answer still owed is given up.
            MarkAnswered();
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
            // Set before posting, so a refusal or a time-out also ends the tries and the request
            // is not posted twice.
            mapped = true;
            request.refused = PostInView(block, TALVIN_CMD_BARS, [&](TalvinControlBlock* b) {
                StoreSharedBytes(b->symbol, blockSymbol, symbolLength + 1);
                StoreShared(&b->timeframe, timeframe);
                StoreShared(&b->barsWanted, barsWanted);
            }, repeatOfUnanswered);
            if (request.refused != 0) return;
            request.posted = true;
            for (int wait = 0; wait < TALVIN_BAR_COMPLETION_SECONDS; ++wait) {
                PauseSeconds(1);
                // Only a done of 1 ends this wait. If the seconds run out, posted is true, ready
                // keeps its initial value and the owed code is not cleared here, which leaves it
                // for SettleUnanswered.
                if (LoadShared(&block->done) == 1) {
                    MarkAnswered();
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
