// The paper terminal's market rules: where orders fill, when pending
// orders, stop losses and take profits trigger, what a partial close
// leaves, what margin and equity come to, and how refusals read.
#include <gtest/gtest.h>

#include "papertrade_fixture.h"

namespace talvin::paper::test {
namespace {

// Bar 0 rises: open 1.10000, down to 1.09900 at +15 s, up to 1.10100 at
// +30 s, close 1.10050 at +45 s. Bar 1 opens where bar 0 closed, or after
// a gap when one is given.
std::vector<Bar> Rising(Points bar1Open = 110050) {
    // Both later bars are built from bar1Open. Bar 1 closes 20 points above its open, so it also
    // rises and goes to its low first: 50 points down by +75 s, 50 points above its open at +90 s,
    // its close at +105 s. Bar 2 has four equal prices and stands still. With the default 110050
    // the bid passes from bar 0 to bar 1 without a jump.
    return {B(T0(), 110000, 110100, 109900, 110050),
            B(T0() + 60, bar1Open, bar1Open + 50, bar1Open - 50, bar1Open + 20),
            B(T0() + 120, bar1Open + 20, bar1Open + 20, bar1Open + 20, bar1Open + 20)};
}

// Builds a request from whole points, so the tables below can state prices as integers: 110060
// stands for 1.10060. The symbol is always EURUSD here; tests on other symbols overwrite it
// afterwards. The fixed tag lets a test check that it reaches the order unchanged.
OpenRequest Req(int type, double lots, Points price = 0, Points sl = 0, Points tp = 0) {
    OpenRequest r;
    r.symbol = "EURUSD";
    r.type = type;
    r.lots = Lots(lots);
    // A 0 stays a plain 0 and does not go through Px, since it means that no price was given. A
    // market order needs none, while a pending order with it is refused with ERR_INVALID_PRICE.
    // For the two stops below, 0 means that there is no such stop.
    r.price = price ? Px(price) : 0;
    r.stopLoss = sl ? Px(sl) : 0;
    r.takeProfit = tp ? Px(tp) : 0;
    r.tag = 123456;
    return r;
}

// Opens both sides at the same moment, before any time passes, so the quote is still the first
// one: bid 1.10000, ask 1.10010. Prices are compared in points and money in cents.
TEST(PaperMarket, MarketOrdersFillAtTheAskForBuysAndTheBidForSells) {
    auto m = Eurusd(Rising());
    Result buy = m->Open(Req(ORDER_BUY, 0.1));
    Result sell = m->Open(Req(ORDER_SELL, 0.1));
    ASSERT_TRUE(buy.Ok()) << buy.text;
    ASSERT_TRUE(sell.Ok()) << sell.text;
    auto open = m->OpenOrders();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(FindOrder(open, buy.ticket)->openPrice, 110010);   // ask = bid + 10
    EXPECT_EQ(FindOrder(open, sell.ticket)->openPrice, 110000);
    // Each closes on the other side: right after opening both lose the spread.
    EXPECT_EQ(FindOrder(open, buy.ticket)->closePrice, 110000);
    EXPECT_EQ(FindOrder(open, sell.ticket)->closePrice, 110010);
    // 10 points of spread on 0.10 lots: 10000 EUR x 0.00010 = 1.00 USD, or 100 cents. One point of
    // 0.10 lots is therefore 10 cents, the rate behind the profits expected in the tests below.
    EXPECT_EQ(FindOrder(open, buy.ticket)->profitCents, -100);
    EXPECT_EQ(FindOrder(open, sell.ticket)->profitCents, -100);
    EXPECT_EQ(FindOrder(open, buy.ticket)->tag, 123456);
    // Tickets are handed out one after the other, with no number skipped between two successful
    // orders.
    EXPECT_EQ(buy.ticket + 1, sell.ticket);
}

// One pending order and what must have become of it one second into bar 1. When fills is false,
// fill and atMs are not looked at and stay 0.
struct TriggerCase {
    const char* what;
    int type;
    Points price;
    Points bar1Open;     // 110050: no gap
    bool fills;
    Points fill;
    int64_t atMs;        // after T0
};

TEST(PaperMarket, PendingOrdersTriggerWhenTheirSideReachesThePrice) {
    const TriggerCase cases[] = {
        // On the way down to 1.09900 (bid 1.10000 -> 1.09900 in 15 s).
        {"buy limit: ask falls to it", ORDER_BUY_LIMIT, 109950, 110050, true, 109950, 9000},
        {"sell stop: bid falls to it", ORDER_SELL_STOP, 109920, 110050, true, 109920, 12000},
        // On the way up to 1.10100 (bid 1.09900 -> 1.10100 from 15 s to 30 s).
        {"buy stop: ask rises to it", ORDER_BUY_STOP, 110060, 110050, true, 110060, 26250},
        {"sell limit: bid rises to it", ORDER_SELL_LIMIT, 110080, 110050, true, 110080, 28500},
        {"buy stop exactly at the high's ask", ORDER_BUY_STOP, 110110, 110050, true, 110110, 30000},
        // Out of reach: the ask never goes below 1.09910 nor above 1.10110.
        {"buy limit below the lowest ask", ORDER_BUY_LIMIT, 109900, 110050, false, 0, 0},
        {"buy stop above the highest ask", ORDER_BUY_STOP, 110111, 110050, false, 0, 0},
        {"sell limit above the highest bid", ORDER_SELL_LIMIT, 110101, 110050, false, 0, 0},
        {"sell stop below the lowest bid", ORDER_SELL_STOP, 109899, 110050, false, 0, 0},
        // Jumped over by the gap to 1.10300: filled at the price after it.
        {"buy stop jumped over: the ask after the gap", ORDER_BUY_STOP, 110200, 110300, true, 110310, 60000},
        {"sell limit jumped over: the bid after the gap", ORDER_SELL_LIMIT, 110200, 110300, true, 110300, 60000},
    };
    // Each case gets a market of its own, so tickets, time and orders of one case can't affect the
    // next.
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Eurusd(Rising(c.bar1Open));
        Result r = m->Open(Req(c.type, 0.1, c.price));
        ASSERT_TRUE(r.Ok()) << r.text;
        // One second into bar 1 is late enough for a gap at 60000 ms to have happened, and early
        // enough that the bid has moved just a few points since. The whole stretch is covered in
        // one call, so events inside it must carry their own times and not the time of the call.
        m->AdvanceTo(T0() * 1000 + 61000);
        auto open = m->OpenOrders();
        ASSERT_EQ(open.size(), 1u);
        const Order& o = open[0];
        EXPECT_EQ(o.ticket, r.ticket);
        if (c.fills) {
            // A fill turns the pending type into the plain position type of the same side and
            // keeps the ticket. Fill price and fill time replace the entry price and the opening
            // time.
            EXPECT_EQ(o.type, IsBuySide(c.type) ? ORDER_BUY : ORDER_SELL);
            EXPECT_EQ(o.openPrice, c.fill);
            EXPECT_EQ(o.openMs, T0() * 1000 + c.atMs);
            EXPECT_GT(o.marginCents, 0);
        } else {
            EXPECT_EQ(o.type, c.type);
            EXPECT_EQ(o.openPrice, c.price);
            // An order that is still waiting keeps its type and its asked price and holds no
            // margin. Margin is taken at the fill, as the branch above checks.
            EXPECT_EQ(o.marginCents, 0);
        }
    }
}

// One market order with a stop loss or a take profit, and how it must have ended one second into
// bar 1. Where reason is -1, close, atMs and profitCents are not looked at.
struct StopCase {
    const char* what;
    int type;
    Points sl, tp;
    Points bar1Open;
    int reason;          // -1: still open
    Points close;
    int64_t atMs;
    int64_t profitCents; // 0.10 lots: one point is 0.01 USD
};

// The closing side is watched: the bid for a buy, the ask for a sell. Example: the sell's stop
// loss at 1.10080 is met when the bid is 1.10070, 170 of the 200 points up, so at 15000 + 12750 =
// 27750 ms; 80 points lost at 10 cents each give -800. In the gap case a buy from 1.10010 closes
// at 1.09700 and not at its stop of 1.09800, so it loses 310 points, or -3100.
TEST(PaperMarket, StopLossAndTakeProfitCloseIntoTheHistory) {
    const StopCase cases[] = {
        // A buy opened at the ask 1.10010 watches the bid.
        {"buy stop loss", ORDER_BUY, 109950, 0, 110050, STOP_LOSS_HIT, 109950, 7500, -600},
        {"buy take profit", ORDER_BUY, 0, 110090, 110050, TAKE_PROFIT_HIT, 110090, 29250, 800},
        {"buy stop loss out of reach", ORDER_BUY, 109850, 0, 110050, -1, 0, 0, 0},
        // A sell opened at the bid 1.10000 watches the ask (bid + 10).
        {"sell stop loss", ORDER_SELL, 110080, 0, 110050, STOP_LOSS_HIT, 110080, 27750, -800},
        {"sell take profit", ORDER_SELL, 0, 109940, 110050, TAKE_PROFIT_HIT, 109940, 10500, 600},
        // Jumped over by a gap down to 1.09700: closed at the price after it.
        {"buy stop loss jumped over", ORDER_BUY, 109800, 0, 109700, STOP_LOSS_HIT, 109700, 60000, -3100},
        {"sell take profit jumped over", ORDER_SELL, 0, 109800, 109700, TAKE_PROFIT_HIT, 109710, 60000, 2900},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Eurusd(Rising(c.bar1Open));
        Result r = m->Open(Req(c.type, 0.1, 0, c.sl, c.tp));
        ASSERT_TRUE(r.Ok()) << r.text;
        m->AdvanceTo(T0() * 1000 + 61000);
        // An order whose stop was not reached must still be open and must have left nothing in the
        // history. The checks below would have no entry to look at, so the case ends here.
        if (c.reason < 0) {
            EXPECT_EQ(m->OpenOrders().size(), 1u);
            EXPECT_TRUE(m->History().empty());
            continue;
        }
        EXPECT_TRUE(m->OpenOrders().empty());
        ASSERT_EQ(m->History().size(), 1u);
        const Order& h = m->History()[0];
        EXPECT_EQ(h.ticket, r.ticket);
        EXPECT_EQ(h.reason, c.reason);
        EXPECT_EQ(h.closePrice, c.close);
        EXPECT_EQ(h.closeMs, T0() * 1000 + c.atMs);
        EXPECT_EQ(h.profitCents, c.profitCents);
        // The profit is booked to the balance at the close. The default account starts with
        // 10000.00, which is 1000000 cents.
        EXPECT_EQ(m->Account().balanceCents, 1000000 + c.profitCents);
    }
}

// The order triggers and closes on the same upward leg and within one AdvanceTo call. After the
// fill at 26250 ms the rest of that leg must be searched again with the new position's take
// profit; otherwise the close at 29250 ms would be missed or come late. The buy opens at the ask
// 1.10060 and closes at the bid 1.10090: 30 points, 300 cents.
TEST(PaperMarket, ATriggeredOrdersOwnTakeProfitActsOnTheRestOfTheWay) {
    auto m = Eurusd(Rising());
    Result r = m->Open(Req(ORDER_BUY_STOP, 0.1, 110060, 0, 110090));
    ASSERT_TRUE(r.Ok()) << r.text;
    m->AdvanceTo(T0() * 1000 + 40000);
    ASSERT_EQ(m->History().size(), 1u);
    const Order& h = m->History()[0];
    EXPECT_EQ(h.type, ORDER_BUY);
    EXPECT_EQ(h.openPrice, 110060);
    EXPECT_EQ(h.openMs, T0() * 1000 + 26250);
    EXPECT_EQ(h.reason, TAKE_PROFIT_HIT);
    EXPECT_EQ(h.closePrice, 110090);
    EXPECT_EQ(h.closeMs, T0() * 1000 + 29250);
    EXPECT_EQ(h.profitCents, 300);
}

// The stops are placed far outside the path, so nothing but the two ClosePart calls can close the
// position. The second order takes the ticket in between, which shows that the remainder gets a
// fresh number at the end and not simply the old one plus one.
TEST(PaperMarket, PartialCloseLeavesTheRemainingVolumeUnderANewTicket) {
    auto m = Eurusd(Rising());
    Result r = m->Open(Req(ORDER_BUY, 0.3, 0, 109000, 111000));
    Result other = m->Open(Req(ORDER_BUY_LIMIT, 0.1, 109000));
    ASSERT_TRUE(r.Ok() && other.Ok());
    const int64_t marginBefore = m->Account().marginCents;
    m->AdvanceTo(T0() * 1000 + 45000);   // bid at the close, 1.10050

    Result part = m->ClosePart(r.ticket, Lots(0.1));
    ASSERT_TRUE(part.Ok()) << part.text;
    // The closed part keeps the ticket in the history.
    ASSERT_EQ(m->History().size(), 1u);
    const Order h = m->History()[0];
    EXPECT_EQ(h.ticket, r.ticket);
    // Orders hold their volume in whole steps of 0.01 lots, so 0.10 lots is 10 and the remaining
    // 0.20 lots is 20.
    EXPECT_EQ(h.lots, 10);
    EXPECT_EQ(h.reason, PART_CLOSED);
    EXPECT_EQ(h.closePrice, 110050);
    EXPECT_EQ(h.profitCents, 400);   // 40 points of 0.10 lots
    // The rest goes on under a new ticket, with everything else unchanged.
    auto open = m->OpenOrders();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(FindOrder(open, r.ticket), nullptr);
    const Order* rest = FindOrder(open, part.ticket);
    ASSERT_NE(rest, nullptr);
    EXPECT_GT(part.ticket, other.ticket);
    EXPECT_EQ(open.back().ticket, part.ticket);   // the list stays ordered by ticket
    EXPECT_EQ(rest->type, ORDER_BUY);
    EXPECT_EQ(rest->lots, 20);
    EXPECT_EQ(rest->openPrice, 110010);
    // The remainder keeps the opening time of the first order, T0, and not the time of the partial
    // close at +45 s. Its profit likewise still counts from the first entry price.
    EXPECT_EQ(rest->openMs, T0() * 1000);
    EXPECT_EQ(rest->stopLoss, 109000);
    EXPECT_EQ(rest->takeProfit, 111000);
    EXPECT_EQ(rest->tag, h.tag);
    // The result carries the new ticket both as a number and in its text. A caller needs it,
    // because the old ticket no longer names an open position.
    EXPECT_NE(part.text.find("go on as ticket " + std::to_string(part.ticket)), std::string::npos) << part.text;
    // The margin shrinks in proportion to the volume: 0.30 lots bought at 1.10010 hold 330.03, so
    // the remaining 0.20 lots hold 220.02.
    EXPECT_EQ(m->Account().marginCents, std::llround(marginBefore * 2.0 / 3.0));

    // Closing all that is left is a plain close of the new ticket.
    Result all = m->ClosePart(part.ticket, Lots(0.2));
    ASSERT_TRUE(all.Ok()) << all.text;
    EXPECT_EQ(all.ticket, part.ticket);
    ASSERT_EQ(m->History().size(), 2u);
    EXPECT_EQ(m->History()[1].ticket, part.ticket);
    EXPECT_EQ(m->History()[1].lots, 20);
    EXPECT_EQ(m->History()[1].reason, CLOSED_BY_HOST);
    // Each part books its own 40 points: 4.00 for the 0.10 lots, then 8.00 for the 0.20 lots.
    EXPECT_EQ(m->Account().balanceCents, 1000000 + 400 + 800);
    EXPECT_EQ(m->Account().marginCents, 0);
    // The buy limit at 1.09000 is the order that is left. It was never reached and, being pending,
    // adds nothing to the margin of 0 above.
    EXPECT_EQ(m->OpenOrders().size(), 1u);
}

// Puts a symbol quoted in dollars and one based on dollars in one account, since their money is
// worked out differently. EURUSD profit is in dollars already and its margin comes from the price;
// USDJPY margin is in dollars already and its profit has to be converted.
TEST(PaperMarket, MarginEquityAndFreeMarginFollowTheOpenPositions) {
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("EURUSD", Rising()));
    feeds.push_back(Feed("USDJPY", Flat(141000)));
    auto m = MakeMarket(std::move(feeds));
    ASSERT_TRUE(m->Open(Req(ORDER_BUY, 1.0)).Ok());
    OpenRequest jpy = Req(ORDER_BUY, 1.0);
    jpy.symbol = "USDJPY";
    ASSERT_TRUE(m->Open(jpy).Ok());
    // Pending orders reserve nothing.
    ASSERT_TRUE(m->Open(Req(ORDER_BUY_LIMIT, 5.0, 109000)).Ok());

