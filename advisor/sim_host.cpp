/*
 * Runs the advisor inside the simulated platform, on simulated time. The constructor creates the
 * blocks and registers a callback with the simulation; from then on OnSleep decides at each call
 * whether a step is due, and AdvisorStep looks the blocks up again before the advisor works on
 * them.
 */
#include "advisor/sim_host.h"

#include "platform/sim/sim.h"

namespace talvin::advisor {
namespace {

// The order is shared with the sizes in CreateBlocks and the indexes in SimBlocks; change all
// three together.
const char* const kNames[6] = {TALVIN_BLOCK_CONTROL, TALVIN_BLOCK_BARS,  TALVIN_BLOCK_HISTORY,
                               TALVIN_BLOCK_OPEN,    TALVIN_BLOCK_ACCOUNT, TALVIN_BLOCK_QUOTES};

ByteRange Lookup(const char* name) {
    ByteRange r;
    r.data = sim::BlockBytes(name);
    r.size = r.data ? sim::BlockSize(name) : 0;
    return r;
}

BlockSet CreateBlocks(const BlockSizes& s) {
    const size_t sizes[6] = {s.control, s.bars, s.history, s.open, s.account, s.quotes};
    for (int i = 0; i < 6; ++i) {
        if (sizes[i] > 0) sim::CreateBlock(kNames[i], sizes[i]);
    }
    return SimBlocks();
}

}  // namespace

BlockSet SimBlocks() {
    BlockSet b;
    b.control = Lookup(kNames[0]);
    b.bars = Lookup(kNames[1]);
    b.history = Lookup(kNames[2]);
    b.open = Lookup(kNames[3]);
    b.account = Lookup(kNames[4]);
    b.quotes = Lookup(kNames[5]);
    return b;
}

// options_ has to be declared before advisor_ in the class, since CreateBlocks reads it while
// advisor_ is being initialised.
SimHost::SimHost(Handler& handler, SimHostOptions options)
    : options_(std::move(options)),
      advisor_(handler, CreateBlocks(options_.sizes), options_.advisor) {
    sim::SetPeer([this](uint64_t nowMs) { OnSleep(nowMs); });
    if (options_.stepAtStart) StepNow();
}

// The callback holds `this`, so it must not outlive the host.
SimHost::~SimHost() { sim::SetPeer(nullptr); }

void SimHost::SetFaults(const Faults& faults) { advisor_.SetFaults(faults); }

void SimHost::AdvisorStep(uint64_t nowMs) {
    RefreshBlocks();
    advisor_.Step(nowMs);
    lastStepMs_ = nowMs;
    stepped_ = true;
    ++steps_;
    if (advisor_.Abandoned() && options_.removeBlocksOnAbandon && !blocksRemoved_) {
        // The process that owned the blocks is gone, and its mappings with it.
        for (const char* name : kNames) sim::RemoveBlock(name);
        // Set once, so blocks created later under the same names stay.
        blocksRemoved_ = true;
    }
}

void SimHost::RefreshBlocks() { advisor_.SetBlocks(SimBlocks()); }

// Ignores the pause and the interval, but restarts the interval through lastStepMs_.
void SimHost::StepNow() { AdvisorStep(sim::NowMs()); }

void SimHost::OnSleep(uint64_t nowMs) {
    if (!paused_) {
        uint32_t interval = options_.stepIntervalMs;
        // With an interval of 50 and the last step at 100, a call at 149 is skipped and one at 150
        // steps. The first call steps at once.
        if (interval <= 1 || !stepped_ || nowMs - lastStepMs_ >= interval) AdvisorStep(nowMs);
    }
    if (options_.alsoCall) options_.alsoCall(nowMs);
}

// Null when the block is missing or too small for the structure. Ask again after blocks were
// removed.
TalvinControlBlock* SimHost::Control() const {
    uint8_t* p = sim::BlockBytes(TALVIN_BLOCK_CONTROL);
    if (!p || sim::BlockSize(TALVIN_BLOCK_CONTROL) < sizeof(TalvinControlBlock)) return nullptr;
    return reinterpret_cast<TalvinControlBlock*>(p);
}

}  // namespace talvin::advisor
