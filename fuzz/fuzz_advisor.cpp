// The bridge advisor's core (advisor/bridge_advisor.h) on blocks of any
// size, as the reference advisor and the paper terminal run it, or taken
// and answered apart as the bridge DLL runs it, with the faults a test
// may switch on that still answer (delays, an error, another `done`, the
// command left set).
//
// The input is a script: any command code (negative ones included) with
// any parameters, raw bytes anywhere in the control block, steps at any
// time, deferred answers with any records. The handler answers every
// command with records and an outcome from the input.
//
// Checked besides the sanitizers (which see every byte written outside a
// block, since each block is exactly its size): counts written never
// exceed what the block holds, an error text always ends inside its field,
// and liveness: once the script ends and time passes beyond every delay,
// every command taken has been answered and none is left in the mailbox.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "fuzz_support.h"

namespace {

using namespace talvin;
using talvin::fuzz::Input;

class InputHandler : public advisor::Handler {
public:
    explicit InputHandler(Input& in) : in_(in) {}
    int32_t Status(uint64_t) override { return in_.Count(); }
    uint32_t ServerTime(uint64_t) override { return in_.U32(); }
    std::vector<advisor::Quote> Quotes(uint64_t) override {
        std::vector<advisor::Quote> q(in_.U8() % 4 == 0 ? in_.U8() : 0);
        for (advisor::Quote& r : q) {
            r.symbol = in_.Text(24);
            r.bid = in_.Double();
        }
        return q;
    }
    advisor::Outcome History(std::vector<TalvinBlockPosition>& out) override { return List(out); }
    advisor::Outcome OpenPositions(std::vector<TalvinBlockPosition>& out) override { return List(out); }
    advisor::Outcome AccountValues(TalvinAccount& out) override {
        if (in_.U8() & 1) out.accountValue1 = in_.Double();
        return Outcome();
    }
    advisor::Outcome Bars(const std::string&, int32_t, int32_t, std::vector<TalvinBlockBar>& out) override {
        out.resize(in_.U8() % 9);
        for (TalvinBlockBar& b : out) in_.Bytes(&b, sizeof b);
        return Outcome();
    }
    advisor::Outcome Open(const advisor::NewOrder&) override { return Outcome(); }
    advisor::Outcome Modify(int32_t, double, double, double) override { return Outcome(); }
    advisor::Outcome ClosePartial(int32_t, int32_t, double) override { return Outcome(); }
    advisor::Outcome Close(int32_t) override { return Outcome(); }
    advisor::Outcome Delete(int32_t) override { return Outcome(); }

private:
    advisor::Outcome List(std::vector<TalvinBlockPosition>& out) {
        out.resize(in_.U8() % 9);
        for (TalvinBlockPosition& p : out) in_.Bytes(&p, sizeof p);
        return Outcome();
    }
    advisor::Outcome Outcome() {
        advisor::Outcome o;
        o.errorCode = in_.ErrorCode();
        // Texts longer than the field, with NULs inside.
        o.errorText = in_.Text(255);
        if (in_.U8() % 4 == 0) o.errorText += std::string(300, 'x');
        return o;
    }
    Input& in_;
};

class Script {
public:
    explicit Script(Input& in) : in_(in), handler_(in) {
        size_t sizes[6];
        sizes[0] = (in.U8() % 4 == 0) ? in.U16() % sizeof(TalvinControlBlock) : sizeof(TalvinControlBlock) + in.U8();
        const size_t records[6] = {0, sizeof(TalvinBlockBar), sizeof(TalvinBlockPosition),
                                   sizeof(TalvinBlockPosition), 0, sizeof(TalvinBlockQuote)};
        const unsigned most[6] = {0, 6, 6, 6, 0, 111};
        for (int i = 1; i < 6; ++i) {
            if (records[i] == 0) {
                sizes[i] = in.U8() % 48;
                continue;
            }
            const size_t n = in.U8() % most[i];
            sizes[i] = records[i] * n + in.U8() % 4;   // and a piece of a record
        }
        for (int i = 0; i < 6; ++i) bytes_[i].resize(sizes[i]);
        advisor::Options o;
        const uint8_t bits = in.U8();
        o.deferCommands = bits & 1;
        o.invalidateListsOnTrade = bits & 2;
        o.initializeCounts = !(bits & 4);
        if (bits & 8) o.faults.takeDelayMs = in.U8();
        if (bits & 16) o.faults.answerDelayMs = in.U8();
        if (bits & 32) {
            const int32_t code = in.ErrorCode();
            o.faults.error = advisor::Outcome{code, in.Text(255)};
        }
        if (bits & 64) o.faults.doneValue = in.Done();
        // A code left set reads to the advisor as posted anew when `done`
        // reads 0 (the library writes done 0 before its code): answered
        // with done 0, or in a control block too short to hold `done`, it
        // is taken again and again, as the fault means, and never quiet.
        if ((bits & 128) && o.faults.doneValue != 0 && sizes[0] >= offsetof(TalvinControlBlock, done) + 4)
            o.faults.leaveCommand = true;
        if (in.U8() % 4 == 0) o.faults.onlyCommand = in.Count();
        maxDelay_ = std::max(o.faults.takeDelayMs, o.faults.answerDelayMs);
        advisor_ = std::make_unique<advisor::BridgeAdvisor>(handler_, Set(), o);
    }