    // EURUSD: 100000 x 1.10010 / 100; USDJPY: 100000 USD / 100.
    AccountState a = m->Account();
    EXPECT_EQ(a.marginCents, 110010 + 100000);
    m->AdvanceTo(T0() * 1000 + 45000);   // EURUSD bid 1.10050
    a = m->Account();
    // +40 points of one lot = 40.00; USDJPY -12 points = -1200 JPY at 141.000 = -8.51.
    EXPECT_EQ(a.balanceCents, 1000000);
    EXPECT_EQ(a.equityCents, 1000000 + 4000 - 851);
    // The margin is the same as right after opening, although the EURUSD bid has risen by 50
    // points. It is fixed by the opening price and does not follow the market. Equity does, as
    // open profit is added to the balance, which itself stays as it was until a close.
    EXPECT_EQ(a.marginCents, 210010);
    EXPECT_EQ(a.freeMarginCents, a.equityCents - a.marginCents);
}

// The position opens at the ask 1.41012 x 100, that is 141.012, as this symbol's spread is 12
// points, and closes at the bid 141.512. The 50000 JPY are divided by the rate at the close, not
// by the one at the opening, which would give about 354.58 instead of 353.33.
TEST(PaperMarket, ProfitInAnotherCurrencyIsTurnedIntoDollarsAtTheCurrentRate) {
    std::vector<Bar> jpy = {B(T0(), 141000, 141600, 141000, 141512), B(T0() + 60, 141512, 141512, 141512, 141512)};
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("USDJPY", jpy));
    auto m = MakeMarket(std::move(feeds));
    OpenRequest r = Req(ORDER_BUY, 1.0);
    r.symbol = "USDJPY";
    Result t = m->Open(r);
    ASSERT_TRUE(t.Ok());
    m->AdvanceTo(T0() * 1000 + 50000);
    ASSERT_TRUE(m->Close(t.ticket).Ok());
    // 500 points of 0.001 on 100000 = 50000 JPY at 141.512.
    EXPECT_EQ(m->History()[0].profitCents, 35333);
}

