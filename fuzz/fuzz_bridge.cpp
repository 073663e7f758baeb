// The session of talvin-bridge.dll (mt4/bridge_core.h) between any
// process of the desktop session, which may write anything into the
// control block at any time, and an expert that steps with any terminal
// state, hands in any numbers and answers at once or not at all.
//
// The input is a script of operations, each chosen by one byte: a command
// posted with any code and parameters, raw bytes written anywhere into the
// control block, an expert step (state, account, quotes, pool, Step and,
// for a command handed out, records and an answer now or later), an
// answer to a command handed out earlier, time passing with the library's
// exchange lock held or free, and the expert leaving. Blocks have any size
// from the input (a list block may hold no record at all).
//
// Checked besides the sanitizers: Step hands out only codes the expert
// carries out, never a negative one, never a command twice (one the
// expert's step left unanswered is answered at the next), never a trade with a parameter that is no finite number
// or one the published permission forbids; published quotes and the
// account are finite; and liveness: once the script ends, an expert that
// answers what it is handed leaves no command taken without an answer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "mt4/bridge_core.h"

namespace {

using namespace talvin;
using talvin::fuzz::Input;

struct Memory {
    std::vector<uint8_t> bytes[6];
    advisor::BlockSet Set() {
        advisor::ByteRange r[6];
        for (int i = 0; i < 6; ++i) r[i] = {bytes[i].empty() ? nullptr : bytes[i].data(), bytes[i].size()};
        return {r[0], r[1], r[2], r[3], r[4], r[5]};
    }
    int32_t Control(size_t offset) const {
        int32_t v;
        std::memcpy(&v, bytes[0].data() + offset, 4);
        return v;
    }
};

bool Carried(int32_t code) {
    return code == TALVIN_CMD_HISTORY || code == TALVIN_CMD_OPEN || code == TALVIN_CMD_ACCOUNT ||
           code == TALVIN_CMD_BARS || (code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_DELETE);
}
bool Trade(int32_t code) { return code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_DELETE; }

int32_t Code(Input& in) {
    switch (in.U8() % 6) {
        case 0: return in.Count();
        case 1: return in.I32();
        default: return static_cast<int32_t>(in.U8() % 20) - 2;
    }
}

class Script {
public:
    explicit Script(Input& in) : in_(in) {
        // Control block of at least its layout (the session needs the
        // mailbox); the others of any size, none included.
        mem_.bytes[0].resize(sizeof(TalvinControlBlock) + in.U8());
        mem_.bytes[1].resize(sizeof(TalvinBlockBar) * (in.U8() % 6));
        const size_t historyRecords = in.U8() % 6;
        mem_.bytes[2].resize(sizeof(TalvinBlockPosition) * historyRecords + in.U8() % 8);
        mem_.bytes[3].resize(sizeof(TalvinBlockPosition) * (in.U8() % 6));
        mem_.bytes[4].resize(in.U8() % 48);
        mem_.bytes[5].resize(sizeof(TalvinBlockQuote) * (in.U8() % 111));
        session_ = std::make_unique<mt4::Session>(mem_.Set(), mt4::SymbolRule((in.U8() & 1) ? "*.pro" : "*"));
        session_->SetExchangeProbe([this] { return exchangeFree_; });
    }

    void Run() {
        for (int op = 0; op < 64 && in_.Left() > 0 && !left_; ++op) {
            switch (in_.U8() % 8) {
                case 0: case 1: Post(); break;
                case 2: Scribble(); break;
                case 3: case 4: ExpertStep(in_.U8() % 3); break;
                case 5: AnswerLater(); break;
                case 6:
                    now_ += in_.U8() * 4;
                    exchangeFree_ = in_.U8() & 1;
                    break;
                default:
                    if ((in_.U8() & 7) == 0) Leave();
                    break;
            }
        }
        if (left_) return;
        // Liveness: an expert that answers what it is handed, and no one
        // posting any more.
        exchangeFree_ = true;
        if (handed_) Answer(0);
        for (int i = 0; i < 4; ++i) ExpertStep(1, /*drain=*/true);
        const advisor::BridgeAdvisor& a = session_->Advisor();
        FUZZ_CHECK(a.Deferred() == nullptr, "command %d still waits after the script", a.Deferred()->code);
        FUZZ_CHECK(a.CommandsTaken() == a.CommandsAnswered(), "%llu commands taken, %llu answered",
                   static_cast<unsigned long long>(a.CommandsTaken()),
                   static_cast<unsigned long long>(a.CommandsAnswered()));
        FUZZ_CHECK(mem_.Control(offsetof(TalvinControlBlock, command)) == 0, "command %d never taken",
                   mem_.Control(offsetof(TalvinControlBlock, command)));
        Leave();
    }

private:
    TalvinControlBlock& C() { return *reinterpret_cast<TalvinControlBlock*>(mem_.bytes[0].data()); }

