#include "advisor/bridge_advisor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace talvin::advisor {
namespace {

#define CONTROL_OFFSET(field) offsetof(TalvinControlBlock, field)

// The order of the tests matters: the subtraction is reached only when offset <= size, so it
// cannot wrap. With size 10, offset 8 and n 4 the last test is 4 <= 2 and fails; offset 12 fails
// one test earlier.
bool Fits(const ByteRange& r, size_t offset, size_t n) {
    return r.data != nullptr && offset <= r.size && n <= r.size - offset;
}

uint8_t* At(const ByteRange& r, size_t offset) {
    return static_cast<uint8_t*>(r.data) + offset;
}

// The library polls the blocks from another process with no lock. Plain
// stores are fine for everything that a later release store publishes; the
// two hand-over fields (`command` and `done`) are atomic when aligned, and
// fenced when a host hands over an odd address.
void PutBytes(const ByteRange& r, size_t offset, const void* src, size_t n) {
    // A value that does not fit whole is dropped without a sign, so callers write fields without
    // checking the range first.
    if (!Fits(r, offset, n)) return;
    std::memcpy(At(r, offset), src, n);
}

// T decides how many bytes are written, so it must have the width of the field. The copy through
// memcpy works at odd addresses too.
template <typename T>
void Put(const ByteRange& r, size_t offset, T value) {
    PutBytes(r, offset, &value, sizeof value);
}

template <typename T>
T Get(const ByteRange& r, size_t offset, T fallback = T{}) {
    if (!Fits(r, offset, sizeof(T))) return fallback;
    T value;
    std::memcpy(&value, At(r, offset), sizeof value);
    return value;
}

// The atomic builtins need a naturally aligned int32_t, hence the test of the two lowest address
// bits.
bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3u) == 0; }

// A field outside the range reads as 0, which Step takes as "no command", so a missing control
// block leaves the mailbox idle.
int32_t LoadAcquire(const ByteRange& r, size_t offset) {
    if (!Fits(r, offset, 4)) return 0;
    auto* p = At(r, offset);
    if (Aligned4(p)) return __atomic_load_n(reinterpret_cast<int32_t*>(p), __ATOMIC_ACQUIRE);
    int32_t v;
    std::memcpy(&v, p, 4);
    // The fence stands after the copy so that later parameter reads cannot move ahead of reading
    // the code.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return v;
}

void StoreRelease(const ByteRange& r, size_t offset, int32_t value) {
    if (!Fits(r, offset, 4)) return;
    auto* p = At(r, offset);
    if (Aligned4(p)) {
        __atomic_store_n(reinterpret_cast<int32_t*>(p), value, __ATOMIC_RELEASE);
        return;
    }
    // Here the fence comes before the copy, so that earlier writes cannot become visible after the
    // value.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    std::memcpy(p, &value, 4);
}

// Records go in back to back from byte 0, as many whole ones as fit.
template <typename Record>
int32_t PutRecords(const ByteRange& r, const std::vector<Record>& records) {
    if (r.data == nullptr) return 0;
    // The division drops a partial record: a range of 100 bytes holds two records of 48, and the
    // last 4 bytes stay untouched.
    size_t n = std::min(records.size(), r.size / sizeof(Record));
    // An empty vector may return null from data(), and memcpy must not get a null pointer even for
    // zero bytes.
    if (n > 0) std::memcpy(r.data, records.data(), n * sizeof(Record));
    return static_cast<int32_t>(n);
}

// `symbol` holds 32 bytes; a text without NUL is taken whole.
std::string GetText(const ByteRange& r, size_t offset, size_t width) {
    if (r.data == nullptr || offset >= r.size) return {};
    size_t avail = std::min(width, r.size - offset);
    const char* p = reinterpret_cast<const char*>(At(r, offset));
    size_t len = 0;
    while (len < avail && p[len] != '\0') ++len;
    return std::string(p, len);
}

// At most width-1 bytes of text and a NUL, cut further to what the range
// holds; nothing at all when not even the NUL fits.
void PutText(const ByteRange& r, size_t offset, size_t width, const std::string& text) {
    if (r.data == nullptr || offset >= r.size) return;
    // The check above leaves at least one byte here, so room - 1 cannot wrap as long as width is
    // not 0. With width 300 and only 10 bytes left in the range, 9 bytes of text and the NUL go
    // in.
    size_t room = std::min(width, r.size - offset);
    size_t len = std::min(text.size(), room - 1);
    uint8_t* p = At(r, offset);
    std::memcpy(p, text.data(), len);
    p[len] = 0;
}