TEST(PaperMarket, APendingOrderWithoutTheMoneyIsCancelledWhenItTriggers) {
    MarketConfig cfg;
    // The configured balance is in whole dollars, while the account state reports cents, so 1000
    // here is 100000 below.
    cfg.balance = 1000;
    auto m = Eurusd(Rising(), cfg);
    // Placing a pending order does not check the money, so this must succeed although the account
    // holds less than the fill would need. The check comes at the trigger.
    Result r = m->Open(Req(ORDER_BUY_STOP, 1.0, 110060));   // would need 1100.60
    ASSERT_TRUE(r.Ok()) << r.text;
    m->AdvanceTo(T0() * 1000 + 40000);
    EXPECT_TRUE(m->OpenOrders().empty());
    ASSERT_EQ(m->History().size(), 1u);
    EXPECT_EQ(m->History()[0].reason, NO_MONEY_AT_TRIGGER);
    // The entry keeps its pending type, which tells it apart from a position that was opened and
    // closed. No profit is booked and the balance is untouched.
    EXPECT_EQ(m->History()[0].type, ORDER_BUY_STOP);
    EXPECT_EQ(m->History()[0].profitCents, 0);
    EXPECT_EQ(m->Account().balanceCents, 100000);
}

TEST(PaperMarket, StopOutClosesTheWorstPositionWhenTheMarginLevelFallsTooLow) {
    // Falling bar: up to 1.10010 at +15 s, down to 1.09200 at +30 s.
    std::vector<Bar> bars = {B(T0(), 110000, 110010, 109200, 109300), B(T0() + 60, 109300, 109300, 109300, 109300)};
    MarketConfig cfg;
    cfg.balance = 1000;
    auto m = Eurusd(bars, cfg);
    Result small = m->Open(Req(ORDER_BUY, 0.05));
    Result big = m->Open(Req(ORDER_BUY, 0.75));
    ASSERT_TRUE(small.Ok() && big.Ok());
    m->AdvanceTo(T0() * 1000 + 50000);
    // At 1.09200 equity is 1000 - 810 x 0.80 = 352, below half the
    // margin of 880.08: the bigger loser goes first, then the level is
    // fine again with the small one alone.
    ASSERT_EQ(m->History().size(), 1u);
    EXPECT_EQ(m->History()[0].ticket, big.ticket);
    EXPECT_EQ(m->History()[0].reason, STOPPED_OUT);
    // The level drops below one half at a bid near 1.09310, on the way down. The close is still
    // expected at the low of 1.09200, so a stop out takes the price at the end of the leg and not
    // the one where the level was crossed, unlike stop losses, which close at their own price.
    EXPECT_EQ(m->History()[0].closePrice, 109200);
    ASSERT_EQ(m->OpenOrders().size(), 1u);
    // After the big one is closed, equity is still 352.00 but the margin is down to about 55, far
    // above the limit. This fails if a stop out closes everything at once.
    EXPECT_EQ(m->OpenOrders()[0].ticket, small.ticket);
}