    void Run() {
        for (int op = 0; op < 64 && in_.Left() > 0; ++op) {
            switch (in_.U8() % 6) {
                case 0: case 1: Post(); break;
                case 2: Scribble(); break;
                case 3: case 4: Step(in_.U8()); break;
                default: AnswerDeferred(); break;
            }
        }
        // Liveness: time passes beyond every delay and nobody posts any
        // more: a command seen is taken, a command taken answered, each
        // within a step or two.
        for (int i = 0; i < 8; ++i) {
            Step(maxDelay_ + 1);
            if (advisor_->Deferred()) AnswerDeferred();
        }
        FUZZ_CHECK(advisor_->Deferred() == nullptr, "command %d still waits to be answered",
                   advisor_->Deferred()->code);
        FUZZ_CHECK(!advisor_->AnswerPending(), "command %d still waits for its delayed answer",
                   advisor_->LastCommand().code);
        FUZZ_CHECK(advisor_->CommandsTaken() == advisor_->CommandsAnswered(), "%llu commands taken, %llu answered",
                   static_cast<unsigned long long>(advisor_->CommandsTaken()),
                   static_cast<unsigned long long>(advisor_->CommandsAnswered()));
        if (Whole()) {
            const int32_t left = C().command;
            FUZZ_CHECK(left == 0 || advisor_->GetOptions().faults.leaveCommand,
                       "command %d left in the mailbox untaken", left);
        }
    }

private:
    advisor::BlockSet Set() {
        advisor::ByteRange r[6];
        for (int i = 0; i < 6; ++i) r[i] = {bytes_[i].empty() ? nullptr : bytes_[i].data(), bytes_[i].size()};
        return {r[0], r[1], r[2], r[3], r[4], r[5]};
    }
    bool Whole() const { return bytes_[0].size() >= sizeof(TalvinControlBlock); }
    TalvinControlBlock& C() { return *reinterpret_cast<TalvinControlBlock*>(bytes_[0].data()); }

    void Post() {
        if (!Whole()) {
            Scribble();
            return;
        }
        TalvinControlBlock& c = C();
        std::string symbol = in_.Text(40);
        std::memcpy(c.symbol, symbol.data(), std::min(symbol.size(), sizeof c.symbol));
        c.timeframe = in_.Count();
        c.barsWanted = in_.Count();
        c.intParam = in_.Count();
        c.posNumber = in_.Count();
        c.realParam1 = in_.Double();
        c.done = 0;
        c.command = (in_.U8() & 1) ? in_.Count() : static_cast<int32_t>(in_.U8() % 20) - 2;
    }

    void Scribble() {
        std::vector<uint8_t>& b = bytes_[0];
        if (b.empty()) return;
        const size_t at = in_.U16() % b.size();
        const size_t n = std::min<size_t>(in_.U8() % 17, b.size() - at);
        in_.Bytes(b.data() + at, n);
    }

    void Step(uint32_t advanceMs) {
        now_ += advanceMs;
        const uint64_t answered = advisor_->CommandsAnswered();
        advisor_->Step(now_);
        if (advisor_->CommandsAnswered() != answered) CheckAnswer();
    }

    void AnswerDeferred() {
        const advisor::Command* c = advisor_->Deferred();
        advisor::Results r;
        r.outcome.errorCode = in_.ErrorCode();
        r.outcome.errorText = in_.Text(255);
        r.positions.resize(in_.U8() % 9);
        for (TalvinBlockPosition& p : r.positions) in_.Bytes(&p, sizeof p);
        r.bars.resize(in_.U8() % 9);
        if (in_.U8() & 1) {
            TalvinAccount a;
            a.accountValue1 = in_.Double();
            a.accountValue2 = in_.Double();
            a.accountValue3 = in_.Double();
            a.accountValue4 = in_.Double();
            r.account = a;
        }
        const bool ok = advisor_->AnswerDeferred(r, now_);
        FUZZ_CHECK(ok == (c != nullptr), "AnswerDeferred gave %d", ok);
        if (ok) CheckAnswer();
    }

    void CheckAnswer() {
        if (!Whole()) return;
        const TalvinControlBlock& c = C();
        FUZZ_CHECK(std::memchr(c.errorText, 0, sizeof c.errorText) != nullptr, "errorText without its NUL");
        const size_t fits[3] = {bytes_[2].size() / sizeof(TalvinBlockPosition),
                                bytes_[3].size() / sizeof(TalvinBlockPosition),
                                bytes_[1].size() / sizeof(TalvinBlockBar)};
        const int32_t code = advisor_->LastCommand().code;
        // An error fault answers without writing any count.
        const advisor::Faults& f = advisor_->GetOptions().faults;
        if (f.error && (f.onlyCommand == 0 || f.onlyCommand == code)) return;
        const int32_t count = code == TALVIN_CMD_HISTORY ? c.historyCount
                              : code == TALVIN_CMD_OPEN  ? c.openCount
                              : code == TALVIN_CMD_BARS  ? c.barCount
                                                         : -1;
        const size_t room = code == TALVIN_CMD_HISTORY ? fits[0] : code == TALVIN_CMD_OPEN ? fits[1] : fits[2];
        FUZZ_CHECK(count < 0 || static_cast<size_t>(count) <= room, "command %d: count %d in a block of %zu", code,
                   count, room);
    }

    Input& in_;
    InputHandler handler_;
    std::vector<uint8_t> bytes_[6];
    std::unique_ptr<advisor::BridgeAdvisor> advisor_;
    uint64_t now_ = 1;
    uint32_t maxDelay_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Script script(in);
    script.Run();
    return 0;
}
