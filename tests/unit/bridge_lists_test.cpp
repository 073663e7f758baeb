// The lists of talvin-bridge.dll stay true between the library's requests:
// the expert hands in the order pool on every step, and a list that no
// longer matches it is asked for again. First the session on plain memory,
// case by case; then the library's own OpenPos / HistoryPos against a
// session driven like TalvinBridge.mq4 drives it, over the paper market,
// while the market fills and closes orders on its own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "advisor_sim_host.h"
#include "library_fixture.h"
#include "mt4/bridge_core.h"
#include "papertrade_fixture.h"
#include "platform/platform.h"

namespace talvin::mt4 {
namespace {

using advisor::BlockSet;
using advisor::ByteRange;

// ---- the session on plain memory ---------------------------------------------

struct PoolOrder {
    int32_t ticket;
    int type;
    double lots, openPrice, stopLoss, takeProfit;
};
struct PoolState {
    std::vector<PoolOrder> open;
    std::vector<int32_t> history;   // tickets in pool order; 6 is a deposit
};

struct ListMemory {
    std::array<std::vector<uint8_t>, 6> bytes{std::vector<uint8_t>(416), std::vector<uint8_t>(48 * 4),
                                               std::vector<uint8_t>(144 * 8), std::vector<uint8_t>(144 * 8),
                                               std::vector<uint8_t>(32), std::vector<uint8_t>(48 * 100)};
    BlockSet Set() {
        ByteRange r[6];
        for (int i = 0; i < 6; ++i) r[i] = {bytes[i].data(), bytes[i].size()};
        return {r[0], r[1], r[2], r[3], r[4], r[5]};
    }
    TalvinControlBlock& C() { return *reinterpret_cast<TalvinControlBlock*>(bytes[0].data()); }
};

// The expert's side of one step: state, the pool (unless told not to),
// the step, and a list asked for handed in from the same pool.
struct ListSession {
    ListMemory mem;
    Session session{mem.Set(), SymbolRule("*")};
    bool handPool = true;

