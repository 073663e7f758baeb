// The paper terminal behind the advisor's handler interface: how each
// open value of the block protocol is read, how the clock and the status
// word run, and what goes into the blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "papertrade/engine/live_blocks.h"
#include "papertrade/engine/paper_handler.h"
#include "papertrade_fixture.h"
#include "papertrade/chart/view_text.h"
#include "talvin2.h"

namespace talvin::paper::test {
namespace {

using advisor::NewOrder;
using advisor::Outcome;

// Each test gets its own small market and a handler on top of it. Orders go in through New and the
// handler, while results are read either from the market in whole points or through the handler's
// block records. Replay speed is 0, so server time stays at T0 unless a test calls
// market->AdvanceTo, and prices stay flat even then; every profit or loss in these tests therefore
// comes from the spread.
struct PaperHandlerTest : ::testing::Test {
    // EURUSD at 1.10000 / 1.10010 and USDJPY at 141.000 / 141.012, still.
    void SetUp() override {
        std::vector<SymbolFeed> feeds;
        feeds.push_back(Feed("EURUSD", Flat(110000)));
        feeds.push_back(Feed("USDJPY", Flat(141000)));
        market = MakeMarket(std::move(feeds));
        HandlerOptions o;
        o.speed = 0;
        handler = std::make_unique<PaperHandler>(*market, o);
        // The first Advance only anchors the handler's clock, so doing it here makes later calls
        // count from millisecond 0.
        handler->Advance(0);
    }
    // As the advisor hands command 6..11 over: the reals at single precision.
    Outcome New(const char* symbol, int type, int intParam, double r1, double r2 = 0, double r3 = 0) {
        // A float cannot hold 1.09 exactly, yet the tests expect precisely 109000 points. The
        // detour through single precision thus checks that the handler rounds to the symbol's
        // price grid instead of truncating or comparing raw reals.
        NewOrder n;
        n.symbol = symbol;
        n.type = type;
        n.intParam = intParam;
        n.realParam1 = static_cast<float>(r1);
        n.realParam2 = static_cast<float>(r2);
        n.realParam3 = static_cast<float>(r3);
        n.randomTag = 345678;
        return handler->Open(n);
    }
    // The handler is built on *market, so the market is declared first: members are destroyed in
    // reverse order, and the handler goes before the market it refers to.
    std::unique_ptr<Market> market;
    std::unique_ptr<PaperHandler> handler;
};

// One order as a host would send it and what must come of it. When code is not 0 the fields after
// it are not compared, and the table leaves them at 0.
struct NewPosCase {
    const char* what;
    const char* symbol;
    int type, intParam;
    double r1, r2, r3;
    int32_t code;
    // When it succeeds: the order as it stands.
    int typeAfter;
    CentiLots lots;
    Points price, sl, tp;
};

// Market orders fill at the ask for a buy (110010) and at the bid for a sell (110000); pending
// orders take their price from intParam as whole points, and stops come from the reals. Rows with
// two faults fix the order of the checks: symbol before volume, volume before price. The last row
// is a host that put 1.102 into an integer: 1 point is a positive price, so it passes the price
// check and is refused as a buy stop far below the market.
TEST_F(PaperHandlerTest, NewPosReadsLotsStopsAndThePendingPriceInPoints) {
    const NewPosCase cases[] = {
        {"market buy: intParam is slippage", "EURUSD", 0, 30, 0.1, 1.09, 1.12, 0, ORDER_BUY, 10, 110010, 109000, 112000},
        {"market sell without stops", "EURUSD", 1, 0, 2.5, 0, 0, 0, ORDER_SELL, 250, 110000, 0, 0},
        {"buy limit at 1.09500 = 109500 points", "EURUSD", 2, 109500, 0.2, 1.09, 0, 0, ORDER_BUY_LIMIT, 20, 109500, 109000, 0},
        {"sell limit", "EURUSD", 3, 110500, 0.3, 0, 1.1, 0, ORDER_SELL_LIMIT, 30, 110500, 0, 110000},
        {"buy stop", "EURUSD", 4, 110200, 0.4, 1.1, 1.105, 0, ORDER_BUY_STOP, 40, 110200, 110000, 110500},
        {"sell stop on a 3-digit symbol: 140.250 = 140250", "USDJPY", 5, 140250, 1, 0, 139.5, 0, ORDER_SELL_STOP, 100, 140250, 0, 139500},
        {"the symbol as a hand-written block might hold it", "usdjpy ", 0, 0, 0.01, 0, 0, 0, ORDER_BUY, 1, 141012, 0, 0},
        {"pending without its price", "EURUSD", 2, 0, 0.1, 0, 0, ERR_INVALID_PRICE, 0, 0, 0, 0, 0},
        {"pending with a negative price", "EURUSD", 4, -5, 0.1, 0, 0, ERR_INVALID_PRICE, 0, 0, 0, 0, 0},
        {"unknown symbol before the price", "GOLD", 2, 0, 0.1, 0, 0, ERR_UNKNOWN_SYMBOL, 0, 0, 0, 0, 0},
        {"the volume before the price", "EURUSD", 2, 0, 0.015, 0, 0, ERR_INVALID_VOLUME, 0, 0, 0, 0, 0},
        {"a price cut to an int is 1 point", "EURUSD", 4, 1, 0.1, 0, 0, ERR_INVALID_STOPS, 0, 0, 0, 0, 0},
    };
    for (const NewPosCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh market for each row restarts ticket numbers at 1 and empties the order list; the
        // size check and the "ticket 1" text below depend on both.
        SetUp();
        Outcome out = New(c.symbol, c.type, c.intParam, c.r1, c.r2, c.r3);
        ASSERT_EQ(out.errorCode, c.code) << out.errorText;
        if (c.code != 0) {
            // A refused request must leave nothing behind, not even a pending order.
            EXPECT_TRUE(market->OpenOrders().empty());
            continue;
        }
        auto open = market->OpenOrders();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].type, c.typeAfter);
        EXPECT_EQ(open[0].lots, c.lots);
        EXPECT_EQ(open[0].openPrice, c.price);
        EXPECT_EQ(open[0].stopLoss, c.sl);
        EXPECT_EQ(open[0].takeProfit, c.tp);
        EXPECT_EQ(open[0].tag, 345678);
        EXPECT_NE(out.errorText.find("ticket 1"), std::string::npos) << out.errorText;
    }
    // The refusal text has to tell the host which parameter carries the price and in what unit, so
    // its wording is checked too.
    SetUp();
    Outcome o = New("EURUSD", 3, 0, 0.1);
    EXPECT_NE(o.errorText.find("intParam, in points (EURUSD 1.10250 = 110250)"), std::string::npos) << o.errorText;
}

