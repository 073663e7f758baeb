// The paper terminal behind the bridge advisor: turns the block protocol's
// commands into market operations and the market into blocks.
//
// What every open value of the protocol means here is written down in
// docs/protocol.md; in short:
//   NewPos   type 0..5 = buy, sell, buy limit, sell limit, buy stop, sell stop
//            realParam1 = lots, realParam2 = stop loss, realParam3 = take profit
//            intParam   = market orders: slippage in points (never needed);
//                         pending orders: the entry price in points
//   ModifyOrder     realParam1 = new entry price (pending; 0 keeps it),
//                   realParam2 = stop loss, realParam3 = take profit
//   ClosePosParam   intParam = slippage in points, realParam1 = lots to close
//   HistoryKot      timeframe in minutes, barsWanted = the newest bars
// The replay clock is the handler's clock times the speed, from the
// market's start; serverTime is that clock. In tester mode (testToMs set)
// real time moves nothing: TakeTestStep, which the terminal calls when it
// takes a command of the host, moves the clock one step, until testToMs;
// from there on trade commands are refused with 133 and the status word
// carries TRADE_DISABLED and PAPER_STATUS_TEST_OVER.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "advisor/handler.h"
#include "papertrade/engine/market.h"
#include "papertrade/engine/settings.h"

namespace talvin::paper {

// The status bit that says the test is over: a bit no status warning
// describes, always set together with TRADE_DISABLED (papertrade/README.md
// says why that is safe for a host).
constexpr int32_t PAPER_STATUS_TEST_OVER = 0x100;

struct HandlerOptions {
    double speed = 60;
    std::optional<int64_t> testToMs;   // tester mode: the clock the host's commands move stops here
    int64_t testStepMs = 60000;        // tester mode: the step of each command
    int32_t status = 0;
    double statusSeconds = 0;
    bool lowBalanceAuto = true;
    size_t maxListRecords = 10000;   // the history keeps its newest this many
};

HandlerOptions HandlerOptionsFrom(const Settings& s);

// One command as the window shows it.
struct CommandNote {
    int32_t code = 0;
    int32_t errorCode = 0;
    std::string text;
    int64_t serverTime = 0;
};

class PaperHandler : public advisor::Handler {
public:
    PaperHandler(Market& market, const HandlerOptions& options);

    // Handler
    void Advance(uint64_t nowMs) override;
    int32_t Status(uint64_t nowMs) override;
    uint32_t ServerTime(uint64_t nowMs) override;
    std::vector<advisor::Quote> Quotes(uint64_t nowMs) override;
    advisor::Outcome History(std::vector<TalvinBlockPosition>& out) override;
    advisor::Outcome OpenPositions(std::vector<TalvinBlockPosition>& out) override;
    advisor::Outcome AccountValues(TalvinAccount& out) override;
    advisor::Outcome Bars(const std::string& symbol, int32_t timeframe, int32_t barsWanted,
                          std::vector<TalvinBlockBar>& out) override;
    advisor::Outcome Open(const advisor::NewOrder& order) override;
    advisor::Outcome Modify(int32_t posNumber, double r1, double r2, double r3) override;
    advisor::Outcome ClosePartial(int32_t posNumber, int32_t intParam, double r1) override;
    advisor::Outcome Close(int32_t posNumber) override;
    advisor::Outcome Delete(int32_t posNumber) override;

    // Tester mode.
    bool Testing() const { return options_.testToMs.has_value(); }
    bool TestOver() const { return testOver_; }
    int64_t TestFromMs() const { return testFromMs_; }
    int64_t TestToMs() const { return options_.testToMs.value_or(0); }
    uint64_t TestSteps() const { return testSteps_; }
    // One step of the test clock (at most to its end); true when this step
    // ended the test. Outside tester mode, or once it is over, nothing.
    bool TakeTestStep();

    // Controls of the window. A status word set here replaces the
    // configured one for good (its timer no longer runs).
    void SetSpeed(double speed);
    double Speed() const { return speed_; }
    void SetStatusWord(int32_t status);
    int32_t LastStatus() const { return lastStatus_; }

    Market& GetMarket() { return market_; }
    const Market& GetMarket() const { return market_; }
    const std::deque<CommandNote>& RecentCommands() const { return recent_; }

    // The records as they go into the blocks.
    static TalvinBlockPosition ToBlock(const Market& market, const Order& o, bool history);
    static TalvinAccount ToAccount(const AccountState& a);

private:
    advisor::Outcome Note(int32_t code, const Result& r);
    std::optional<advisor::Outcome> Refused(int32_t code);
    int32_t StatusAt(uint64_t nowMs);

    Market& market_;
    HandlerOptions options_;
    double speed_;
    bool started_ = false;
    uint64_t firstNowMs_ = 0, anchorNowMs_ = 0, lastNowMs_ = 0;
    int64_t anchorMarketMs_ = 0;
    std::optional<int32_t> statusOverride_;
    int32_t lastStatus_ = 0;
    std::deque<CommandNote> recent_;
    int64_t testFromMs_ = 0;
    bool testOver_ = false;
    uint64_t testSteps_ = 0;
};

}  // namespace talvin::paper
