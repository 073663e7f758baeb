/*
 * Collects everything the doctor needs to know, without judging it: Probe fills one Readings phase
 * by phase, and later phases rely on what earlier ones stored there. Looks at the machine, the
 * clock and the sleeps all go through DoctorSystem. The waiting loops are bounded by elapsed time
 * taken from ProbeOptions. The bar request comes last because it needs a window, a readable
 * control block, a free mailbox and a quoted symbol; an empty skipped text is the signal that all
 * four are there.
 */
#include "tool/doctor_probe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "tool/format.h"
#include "tool/paths.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// With the default watch of 3000 ms this allows about twelve looks at a clock that stands still.
constexpr uint32_t WATCH_STEP_MS = 250;
constexpr uint32_t MAILBOX_STEP_MS = 250;
// callMs is only updated at each look, so this step sets how finely the duration of the call is
// measured; it is later held against a limit of 1500 ms.
constexpr uint32_t CALL_STEP_MS = 50;
// The library looks at `done` first after one second; a done it can never
// accept is certain once that look has passed.
constexpr uint64_t ODD_DONE_CERTAIN_MS = 1200;
// Looks without a terminal window before the doctor calls it gone.
constexpr int WINDOW_GONE_LOOKS = 3;
// Together with WINDOW_GONE_LOOKS this asks for three misses in a row, each at least 200 ms after
// the last, so a single missed look does not end the watch.
constexpr uint32_t WINDOW_LOOK_EVERY_MS = 200;

// A field that does not fit into the bytes comes back as 0, since v is zeroed first and then left
// alone.
template <typename T>
T Load(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Takes a new copy at every call; a ControlSeen obtained earlier does not follow the block.
ControlSeen ControlNow(DoctorSystem& system) {
    return ReadControl(system.ReadBlock(TALVIN_BLOCK_CONTROL, TALVIN_CONTROL_BLOCK_MIN_SIZE));
}

}  // namespace

const char* BlockName(int index) {
    // The order has to follow BlockIndex, as in the two tables below. The index is used unchecked
    // and must lie in 0..BLOCK_COUNT-1.
    static const char* const NAMES[BLOCK_COUNT] = {TALVIN_BLOCK_CONTROL, TALVIN_BLOCK_BARS,    TALVIN_BLOCK_HISTORY,
                                                   TALVIN_BLOCK_OPEN,    TALVIN_BLOCK_ACCOUNT, TALVIN_BLOCK_QUOTES};
    return NAMES[index];
}

const char* BlockRole(int index) {
    static const char* const ROLES[BLOCK_COUNT] = {"control", "bars", "history", "open positions", "account", "quotes"};
    return ROLES[index];
}

size_t BlockNeeds(int index) {
    // The control and account blocks are read as whole layouts; the lists
    // as whole records, so a block smaller than one record holds none.
    static const size_t NEEDS[BLOCK_COUNT] = {TALVIN_CONTROL_BLOCK_MIN_SIZE, sizeof(TalvinBlockBar),
                                              sizeof(TalvinBlockPosition),  sizeof(TalvinBlockPosition),
                                              TALVIN_ACCOUNT_BLOCK_MIN_SIZE, sizeof(TalvinBlockQuote)};
    return NEEDS[index];
}

ControlSeen ReadControl(const BlockCopy& copy) {
    ControlSeen c;
    // All or nothing: a short copy leaves every field at its default and read false. The zeros in
    // such a result mean nothing, so callers must test read first.
    if (!copy.exists || copy.bytes.size() < TALVIN_CONTROL_BLOCK_MIN_SIZE) return c;
    using CB = TalvinControlBlock;
    c.read = true;
    c.command = Load<int32_t>(copy.bytes, offsetof(CB, command));
    c.status = Load<int32_t>(copy.bytes, offsetof(CB, status));
    c.done = Load<int32_t>(copy.bytes, offsetof(CB, done));
    c.barCount = Load<int32_t>(copy.bytes, offsetof(CB, barCount));
    c.errorCode = Load<int32_t>(copy.bytes, offsetof(CB, errorCode));
    c.serverTime = Load<uint32_t>(copy.bytes, offsetof(CB, serverTime));
    // Bounded by the field's width, because a text that fills the field has no NUL to stop at.
    c.errorText = BoundedText(reinterpret_cast<const char*>(copy.bytes.data()) + offsetof(CB, errorText),
                              sizeof(CB::errorText));
    return c;
}