// Ticket 1 is a buy limit and ticket 2 a market buy. Closing 0.10 of ticket 2's 0.30 lots retires
// that number and leaves the remaining 0.20 under the new ticket 3, which the later steps use.
TEST_F(PaperHandlerTest, ModifyAndPartialCloseReadTheirReals) {
    ASSERT_EQ(New("EURUSD", 2, 109500, 0.2).errorCode, 0);
    ASSERT_EQ(New("EURUSD", 0, 0, 0.3).errorCode, 0);
    // ModifyOrder(ticket, price, sl, tp) at single precision.
    EXPECT_EQ(handler->Modify(1, static_cast<float>(1.0960), static_cast<float>(1.09), 0).errorCode, 0);
    // An open position is modified with price 0, since only its stops can change; ticket 1 above
    // is pending, so its price moves from 109500 to 109600.
    EXPECT_EQ(handler->Modify(2, 0, static_cast<float>(1.0950), static_cast<float>(1.1050)).errorCode, 0);
    // ClosePosParam(ticket, slippage, lots).
    Outcome part = handler->ClosePartial(2, 5, static_cast<float>(0.1));
    EXPECT_EQ(part.errorCode, 0) << part.errorText;
    auto open = market->OpenOrders();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].openPrice, 109600);
    EXPECT_EQ(open[0].stopLoss, 109000);
    // The remainder follows the older pending order in the list and keeps the stops that were set
    // on ticket 2 before the split.
    EXPECT_EQ(open[1].ticket, 3);
    EXPECT_EQ(open[1].lots, 20);
    EXPECT_EQ(open[1].stopLoss, 109500);
    EXPECT_EQ(open[1].takeProfit, 110500);
    EXPECT_EQ(handler->Close(3).errorCode, 0);
    EXPECT_EQ(handler->Delete(1).errorCode, 0);
    // Ticket 1 was just deleted, so its number no longer names anything that can be closed.
    EXPECT_EQ(handler->Close(1).errorCode, ERR_INVALID_TICKET);
    EXPECT_TRUE(market->OpenOrders().empty());
}