// One position and one pending order are changed while the market stands at its first quote. For
// the sell limit, the stop loss lies above its entry price and the take profit below it.
TEST(PaperMarket, ModifyMovesStopsAndPendingPrices) {
    auto m = Eurusd(Rising());
    Result pos = m->Open(Req(ORDER_BUY, 0.1));
    Result pend = m->Open(Req(ORDER_SELL_LIMIT, 0.1, 110500));
    ASSERT_TRUE(pos.Ok() && pend.Ok());

    // The price argument means nothing to a position.
    ASSERT_TRUE(m->Modify(pos.ticket, Px(120000), Px(109500), Px(110500)).Ok());
    ASSERT_TRUE(m->Modify(pend.ticket, Px(110400), Px(110600), Px(110200)).Ok());
    // 0 keeps the entry price of a pending order; 0 removes a stop.
    ASSERT_TRUE(m->Modify(pend.ticket, 0, 0, Px(110100)).Ok());

    auto open = m->OpenOrders();
    const Order* p = FindOrder(open, pos.ticket);
    EXPECT_EQ(p->openPrice, 110010);
    EXPECT_EQ(p->stopLoss, 109500);
    EXPECT_EQ(p->takeProfit, 110500);
    const Order* q = FindOrder(open, pend.ticket);
    // The entry price comes from the first change, 1.10400, as the second one passed 0 for it. The
    // same 0 in the place of the stop loss removed the 1.10600 set before.
    EXPECT_EQ(q->openPrice, 110400);
    EXPECT_EQ(q->stopLoss, 0);
    EXPECT_EQ(q->takeProfit, 110100);

    // Repeating the values that a position already has is reported as ERR_NO_RESULT and not as a
    // success.
    Result same = m->Modify(pos.ticket, 0, Px(109500), Px(110500));
    EXPECT_EQ(same.code, ERR_NO_RESULT);
}

