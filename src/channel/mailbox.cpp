#include "channel/mailbox.h"

#include <cstring>

#include "channel/exchange_lock.h"
#include "services/journal.h"
#include "services/messages.h"
#include "services/pause.h"
#include "services/working_folder.h"

namespace talvin {

namespace {
constexpr int COMPLETION_ATTEMPTS = 10000;
constexpr size_t ERROR_TEXT_CHARS = 299;

bool IsBlankOrControl(unsigned char c) { return c <= 32; }

// Cuts bytes 0..32 from both ends, in place.
char* TrimBlanksAndControls(char* text) {
    while (*text && IsBlankOrControl(static_cast<unsigned char>(*text))) ++text;
    size_t n = std::strlen(text);
    while (n > 0 && IsBlankOrControl(static_cast<unsigned char>(text[n - 1]))) --n;
    text[n] = '\0';
    return text;
}
}  // namespace

void WaitForFreeMailbox(TalvinControlBlock* block) {
    for (int wait = 0; wait < 30 && LoadShared(&block->command) != 0; ++wait) PauseSeconds(1);
}

int WaitForCompletion() {
    RefreshWorkingFolder();
    if (!TerminalDatExists()) return RESULT_NO_TERMINAL_DAT;

    int32_t done = 0, errorCode = 0;
    for (int attempt = 0; attempt < COMPLETION_ATTEMPTS; ++attempt) {
        bool read = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            // `done` first: the advisor writes errorCode before it.
            done = LoadShared(&block->done);
            errorCode = LoadShared(&block->errorCode);
            read = true;
        });
        if (read && done != 0) break;
    }
    if (done == 1 && errorCode == 0) return 0;
    return ReportAdvisorError();
}

int ReportAdvisorError() {
    RefreshWorkingFolder();
    if (!TerminalDatExists()) return 0;

    bool read = false;
    int32_t done = 0, errorCode = 0;
    char text[ERROR_TEXT_CHARS + 1] = "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        Access access = AccessControlBlock([&](TalvinControlBlock* block) {
            done = LoadShared(&block->done);
            errorCode = LoadShared(&block->errorCode);
            // The advisor may leave no NUL in the 300 bytes: take at most
            // 299 characters, never more.
            LoadSharedBytes(text, block->errorText, ERROR_TEXT_CHARS);
            text[ERROR_TEXT_CHARS] = '\0';
            read = true;
        });
        if (access != Access::NotOpened) break;   // one open is enough, mapped or not
    }
    if (!read || done == 0) return RESULT_NOT_FINISHED;
    if (errorCode == 0) return 0;
    JournalAppend(TrimBlanksAndControls(text), errorCode);
    return errorCode;
}

int ReportNotPosted() {
    JournalAppend(MSG_NOT_POSTED, TALVIN_NOT_POSTED);
    return TALVIN_NOT_POSTED;
}

int ResetControlBlock() {
    ExchangeLock lock;   // never in the middle of another caller's exchange
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool reset = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            StoreShared(&block->command, 0);
            StoreShared(&block->posNumber, 0);
            StoreShared(&block->intParam, 0);
            StoreShared(&block->done, 0);
            StoreShared(&block->spareWord, 0);
            StoreShared(&block->historyCount, -1);
            StoreShared(&block->openCount, -1);
            StoreShared(&block->barCount, -1);
            StoreShared(&block->errorCode, 0);
            reset = true;
        });
        if (reset) return 0;
    }
    return ReportNotPosted();
}

}  // namespace talvin