// Membership is decided by range alone, so a new code numbered between these two would also reset
// the list counts in Finish.
bool IsTrade(int32_t code) { return code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_DELETE; }

}  // namespace

// The handler is kept by reference and must outlive the advisor. The -1 counts are written only
// here; blocks given later through SetBlocks do not get them.
BridgeAdvisor::BridgeAdvisor(Handler& handler, const BlockSet& blocks, Options options)
    : handler_(handler), blocks_(blocks), options_(std::move(options)) {
    if (options_.initializeCounts) {
        Put<int32_t>(blocks_.control, CONTROL_OFFSET(historyCount), -1);
        Put<int32_t>(blocks_.control, CONTROL_OFFSET(openCount), -1);
        Put<int32_t>(blocks_.control, CONTROL_OFFSET(barCount), -1);
    }
}

void BridgeAdvisor::PublishMarket(uint64_t nowMs) {
    if (options_.writeStatus) {
        Put<int32_t>(blocks_.control, CONTROL_OFFSET(status), handler_.Status(nowMs));
    }
    if (options_.writeServerTime) {
        Put<uint32_t>(blocks_.control, CONTROL_OFFSET(serverTime), handler_.ServerTime(nowMs));
    }
    if (options_.writeQuotes && blocks_.quotes.data != nullptr) {
        const ByteRange& q = blocks_.quotes;
        size_t slots = std::min<size_t>(TALVIN_QUOTE_RECORDS, q.size / sizeof(TalvinBlockQuote));
        std::vector<Quote> quotes = handler_.Quotes(nowMs);
        // All slots that fit are rewritten, and those beyond the handler's quotes become zero
        // records, so a quote that has gone does not linger.
        for (size_t i = 0; i < slots; ++i) {
            TalvinBlockQuote rec;
            std::memset(&rec, 0, sizeof rec);
            if (i < quotes.size()) {
                const Quote& src = quotes[i];
                // Cutting the name one byte short keeps the last zero byte from the memset as its
                // NUL.
                size_t len = std::min(src.symbol.size(), sizeof rec.quoteSymbol - 1);
                std::memcpy(rec.quoteSymbol, src.symbol.data(), len);
                rec.quoteValue1 = src.bid;
                rec.quoteValue2 = src.ask;
                rec.quoteUnixTime = src.unixTime;
            }
            std::memcpy(At(q, i * sizeof rec), &rec, sizeof rec);
        }
    }
}

// Must run while `command` is still set: once it is 0, the library may write the parameters of its
// next command over these.
Command BridgeAdvisor::ReadCommand(int32_t code, uint64_t nowMs) const {
    const ByteRange& c = blocks_.control;
    Command cmd;
    cmd.code = code;
    cmd.takenAtMs = nowMs;
    auto symbol = [&] { cmd.symbol = GetText(c, CONTROL_OFFSET(symbol), 32); };
    auto i32 = [&](size_t off) { return Get<int32_t>(c, off); };
    auto f64 = [&](size_t off) { return Get<double>(c, off); };
    switch (code) {
    case TALVIN_CMD_BARS:
        symbol();
        cmd.timeframe = i32(CONTROL_OFFSET(timeframe));
        cmd.barsWanted = i32(CONTROL_OFFSET(barsWanted));
        break;
    case TALVIN_CMD_MODIFY:
        cmd.posNumber = i32(CONTROL_OFFSET(posNumber));
        cmd.realParam1 = f64(CONTROL_OFFSET(realParam1));
        cmd.realParam2 = f64(CONTROL_OFFSET(realParam2));
        cmd.realParam3 = f64(CONTROL_OFFSET(realParam3));
        break;
    case TALVIN_CMD_CLOSE_PARAM:
        cmd.posNumber = i32(CONTROL_OFFSET(posNumber));
        cmd.intParam = i32(CONTROL_OFFSET(intParam));
        cmd.realParam1 = f64(CONTROL_OFFSET(realParam1));
        break;
    case TALVIN_CMD_CLOSE:
    case TALVIN_CMD_DELETE:
        cmd.posNumber = i32(CONTROL_OFFSET(posNumber));
        break;
    // Codes outside the new-order range, such as the two lists and the account, keep just their
    // code and take time.
    default:
        if (code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_NEW_LAST) {
            symbol();
            cmd.intParam = i32(CONTROL_OFFSET(intParam));
            cmd.realParam1 = f64(CONTROL_OFFSET(realParam1));
            cmd.realParam2 = f64(CONTROL_OFFSET(realParam2));
            cmd.realParam3 = f64(CONTROL_OFFSET(realParam3));
            cmd.randomTag = i32(CONTROL_OFFSET(randomTag));
        }
        break;
    }
    return cmd;
}