// Two bits block trading, and with both set the missing connection decides the error code. The
// other three bits in the last row are reported by Status but stop no command.
TEST_F(PaperHandlerTest, TheStatusWordRefusesTradesButNotData) {
    struct Case {
        int32_t status;
        int32_t code;
    };
    const Case cases[] = {
        {0, 0},
        {TALVIN_STATUS_TRADE_DISABLED, ERR_TRADE_DISABLED},
        {TALVIN_STATUS_NO_SERVER, ERR_NO_CONNECTION},
        {TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_TRADE_DISABLED, ERR_NO_CONNECTION},
        {TALVIN_STATUS_DLL_DISABLED | TALVIN_STATUS_LIBRARY_DENIED | TALVIN_STATUS_NO_ADVISOR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SetUp();
        // This order must go in before the status word is set, so that the refused commands below
        // have a real ticket 1 to act on.
        ASSERT_EQ(New("EURUSD", 0, 0, 0.1).errorCode, 0);
        handler->SetStatusWord(c.status);
        EXPECT_EQ(handler->Status(1), c.status);
        EXPECT_EQ(New("EURUSD", 1, 0, 0.1).errorCode, c.code);
        EXPECT_EQ(handler->Modify(1, 0, static_cast<float>(1.09), 0).errorCode, c.code);
        // When trading is allowed, this closes half of ticket 1 and moves the rest to a new
        // ticket. That is why Close(1) and Delete(1) then report an invalid ticket; when trading
        // is blocked, the status code comes back instead.
        EXPECT_EQ(handler->ClosePartial(1, 0, 0.05f).errorCode, c.code);
        EXPECT_EQ(handler->Close(1).errorCode, c.code == 0 ? ERR_INVALID_TICKET : c.code);
        EXPECT_EQ(handler->Delete(1).errorCode, c.code == 0 ? ERR_INVALID_TICKET : c.code);
        std::vector<TalvinBlockPosition> list;
        TalvinAccount account;
        std::vector<TalvinBlockBar> bars;
        // Reading lists, account and bars must succeed in every row, including those without a
        // connection.
        EXPECT_EQ(handler->OpenPositions(list).errorCode, 0);
        EXPECT_EQ(handler->History(list).errorCode, 0);
        EXPECT_EQ(handler->AccountValues(account).errorCode, 0);
        EXPECT_EQ(handler->Bars("EURUSD", 1, 10, bars).errorCode, 0);
    }
}

TEST(PaperHandlerStatus, TheConfiguredWordLastsItsSecondsAndLowBalanceComesByItself) {
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("EURUSD", Flat(110000)));
    MarketConfig cfg;
    cfg.balance = 1500;
    auto m = MakeMarket(std::move(feeds), cfg);
    HandlerOptions o;
    o.speed = 0;
    o.status = TALVIN_STATUS_NO_SERVER;
    o.statusSeconds = 2.5;
    PaperHandler h(*m, o);
    // The 2.5 seconds count from this first step and not from zero: they run from 1000 to 3500, so
    // 3499 still shows the word and 3500 no longer does.
    h.Advance(1000);
    EXPECT_EQ(h.Status(1000), TALVIN_STATUS_NO_SERVER);
    h.Advance(3499);
    EXPECT_EQ(h.Status(3499), TALVIN_STATUS_NO_SERVER);
    h.Advance(3500);
    EXPECT_EQ(h.Status(3500), 0);
    // Losing below 1000 raises the low-balance bit.
    OpenRequest r;
    r.symbol = "EURUSD";
    r.type = ORDER_BUY;
    r.lots = 1;
    Result t = m->Open(r);
    ASSERT_TRUE(t.Ok());
    ASSERT_TRUE(m->Close(t.ticket).Ok());   // the spread: -10.00
    // The balance is now 1490.00, still above the limit of 1000.
    EXPECT_EQ(h.Status(4000), 0);
    r.lots = 0.5;
    // Each round trip of half a lot costs 5.00. From 1490.00, 98 rounds reach exactly 1000.00,
    // which still satisfies the condition, and the 99th ends at 995.00. The bound of 500 only
    // keeps a failure from looping on. Half a lot ties up 550.05 of margin, which the balance
    // covers to the end, while a full lot would need 1100.10.
    for (int i = 0; i < 500 && m->Account().balanceCents >= 100000; ++i) {
        Result x = m->Open(r);
        ASSERT_TRUE(x.Ok());
        ASSERT_TRUE(m->Close(x.ticket).Ok());
    }
    EXPECT_EQ(h.Status(5000), TALVIN_STATUS_LOW_BALANCE);
    // Setting the word replaces only the configured part; the low-balance bit is worked out from
    // the account and added to it.
    h.SetStatusWord(TALVIN_STATUS_TRADE_DISABLED);
    EXPECT_EQ(h.Status(6000), TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_LOW_BALANCE);
}

