#include "trading/trade_commands.h"

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "channel/symbol.h"
#include "common/journal.h"
#include "common/messages.h"
#include "common/working_folder.h"
#include "talvin2_protocol.h"

namespace talvin {

namespace {
// PCG-XSH-RR 32 with a fixed start; the top 31 bits of each output. Two
// callers that draw at once (the wait for the exchange lock may have run
// out) each take a state of their own: the step is one compare-and-swap.
constexpr uint64_t RANDOM_START = 0x853c49e6748fea9bULL;
uint64_t g_randomState = RANDOM_START;

uint32_t NextRandom31() {
    uint64_t old = __atomic_load_n(&g_randomState, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&g_randomState, &old, old * 6364136223846793005ULL + 1442695040888963407ULL,
                                        false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
    uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = static_cast<uint32_t>(old >> 59u);
    uint32_t out = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
    return out >> 1;
}

constexpr size_t SYMBOL_AREA = sizeof(TalvinControlBlock::symbol);   // 31 and NUL

// Posts and waits as one exchange. When no access could map the control
// block nothing was written: that is said in the journal and in a result of
// its own, never as the success it would look like, so the host may retry.
template <class Write>
int PostAndWait(int32_t code, Write&& write) {
    ExchangeLock lock;
    if (PostCommand(code, write) == TALVIN_NOT_POSTED) return ReportNotPosted();
    return WaitForCompletion();
}
}  // namespace

void ResetRandomTag() { __atomic_store_n(&g_randomState, RANDOM_START, __ATOMIC_RELAXED); }

int32_t NextRandomTag() { return static_cast<int32_t>(NextRandom31() % 500000u + 100000u); }

int PostNewPosition(const char* symbol, int type, int intParam, double r1, double r2, double r3,
                    bool* symbolRead) {
    if (!TerminalDatExists()) return TALVIN_NEWPOS_NO_TERMINAL_DAT;
    // Codes past 6..11 belong to commands that act on an existing ticket
    // (12..15) or to none: such a type is refused, never posted.
    if (type < TALVIN_ORDER_BUY || type > TALVIN_ORDER_SELL_STOP) {
        JournalAppend(MSG_BAD_TYPE, TALVIN_JOURNAL_BAD_TYPE);
        return TALVIN_JOURNAL_BAD_TYPE;
    }
    char blockSymbol[SYMBOL_AREA];
    if (symbolRead) *symbolRead = true;
    size_t length = ToBlockSymbol(symbol, blockSymbol, sizeof blockSymbol);
    // Cutting a long name could trade another instrument: refuse it.
    if (length >= SYMBOL_AREA) {
        JournalAppend(MSG_BAD_SYMBOL, TALVIN_JOURNAL_BAD_SYMBOL);
        return TALVIN_JOURNAL_BAD_SYMBOL;
    }
    return PostAndWait(TALVIN_CMD_NEW_BASE + type, [&](TalvinControlBlock* b) {
        StoreSharedBytes(b->symbol, blockSymbol, length + 1);
        StoreShared(&b->intParam, intParam);
        StoreShared(&b->randomTag, NextRandomTag());
        StoreShared(&b->realParam1, NarrowToFloat(r1));
        StoreShared(&b->realParam2, NarrowToFloat(r2));
        StoreShared(&b->realParam3, NarrowToFloat(r3));
    });
}

int PostClosePosition(int posNumber) {
    return PostAndWait(TALVIN_CMD_CLOSE, [&](TalvinControlBlock* b) {
        StoreShared(&b->posNumber, posNumber);
    });
}

int PostClosePositionParam(int posNumber, int intParam, double r1) {
    return PostAndWait(TALVIN_CMD_CLOSE_PARAM, [&](TalvinControlBlock* b) {
        StoreShared(&b->posNumber, posNumber);
        StoreShared(&b->intParam, intParam);
        StoreShared(&b->realParam1, NarrowToFloat(r1));
    });
}

int PostModifyOrder(int posNumber, double r1, double r2, double r3) {
    return PostAndWait(TALVIN_CMD_MODIFY, [&](TalvinControlBlock* b) {
        StoreShared(&b->posNumber, posNumber);
        StoreShared(&b->realParam1, NarrowToFloat(r1));
        StoreShared(&b->realParam2, NarrowToFloat(r2));
        StoreShared(&b->realParam3, NarrowToFloat(r3));
    });
}

int PostDeletePosition(int posNumber) {
    return PostAndWait(TALVIN_CMD_DELETE, [&](TalvinControlBlock* b) {
        StoreShared(&b->posNumber, posNumber);
    });
}

}  // namespace talvin