void BridgeAdvisor::SetFaults(const Faults& faults) {
    options_.faults = faults;
    if (!pending_) return;
    const bool applies = faults.onlyCommand == 0 || faults.onlyCommand == pending_->command.code;
    pending_->answerAtMs = pending_->takenAtMs + (applies ? faults.answerDelayMs : 0);
}

void BridgeAdvisor::Step(uint64_t nowMs) {
    if (abandoned_) return;
    handler_.Advance(nowMs);
    PublishMarket(nowMs);

    if (deferred_) return;
    if (pending_) {
        if (nowMs < pending_->answerAtMs) return;
        Pending p = std::move(*pending_);
        pending_.reset();
        Answer(p, nowMs);
        return;
    }

    const ByteRange& c = blocks_.control;
    const size_t commandAt = CONTROL_OFFSET(command);
    int32_t code = LoadAcquire(c, commandAt);

    if (waitingForRepost_) {
        // The code we answered is still there. A new posting writes done 0
        // before its code; take the code on the next step, when it is sure
        // to be the new one.
        if (code == 0 || LoadAcquire(c, CONTROL_OFFSET(done)) == 0) waitingForRepost_ = false;
        return;
    }
    if (code == 0) {
        seen_ = false;
        return;
    }

    const Faults& f = options_.faults;
    const bool applies = f.onlyCommand == 0 || f.onlyCommand == code;
    if (applies && f.silent) return;
    if (applies && f.takeDelayMs > 0) {
        if (!seen_ || seenCode_ != code) {
            seen_ = true;
            seenCode_ = code;
            seenAtMs_ = nowMs;
        }
        if (nowMs - seenAtMs_ < f.takeDelayMs) return;
    }
    seen_ = false;

    Pending p;
    p.command = ReadCommand(code, nowMs);
    p.takenAtMs = nowMs;
    p.leaveCommand = applies && f.leaveCommand;
    if (!p.leaveCommand) StoreRelease(c, commandAt, 0);
    ++taken_;
    last_ = p.command;
    lastAnsweredAtMs_.reset();

    if (applies && f.abandon) {
        abandoned_ = true;
        if (f.onAbandon) f.onAbandon(code);
        return;
    }
    if (options_.onTake) options_.onTake(code);
    if (applies) {
        p.error = f.error;
        p.doneValue = f.doneValue;
        p.answerAtMs = nowMs + f.answerDelayMs;
    } else {
        p.answerAtMs = nowMs;
    }
    if (options_.deferCommands && !p.error) {
        deferred_ = std::move(p);
        return;
    }
    if (p.answerAtMs > nowMs) {
        pending_ = std::move(p);
        return;
    }
    Answer(p, nowMs);
}