    void StepWith(const PoolState& pool, uint64_t nowMs) {
        session.SetState(TerminalState::Healthy(), 1704189600);
        session.SetAccount(10000, 10000, 0, 10000);
        if (handPool) {
            for (const PoolOrder& o : pool.open)
                session.PoolOrder(o.ticket, o.type, o.lots, o.openPrice, o.stopLoss, o.takeProfit);
            session.Pool(static_cast<int32_t>(pool.history.size()), pool.history.empty() ? 0 : pool.history.back());
        }
        int32_t code = session.Step(0, nowMs);
        if (code == TALVIN_CMD_OPEN) {
            for (const PoolOrder& o : pool.open) {
                TerminalOrder t;
                t.ticket = o.ticket;
                t.symbol = "EURUSD";
                t.type = o.type;
                t.lots = o.lots;
                t.openPrice = o.openPrice;
                t.stopLoss = o.stopLoss;
                t.takeProfit = o.takeProfit;
                session.AddPosition(t);
            }
            session.Answer(0, "", nowMs);
        } else if (code == TALVIN_CMD_HISTORY) {
            for (int32_t ticket : pool.history) {
                TerminalOrder t;
                t.ticket = ticket;
                t.type = ticket == 6 ? 6 : 0;   // a balance record, handed in and left out
                t.symbol = "EURUSD";
                session.AddPosition(t);
            }
            session.Answer(0, "", nowMs);
        } else if (code != 0) {
            session.Answer(0, "", nowMs);
        }
    }
    // The library asks for both lists, as after ClearCash.
    void Ask(const PoolState& pool, uint64_t& nowMs) {
        mem.C().done = 0;
        mem.C().command = TALVIN_CMD_OPEN;
        StepWith(pool, nowMs++);
        mem.C().done = 0;
        mem.C().command = TALVIN_CMD_HISTORY;
        StepWith(pool, nowMs++);
    }
};

PoolState BasePool() {
    PoolState p;
    p.open = {{11, 0, 0.2, 1.10010, 1.09500, 1.12000}, {12, 2, 0.1, 1.09000, 0, 0}};
    p.history = {6, 10};
    return p;
}

TEST(BridgeLists, APoolThatNoLongerMatchesSendsThatListBackToAsk) {
    struct Case {
        const char* what;
        std::function<void(PoolState&)> change;
        bool openStale, historyStale;
    } cases[] = {
        {"nothing changed", [](PoolState&) {}, false, false},
        {"the buy limit filled", [](PoolState& p) { p.open[1].type = 0; }, true, false},
        {"filled at another price", [](PoolState& p) { p.open[1].openPrice = 1.08990; }, true, false},
        {"the stop loss moved", [](PoolState& p) { p.open[0].stopLoss = 1.09600; }, true, false},
        {"the take profit moved", [](PoolState& p) { p.open[0].takeProfit = 1.11900; }, true, false},
        {"lots changed under the same ticket", [](PoolState& p) { p.open[0].lots = 0.1; }, true, false},
        {"an order placed by hand", [](PoolState& p) { p.open.push_back({13, 1, 0.1, 1.1, 0, 0}); }, true, false},
        {"the stop loss hit",
         [](PoolState& p) {
             p.open.erase(p.open.begin());
             p.history.push_back(11);
         },
         true, true},
        {"the pending order expired",
         [](PoolState& p) {
             p.open.pop_back();
             p.history.push_back(12);
         },
         true, true},
        {"the History tab shows another period", [](PoolState& p) { p.history = {6, 9}; }, false, true},
        {"the History tab shows more", [](PoolState& p) { p.history.insert(p.history.begin(), 5); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListSession s;
        PoolState pool = BasePool();
        uint64_t now = 1000;
        s.Ask(pool, now);
        ASSERT_EQ(s.mem.C().openCount, 2);
        ASSERT_EQ(s.mem.C().historyCount, 1) << "the deposit is left out";
        c.change(pool);
        // A list just written stands for a moment, so that the library's
        // count read after `done` finds it.
        s.StepWith(pool, now);
        EXPECT_EQ(s.mem.C().openCount, 2);
        EXPECT_EQ(s.mem.C().historyCount, 1);
        now += Session::LIST_GRACE_MS;
        s.StepWith(pool, now++);
        EXPECT_EQ(s.mem.C().openCount, c.openStale ? -1 : 2);
        EXPECT_EQ(s.mem.C().historyCount, c.historyStale ? -1 : 1);
        // Asked again, the new list stands.
        s.Ask(pool, now);
        now += Session::LIST_GRACE_MS;
        s.StepWith(pool, now++);
        EXPECT_EQ(s.mem.C().openCount, static_cast<int32_t>(pool.open.size()));
        int32_t trades = 0;
        for (int32_t t : pool.history) trades += t != 6;
        EXPECT_EQ(s.mem.C().historyCount, trades);
    }
}

TEST(BridgeLists, WithoutThePoolAListStandsUntilATradeOrClearCash) {
    ListSession s;
    s.handPool = false;
    PoolState pool = BasePool();
    uint64_t now = 1000;
    s.Ask(pool, now);
    pool.open[1].type = 0;
    s.StepWith(pool, now + 10 * Session::LIST_GRACE_MS);
    EXPECT_EQ(s.mem.C().openCount, 2) << "nothing to compare with";
}

TEST(BridgeLists, ACountAlreadyAskedForAgainIsNotTouched) {
    ListSession s;
    PoolState pool = BasePool();
    uint64_t now = 1000;
    s.Ask(pool, now);
    // The library's ClearCash, then a stop moved: -1 stays -1 and is asked
    // for once.
    s.mem.C().openCount = -1;
    pool.open[0].stopLoss = 1.09700;
    now += Session::LIST_GRACE_MS;
    s.StepWith(pool, now++);
    EXPECT_EQ(s.mem.C().openCount, -1);
    s.mem.C().done = 0;
    s.mem.C().command = TALVIN_CMD_OPEN;
    s.StepWith(pool, now++);
    EXPECT_EQ(s.mem.C().openCount, 2);
    for (int i = 0; i < 5; ++i) s.StepWith(pool, now += Session::LIST_GRACE_MS);
    EXPECT_EQ(s.mem.C().openCount, 2) << "the pool matches the list written";
}

}  // namespace
}  // namespace talvin::mt4

// ---- the library against the session, over the paper market ---------------------

namespace talvin::paper::test {
namespace {

// The expert of TalvinBridge.mq4 in C++, on the simulated platform's
// peer: every Sleep of the library is one timer step of the expert.
class PaperExpert {
public:
    PaperExpert(Market& market, double speed, bool handPool)
        : market_(market), speed_(speed), handPool_(handPool), startMs_(market.NowMs()) {
        advisor::BlockSizes sizes;
        const size_t s[6] = {sizes.control, sizes.bars, sizes.history, sizes.open, sizes.account, sizes.quotes};
        for (int i = 0; i < 6; ++i) sim::CreateBlock(advisor::SIM_BLOCK_NAMES[i], s[i]);
        session_ = std::make_unique<mt4::Session>(advisor::SimBlocks(), mt4::SymbolRule("*.pro"));
        startNow_ = sim::NowMs();
        sim::SetPeer([this](uint64_t now) { StepAt(now); });
        StepAt(startNow_);
    }
    ~PaperExpert() { sim::SetPeer(nullptr); }

private:
    double Px(Points p, const std::string& symbol) const {
        const SymbolInfo* info = market_.Info(symbol);
        return p == 0 ? 0.0 : ToPrice(p, info ? info->digits : 5);
    }
    mt4::TerminalOrder Terminal(const Order& o, bool history) const {
        mt4::TerminalOrder t;
        t.ticket = o.ticket;
        t.symbol = o.symbol + ".pro";
        t.type = o.type;
        t.tag = o.tag;
        t.openTime = o.openMs / 1000;
        t.closeTime = history ? o.closeMs / 1000 : 0;
        t.lots = o.lots / 100.0;
        t.openPrice = Px(o.openPrice, o.symbol);
        t.stopLoss = Px(o.stopLoss, o.symbol);
        t.takeProfit = Px(o.takeProfit, o.symbol);
        t.price = Px(o.closePrice, o.symbol);
        t.profit = o.profitCents / 100.0;
        if (history) {
            t.comment = o.reason == STOP_LOSS_HIT ? "[sl]" : o.reason == TAKE_PROFIT_HIT ? "[tp]" : "";
        }
        return t;
    }
    void StepAt(uint64_t now) {
        const int64_t replay = startMs_ + static_cast<int64_t>(static_cast<double>(now - startNow_) * speed_);
        if (replay > market_.NowMs()) market_.AdvanceTo(replay);
        session_->SetState(mt4::TerminalState::Healthy(), market_.NowMs() / 1000);
        AccountState a = market_.Account();
        session_->SetAccount(a.balanceCents / 100.0, a.equityCents / 100.0, a.marginCents / 100.0,
                             a.freeMarginCents / 100.0);
        int quotes = 0;
        for (const std::string& name : market_.SymbolNames()) {
            std::optional<Tick> tick = market_.Quote(name);
            if (tick) {
                session_->SetQuote(quotes++, name + ".pro", Px(tick->bid, name), Px(tick->ask, name),
                                   tick->changedMs / 1000);
            }
        }
        if (handPool_) {
            for (const Order& o : market_.OpenOrders()) {
                mt4::TerminalOrder t = Terminal(o, false);
                session_->PoolOrder(t.ticket, t.type, t.lots, t.openPrice, t.stopLoss, t.takeProfit);
            }
            const std::vector<Order>& h = market_.History();
            session_->Pool(static_cast<int32_t>(h.size()), h.empty() ? 0 : h.back().ticket);
        }
        const int32_t code = session_->Step(quotes, now);
        if (code == TALVIN_CMD_OPEN) {
            for (const Order& o : market_.OpenOrders()) session_->AddPosition(Terminal(o, false));
            session_->Answer(0, "", now);
        } else if (code == TALVIN_CMD_HISTORY) {
            for (const Order& o : market_.History()) session_->AddPosition(Terminal(o, true));
            session_->Answer(0, "", now);
        } else if (code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_NEW_LAST) {
            OpenRequest rq;
            rq.symbol = "EURUSD";
            rq.type = code - TALVIN_CMD_NEW_BASE;
            rq.lots = std::round(session_->Real(1) * 100) / 100;
            rq.price = rq.type > ORDER_SELL ? ToPrice(session_->Int(3), 5) : 0;
            rq.stopLoss = std::round(session_->Real(2) * 1e5) / 1e5;
            rq.takeProfit = std::round(session_->Real(3) * 1e5) / 1e5;
            rq.tag = session_->Int(5);
            Result r = market_.Open(rq);
            session_->Answer(r.code, r.text, now);
        } else if (code != 0) {
            session_->Answer(4051, "not in this test", now);
        }
    }

