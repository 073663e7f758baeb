// What the bridge advisor asks of the terminal it runs in.
//
// The advisor (bridge_advisor.h) speaks the block protocol; everything it
// needs to know about prices, positions and the account comes through this
// interface. The paper terminal implements it with a simulated market; the
// tests implement it with fixed data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "talvin2_blocks.h"

namespace talvin::advisor {

// The outcome of one command: errorCode 0 is success; any other code is
// reported to the host with errorText (at most 299 characters, 1251 bytes).
struct Outcome {
    int32_t errorCode = 0;
    std::string errorText;
    static Outcome Ok() { return {}; }
    static Outcome Error(int32_t code, std::string text) { return {code, std::move(text)}; }
};

// One quote of the quote block.
struct Quote {
    std::string symbol;   // block form, at most 19 characters
    double bid = 0;       // quoteValue1
    double ask = 0;       // quoteValue2
    uint32_t unixTime = 0;
};

// Parameters of command 6..11.
struct NewOrder {
    std::string symbol;   // block form as the library wrote it
    int32_t type = 0;     // command - 6
    int32_t intParam = 0;
    double realParam1 = 0, realParam2 = 0, realParam3 = 0;
    int32_t randomTag = 0;
};

class Handler {
public:
    virtual ~Handler() = default;

    // Kept current without being asked, on every step.
    virtual int32_t Status(uint64_t nowMs) = 0;
    virtual uint32_t ServerTime(uint64_t nowMs) = 0;
    virtual std::vector<Quote> Quotes(uint64_t nowMs) = 0;
    // Called on every step before the values above are read, so a market
    // can move on with the clock.
    virtual void Advance(uint64_t nowMs) { (void)nowMs; }

    // Commands.
    virtual Outcome History(std::vector<TalvinBlockPosition>& out) = 0;        // 1
    virtual Outcome OpenPositions(std::vector<TalvinBlockPosition>& out) = 0;  // 2
    virtual Outcome AccountValues(TalvinAccount& out) = 0;                     // 3
    virtual Outcome Bars(const std::string& symbol, int32_t timeframe,
                         int32_t barsWanted, std::vector<TalvinBlockBar>& out) = 0;  // 5
    virtual Outcome Open(const NewOrder& order) = 0;                           // 6..11
    virtual Outcome Modify(int32_t posNumber, double r1, double r2, double r3) = 0;  // 12
    virtual Outcome ClosePartial(int32_t posNumber, int32_t intParam, double r1) = 0; // 13
    virtual Outcome Close(int32_t posNumber) = 0;                              // 14
    virtual Outcome Delete(int32_t posNumber) = 0;                             // 15
    // A code the advisor does not know (4, 16, ...).
    virtual Outcome Unknown(int32_t command) {
        return Outcome::Error(4051, "unknown command " + std::to_string(command));
    }
};

}  // namespace talvin::advisor
