// The advisor hosted on the simulated platform: it steps when the library
// sleeps, follows blocks that a test removes or replaces, and its delays
// are measured in virtual time.
#include <gtest/gtest.h>

#include <cstring>

#include "advisor/fixed_handler.h"
#include "advisor_sim_host.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace talvin::advisor {
namespace {

// Plays the library's side against a SimHost: a test posts a command code into the simulated
// control block, and each os::Sleep moves virtual time on and lets the host step its advisor.
// SetUp resets the simulation before a test builds its host, and the handler, a fixture member,
// outlives that host. Blocks are looked up by name at each use, since a test or an abandoning
// advisor may remove them.
struct SimHostFixture : ::testing::Test {
    void SetUp() override { sim::Reset(); }
    FixedHandler handler;

    // Needs the control block to exist; the reference is good only until that block is removed or
    // replaced.
    static TalvinControlBlock& C() {
        return *reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
    }
    // `done` is cleared too, or the value left by an earlier answer would end WaitDone after its
    // first Sleep.
    static void Post(int32_t code) {
        C().done = 0;
        C().command = code;
    }
    // Sleeps in 10 ms steps, as the library's completion wait does, until
    // `done` is set; returns the virtual time that took.
    static uint64_t WaitDone(uint64_t limitMs) {
        uint64_t start = sim::NowMs();
        while (sim::NowMs() - start < limitMs) {
            os::Sleep(10);
            // The Sleep may have removed the block, so its presence is checked before C()
            // dereferences it. Without an answer the loop runs out and the limit comes back, as
            // 500 does for the paused host.
            if (sim::BlockBytes(TALVIN_BLOCK_CONTROL) && C().done != 0) break;
        }
        return sim::NowMs() - start;
    }
};

TEST_F(SimHostFixture, CreatesTheBlocksItIsAskedFor) {
    handler.status = TALVIN_STATUS_NO_SERVER;
    handler.quotes = {{"EURUSD", 1.0, 1.5, 10}};
    SimHostOptions o;
    o.sizes.history = 0;
    // Room for 100 quotes of 48 bytes and 7 bytes over; the block must get exactly this size, not
    // a rounded one.
    o.sizes.quotes = 4800 + 7;
    SimHost host(handler, o);
    EXPECT_EQ(sim::BlockSize(TALVIN_BLOCK_CONTROL), 4096u);
    EXPECT_EQ(sim::BlockSize(TALVIN_BLOCK_BARS), 48u * 100000u);
    EXPECT_EQ(sim::BlockBytes(TALVIN_BLOCK_HISTORY), nullptr);
    EXPECT_EQ(sim::BlockSize(TALVIN_BLOCK_OPEN), 144u * 10000u);
    EXPECT_EQ(sim::BlockSize(TALVIN_BLOCK_ACCOUNT), 4096u);
    EXPECT_EQ(sim::BlockSize(TALVIN_BLOCK_QUOTES), 4807u);
    // Before the first Sleep the market fields are already there.
    ASSERT_NE(host.Control(), nullptr);
    EXPECT_EQ(host.Control()->status, TALVIN_STATUS_NO_SERVER);
    EXPECT_EQ(host.Control()->openCount, -1);
    auto* q = reinterpret_cast<TalvinBlockQuote*>(sim::BlockBytes(TALVIN_BLOCK_QUOTES));
    EXPECT_EQ(q[0].quoteValue2, 1.5);
}

TEST_F(SimHostFixture, AnswersWithinTheFirstSleep) {
    handler.openPositions = {FixedHandler::MakePosition(1, "EURUSD", 0, 1, 2, 3)};
    SimHost host(handler);
    Post(TALVIN_CMD_OPEN);
    // One 10 ms Sleep is one step, and that step both takes the code and answers it.
    EXPECT_EQ(WaitDone(1000), 10u);
    EXPECT_EQ(C().openCount, 1);
    EXPECT_EQ(C().command, 0);
}

TEST_F(SimHostFixture, AnswerDelayIsSeenOnlyAfterThatMuchVirtualTime) {
    const uint32_t delays[] = {1, 95, 100, 2500};
    for (uint32_t delay : delays) {
        SCOPED_TRACE(delay);
        sim::Reset();
        SimHostOptions o;
        o.advisor.faults.answerDelayMs = delay;
        SimHost host(handler, o);
        os::Sleep(3);   // the posting happens at an odd moment
        Post(TALVIN_CMD_CLOSE);
        uint64_t waited = WaitDone(200000);
        EXPECT_GE(waited, delay);
        // Up to 10 ms pass before a step takes the code and up to 10 more before a step finds the
        // delay over. With 95: taken at 10, due at 105, answered at 110, which is below 115.
        EXPECT_LT(waited, delay + 20);
        EXPECT_EQ(C().done, 1);
    }
}

TEST_F(SimHostFixture, StepIntervalSpacesTheSteps) {
    SimHostOptions o;
    o.stepIntervalMs = 100;
    // Without the step at construction the first Sleep has no earlier step to measure from, so it
    // steps whatever the interval.
    o.stepAtStart = false;
    uint64_t peerCalls = 0;
    o.alsoCall = [&](uint64_t) { ++peerCalls; };
    SimHost host(handler, o);
    os::Sleep(10);   // first Sleep: steps at once
    EXPECT_EQ(host.Steps(), 1u);
    Post(TALVIN_CMD_CLOSE);
    // Nine Sleeps make 90 ms since the last step, short of the interval of 100; the tenth reaches
    // it.
    for (int i = 0; i < 9; ++i) os::Sleep(10);
    EXPECT_EQ(C().done, 0);
    os::Sleep(10);
    EXPECT_EQ(C().done, 1);
    EXPECT_EQ(host.Steps(), 2u);
    // 1 + 9 + 1 Sleeps: alsoCall runs on each of them, while the advisor stepped on two.
    EXPECT_EQ(peerCalls, 11u);
}

TEST_F(SimHostFixture, PausedHostAnswersNothing) {
    SimHost host(handler);
    host.Pause(true);
    Post(TALVIN_CMD_CLOSE);
    EXPECT_EQ(WaitDone(500), 500u);
    EXPECT_EQ(C().command, TALVIN_CMD_CLOSE);
    host.Pause(false);
    // Nothing is posted again: the code left in the block is answered by the first step after the
    // pause.
    EXPECT_EQ(WaitDone(500), 10u);
}

TEST_F(SimHostFixture, AbandonTakesTheCodeAndTheBlocksDisappear) {
    int32_t abandoned = 0;
    SimHost host(handler);
    Faults f;
    f.abandon = true;
    f.onAbandon = [&](int32_t code) { abandoned = code; };
    host.SetFaults(f);
    Post(TALVIN_CMD_ACCOUNT);
    os::Sleep(10);
    EXPECT_EQ(abandoned, TALVIN_CMD_ACCOUNT);
    EXPECT_EQ(sim::BlockBytes(TALVIN_BLOCK_CONTROL), nullptr);
    EXPECT_EQ(sim::BlockBytes(TALVIN_BLOCK_QUOTES), nullptr);
    // The code was taken from the block but never handed to the handler.
    EXPECT_TRUE(handler.ReceivedCommands().empty());
    os::Sleep(10);   // a dead advisor stays dead
}

TEST_F(SimHostFixture, FollowsBlocksThatAreRemovedOrReplaced) {
    handler.quotes = {{"EURUSD", 1, 2, 3}, {"GBPUSD", 1, 2, 3}, {"USDJPY", 1, 2, 3}};
    handler.history = {FixedHandler::MakePosition(1, "A", 0, 0, 0, 0),
                       FixedHandler::MakePosition(2, "B", 0, 0, 0, 0)};
    SimHost host(handler);
    sim::RemoveBlock(TALVIN_BLOCK_QUOTES);
    sim::RemoveBlock(TALVIN_BLOCK_HISTORY);
    os::Sleep(10);
    Post(TALVIN_CMD_HISTORY);
    os::Sleep(10);
    // With no block to write to, the request is still answered, with a count of 0.
    EXPECT_EQ(C().historyCount, 0);

    // Smaller blocks than before: ASan would see a store into the old ones.
    sim::CreateBlock(TALVIN_BLOCK_QUOTES, 48 * 2);
    // Room for one record of 144 bytes, so only one of the handler's two positions is counted.
    sim::CreateBlock(TALVIN_BLOCK_HISTORY, 144);
    Post(TALVIN_CMD_HISTORY);
    os::Sleep(10);
    EXPECT_EQ(C().historyCount, 1);
    auto* q = reinterpret_cast<TalvinBlockQuote*>(sim::BlockBytes(TALVIN_BLOCK_QUOTES));
    // The second quote is the last that fits in 96 bytes; USDJPY has no room.
    EXPECT_STREQ(q[1].quoteSymbol, "GBPUSD");

    sim::RemoveBlock(TALVIN_BLOCK_CONTROL);
    os::Sleep(10);
    EXPECT_EQ(host.Control(), nullptr);
}

}  // namespace
}  // namespace talvin::advisor
