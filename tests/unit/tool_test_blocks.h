// Blocks the talvin tool's tests share: a control block with every field
// set to a value of its own.
#pragma once

#include <cstring>

#include "talvin2_blocks.h"

namespace talvin::tool {

inline TalvinControlBlock SampleBlock() {
    TalvinControlBlock b;
    std::memset(&b, 0, sizeof b);
    b.command = 2;
    std::strcpy(b.symbol, "EURUSD");
    b.status = 1 | 8;
    b.done = 0;
    b.historyCount = -1;
    b.barCount = 500;
    b.openCount = -7;
    b.intParam = 3;
    b.posNumber = 12345;
    b.realParam1 = 1.2345000505447388;
    b.timeframe = 60;
    b.barsWanted = 100;
    b.randomTag = 345678;
    b.serverTime = 1088683200;
    b.errorCode = 134;
    std::strcpy(b.errorText, "not enough money");
    return b;
}

}  // namespace talvin::tool
