// Hosts a BridgeAdvisor on the simulated platform of the native tests.
//
// The host creates the six blocks with sim::CreateBlock (size 0: that block
// is not created) and registers itself as the simulation's peer, so that the
// advisor steps whenever the library sleeps, at the virtual time the Sleep
// reached. Before every step the blocks are looked up again by name: a test
// may remove or replace a block at any moment and the advisor follows,
// never touching freed memory.
//
//   sim::Reset();
//   advisor::FixedHandler handler;
//   advisor::SimHost host(handler);          // or SimHost(handler, options)
//   ... call the exports ...
//
// The host takes over the sim's single peer slot; a test that needs a peer
// of its own passes it as SimHostOptions::alsoCall. The destructor clears
// the peer and leaves the blocks in place for inspection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "advisor/bridge_advisor.h"
#include "platform/sim/sim.h"

namespace talvin::advisor {

struct SimHostOptions {
    BlockSizes sizes;
    Options advisor;
    // 0 or 1: step after every Sleep. N > 1: step only when at least N ms of
    // virtual time have passed since the last step.
    uint32_t stepIntervalMs = 0;
    // One step at construction, so that status, serverTime and the quote
    // block hold the handler's values before the test's first call.
    bool stepAtStart = true;
    // An abandoning advisor is a process that exits: its blocks go with it.
    bool removeBlocksOnAbandon = true;
    // Called after the advisor's step on every Sleep, interval or not.
    std::function<void(uint64_t nowMs)> alsoCall;
};

inline constexpr const char* SIM_BLOCK_NAMES[6] = {TALVIN_BLOCK_CONTROL, TALVIN_BLOCK_BARS,
                                                   TALVIN_BLOCK_HISTORY, TALVIN_BLOCK_OPEN,
                                                   TALVIN_BLOCK_ACCOUNT, TALVIN_BLOCK_QUOTES};

// The six blocks as the sim holds them now (missing ones empty).
inline BlockSet SimBlocks() {
    auto lookup = [](const char* name) {
        ByteRange r;
        r.data = sim::BlockBytes(name);
        r.size = r.data ? sim::BlockSize(name) : 0;
        return r;
    };
    BlockSet b;
    b.control = lookup(SIM_BLOCK_NAMES[0]);
    b.bars = lookup(SIM_BLOCK_NAMES[1]);
    b.history = lookup(SIM_BLOCK_NAMES[2]);
    b.open = lookup(SIM_BLOCK_NAMES[3]);
    b.account = lookup(SIM_BLOCK_NAMES[4]);
    b.quotes = lookup(SIM_BLOCK_NAMES[5]);
    return b;
}

class SimHost {
public:
    explicit SimHost(Handler& handler, SimHostOptions options = {})
        : options_(std::move(options)), advisor_(handler, CreateBlocks(options_.sizes), options_.advisor) {
        sim::SetPeer([this](uint64_t nowMs) { OnSleep(nowMs); });
        if (options_.stepAtStart) StepNow();
    }
    ~SimHost() { sim::SetPeer(nullptr); }
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    BridgeAdvisor& Advisor() { return advisor_; }
    void SetFaults(const Faults& faults) { advisor_.SetFaults(faults); }

    // One step at the current virtual time, outside of any Sleep.
    void StepNow() { AdvisorStep(sim::NowMs()); }
    uint64_t Steps() const { return steps_; }

    // Stops and restarts the stepping (a paused advisor answers nothing and
    // updates nothing, like a terminal that hangs).
    void Pause(bool paused) { paused_ = paused; }

    // The control block as it stands now; null when it is absent or too
    // small for the whole record.
    TalvinControlBlock* Control() const {
        uint8_t* p = sim::BlockBytes(TALVIN_BLOCK_CONTROL);
        if (!p || sim::BlockSize(TALVIN_BLOCK_CONTROL) < sizeof(TalvinControlBlock)) return nullptr;
        return reinterpret_cast<TalvinControlBlock*>(p);
    }

private:
    static BlockSet CreateBlocks(const BlockSizes& s) {
        const size_t sizes[6] = {s.control, s.bars, s.history, s.open, s.account, s.quotes};
        for (int i = 0; i < 6; ++i) {
            if (sizes[i] > 0) sim::CreateBlock(SIM_BLOCK_NAMES[i], sizes[i]);
        }
        return SimBlocks();
    }

    void OnSleep(uint64_t nowMs) {
        if (!paused_) {
            const uint32_t interval = options_.stepIntervalMs;
            if (interval <= 1 || !stepped_ || nowMs - lastStepMs_ >= interval) AdvisorStep(nowMs);
        }
        if (options_.alsoCall) options_.alsoCall(nowMs);
    }

    void AdvisorStep(uint64_t nowMs) {
        advisor_.SetBlocks(SimBlocks());
        advisor_.Step(nowMs);
        lastStepMs_ = nowMs;
        stepped_ = true;
        ++steps_;
        if (advisor_.Abandoned() && options_.removeBlocksOnAbandon && !blocksRemoved_) {
            // The process that owned the blocks is gone, and its mappings with it.
            for (const char* name : SIM_BLOCK_NAMES) sim::RemoveBlock(name);
            blocksRemoved_ = true;
        }
    }

    SimHostOptions options_;
    BridgeAdvisor advisor_;
    uint64_t lastStepMs_ = 0;
    bool stepped_ = false;
    bool paused_ = false;
    bool blocksRemoved_ = false;
    uint64_t steps_ = 0;
};

}  // namespace talvin::advisor