TEST(PaperHandlerClock, TheReplayRunsAtItsSpeedFromTheFirstStep) {
    std::vector<Bar> bars;
    // The price rises one point a minute, so a quote also reveals which minute the replay has
    // reached.
    for (int i = 0; i < 600; ++i) bars.push_back(B(T0() + 60 * i, 110000 + i, 110000 + i, 110000 + i, 110000 + i));
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("EURUSD", bars));
    auto m = MakeMarket(std::move(feeds));
    HandlerOptions o;
    o.speed = 60;
    PaperHandler h(*m, o);
    h.Advance(5000);   // the first step only anchors the clock
    EXPECT_EQ(h.ServerTime(5000), static_cast<uint32_t>(T0()));
    // One second of host time at speed 60 is 60 seconds of replay.
    h.Advance(6000);
    EXPECT_EQ(h.ServerTime(6000), static_cast<uint32_t>(T0() + 60));
    h.Advance(5500);   // a clock that goes back moves nothing
    EXPECT_EQ(h.ServerTime(5500), static_cast<uint32_t>(T0() + 60));
    h.SetSpeed(600);
    // The step counts from 6000, the latest time seen, not from the 5500 that went back: 1 second
    // at speed 600 gives 600 seconds, where counting from 5500 would give 900.
    h.Advance(7000);
    EXPECT_EQ(h.ServerTime(7000), static_cast<uint32_t>(T0() + 60 + 600));
    h.SetSpeed(0);
    // At speed 0 the 93 seconds since the last step add nothing.
    h.Advance(100000);
    EXPECT_EQ(h.ServerTime(100000), static_cast<uint32_t>(T0() + 660));
    std::vector<advisor::Quote> q = h.Quotes(100000);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].symbol, "EURUSD");
    // 660 seconds is minute 11, whose bar opens at 110011; the ask lies 10 points above it.
    EXPECT_DOUBLE_EQ(q[0].bid, 1.10011);
    EXPECT_DOUBLE_EQ(q[0].ask, 1.10021);
    EXPECT_EQ(q[0].unixTime, static_cast<uint32_t>(T0() + 660));
}