    void Post() {
        TalvinControlBlock& c = C();
        std::string symbol = in_.Text(12);
        std::memset(c.symbol, 0, sizeof c.symbol);
        std::memcpy(c.symbol, symbol.data(), symbol.size());
        c.timeframe = in_.Count();
        c.barsWanted = in_.Count();
        c.intParam = in_.Count();
        c.posNumber = in_.Count();
        c.realParam1 = in_.Double();
        c.realParam2 = in_.Double();
        c.realParam3 = in_.Double();
        c.randomTag = in_.I32();
        c.done = 0;
        c.command = Code(in_);
    }

    // Any process of the session may write any bytes into the mailbox.
    void Scribble() {
        std::vector<uint8_t>& b = mem_.bytes[0];
        const size_t at = in_.U16() % b.size();
        const size_t n = std::min<size_t>(in_.U8() % 17, b.size() - at);
        in_.Bytes(b.data() + at, n);
    }

    void HandState() {
        const uint8_t bits = in_.U8();
        state_.terminalTradeAllowed = !(bits & 1);
        state_.programTradeAllowed = !(bits & 2);
        state_.expertEnabled = !(bits & 4);
        state_.connected = !(bits & 8);
        state_.dllsAllowed = !(bits & 16);
        state_.librariesAllowed = !(bits & 32);
        session_->SetState(state_, static_cast<int64_t>(in_.I32()) * ((bits & 64) ? 4 : 1));
    }

    // Every value is read in its own statement: the order of a call's
    // arguments is the compiler's, the corpus must mean the same to all.
    double D() { return in_.Double(); }

    void ExpertStep(int answerHow, bool drain = false) {
        if (!drain || (in_.U8() & 1)) {
            HandState();
            const double balance = D(), equity = D(), margin = D(), freeMargin = D();
            session_->SetAccount(balance, equity, margin, freeMargin);
        }
        int quotes = 0;
        const int n = drain ? 0 : in_.U8() % 5;
        for (int i = 0; i < n; ++i) {
            const int index = static_cast<int>(in_.U8()) - 2;
            const std::string name = in_.Text(24);
            const double bid = D(), ask = D();
            const int64_t time = static_cast<int64_t>(in_.I32()) * (1 << (in_.U8() % 8));
            quotes += session_->SetQuote(index, name, bid, ask, time) ? 1 : 0;
        }
        const int pool = drain ? 0 : in_.U8() % 4;
        for (int i = 0; i < pool; ++i) {
            const int32_t ticket = in_.I32() % 8;
            const int type = in_.U8() % 8;
            const double lots = D(), open = D(), stopLoss = D(), takeProfit = D();
            session_->PoolOrder(ticket, type, lots, open, stopLoss, takeProfit);
        }
        if (pool > 0 || (in_.U8() & 1)) {
            const int32_t total = in_.U8() % 4;
            session_->Pool(total, in_.I32() % 8);
        }
        const uint64_t answeredBefore = session_->Advisor().CommandsAnswered();
        const int32_t code = session_->Step(drain ? quotes : in_.Count(), now_++);
        CheckPublished();
        if (handed_) {
            // Left without an answer by the expert's last step: answered now.
            FUZZ_CHECK(session_->Advisor().CommandsAnswered() > answeredBefore,
                       "command %d left unanswered by the expert's step is still unanswered", handedCode_);
            handed_ = false;
        }
        if (code == 0) return;
        FUZZ_CHECK(!handed_, "command %d handed out while %d waits for its answer", code, handedCode_);
        FUZZ_CHECK(Carried(code), "code %d handed to the expert", code);
        FUZZ_CHECK(code == session_->Code(), "Step gave %d for waiting command %d", code, session_->Code());
        if (Trade(code)) {
            FUZZ_CHECK(mt4::NonFiniteParameter(session_->Advisor().Deferred() ? *session_->Advisor().Deferred()
                                                                              : advisor::Command{})
                           .empty(),
                       "trade %d handed out with a parameter that is no number", code);
            FUZZ_CHECK(mt4::RefuseTrade(state_).code == 0, "trade %d handed out without permission", code);
        }
        handed_ = true;
        handedCode_ = code;
        HandRecords(code, drain);
        if (answerHow == 1) Answer(drain ? 0 : in_.ErrorCode());
        // Otherwise left: answered by the DLL at the next step, by a late
        // answer of the expert (refused then), or at the end.
    }

    void HandRecords(int32_t code, bool drain) {
        const int n = drain ? 1 : in_.U8() % 8;
        for (int i = 0; i < n; ++i) {
            if (code == TALVIN_CMD_BARS) {
                const int64_t time = static_cast<int64_t>(in_.I32()) * (1 << (in_.U8() % 4));
                const double open = D(), high = D(), low = D(), close = D();
                session_->AddBar(time, open, high, low, close, in_.I32());
            } else {
                mt4::TerminalOrder o;
                o.ticket = in_.I32();
                o.symbol = drain ? "EURUSD" : in_.Text(24);
                o.type = static_cast<int>(in_.U8() % 10) - 1;
                o.tag = in_.I32();
                o.openTime = static_cast<int64_t>(in_.I32()) * 3;
                o.closeTime = static_cast<int64_t>(in_.I32()) * 3;
                o.lots = in_.Double();
                o.openPrice = in_.Double();
                o.profit = in_.Double();
                o.swap = in_.Double();
                o.commission = in_.Double();
                o.comment = drain ? "" : in_.Text(40);
                const bool in = session_->AddPosition(o);
                FUZZ_CHECK(!in || code == TALVIN_CMD_OPEN || code == TALVIN_CMD_HISTORY,
                           "a position went into the answer of %d", code);
            }
        }
    }

