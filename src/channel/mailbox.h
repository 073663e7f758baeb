// The command mailbox in the control block: post a code with its
// parameters, wait until the advisor marks it finished, report its error;
// and the bar request, the one command that waits inside its own access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/block_access.h"
#include "channel/shared_memory.h"

namespace talvin {

// While `command` is not 0, wait a second, at most TALVIN_FREE_MAILBOX_WAITS
// times; then go on whether or not it became free: a code the advisor never
// took is overwritten.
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

// Posts in the first access that maps. False when none did.
template <class Write>
bool PostCommand(int32_t code, Write&& writeParameters) {
    return WithinAccessAttempts([&] {
        bool posted = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            PostInView(block, code, writeParameters);
            posted = true;
        });
        return posted;
    });
}

// 0 when the command ended with done 1 and errorCode 0; TALVIN_NO_TERMINAL_DAT
// without terminal.dat; otherwise what ReportAdvisorError says.
int WaitForCompletion();

// TALVIN_NOT_FINISHED when no `done` could be read or it is 0; 0 when
// errorCode is 0; otherwise journals the advisor's trimmed text with its
// code and returns the code. 0 without terminal.dat.
int ReportAdvisorError();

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
// time.
int PostBarRequest(const char* blockSymbol, size_t symbolLength, int timeframe, int barsWanted);

}  // namespace talvin
