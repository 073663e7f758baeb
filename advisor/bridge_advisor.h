// The bridge advisor's side of the six shared blocks.
//
// BridgeAdvisor owns no memory: its host (the Windows program, or SimHost in
// the native tests) creates the blocks and hands over plain byte ranges.
// Nothing is ever written outside a range: a missing range (null or size 0)
// is never touched, and a range shorter than its layout gets only the fields
// and records that fit whole (errorText is cut to what fits, NUL included).
// Of the records a Handler delivers, the first ones go in, as many as fit,
// and the count says how many did.
//
// Each Step(now) does, in this order: Handler::Advance(now); status,
// serverTime and the quote block; then the mailbox. A command is taken by
// reading the parameters of its code after an acquire load of `command`,
// then `command` is set back to 0, the Handler carries it out, the results
// (records first, then the count), errorCode and errorText are written, and
// `done` is stored last with release ordering.
//
// Faults make the advisor misbehave on purpose, the way a broken or slow
// advisor would, so that the library's bounds can be tested:
//   silent        the code is never taken: `command` stays set, no answer.
//   takeDelayMs   the code is taken only once it has stood that long.
//   answerDelayMs the code is taken at once (`command` back to 0 at once);
//                 the Handler runs and `done` is set only when that much time
//                 has passed since the take. While an answer is pending no
//                 new code is taken, as a single-threaded advisor would.
//   error         the Handler is not called and no results are written; the
//                 given errorCode and errorText (sent byte for byte, cut at
//                 299) are the answer.
//   doneValue     the value stored into `done` (1 normally; 2 to test the
//                 library's reading of "finished but not 1").
//   leaveCommand  the command is carried out and answered, but `command` is
//                 never set back to 0. The advisor then does not take the same
//                 code again until the library posts anew (it writes `done` 0
//                 first) or clears the mailbox (`command` 0).
//   abandon       the code is taken (`command` back to 0), then onAbandon is
//                 called and the advisor is dead: no answer, and later steps
//                 do nothing at all. The Windows program exits there; SimHost
//                 removes the blocks.
// onlyCommand limits the faults to one command code (0: every code).
// A command keeps the faults that held when it was taken.
//
// Taken and answered apart (Options::deferCommands): an advisor that lives
// inside a terminal cannot be called back from the step; its terminal side
// (an expert) asks for the command and answers it later, on a step of its
// own. The code is taken as above (`command` back to 0 after the
// parameters are read), but the Handler is not asked: Deferred() holds the
// command until AnswerDeferred(results) writes the results, errorCode,
// errorText and `done` last, in the same order as a Handler's answer.
// Meanwhile no new code is taken; status, serverTime and the quote block
// are kept as always. The faults silent, takeDelayMs, leaveCommand, abandon
// and doneValue hold as above; error answers at once without handing the
// command over; answerDelayMs is the expert's own business and not applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "advisor/handler.h"

namespace talvin::advisor {

// One block as its host sees it. data null or size 0: the block is missing.
struct ByteRange {
    void* data = nullptr;
    size_t size = 0;
};

struct BlockSet {
    ByteRange control;   // "MMFSharedDataX1"
    ByteRange bars;      // "MMFSharedDataX2"
    ByteRange history;   // "MMFSharedDataX3"
    ByteRange open;      // "MMFSharedDataX4"
    ByteRange account;   // "MMFSharedDataX5"
    ByteRange quotes;    // "MMFSharedDataX6"
};

// The sizes a host gives the blocks it creates; 0: that block is not
// created. The defaults hold 100000 bars and 10000 positions per list; the
// quote block holds exactly the 100 records the library looks at; control
// and account take a page each (the library needs 416 and 32 bytes).
struct BlockSizes {
    size_t control = 4096;
    size_t bars = 48u * 100000u;
    size_t history = 144u * 10000u;
    size_t open = 144u * 10000u;
    size_t account = 4096;
    size_t quotes = TALVIN_QUOTE_BLOCK_MIN_SIZE;
};

struct Faults {
    bool silent = false;
    uint32_t takeDelayMs = 0;
    uint32_t answerDelayMs = 0;
    std::optional<Outcome> error;
    int32_t doneValue = 1;
    bool leaveCommand = false;
    bool abandon = false;
    // Called with the command code when abandon strikes, after the take.
    std::function<void(int32_t command)> onAbandon;
    int32_t onlyCommand = 0;
};

struct Options {
    Faults faults;
    // A new advisor has no lists yet: historyCount, openCount and barCount
    // are set to -1 at construction so that the library asks for them.
    bool initializeCounts = true;
    // What each step keeps current. Tests that write these fields by hand
    // turn them off.
    bool writeStatus = true;
    bool writeServerTime = true;
    bool writeQuotes = true;
    // After a successful trade command (6..15) set historyCount and
    // openCount to -1, so that the next OpenPos / HistoryPos asks again.
    bool invalidateListsOnTrade = false;
    // Commands are handed out by Deferred() and answered by AnswerDeferred()
    // instead of going to the Handler.
    bool deferCommands = false;
    // Called with the code of each command taken, before it is carried out
    // (a clock that the host's commands move). When set, status, serverTime
    // and the quote block are written again just before `done`, so that
    // what the host reads after its answer is the state the command left.
    std::function<void(int32_t code)> onTake;
};

// A command as the advisor read it from the control block. Fields that do
// not belong to the code stay 0 / empty.
struct Command {
    int32_t code = 0;
    std::string symbol;
    int32_t timeframe = 0;
    int32_t barsWanted = 0;
    int32_t intParam = 0;
    int32_t posNumber = 0;
    double realParam1 = 0, realParam2 = 0, realParam3 = 0;
    int32_t randomTag = 0;
    uint64_t takenAtMs = 0;
};

// What a deferred command produced. Of positions and bars, the first ones
// go in, as many as the block holds; the count says how many. A list (1,
// 2) answered with an error leaves its count at -1. For code 3
// an absent account leaves the block as it stands.
struct Results {
    Outcome outcome;
    std::vector<TalvinBlockPosition> positions;   // 1: history, 2: open list
    std::optional<TalvinAccount> account;         // 3
    std::vector<TalvinBlockBar> bars;             // 5
};

class BridgeAdvisor {
public:
    BridgeAdvisor(Handler& handler, const BlockSet& blocks, Options options = {});