    Market& market_;
    double speed_;
    bool handPool_;
    int64_t startMs_;
    uint64_t startNow_ = 0;
    std::unique_ptr<mt4::Session> session_;
};

class BridgeThroughLibrary : public talvin::test::LibraryTest {
protected:
    void TearDown() override {
        expert_.reset();
        LibraryTest::TearDown();
    }
    std::unique_ptr<Market> market_;
    std::unique_ptr<PaperExpert> expert_;
};

TEST_F(BridgeThroughLibrary, FillsAndStopsOfTheServerShowInTheNextLists) {
    // A bar an hour that rises 100 points every quarter of it: the buy stop
    // at 1.10600 fills in the second hour, its take profit 1.11000 is hit in
    // the third.
    std::vector<Bar> bars;
    for (int i = 0; i < 50; ++i) {
        Points o = 110000 + 400 * i;
        bars.push_back(B(T0() + 3600 * i, o, o + 300, o, o + 400, 100, 3600));
    }
    struct Case {
        bool handPool;
        int typeAfterFill;   // what the second OpenPos reads
        int openAtEnd;
    } cases[] = {{true, 0, 0}, {false, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handPool ? "the expert hands in the pool" : "an expert without the pool");
        SetUp();
        TerminalWindow("TALVIN bridge - MetaTrader 4");
        TerminalDat();
        market_ = Eurusd(bars);
        expert_ = std::make_unique<PaperExpert>(*market_, 100, c.handPool);   // 100 replay s per virtual s
        ASSERT_EQ(NewPos("EUR/USD", 4, 110600, 0.1, 0, 1.11), 0);
        TalvinPosition rec[4];
        ASSERT_EQ(OpenPos(rec), 1);
        EXPECT_EQ(rec[0].posWord1, 4);
        os::Sleep(60000);   // 100 minutes of replay: filled, not yet closed
        ASSERT_EQ(OpenPos(rec), 1);
        EXPECT_EQ(rec[0].posWord1, c.typeAfterFill);
        os::Sleep(60000);   // past the take profit
        EXPECT_EQ(OpenPos(rec), c.openAtEnd);
        if (c.handPool) {
            ASSERT_EQ(HistoryPos(rec), 1);
            EXPECT_EQ(rec[0].posWord1, 0);   // filled as a buy
            EXPECT_EQ(rec[0].posWord2, 2);   // then closed by its take profit
            EXPECT_DOUBLE_EQ(rec[0].posValue2, 1.106);
            EXPECT_DOUBLE_EQ(rec[0].posValue5, 1.11);
        }
        expert_.reset();
        TearDown();
    }
}

}  // namespace
}  // namespace talvin::paper::test