// A deleted order leaves an entry with its pending type and full volume, so the history also tells
// of orders that never filled.
TEST(PaperMarket, DeleteMovesAPendingOrderIntoTheHistory) {
    auto m = Eurusd(Rising());
    Result r = m->Open(Req(ORDER_BUY_LIMIT, 0.2, 109000));
    ASSERT_TRUE(r.Ok());
    ASSERT_TRUE(m->Delete(r.ticket).Ok());
    EXPECT_TRUE(m->OpenOrders().empty());
    ASSERT_EQ(m->History().size(), 1u);
    EXPECT_EQ(m->History()[0].reason, DELETED_BY_HOST);
    EXPECT_EQ(m->History()[0].type, ORDER_BUY_LIMIT);
    EXPECT_EQ(m->History()[0].lots, 20);
    EXPECT_EQ(m->Account().balanceCents, 1000000);
}

// Checks that requests are rounded to the nearest point and not cut off. In points, the float for
// 1.10250 is about 110249.996, which would become 110249 if its fraction were dropped.
TEST(PaperMarket, SinglePrecisionPricesAndLotsLandOnTheGrid) {
    auto m = Eurusd(Rising());
    // 1.10250 as a float is 1.1024999618530273; 0.07 lots is 0.070000000298.
    OpenRequest r = Req(ORDER_SELL_LIMIT, 0.07, 110250, 110350, 110150);
    Result t = m->Open(r);
    ASSERT_TRUE(t.Ok()) << t.text;
    const Order o = m->OpenOrders()[0];
    EXPECT_EQ(o.openPrice, 110250);
    EXPECT_EQ(o.stopLoss, 110350);
    EXPECT_EQ(o.takeProfit, 110150);
    EXPECT_EQ(o.lots, 7);
}

