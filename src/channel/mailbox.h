// The command mailbox in the control block: post a code with its
// parameters, wait until the advisor marks it finished, report its error.
#pragma once

#include <cstdint>

#include "channel/block_access.h"
#include "channel/shared_memory.h"

namespace talvin {

inline constexpr int RESULT_NOT_FINISHED = TALVIN_NOT_FINISHED;
inline constexpr int RESULT_NO_TERMINAL_DAT = TALVIN_NO_TERMINAL_DAT;

// While `command` is not 0, wait a second, at most 30 times; then go on
// whether or not it became free: a code the advisor never took is
// overwritten.
void WaitForFreeMailbox(TalvinControlBlock* block);

// In an access that has the control block mapped: wait for a free mailbox,
// let `writeParameters` store the command's fields, then `done` = 0, and
// the code last, so the advisor sees the parameters before the code.
template <class Write>
void PostInView(TalvinControlBlock* block, int32_t code, Write&& writeParameters) {
    WaitForFreeMailbox(block);
    writeParameters(block);
    StoreShared(&block->done, 0);
    StoreShared(&block->command, code);
}

inline void NoParameters(TalvinControlBlock*) {}

// Up to 100 accesses; posts in the first that maps. False when none did.
template <class Write>
bool PostCommand(int32_t code, Write&& writeParameters) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool posted = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            PostInView(block, code, writeParameters);
            posted = true;
        });
        if (posted) return true;
    }
    return false;
}

// 0 when the command ended with done 1 and errorCode 0; 1 without
// terminal.dat; otherwise what ReportAdvisorError says.
int WaitForCompletion();

// 101 when no `done` could be read or it is 0; 0 when errorCode is 0;
// otherwise journals the advisor's trimmed text with its code and returns
// the code. 0 without terminal.dat.
int ReportAdvisorError();

// Journals that nothing reached the advisor (no access mapped the block)
// and returns TALVIN_NOT_POSTED.
int ReportNotPosted();

// `ClearCash` after the call frame: resets the mailbox and the counts; 0,
// or TALVIN_NOT_POSTED (journalled) when no access mapped the block.
int ResetControlBlock();

}  // namespace talvin