    void Step(uint64_t nowMs);

    // The host may move or resize the blocks between steps (SimHost looks
    // them up anew before every step).
    void SetBlocks(const BlockSet& blocks) { blocks_ = blocks; }
    const BlockSet& Blocks() const { return blocks_; }

    // Changes take effect at the next step.
    Options& MutableOptions() { return options_; }
    const Options& GetOptions() const { return options_; }
    // A command already taken and waiting out an answer delay is then due
    // at its take time plus the new delay (or at once without one), so a
    // test can hold an answer back until the library has given up on it.
    void SetFaults(const Faults& faults);

    // The command taken and waiting for its answer (deferCommands only).
    const Command* Deferred() const { return deferred_ ? &deferred_->command : nullptr; }
    // Writes the answer of the deferred command; false when none waits.
    bool AnswerDeferred(const Results& results, uint64_t nowMs);

    bool Abandoned() const { return abandoned_; }
    bool AnswerPending() const { return pending_.has_value(); }
    uint64_t CommandsTaken() const { return taken_; }
    uint64_t CommandsAnswered() const { return answered_; }
    // The last command taken, and when it was answered (empty: not yet).
    const Command& LastCommand() const { return last_; }
    std::optional<uint64_t> LastAnsweredAtMs() const { return lastAnsweredAtMs_; }
    // The answer given to it (errorText uncut) and the `done` value stored.
    const Outcome& LastOutcome() const { return lastOutcome_; }
    int32_t LastDoneValue() const { return lastDone_; }

    // Longest errorText the advisor writes (a NUL follows).
    static constexpr size_t MAX_ERROR_TEXT = 299;

private:
    struct Pending {
        Command command;
        uint64_t takenAtMs = 0;
        uint64_t answerAtMs = 0;
        std::optional<Outcome> error;
        int32_t doneValue = 1;
        bool leaveCommand = false;
    };

    void PublishMarket(uint64_t nowMs);
    Command ReadCommand(int32_t code, uint64_t nowMs) const;
    void Answer(const Pending& pending, uint64_t nowMs);
    void Finish(const Pending& pending, const Outcome& out, bool fromFault, uint64_t nowMs);
    Outcome CarryOut(const Command& command);
    void WriteResults(const Command& command, const Results& results);

    Handler& handler_;
    BlockSet blocks_;
    Options options_;

    std::optional<Pending> pending_;
    std::optional<Pending> deferred_;
    bool waitingForRepost_ = false;   // leaveCommand answered, code still set
    bool seen_ = false;               // takeDelay: a code seen, not yet taken
    int32_t seenCode_ = 0;
    uint64_t seenAtMs_ = 0;
    bool abandoned_ = false;
    uint64_t taken_ = 0, answered_ = 0;
    Command last_;
    std::optional<uint64_t> lastAnsweredAtMs_;
    Outcome lastOutcome_;
    int32_t lastDone_ = 0;
};

}  // namespace talvin::advisor
