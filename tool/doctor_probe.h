// The readings of `talvin doctor`, and the one order in which they are
// taken: files, window, blocks, the advisor's clock and quotes, the
// mailbox, then one small bar request through the library. The probe never
// writes a block itself; the bar request is the library's own HistoryKot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/doctor_system.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

struct QuoteSeen {
    std::string symbol;
    double bid = 0, ask = 0;
    uint32_t time = 0;
};

struct ControlSeen {
    bool read = false;   // a copy of at least the 416 bytes the library reads
    int32_t command = 0, status = 0, done = 0, barCount = 0, errorCode = 0;
    uint32_t serverTime = 0;
    std::string errorText;
};

struct ProbeOptions {
    uint32_t watchMs = 3000;            // longest look at serverTime
    // Longest wait for a command already in the mailbox: a little longer
    // than the library would wait before it overwrites it.
    uint32_t mailboxWaitMs = (TALVIN_FREE_MAILBOX_WAITS + 5) * 1000;
    // HistoryKot's first attempt ends after its completion wait at the latest.
    uint32_t requestLimitMs = (TALVIN_BAR_COMPLETION_SECONDS + 10) * 1000;
    int32_t timeframe = 1;              // M1
    int32_t bars = 2;
};

// Index of each block in Readings::blocks, in the order of their names.
enum BlockIndex { BLOCK_CONTROL, BLOCK_BARS, BLOCK_HISTORY, BLOCK_OPEN, BLOCK_ACCOUNT, BLOCK_QUOTES, BLOCK_COUNT };
const char* BlockName(int index);       // "MMFSharedDataX1" ...
const char* BlockRole(int index);       // "control", "bars", ...
size_t BlockNeeds(int index);           // bytes the library reads at the least

struct Readings {
    std::string folder;
    std::string terminalDatPath;
    FileSeen terminalDat;
    bool terminalTargetExists = false;
    bool terminalBomlessExists = false;  // the first line starts with a UTF-8 BOM, and the path after it exists
    std::string journalPath;
    AppendSeen journal;
    WindowSeen window;
    BlockCopy blocks[BLOCK_COUNT];
    ControlSeen control;                 // at the start
    bool noBlock = false;                // none of the six exists: nothing more is read or waited for

    // serverTime watched
    bool watched = false;
    uint32_t serverTimeFirst = 0, serverTimeLast = 0;
    uint64_t watchedMs = 0;
    std::vector<QuoteSeen> quotes;       // records with ask > 0, at the end of the watch
    bool quoteBlockRead = false;

    // the mailbox before the request
    int32_t commandFound = 0;            // nonzero: a code was waiting
    bool mailboxFreed = true;
    uint64_t mailboxWaitedMs = 0;

    // the bar request
    bool requestMade = false;
    std::string skipped;                 // why not made, when not
    std::string requestSymbol;
    int32_t requestTimeframe = 0, requestBars = 0;
    std::string libraryError;            // TALVIN2.dll could not be loaded
    BarCallSeen call;
    uint64_t callMs = 0;                 // until it returned, or until the doctor stopped looking
    uint64_t commandSeenUntilMs = 0;     // last look at which the posted code still waited
    bool commandSeen = false;
    int32_t oddDone = 0;                 // a done other than 0 and 1 seen during the call
    bool windowVanished = false;         // the terminal window went away during the call
    bool gaveUp = false;                 // requestLimitMs passed without a return
    ControlSeen after;                   // the control block after the call
    bool afterBlockGone = false;
};

Readings Probe(DoctorSystem& system, const ProbeOptions& options);

// The control block's fields from a copy (read false when shorter than 416).
ControlSeen ReadControl(const BlockCopy& copy);
// The quote records (at most 100, only whole ones) with ask above 0.
std::vector<QuoteSeen> ReadQuotes(const BlockCopy& copy);

}  // namespace talvin::tool
