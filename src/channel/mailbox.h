// The command mailbox in the control block: post a code with its
// parameters, wait until the advisor marks it finished, report its error;
// and the bar request, the one command that waits inside its own access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/block_access.h"
#include "channel/shared_memory.h"
#include "talvin2.h"

namespace talvin {

// While `command` is not 0, wait a second, at most TALVIN_FREE_MAILBOX_WAITS
// times; then go on whether or not it became free: a code the advisor never
// took is overwritten.
void WaitForFreeMailbox(TalvinControlBlock* block);

// A command this process posted and saw no answer to (its call ended with
// 101, or with 1 when terminal.dat was missing) is still in the advisor's
// hands: its `done` 1 may come at any time. Until it is seen, the next
// posting must not take it for its own. The mark is the command's code, 0
// for none; it lives in this process only (another host process cannot
// know of it).
int32_t UnansweredCommand();
void MarkPosted(int32_t code);
void MarkAnswered();

// In an access that has the control block mapped, before a posting: when a
// command of ours is unanswered, wait up to TALVIN_FREE_MAILBOX_WAITS
// one-second pauses for its `done`. Seen: the late answer is journalled
// (TALVIN_JOURNAL_LATE_ANSWER). Not seen: the command is given up, with the
// journal line TALVIN_JOURNAL_UNANSWERED. The posting goes on either way;
// the result is 0 (a code other than 0 would keep the posting back, which
// no caller asks for today). Without such a command: 0 at once, no pause,
// no read.
int SettleUnanswered(TalvinControlBlock* block);

// In an access that has the control block mapped: settle an unanswered
// command of ours, wait for a free mailbox, let `writeParameters` store the
// command's fields, then `done` = 0, and the code last, so the advisor sees
// the parameters before the code. 0 when posted, TALVIN_JOURNAL_UNANSWERED
// when nothing was. `repeatOfUnanswered`: the command is the very request
// still unanswered, posted again by the same call; its late answer would be
// this one's.
template <class Write>
int PostInView(TalvinControlBlock* block, int32_t code, Write&& writeParameters,
               bool repeatOfUnanswered = false) {
    if (!repeatOfUnanswered) {
        const int settled = SettleUnanswered(block);
        if (settled != 0) return settled;
    }
    WaitForFreeMailbox(block);
    writeParameters(block);
    StoreShared(&block->done, 0);
    StoreShared(&block->command, code);
    MarkPosted(code);
    return 0;
}

inline void NoParameters(TalvinControlBlock*) {}

// Posts in the first access that maps: 0; TALVIN_NOT_POSTED (not journalled)
// when none did; TALVIN_JOURNAL_UNANSWERED (journalled) when an earlier
// command kept the mailbox.
template <class Write>
int PostCommand(int32_t code, Write&& writeParameters) {
    int result = TALVIN_NOT_POSTED;
    WithinAccessAttempts([&] {
        bool mapped = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            result = PostInView(block, code, writeParameters);
            mapped = true;
        });
        return mapped;
    });
    return result;
}

// 0 when the command ended with done 1 and errorCode 0; TALVIN_NO_TERMINAL_DAT
// without terminal.dat; otherwise what ReportAdvisorError says.
int WaitForCompletion();

// TALVIN_NOT_FINISHED when no `done` could be read or it is 0; 0 when
// errorCode is 0; otherwise journals the advisor's trimmed text with its
// code and returns the code. 0 without terminal.dat.
// The quiet form reads the same and returns the same but journals nothing:
// after an attempt in which this call posted nothing, the block's error is
// an earlier command's, not a failure of this call.
enum class Journalling { Journal, Quiet };
int ReportAdvisorError(Journalling journalling = Journalling::Journal);

// Journals that nothing reached the advisor (no access mapped the block)
// and returns TALVIN_NOT_POSTED.
int ReportNotPosted();

// `ClearCash` after the call frame: resets the mailbox and the counts; 0,
// or TALVIN_NOT_POSTED (journalled) when no access mapped the block.
int ResetControlBlock();

// The bar request. Unlike the other commands it waits for completion
// inside the access that posted it, with the control block still mapped,
// and in one-second pauses. The first access that maps posts command 5
// with the block symbol (`symbolLength` characters and its NUL), the
// timeframe and the number of bars, then looks at `done` after each of
// TALVIN_BAR_COMPLETION_SECONDS one-second pauses. Returns `barCount` once
// `done` is 1; 0 when no access mapped or the advisor did not finish in
// time. `posted` tells whether command 5 was written; `refused` gets
// TALVIN_JOURNAL_UNANSWERED when an earlier command kept the mailbox.
struct BarRequest {
    int ready = 0;
    bool posted = false;
    int refused = 0;
};
BarRequest PostBarRequest(const char* blockSymbol, size_t symbolLength, int timeframe, int barsWanted,
                          bool repeatOfUnanswered);

}  // namespace talvin