// A request that must be refused, with the code a program would test and a piece of the text a
// person would read. Comparing just a piece leaves the rest of the wording free.
struct RefusalCase {
    const char* what;
    OpenRequest request;
    int32_t code;
    const char* textPart;
};

TEST(PaperMarket, RefusedOrdersSayWhyWithTerminalCodes) {
    OpenRequest unknown = Req(ORDER_BUY, 0.1);
    unknown.symbol = "XAUUSD";
    // Several rows sit exactly on the border, which counts as the wrong side: a buy limit at the
    // ask 1.10010 or a sell stop at the bid 1.10000 is refused. A pending order's stops are
    // measured from its own price, not from the market. The last row needs 9.1 x 1100.10 =
    // 10010.91, just above the 10000.00 in the account.
    const RefusalCase cases[] = {
        {"unknown symbol", unknown, ERR_UNKNOWN_SYMBOL, "unknown symbol XAUUSD"},
        {"no volume", Req(ORDER_BUY, 0), ERR_INVALID_VOLUME, "invalid trade volume 0"},
        {"negative volume", Req(ORDER_BUY, -1), ERR_INVALID_VOLUME, "invalid trade volume -1"},
        {"off the lot step", Req(ORDER_BUY, 0.015), ERR_INVALID_VOLUME, "0.01 to 100.00 lots in steps of 0.01"},
        {"above the maximum", Req(ORDER_SELL, 100.01), ERR_INVALID_VOLUME, "invalid trade volume 100.01"},
        {"pending without a price", Req(ORDER_BUY_LIMIT, 0.1), ERR_INVALID_PRICE, "invalid price"},
        {"buy limit above the ask", Req(ORDER_BUY_LIMIT, 0.1, 110010), ERR_INVALID_STOPS, "must lie below the ask 1.10010"},
        {"buy stop below the ask", Req(ORDER_BUY_STOP, 0.1, 110005), ERR_INVALID_STOPS, "must lie above the ask"},
        {"sell limit below the bid", Req(ORDER_SELL_LIMIT, 0.1, 109990), ERR_INVALID_STOPS, "must lie above the bid"},
        {"sell stop above the bid", Req(ORDER_SELL_STOP, 0.1, 110000), ERR_INVALID_STOPS, "must lie below the bid"},
        {"buy stop loss above the bid", Req(ORDER_BUY, 0.1, 0, 110000), ERR_INVALID_STOPS, "stop loss 1.10000 of a buy"},
        {"buy take profit below the bid", Req(ORDER_BUY, 0.1, 0, 0, 110000), ERR_INVALID_STOPS, "take profit"},
        {"sell stop loss below the ask", Req(ORDER_SELL, 0.1, 0, 110010), ERR_INVALID_STOPS, "must lie above the ask"},
        {"sell limit's take profit above its price", Req(ORDER_SELL_LIMIT, 0.1, 110200, 0, 110300), ERR_INVALID_STOPS,
         "must lie below its price 1.10200"},
        {"not enough money", Req(ORDER_BUY, 9.1), ERR_NOT_ENOUGH_MONEY, "not enough money"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Eurusd(Rising());
        Result r = m->Open(c.request);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.text.find(c.textPart), std::string::npos) << r.text;
        EXPECT_TRUE(m->OpenOrders().empty());
        // A refusal leaves the revision at its starting value of 0, so whoever watches that number
        // sees no change.
        EXPECT_EQ(m->Revision(), 0u);
    }
}

