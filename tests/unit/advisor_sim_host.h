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

#ifdef _WIN32
#error "sim_host.h belongs to the native tests only"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "advisor/bridge_advisor.h"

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

class SimHost {
public:
    explicit SimHost(Handler& handler, SimHostOptions options = {});
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    BridgeAdvisor& Advisor() { return advisor_; }
    void SetFaults(const Faults& faults);

    // One step at the current virtual time, outside of any Sleep.
    void StepNow();
    uint64_t Steps() const { return steps_; }

    // Stops and restarts the stepping (a paused advisor answers nothing and
    // updates nothing, like a terminal that hangs).
    void Pause(bool paused) { paused_ = paused; }

    // The control block as it stands now; null when it is absent or too
    // small for the whole record.
    TalvinControlBlock* Control() const;

private:
    void OnSleep(uint64_t nowMs);
    void RefreshBlocks();
    void AdvisorStep(uint64_t nowMs);

    SimHostOptions options_;
    BridgeAdvisor advisor_;
    uint64_t lastStepMs_ = 0;
    bool stepped_ = false;
    bool paused_ = false;
    bool blocksRemoved_ = false;
    uint64_t steps_ = 0;
};

// The six blocks as the sim holds them now (missing ones empty).
BlockSet SimBlocks();

}  // namespace talvin::advisor
