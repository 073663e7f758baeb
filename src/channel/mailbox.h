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
// hands: its `done` may come at any time. Until it is seen, the next
// posting must not take it for its own. The mark is the command's code, 0
// for none; it lives in this process only (another host process cannot
// know of it). It is cleared where that command's answer is seen, and
// nowhere else: a read that belongs to no posting of the caller leaves it.
int32_t UnansweredCommand();
void MarkPosted(int32_t code);
void MarkAnswered();

// In an access that has the control block mapped, before a posting: when a
// command of ours is unanswered, wait up to TALVIN_FREE_MAILBOX_WAITS
// one-second pauses for its `done`. Seen: the late answer is journalled
// (TALVIN_JOURNAL_LATE_ANSWER) with the advisor's code, the command's real
// outcome. Not seen: the command is given up, with the journal line
// TALVIN_JOURNAL_UNANSWERED. The posting goes on either way. Without such a
// command: at once, no pause, no read.
void SettleUnanswered(TalvinControlBlock* block);

// In an access that has the control block mapped: settle an unanswered
// command of ours, wait for a free mailbox, let `writeParameters` store the
// command's fields, then `done` = 0, and the code last, so the advisor sees
// the parameters before the code. `repeatOfUnanswered`: the command is the
// very request still unanswered, posted again by the same call; its late
// answer would be this one's.
template <class Write>
void PostInView(TalvinControlBlock* block, int32_t code, Write&& writeParameters,
                bool repeatOfUnanswered = false) {
    if (!repeatOfUnanswered) SettleUnanswered(block);
    WaitForFreeMailbox(block);
    writeParameters(block);
    StoreShared(&block->done, 0);
    StoreShared(&block->command, code);
    MarkPosted(code);
}

inline void NoParameters(TalvinControlBlock*) {}

// Posts in the first access that maps: 0; TALVIN_NOT_POSTED (not
// journalled) when none did.
template <class Write>
int PostCommand(int32_t code, Write&& writeParameters) {
    int result = TALVIN_NOT_POSTED;
    WithinAccessAttempts([&] {
        bool mapped = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            PostInView(block, code, writeParameters);
            result = 0;
            mapped = true;
        });
        return mapped;
    });
    return result;
}

// Whose answer a completion wait or an error report reads. `Journal`: this
// call posted, so a `done` seen is its answer (the mark is cleared) and the
// advisor's error is journalled. `Quiet`: the call posted nothing (or its
// answer was journalled already), so what the block holds is no new
// failure of this call: nothing is journalled and the mark is left for the
// next posting to settle.
enum class Journalling { Journal, Quiet };

// What a completion wait gave: its result, and whether the answer was read
// to its end (a `done` other than 0 with its error, which the Journal form
// has then journalled): a later report on the same posting must be quiet,
// or the one failure would be two lines.
struct Completion {
    int result = 0;
    bool reported = false;
};
// 0 when the command ended with done 1 and errorCode 0; TALVIN_NO_TERMINAL_DAT
// without terminal.dat; otherwise what ReportAdvisorError says.
Completion AwaitCompletion(Journalling journalling = Journalling::Journal);
inline int WaitForCompletion() { return AwaitCompletion().result; }

// TALVIN_NOT_FINISHED when no `done` could be read or it is 0; 0 when
// errorCode is 0; otherwise (journalled in the Journal form) the advisor's
// code, its trimmed text the message. 0 without terminal.dat. The Journal
// form is for a report on this call's own posting: a `done` it reads is
// that command's answer, and the mark is cleared. The quiet form reads and
// returns the same but journals nothing and leaves the mark: after an
// attempt in which this call posted nothing, or once the answer was
// journalled already, the block's error is no new failure of this call.
int ReportAdvisorError(Journalling journalling = Journalling::Journal);

// Journals that nothing reached the advisor (no access mapped the block)
// and returns TALVIN_NOT_POSTED.
int ReportNotPosted();

// `ClearCash` after the call frame: resets the mailbox and the counts; 0,
// or TALVIN_NOT_POSTED (journalled) when no access mapped the block. An
// answer of an unanswered command of ours that is already in the block is
// journalled as the late answer it is before the reset; one not there yet
// stays owed, for the next posting to wait for.
int ResetControlBlock();

// The bar request. Unlike the other commands it waits for completion
// inside the access that posted it, with the control block still mapped,
// and in one-second pauses. The first access that maps posts command 5
// with the block symbol (`symbolLength` characters and its NUL), the
// timeframe and the number of bars, then looks at `done` after each of
// TALVIN_BAR_COMPLETION_SECONDS one-second pauses. Returns `barCount` once
// `done` is 1; 0 when no access mapped or the advisor did not finish in
// time. `posted` tells whether command 5 was written. A `done` other than
// 0 is the request's answer, whatever its value: the mark is cleared there.
struct BarRequest {
    int ready = 0;
    bool posted = false;
};
BarRequest PostBarRequest(const char* blockSymbol, size_t symbolLength, int timeframe, int barsWanted,
                          bool repeatOfUnanswered);

}  // namespace talvin