// Sets up one ticket of each kind: an open position, a pending order and a position closed
// already. The commands are then tried on tickets of the wrong kind.
TEST(PaperMarket, CommandsOnTicketsRefuseWhatDoesNotExistOrDoesNotFit) {
    auto m = Eurusd(Rising());
    Result pos = m->Open(Req(ORDER_BUY, 0.1));
    Result pend = m->Open(Req(ORDER_BUY_LIMIT, 0.1, 109000));
    Result gone = m->Open(Req(ORDER_SELL, 0.1));
    ASSERT_TRUE(m->Close(gone.ticket).Ok());

    struct Case {
        const char* what;
        Result result;
        int32_t code;
        const char* textPart;
    };
    // The commands run here, from top to bottom, while the table is filled, and the loop just
    // compares the stored results. They share one market, so each refusal must leave it as it was
    // for the rows after it.
    const Case cases[] = {
        {"close unknown", m->Close(999), ERR_INVALID_TICKET, "invalid ticket 999"},
        {"modify unknown", m->Modify(999, 0, 0, 0), ERR_INVALID_TICKET, "invalid ticket 999"},
        {"delete unknown", m->Delete(999), ERR_INVALID_TICKET, "invalid ticket 999"},
        {"part-close unknown", m->ClosePart(999, Lots(0.1)), ERR_INVALID_TICKET, "invalid ticket 999"},
        {"close a closed one", m->Close(gone.ticket), ERR_INVALID_TICKET, "closed already"},
        {"close a pending order", m->Close(pend.ticket), ERR_INVALID_PARAMETERS, "delete it instead"},
        {"part-close a pending order", m->ClosePart(pend.ticket, Lots(0.1)), ERR_INVALID_PARAMETERS, "pending"},
        {"delete a position", m->Delete(pos.ticket), ERR_INVALID_PARAMETERS, "close it instead"},
        {"part-close more than it holds", m->ClosePart(pos.ticket, Lots(0.2)), ERR_INVALID_VOLUME, "holds 0.10 lots"},
        {"part-close nothing", m->ClosePart(pos.ticket, 0), ERR_INVALID_VOLUME, "invalid trade volume 0"},
        {"stop loss on the wrong side", m->Modify(pos.ticket, 0, Px(110100), 0), ERR_INVALID_STOPS, "below the bid"},
        {"pending moved across the market", m->Modify(pend.ticket, Px(110500), 0, 0), ERR_INVALID_STOPS, "below the ask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.code, c.code);
        EXPECT_NE(c.result.text.find(c.textPart), std::string::npos) << c.result.text;
    }
    // After all the refused commands the position and the pending order are still open, and the
    // history holds nothing but the close made during the setup.
    EXPECT_EQ(m->OpenOrders().size(), 2u);
    EXPECT_EQ(m->History().size(), 1u);
}

// Pending orders count towards the limit as well: two of them fill it, and a market order that the
// account could pay for is then refused.
TEST(PaperMarket, TooManyOrdersAreRefused) {
    MarketConfig cfg;
    cfg.maxOrders = 2;
    auto m = Eurusd(Rising(), cfg);
    ASSERT_TRUE(m->Open(Req(ORDER_BUY_LIMIT, 0.1, 109000)).Ok());
    ASSERT_TRUE(m->Open(Req(ORDER_BUY_LIMIT, 0.1, 109000)).Ok());
    EXPECT_EQ(m->Open(Req(ORDER_BUY, 0.1)).code, ERR_TOO_MANY_ORDERS);
}

TEST(PaperMarket, QuotesFollowThePathAndHoldAfterTheLastBar) {
    auto m = Eurusd(Rising());
    struct Case {
        int64_t ms;
        Points bid;
    };
    // One market moves through all the rows, so the times must ascend. Between the corners the bid
    // runs in a straight line: at 22500 ms it is halfway from 1.09900 to 1.10100, at 1.10000. From
    // 45 s to the end of the bar it stands at the close, and after bar 2 its last price holds.
    const Case cases[] = {{0, 110000}, {7500, 109950}, {15000, 109900}, {22500, 110000}, {30000, 110100},
                          {37500, 110075}, {45000, 110050}, {59999, 110050}, {60000, 110050},
                          {180000, 110070}, {3600000, 110070}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        m->AdvanceTo(T0() * 1000 + c.ms);
        Tick t = *m->Quote("EURUSD");
        EXPECT_EQ(t.bid, c.bid);
        EXPECT_EQ(t.ask, c.bid + 10);
    }
    // The quote's time is when the bid last moved: bar 1 reached its close
    // at +45 s, and bar 2 opened at that same price.
    EXPECT_EQ(m->Quote("EURUSD")->changedMs, (T0() + 105) * 1000);
}

TEST(PaperMarket, SymbolsWhoseMoneyCannotBeTurnedIntoDollarsAreRefused) {
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("EURGBP", Flat(85000)));
    std::string error;
    // Profit on EURGBP arises in GBP, and this feed alone offers no rate from GBP to dollars.
    // Creation already fails, with the missing pairs named in the error, so no order can run into
    // this later.
    EXPECT_FALSE(Market::Create(MarketConfig{}, std::move(feeds), T0() * 1000, &error));
    EXPECT_NE(error.find("GBPUSD or USDGBP"), std::string::npos) << error;

    // With GBPUSD and EURUSD there, a cross works: profit in GBP, margin in EUR.
    std::vector<SymbolFeed> three;
    three.push_back(Feed("EURGBP", Flat(85000)));
    three.push_back(Feed("GBPUSD", Flat(127000)));
    three.push_back(Feed("EURUSD", Flat(110000)));
    // The conversions use the bid of the other symbols: 1000 EUR at 1.10000 is 1100.00, where the
    // ask of 1.10010 would give 1100.10. The loss of 10 GBP is turned into 12.70 by the GBPUSD bid
    // in the same way.
    auto m = MakeMarket(std::move(three));
    OpenRequest r = Req(ORDER_BUY, 1.0);
    r.symbol = "EURGBP";
    ASSERT_TRUE(m->Open(r).Ok());
    // 100000 EUR / 100 at 1.10000 USD per EUR.
    EXPECT_EQ(m->Account().marginCents, 110000);
    // The spread: -10 points = -10 GBP at 1.27000.
    EXPECT_EQ(m->Account().equityCents, 1000000 - 1270);
}

}  // namespace
}  // namespace talvin::paper::test
