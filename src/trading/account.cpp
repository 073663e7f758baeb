#include "trading/account.h"

#include <cstring>

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "services/working_folder.h"

namespace talvin {

bool AccountValuePlausible(double value) { return value > 0.0 && value <= 30000000.0; }

void RequestAccount() {
    RefreshWorkingFolder();
    for (int outer = 0; outer < 100; ++outer) {
        bool read = false;
        double value1 = 0.0;
        AccessBlock(TALVIN_BLOCK_ACCOUNT, sizeof(double), [&](BlockView view) {
            LoadSharedBytes(&value1, view.bytes, sizeof value1);
            read = true;
        });
        if (!read) continue;
        if (AccountValuePlausible(value1)) return;
        if (PostCommand(TALVIN_CMD_ACCOUNT, NoParameters)) {
            WaitForCompletion();
            return;
        }
    }
}

int CopyAccount(TalvinAccount* record) {
    ExchangeLock lock;
    RequestAccount();
    bool copied = false;
    for (int attempt = 0; attempt < 100 && !copied; ++attempt) {
        AccessBlock(TALVIN_BLOCK_ACCOUNT, TALVIN_ACCOUNT_BLOCK_MIN_SIZE, [&](BlockView view) {
            uint8_t bytes[sizeof(TalvinAccount)];
            LoadSharedBytes(bytes, view.bytes, sizeof bytes);
            std::memcpy(record, bytes, sizeof bytes);
            copied = true;
        });
    }
    if (copied) return 0;
    // The record is untouched: not the success a 0 would report.
    ReportAdvisorError();
    return ReportNotPosted();
}

}  // namespace talvin