std::vector<QuoteSeen> ReadQuotes(const BlockCopy& copy) {
    std::vector<QuoteSeen> quotes;
    if (!copy.exists) return quotes;
    // The integer division drops a partial record at the end, so every copy below stays inside the
    // bytes.
    size_t records = copy.bytes.size() / sizeof(TalvinBlockQuote);
    if (records > TALVIN_QUOTE_RECORDS) records = TALVIN_QUOTE_RECORDS;
    for (size_t k = 0; k < records; ++k) {
        TalvinBlockQuote q;
        std::memcpy(&q, copy.bytes.data() + k * sizeof q, sizeof q);
        // Written as a negated comparison so that a NaN is dropped too: NaN > 0.0 is false,
        // whereas a test for <= 0.0 would let it through.
        if (!(q.quoteValue2 > 0.0)) continue;
        // Filled by position: quoteValue1 becomes bid and quoteValue2 becomes ask, so the order of
        // QuoteSeen's members matters here.
        quotes.push_back({BoundedText(q.quoteSymbol, sizeof q.quoteSymbol), q.quoteValue1, q.quoteValue2,
                          q.quoteUnixTime});
    }
    return quotes;
}

namespace {

// The phases of Probe, in the order it takes them.

void ReadFiles(DoctorSystem& system, Readings& r) {
    r.folder = system.WorkingFolder();
    r.terminalDatPath = JoinPath(r.folder, TALVIN_TERMINAL_DAT);
    r.terminalDat = system.ReadFirstLine(r.terminalDatPath);
    if (r.terminalDat.exists && !r.terminalDat.firstLine.empty()) {
        // Asked with the line exactly as it stands, byte-order mark included. When the mark is
        // there, the path behind its three bytes is looked up as well, so the report can say
        // whether the mark alone is at fault.
        r.terminalTargetExists = system.FileExists(r.terminalDat.firstLine);
        if (r.terminalDat.firstLine.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            r.terminalBomlessExists = system.FileExists(r.terminalDat.firstLine.substr(3));
        }
    }
    r.journalPath = JoinPath(r.folder, TALVIN_PROTOKOL_DAT);
    r.journal = system.TryAppend(r.journalPath);
}

void ReadWindowAndBlocks(DoctorSystem& system, Readings& r) {
    r.window = system.TerminalWindow();
    for (int k = 0; k < BLOCK_COUNT; ++k) {
        // The other blocks are judged only by presence and size, so none of their bytes are asked
        // for.
        const size_t wanted = k == BLOCK_CONTROL ? TALVIN_CONTROL_BLOCK_MIN_SIZE
                              : k == BLOCK_QUOTES ? TALVIN_QUOTE_BLOCK_MIN_SIZE
                                                  : 0;
        r.blocks[k] = system.ReadBlock(BlockName(k), wanted);
    }
    r.control = ReadControl(r.blocks[BLOCK_CONTROL]);
}

void WatchClock(DoctorSystem& system, const ProbeOptions& options, Readings& r) {
    if (!r.control.read) return;
    r.watched = true;
    // Both ends start from the first reading, so a watch that learns nothing new ends up looking
    // like a clock that stood still.
    r.serverTimeFirst = r.serverTimeLast = r.control.serverTime;
    const uint64_t start = system.NowMs();
    // Bounded by the clock rather than by counting sleeps, because reading the block takes time of
    // its own.
    while (system.NowMs() - start < options.watchMs) {
        system.SleepMs(WATCH_STEP_MS);
        const ControlSeen now = ControlNow(system);
        // If the block disappears during the watch, the last time read from it is kept.
        if (!now.read) break;
        r.serverTimeLast = now.serverTime;
        // One move is proof enough; a stopped clock needs the whole look.
        if (r.serverTimeLast != r.serverTimeFirst) break;
    }
    r.watchedMs = system.NowMs() - start;
}

void ReadQuoteBlock(DoctorSystem& system, Readings& r) {
    // Read again after the watch instead of using the copy in r.blocks, so the quote times can be
    // compared with serverTimeLast rather than with a moment up to three seconds earlier.
    const BlockCopy quotes = system.ReadBlock(TALVIN_BLOCK_QUOTES, TALVIN_QUOTE_BLOCK_MIN_SIZE);
    r.quoteBlockRead = quotes.exists;
    r.quotes = ReadQuotes(quotes);
}

// A code already waiting is not the doctor's to overwrite, as the library
// would after TALVIN_FREE_MAILBOX_WAITS seconds. Returns the control block
// as last seen.
ControlSeen WaitForMailbox(DoctorSystem& system, const ProbeOptions& options, Readings& r) {
    // Looks afresh, since the first reading is older by the length of the watch and the command
    // may have come or gone since.
    ControlSeen now = r.control.read ? ControlNow(system) : ControlSeen{};
    if (now.read && now.command != 0) {
        r.commandFound = now.command;
        r.mailboxFreed = false;
        const uint64_t start = system.NowMs();
        while (system.NowMs() - start < options.mailboxWaitMs) {
            system.SleepMs(MAILBOX_STEP_MS);
            now = ControlNow(system);
            if (!now.read || now.command == 0) break;
        }
        r.mailboxWaitedMs = system.NowMs() - start;
        // A block that vanishes during the wait ends the loop too, but does not count as a freed
        // mailbox.
        r.mailboxFreed = now.read && now.command == 0;
    }
    return now;
}

// Why the bar request cannot be made; empty when it can.
std::string WhyNoRequest(const Readings& r, const ControlSeen& now) {
    // The order decides which cause is named when several hold. r.control is the reading from the
    // start and now the latest one, which separates a block that was never readable from one that
    // was lost on the way.
    if (!r.window.found) {
        return "no terminal window: the library would answer " + std::to_string(TALVIN_TERMINAL_CLOSED) + " at once";
    }
    if (!r.control.read) return "the control block cannot be read";
    if (!now.read) return "the control block went away";
    if (!r.mailboxFreed) return "the mailbox did not become free";
    if (r.quotes.empty()) return "no quoted symbol to ask bars of";
    return "";
}

// Watches the blocks and the window while HistoryKot runs, until it
// returns or the doctor has seen enough.
void WatchBarRequest(DoctorSystem& system, const ProbeOptions& options, Readings& r) {
    const uint64_t start = system.NowMs();
    int windowMissing = 0;
    uint64_t lastWindowLook = 0;
    for (;;) {
        r.call = system.BarRequest();
        const uint64_t elapsed = system.NowMs() - start;
        r.callMs = elapsed;
        // Tested before all other reasons to stop, so a call that returned is never recorded as
        // given up, even if it returned right at the limit.
        if (r.call.finished) break;
        const ControlSeen during = ControlNow(system);
        if (during.read && during.command == TALVIN_CMD_BARS) {
            r.commandSeen = true;
            // Overwritten at every look that still finds the command, so it ends as the time of
            // the last such look.
            r.commandSeenUntilMs = elapsed;
        }
        // An odd value seen earlier is passed over, because it can still change before the library
        // takes its first look.
        if (during.read && during.done != 0 && during.done != 1 && elapsed >= ODD_DONE_CERTAIN_MS) {
            r.oddDone = during.done;
            break;
        }
        if (elapsed - lastWindowLook >= WINDOW_LOOK_EVERY_MS) {
            lastWindowLook = elapsed;
            // One successful look resets the count; only misses in a row add up.
            windowMissing = system.TerminalWindow().found ? 0 : windowMissing + 1;
            if (windowMissing >= WINDOW_GONE_LOOKS) {
                r.windowVanished = true;
                break;
            }
        }
        if (elapsed >= options.requestLimitMs) {
            r.gaveUp = true;
            break;
        }
        system.SleepMs(CALL_STEP_MS);
    }
}

void MakeBarRequest(DoctorSystem& system, const ProbeOptions& options, Readings& r) {
    // Needs at least one quote. WhyNoRequest has refused the request before this point when there
    // is none.
    r.requestSymbol = r.quotes.front().symbol;
    r.requestTimeframe = options.timeframe;
    r.requestBars = options.bars;
    if (!system.StartBarRequest(r.requestSymbol, r.requestTimeframe, r.requestBars, r.libraryError)) {
        r.skipped = "TALVIN2.dll could not be loaded";
        return;
    }
    r.requestMade = true;
    WatchBarRequest(system, options, r);
    // The copy is kept, not just its decoded form, because ReadControl gives read false both for a
    // missing block and for one that is too short, and afterBlockGone has to tell them apart.
    const BlockCopy after = system.ReadBlock(TALVIN_BLOCK_CONTROL, TALVIN_CONTROL_BLOCK_MIN_SIZE);
    r.afterBlockGone = !after.exists;
    r.after = ReadControl(after);
}

}  // namespace

Readings Probe(DoctorSystem& system, const ProbeOptions& options) {
    Readings r;
    ReadFiles(system, r);
    ReadWindowAndBlocks(system, r);
    // Without a single block there is no advisor to watch or ask, so none of
    // the bounds meant for a slow one is waited out.
    r.noBlock = std::none_of(std::begin(r.blocks), std::end(r.blocks),
                             [](const BlockCopy& b) { return b.exists || b.openedOnly; });
    if (r.noBlock) {
        r.mailboxFreed = true;
        // With no window, WhyNoRequest answers from its first test, so the empty ControlSeen
        // passed to it is never looked at.
        r.skipped = r.window.found ? "none of the six blocks exists, so no advisor runs to answer it"
                                   : WhyNoRequest(r, ControlSeen{});
        return r;
    }
    WatchClock(system, options, r);
    ReadQuoteBlock(system, r);
    const ControlSeen now = WaitForMailbox(system, options, r);
    r.skipped = WhyNoRequest(r, now);
    // skipped can still be filled in after this test, when the library fails to load.
    if (r.skipped.empty()) MakeBarRequest(system, options, r);
    return r;
}

}  // namespace talvin::tool