// Runs the handler and copies what it delivers. PutRecords is evaluated as an argument of Put, so
// the records are in place before their count, and the count is stored whatever the outcome.
Outcome BridgeAdvisor::CarryOut(const Command& cmd) {
    const ByteRange& c = blocks_.control;
    switch (cmd.code) {
    case TALVIN_CMD_HISTORY: {
        std::vector<TalvinBlockPosition> list;
        Outcome out = handler_.History(list);
        Put<int32_t>(c, CONTROL_OFFSET(historyCount), PutRecords(blocks_.history, list));
        return out;
    }
    case TALVIN_CMD_OPEN: {
        std::vector<TalvinBlockPosition> list;
        Outcome out = handler_.OpenPositions(list);
        Put<int32_t>(c, CONTROL_OFFSET(openCount), PutRecords(blocks_.open, list));
        return out;
    }
    case TALVIN_CMD_ACCOUNT: {
        // Start from what the block holds, so a handler that fails without
        // touching its output leaves the block as it was.
        TalvinAccount account;
        std::memset(&account, 0, sizeof account);
        const ByteRange& a = blocks_.account;
        size_t n = a.data ? std::min(a.size, sizeof account) : 0;
        if (n > 0) std::memcpy(&account, a.data, n);
        Outcome out = handler_.AccountValues(account);
        if (n > 0) std::memcpy(a.data, &account, n);
        return out;
    }
    case TALVIN_CMD_BARS: {
        std::vector<TalvinBlockBar> bars;
        Outcome out = handler_.Bars(cmd.symbol, cmd.timeframe, cmd.barsWanted, bars);
        Put<int32_t>(c, CONTROL_OFFSET(barCount), PutRecords(blocks_.bars, bars));
        return out;
    }
    case TALVIN_CMD_MODIFY:
        return handler_.Modify(cmd.posNumber, cmd.realParam1, cmd.realParam2, cmd.realParam3);
    case TALVIN_CMD_CLOSE_PARAM:
        return handler_.ClosePartial(cmd.posNumber, cmd.intParam, cmd.realParam1);
    case TALVIN_CMD_CLOSE:
        return handler_.Close(cmd.posNumber);
    case TALVIN_CMD_DELETE:
        return handler_.Delete(cmd.posNumber);
    default:
        if (cmd.code >= TALVIN_CMD_NEW_BASE && cmd.code <= TALVIN_CMD_NEW_LAST) {
            NewOrder order;
            order.symbol = cmd.symbol;
            // The order type is the distance from the first new-order code, which itself gives
            // type 0.
            order.type = cmd.code - TALVIN_CMD_NEW_BASE;
            order.intParam = cmd.intParam;
            order.realParam1 = cmd.realParam1;
            order.realParam2 = cmd.realParam2;
            order.realParam3 = cmd.realParam3;
            order.randomTag = cmd.randomTag;
            return handler_.Open(order);
        }
        // An unknown code still gets an outcome, so the library receives an answer instead of
        // waiting.
        return handler_.Unknown(cmd.code);
    }
}

void BridgeAdvisor::WriteResults(const Command& cmd, const Results& r) {
    const ByteRange& c = blocks_.control;
    // A list that failed is no list: its count stays -1 ("not written"),
    // never 0, which a host would take for "no positions".
    const bool failed = r.outcome.errorCode != 0;
    switch (cmd.code) {
    case TALVIN_CMD_HISTORY:
        Put<int32_t>(c, CONTROL_OFFSET(historyCount), failed ? -1 : PutRecords(blocks_.history, r.positions));
        break;
    case TALVIN_CMD_OPEN:
        Put<int32_t>(c, CONTROL_OFFSET(openCount), failed ? -1 : PutRecords(blocks_.open, r.positions));
        break;
    case TALVIN_CMD_ACCOUNT:
        if (r.account) {
            const ByteRange& a = blocks_.account;
            size_t n = a.data ? std::min(a.size, sizeof(TalvinAccount)) : 0;
            if (n > 0) std::memcpy(a.data, &*r.account, n);
        }
        break;
    case TALVIN_CMD_BARS:
        Put<int32_t>(c, CONTROL_OFFSET(barCount), PutRecords(blocks_.bars, r.bars));
        break;
    default:
        break;
    }
}

// Emptying deferred_ ends the life of the command that Deferred() pointed to, so the caller must
// not use that pointer afterwards.
bool BridgeAdvisor::AnswerDeferred(const Results& results, uint64_t nowMs) {
    if (!deferred_) return false;
    Pending p = std::move(*deferred_);
    deferred_.reset();
    WriteResults(p.command, results);
    Finish(p, results.outcome, false, nowMs);
    return true;
}

void BridgeAdvisor::Answer(const Pending& p, uint64_t nowMs) {
    Outcome out = p.error ? *p.error : CarryOut(p.command);
    Finish(p, out, p.error.has_value(), nowMs);
}

void BridgeAdvisor::Finish(const Pending& p, const Outcome& out, bool fromFault, uint64_t nowMs) {
    const ByteRange& c = blocks_.control;
    if (!fromFault && out.errorCode == 0 && options_.invalidateListsOnTrade && IsTrade(p.command.code)) {
        Put<int32_t>(c, CONTROL_OFFSET(historyCount), -1);
        Put<int32_t>(c, CONTROL_OFFSET(openCount), -1);
    }
    if (options_.onTake) PublishMarket(nowMs);
    Put<int32_t>(c, CONTROL_OFFSET(errorCode), out.errorCode);
    PutText(c, CONTROL_OFFSET(errorText), MAX_ERROR_TEXT + 1, out.errorText);
    StoreRelease(c, CONTROL_OFFSET(done), p.doneValue);
    if (p.leaveCommand) waitingForRepost_ = true;
    ++answered_;
    lastAnsweredAtMs_ = nowMs;
    lastOutcome_ = out;
    lastDone_ = p.doneValue;
}

}  // namespace talvin::advisor