TEST_F(PaperHandlerTest, RecordsCarryEveryFieldTheProtocolGivesThem) {
    ASSERT_EQ(New("EURUSD", 0, 0, 0.3, 1.09, 1.12).errorCode, 0);
    ASSERT_EQ(New("USDJPY", 4, 141500, 1.0).errorCode, 0);
    // Thirty seconds pass between opening and closing so that the two times in the history record
    // differ. AdvanceTo takes milliseconds.
    market->AdvanceTo((T0() + 30) * 1000);
    ASSERT_EQ(handler->ClosePartial(1, 0, 0.1f).errorCode, 0);

    std::vector<TalvinBlockPosition> open, history;
    ASSERT_EQ(handler->OpenPositions(open).errorCode, 0);
    ASSERT_EQ(handler->History(history).errorCode, 0);
    ASSERT_EQ(open.size(), 2u);
    ASSERT_EQ(history.size(), 1u);

    const TalvinBlockPosition& p = open[0];   // the pending order, ticket 2
    EXPECT_EQ(p.posNumber1, 2);
    EXPECT_STREQ(p.posText, "USDJPY");
    EXPECT_EQ(p.posWord1, ORDER_BUY_STOP);
    EXPECT_EQ(p.posWord2, 0);
    EXPECT_EQ(p.posNumber2, 345678);
    EXPECT_EQ(p.posUnixTime1, static_cast<uint32_t>(T0()));
    EXPECT_EQ(p.posUnixTime2, 0u);
    EXPECT_DOUBLE_EQ(p.posValue1, 1.0);
    EXPECT_DOUBLE_EQ(p.posValue2, 141.5);
    EXPECT_DOUBLE_EQ(p.posValue5, 141.012);   // it watches the ask
    EXPECT_DOUBLE_EQ(p.posValue6, 0);

    const TalvinBlockPosition& r = open[1];   // the rest of ticket 1
    EXPECT_EQ(r.posNumber1, 3);
    EXPECT_EQ(r.posWord1, ORDER_BUY);
    EXPECT_DOUBLE_EQ(r.posValue1, 0.2);
    EXPECT_DOUBLE_EQ(r.posValue2, 1.1001);
    EXPECT_DOUBLE_EQ(r.posValue3, 1.09);
    EXPECT_DOUBLE_EQ(r.posValue4, 1.12);
    EXPECT_DOUBLE_EQ(r.posValue5, 1.1);       // where it would close
    EXPECT_DOUBLE_EQ(r.posValue6, -2.0);      // 10 points of 0.20 lots

    const TalvinBlockPosition& h = history[0];
    EXPECT_EQ(h.posNumber1, 1);
    EXPECT_EQ(h.posWord1, ORDER_BUY);
    EXPECT_EQ(h.posWord2, PART_CLOSED);
    EXPECT_EQ(h.posUnixTime2, static_cast<uint32_t>(T0() + 30));
    EXPECT_DOUBLE_EQ(h.posValue1, 0.1);
    EXPECT_DOUBLE_EQ(h.posValue5, 1.1);
    EXPECT_DOUBLE_EQ(h.posValue6, -1.0);
    // Bytes the protocol does not use stay zero.
    const uint8_t zero[32] = {};
    // memcmp reads as many bytes from zero as the field is long, so that array must be at least
    // the size of the larger unused field.
    EXPECT_EQ(std::memcmp(h.unused112, zero, sizeof h.unused112), 0);
    EXPECT_EQ(std::memcmp(h.unused80, zero, sizeof h.unused80), 0);

    TalvinAccount a;
    ASSERT_EQ(handler->AccountValues(a).errorCode, 0);
    // The closed 0.10 lots cost 1.00 of balance, and the open 0.20 lots take another 2.00 off
    // equity. Margin counts the open position alone, as the pending USDJPY order adds none, and
    // the last value is equity less margin.
    EXPECT_DOUBLE_EQ(a.accountValue1, 9999.0);
    EXPECT_DOUBLE_EQ(a.accountValue2, 9997.0);
    EXPECT_DOUBLE_EQ(a.accountValue3, 220.02);   // 0.20 x 100000 x 1.10010 / 100
    EXPECT_DOUBLE_EQ(a.accountValue4, 9997.0 - 220.02);
}

TEST_F(PaperHandlerTest, BarsGoOutAsPricesOldestFirst) {
    // Ten minutes in, the five-minute bars start at 0, 300 and 600 seconds, so the third has only
    // just begun. The first is complete and sums five minute bars of volume 100 to 500.
    market->AdvanceTo((T0() + 600) * 1000);
    std::vector<TalvinBlockBar> bars;
    Outcome o = handler->Bars(" eurusd", 5, 3, bars);
    ASSERT_EQ(o.errorCode, 0) << o.errorText;
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].barUnixTime, static_cast<uint32_t>(T0() + 0));
    EXPECT_EQ(bars[2].barUnixTime, static_cast<uint32_t>(T0() + 600));
    EXPECT_DOUBLE_EQ(bars[0].barValue1, 1.1);
    EXPECT_DOUBLE_EQ(bars[0].barValue4, 1.1);
    EXPECT_EQ(bars[0].barExtra, 500);
    EXPECT_EQ(handler->Bars("EURUSD", 3, 3, bars).errorCode, ERR_INVALID_PARAMETER);
    // The vector still held three bars from the call before, so a refusal must clear it and not
    // leave old data to be taken for an answer.
    EXPECT_TRUE(bars.empty());
    EXPECT_EQ(handler->Bars("EURUSD", 1, 0, bars).errorCode, ERR_INVALID_PARAMETER);
    EXPECT_EQ(handler->Bars("XAUUSD", 1, 5, bars).errorCode, ERR_UNKNOWN_SYMBOL);
}

