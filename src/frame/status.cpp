/*
 * Fetches the advisor's status word from shared memory and turns its warning bits into yes/no
 * questions. The value ReadStatus returns is what AskStatusWarning takes; a nonzero status with no
 * bit in the warning table still yields None.
 */
#include "frame/status.h"

#include "channel/block_access.h"
#include "channel/shared_memory.h"
#include "common/messages.h"
#include "common/terminal_window.h"
#include "platform/platform.h"

namespace talvin {

namespace {
struct Warning {
    int bit;
    const char* text;
};
// Table order is priority: with the trade and server bits both set, only WARN_TRADE is shown.
constexpr Warning WARNINGS[] = {
    {TALVIN_STATUS_TRADE_DISABLED, WARN_TRADE},
    {TALVIN_STATUS_NO_SERVER, WARN_SERVER},
    {TALVIN_STATUS_DLL_DISABLED, WARN_DLL},
    {TALVIN_STATUS_LOW_BALANCE, WARN_BALANCE},
    {TALVIN_STATUS_LIBRARY_DENIED, WARN_LIBRARY},
    {TALVIN_STATUS_NO_ADVISOR, WARN_ADVISOR},
};
}  // namespace

int ReadStatus() {
    if (!TerminalOpen()) return TALVIN_STATUS_NO_TERMINAL;
    int32_t status = 0;
    const bool read = WithinAccessAttempts([&] {
        Access access = AccessControlBlock([&](TalvinControlBlock* block) {
            status = LoadShared(&block->status);
        });
        // Only a completed access ends the attempts.
        return access == Access::Done;
    });
    return read ? status : TALVIN_STATUS_NO_CONTROL_BLOCK;
}

WarningOutcome AskStatusWarning(int status) {
    for (const Warning& w : WARNINGS) {
        if (!(status & w.bit)) continue;
        int answer = os::ShowMessageBox(w.text, CAPTION_ATTENTION, os::BOX_YESNO);
        return answer == os::ANSWER_NO ? WarningOutcome::No : WarningOutcome::Yes;
    }
    return WarningOutcome::None;
}

}  // namespace talvin
