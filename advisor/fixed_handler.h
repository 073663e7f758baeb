// A terminal that never changes: fixed quotes, bars, positions and account,
// for tests and for the stand-alone Windows program.
//
// Every command that reaches it is recorded with the parameters it came
// with, so a test can check what the library sent. Members are plain data:
// set them up before (or between) steps.
//
// Bars: `bars[symbol]` holds the series oldest first. A request serves the
// last min(barsWanted, available) bars (barsWanted <= 0: all of them), cut
// further to maxBarsPerAnswer when that is >= 0; they go into the block
// oldest first (newest last) unless barsNewestFirst is set. An unknown
// symbol is answered with UNKNOWN_SYMBOL and no bars.
//
// Trade commands change nothing; they are recorded and answered with the
// outcome configured for their code (success when none is).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "advisor/handler.h"

namespace talvin::advisor {

class FixedHandler : public Handler {
public:
    // The terminal's code for a symbol it does not know.
    static constexpr int32_t UNKNOWN_SYMBOL = 4106;

    struct Received {
        int32_t command = 0;        // 1, 2, 3, 5, 6..11, 12..15 or an unknown code
        std::string symbol;         // 5, 6..11
        int32_t timeframe = 0;      // 5
        int32_t barsWanted = 0;     // 5
        int32_t type = 0;           // 6..11: command - 6
        int32_t intParam = 0;       // 6..11, 13
        int32_t posNumber = 0;      // 12..15
        double realParam1 = 0;      // 6..13
        double realParam2 = 0;      // 6..12
        double realParam3 = 0;      // 6..12
        int32_t randomTag = 0;      // 6..11
        uint64_t atMs = 0;          // clock of the last Advance before it
    };

    int32_t status = 0;
    // serverTime, plus the seconds of the clock when serverTimeFollowsClock.
    uint32_t serverTime = 0;
    bool serverTimeFollowsClock = false;
    std::vector<Quote> quotes;
    std::map<std::string, std::vector<TalvinBlockBar>> bars;
    bool barsNewestFirst = false;
    int32_t maxBarsPerAnswer = -1;
    std::vector<TalvinBlockPosition> openPositions;
    std::vector<TalvinBlockPosition> history;
    TalvinAccount account{};
    // Outcome per command code; codes not listed succeed.
    std::map<int32_t, Outcome> outcomes;
    // Called while a command is carried out, after it was recorded and
    // before the advisor writes anything of its answer.
    std::function<void(const Received&)> onCommand;

    const std::vector<Received>& ReceivedCommands() const { return received_; }
    void ClearReceived() { received_.clear(); }

    // Building blocks for test data.
    static TalvinBlockBar MakeBar(uint32_t unixTime, double open, double high, double low,
                                  double close, int32_t volume);
    static TalvinBlockPosition MakePosition(int32_t ticket, const std::string& symbol,
                                            int16_t type, double lots, uint32_t openTime,
                                            double openPrice);

    // Handler
    void Advance(uint64_t nowMs) override { nowMs_ = nowMs; }
    int32_t Status(uint64_t nowMs) override;
    uint32_t ServerTime(uint64_t nowMs) override;
    std::vector<Quote> Quotes(uint64_t nowMs) override;
    Outcome History(std::vector<TalvinBlockPosition>& out) override;
    Outcome OpenPositions(std::vector<TalvinBlockPosition>& out) override;
    Outcome AccountValues(TalvinAccount& out) override;
    Outcome Bars(const std::string& symbol, int32_t timeframe, int32_t barsWanted,
                 std::vector<TalvinBlockBar>& out) override;
    Outcome Open(const NewOrder& order) override;
    Outcome Modify(int32_t posNumber, double r1, double r2, double r3) override;
    Outcome ClosePartial(int32_t posNumber, int32_t intParam, double r1) override;
    Outcome Close(int32_t posNumber) override;
    Outcome Delete(int32_t posNumber) override;
    Outcome Unknown(int32_t command) override;

private:
    Outcome Finish(Received r);

    std::vector<Received> received_;
    uint64_t nowMs_ = 0;
};

}  // namespace talvin::advisor
