/*
 * Posts a bar request and waits for its answer inside one access, so the block stays mapped from
 * the stores to the read of barCount.
 */
#include "channel/bar_request.h"

#include "channel/mailbox.h"
#include "services/pause.h"

namespace talvin {

namespace {
constexpr int COMPLETION_SECONDS = 30;
}

int PostBarRequest(const char* blockSymbol, size_t symbolLength, int timeframe, int barsWanted) {
    int ready = 0;
    for (int pass = 0; pass < 100; ++pass) {
        bool posted = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            PostInView(block, TALVIN_CMD_BARS, [&](TalvinControlBlock* b) {
                StoreSharedBytes(b->symbol, blockSymbol, symbolLength + 1);
                StoreShared(&b->timeframe, timeframe);
                StoreShared(&b->barsWanted, barsWanted);
            });
            // Set before the wait, so a request left unanswered is not posted again by the next
            // pass; only an access whose action never ran is tried again.
            posted = true;
            bool finished = false;
            for (int wait = 0; wait < COMPLETION_SECONDS; ++wait) {
                PauseSeconds(1);
                if (LoadShared(&block->done) == 1) {
                    finished = true;
                    break;
                }
            }
            if (finished) ready = LoadShared(&block->barCount);
        });
        if (posted) break;
    }
    return ready;
}

}  // namespace talvin