    void Answer(int32_t errorCode) {
        const int32_t code = handedCode_;
        const bool waiting = session_->Code() != 0;
        const std::string note = in_.Text(40);
        const bool ok = session_->Answer(errorCode, note, now_++);
        FUZZ_CHECK(ok == waiting, "Answer gave %d with a command %s", ok, waiting ? "waiting" : "answered");
        handed_ = false;
        if (!ok) return;
        const TalvinControlBlock& c = C();
        FUZZ_CHECK(c.done == 1, "answered with done %d", c.done);
        FUZZ_CHECK(c.errorCode == errorCode, "answered %d, the block says %d", errorCode, c.errorCode);
        FUZZ_CHECK(std::memchr(c.errorText, 0, sizeof c.errorText) != nullptr, "errorText without its NUL");
        if ((code == TALVIN_CMD_OPEN || code == TALVIN_CMD_HISTORY) && errorCode != 0) {
            const int32_t count = code == TALVIN_CMD_OPEN ? c.openCount : c.historyCount;
            FUZZ_CHECK(count == -1, "a failed list of %d reads as %d records", code, count);
        }
        if (code == TALVIN_CMD_OPEN && errorCode == 0) {
            const size_t fits = mem_.bytes[3].size() / sizeof(TalvinBlockPosition);
            FUZZ_CHECK(c.openCount >= 0 && static_cast<size_t>(c.openCount) <= fits,
                       "%d open records in a block of %zu", c.openCount, fits);
        }
    }

    void AnswerLater() {
        if (!handed_) {
            // An expert that answers what it was never handed: every
            // command taken was answered or handed out, so none waits.
            FUZZ_CHECK(session_->Code() == 0, "command %d waits without having been handed out", session_->Code());
            const int32_t errorCode = in_.ErrorCode();
            FUZZ_CHECK(!session_->Answer(errorCode, "", now_), "an answer with no command waiting went in");
            return;
        }
        HandRecords(handedCode_, false);
        Answer(in_.ErrorCode());
    }

    void Leave() {
        const bool waiting = session_->Code() != 0;
        const uint64_t answered = session_->Advisor().CommandsAnswered();
        session_->Leave(now_++);
        left_ = true;
        FUZZ_CHECK(mem_.Control(offsetof(TalvinControlBlock, status)) == TALVIN_STATUS_NO_ADVISOR,
                   "status %d after the expert left", mem_.Control(offsetof(TalvinControlBlock, status)));
        FUZZ_CHECK(!waiting || session_->Advisor().CommandsAnswered() == answered + 1,
                   "the command the expert left is not answered");
        FUZZ_CHECK(session_->Advisor().Deferred() == nullptr, "a command waits after the expert left");
        FUZZ_CHECK(session_->Step(0, now_++) == 0, "a step after the expert left handed out a command");
    }

    void CheckPublished() {
        const std::vector<uint8_t>& q = mem_.bytes[5];
        for (size_t at = 0; at + sizeof(TalvinBlockQuote) <= q.size(); at += sizeof(TalvinBlockQuote)) {
            TalvinBlockQuote r;
            std::memcpy(&r, q.data() + at, sizeof r);
            if (r.quoteSymbol[0] == 0) continue;
            FUZZ_CHECK(std::isfinite(r.quoteValue1) && std::isfinite(r.quoteValue2) && r.quoteValue1 > 0 &&
                           r.quoteValue2 > 0,
                       "quote %s published with bid %g, ask %g", r.quoteSymbol, r.quoteValue1, r.quoteValue2);
        }
        const std::vector<uint8_t>& a = mem_.bytes[4];
        for (size_t at = 0; at + 8 <= std::min<size_t>(a.size(), sizeof(TalvinAccount)); at += 8) {
            double v;
            std::memcpy(&v, a.data() + at, 8);
            // Only what the session wrote: before any SetAccount the block is zero.
            FUZZ_CHECK(std::isfinite(v), "account value %zu published as %g", at / 8, v);
        }
    }

    Input& in_;
    Memory mem_;
    std::unique_ptr<mt4::Session> session_;
    mt4::TerminalState state_;
    uint64_t now_ = 1000;
    bool exchangeFree_ = true;
    bool handed_ = false;
    int32_t handedCode_ = 0;
    bool left_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Script script(in);
    script.Run();
    return 0;
}
