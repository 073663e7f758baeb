#include "trading/account.h"

#include <cstring>

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "common/journal.h"
#include "common/messages.h"
#include "common/working_folder.h"

namespace talvin {

bool AccountValuePlausible(double value) { return value > 0.0 && value <= 30000000.0; }

AccountRequest RequestAccount() {
    RefreshWorkingFolder();
    // Each attempt reads the first value and, when it is implausible, posts
    // the request (with attempts of its own); it ends once the value was
    // plausible or the request was posted and answered.
    AccountRequest request;
    WithinAccessAttempts([&] {
        bool read = false;
        double value1 = 0.0;
        AccessBlock(TALVIN_BLOCK_ACCOUNT, sizeof(double), [&](BlockView view) {
            LoadSharedBytes(&value1, view.bytes, sizeof value1);
            read = true;
        });
        if (!read) return false;
        if (AccountValuePlausible(value1)) return true;
        if (PostCommand(TALVIN_CMD_ACCOUNT, NoParameters) == TALVIN_NOT_POSTED) return false;
        request.posted = true;
        request.reported = AwaitCompletion(Journalling::Journal).reported;
        return true;
    });
    return request;
}

int CopyAccount(TalvinAccount* record) {
    ExchangeLock lock;
    const AccountRequest request = RequestAccount();
    const bool copied = WithinAccessAttempts([&] {
        Access access = AccessBlock(TALVIN_BLOCK_ACCOUNT, TALVIN_ACCOUNT_BLOCK_MIN_SIZE, [&](BlockView view) {
            uint8_t bytes[sizeof(TalvinAccount)];
            LoadSharedBytes(bytes, view.bytes, sizeof bytes);
            std::memcpy(record, bytes, sizeof bytes);
        });
        return access == Access::Done;
    });
    if (copied) return 0;
    // The record is untouched: not the success a 0 would report. The
    // block's error is this call's only when it posted the request, and is
    // journalled once: not again when the completion wait's report did.
    ReportAdvisorError(request.posted && !request.reported ? Journalling::Journal : Journalling::Quiet);
    if (!request.posted) return ReportNotPosted();
    JournalAppend(MSG_ACCOUNT_NOT_READ, TALVIN_ACCOUNT_NOT_READ);
    return TALVIN_ACCOUNT_NOT_READ;
}

}  // namespace talvin