// Publish copies the market into memory blocks laid out for the library. The open block has room
// for just two records, which makes the third order a test of clipping.
TEST_F(PaperHandlerTest, LiveBlocksKeepAccountAndListsCurrentCountLast) {
    std::vector<uint8_t> control(4096), open(144 * 2), history(144 * 10), account(32);
    // The set holds only pointers and sizes into the vectors above, so these must not be resized
    // while it is in use.
    advisor::BlockSet set;
    set.control = {control.data(), control.size()};
    set.open = {open.data(), open.size()};
    set.history = {history.data(), history.size()};
    set.account = {account.data(), account.size()};
    auto* c = reinterpret_cast<TalvinControlBlock*>(control.data());
    // Starting from -1 shows that the first Publish writes both counts even when the lists are
    // empty.
    c->openCount = -1;
    c->historyCount = -1;
    LiveBlocks live(*market);
    live.Publish(set);
    EXPECT_EQ(c->openCount, 0);
    EXPECT_EQ(c->historyCount, 0);
    EXPECT_DOUBLE_EQ(reinterpret_cast<TalvinAccount*>(account.data())->accountValue1, 10000.0);

    for (int i = 0; i < 3; ++i) ASSERT_EQ(New("EURUSD", 0, 0, 0.1).errorCode, 0);
    live.Publish(set);
    EXPECT_EQ(c->openCount, 2);   // only what fits the block
    EXPECT_EQ(reinterpret_cast<TalvinBlockPosition*>(open.data())[1].posNumber1, 2);
    // The account still covers all three positions, although only two fit in the list.
    EXPECT_DOUBLE_EQ(reinterpret_cast<TalvinAccount*>(account.data())->accountValue3, 3 * 110.01);

    // A count the library reset stays reset until the list changes again.
    c->openCount = -1;
    live.Publish(set);
    EXPECT_EQ(c->openCount, -1);
    // Closing ticket 1 changes both lists, so both counts are written again: tickets 2 and 3
    // remain open and one record enters the history.
    ASSERT_EQ(handler->Close(1).errorCode, 0);
    live.Publish(set);
    EXPECT_EQ(c->openCount, 2);
    EXPECT_EQ(c->historyCount, 1);
    EXPECT_EQ(reinterpret_cast<TalvinBlockPosition*>(history.data())[0].posNumber1, 1);
}

TEST_F(PaperHandlerTest, TheWindowShowsPositionsWithProfitAndTheLastCommands) {
    ASSERT_EQ(New("EURUSD", 0, 0, 0.1).errorCode, 0);
    // A refused command must show in the window as well, with its code and text.
    ASSERT_EQ(handler->Close(99).errorCode, ERR_INVALID_TICKET);
    std::vector<ViewLine> lines = BuildView(*handler, AdvisorView{});
    std::string all;
    // The lines are joined so that the checks do not depend on where in the view a text stands.
    for (const ViewLine& l : lines) all += l.text + "\n";
    EXPECT_NE(all.find("Connected"), std::string::npos) << all;
    EXPECT_NE(all.find("Server time 2024.01.02 10:00:00"), std::string::npos) << all;
    EXPECT_NE(all.find("EURUSD        1.10000      1.10010"), std::string::npos) << all;
    EXPECT_NE(all.find("Balance 10000.00   Equity 9999.00   Margin 110.01"), std::string::npos) << all;
    // Stops that are not set appear as dashes, and the loss is 10 points on 0.10 lots.
    EXPECT_NE(all.find("EURUSD   buy             0.10      1.10010            -            -      1.10000       -1.00"), std::string::npos) << all;
    EXPECT_NE(all.find("-1.00"), std::string::npos) << all;
    EXPECT_NE(all.find("4108  invalid ticket 99"), std::string::npos) << all;
    handler->SetStatusWord(TALVIN_STATUS_NO_SERVER);
    lines = BuildView(*handler, AdvisorView{});
    // The connection state belongs on the first line, and losing the connection also changes its
    // tone.
    EXPECT_EQ(lines[0].tone, ViewLine::Tone::Warning);
    EXPECT_NE(lines[0].text.find("NO CONNECTION"), std::string::npos) << lines[0].text;
}

}  // namespace
}  // namespace talvin::paper::test
