// The talvin tool's order kinds: the six NewPos types, where each value
// lands in the call, prices in points.
#include <gtest/gtest.h>

#include <cstdint>

#include "talvin2_protocol.h"
#include "tool/order_kinds.h"

namespace talvin::tool {
namespace {

// Lookups run both ways, from type to entry and from subcommand back to entry. Since pointers are
// compared, both functions must hand out the same table entry, and two kinds sharing a subcommand
// would fail for at least one of them.
TEST(ToolOrders, TableCoversTheSixTypesOnce) {
    ASSERT_EQ(OrderKinds().size(), 6u);
    for (int32_t type = 0; type < 6; ++type) {
        const OrderKind* k = OrderKindByType(type);
        // An assertion that stops the test, because k is dereferenced from here on.
        ASSERT_NE(k, nullptr) << type;
        EXPECT_EQ(OrderKindBySubcommand(k->subcommand), k);
        EXPECT_STREQ(k->title, TalvinOrderTypeName(type));
        // Every kind carries the lots, pending orders their price too.
        EXPECT_TRUE(KindCarries(*k, Slot::Lots)) << k->subcommand;
        // Equality checks both directions: a pending kind without a price fails, and so does a
        // market kind that takes one.
        EXPECT_EQ(KindTakesPrice(*k), k->pending) << k->subcommand;
        // The int slot holds an int value or nothing.
        EXPECT_TRUE(k->intParam == Slot::Zero || k->intParam == Slot::Slippage || k->intParam == Slot::Magic ||
                    k->intParam == Slot::PricePoints);
        // Points are whole numbers, so they belong in the int slot; the real slots carry the price
        // itself.
        for (Slot real : {k->real1, k->real2, k->real3}) EXPECT_NE(real, Slot::PricePoints) << k->subcommand;
    }
    // The loop would still pass if two entries swapped their subcommands, since the round trip
    // holds either way. These literals tie each number to its word.
    EXPECT_STREQ(OrderKindByType(0)->subcommand, "buy");
    EXPECT_STREQ(OrderKindByType(1)->subcommand, "sell");
    EXPECT_STREQ(OrderKindByType(2)->subcommand, "buy-limit");
    EXPECT_STREQ(OrderKindByType(3)->subcommand, "sell-limit");
    EXPECT_STREQ(OrderKindByType(4)->subcommand, "buy-stop");
    EXPECT_STREQ(OrderKindByType(5)->subcommand, "sell-stop");
    EXPECT_STREQ(OrderKindByType(TALVIN_ORDER_BUY_LIMIT)->title, "buy limit");
    EXPECT_STREQ(OrderKindByType(TALVIN_ORDER_SELL_STOP)->title, "sell stop");
    // One past the last type gives null, not a neighbouring entry.
    EXPECT_EQ(OrderKindByType(6), nullptr);
}

// The seven values differ from each other and from zero, so a value landing in the wrong slot
// changes a compared field.
TEST(ToolOrders, ValuesLandInTheirSlots) {
    OrderValues v;
    v.lots = 0.25;
    v.price = 1.1;
    v.stopLoss = 1.0;
    v.takeProfit = 1.2;
    v.slippage = 3;
    v.magic = 77;
    v.pricePoints = 110000;
    auto valueOf = [&](Slot s) -> double {
        switch (s) {
        case Slot::Lots: return v.lots;
        case Slot::Price: return v.price;
        case Slot::PricePoints: return v.pricePoints;
        case Slot::StopLoss: return v.stopLoss;
        case Slot::TakeProfit: return v.takeProfit;
        case Slot::Slippage: return v.slippage;
        case Slot::Magic: return v.magic;
        case Slot::Zero: return 0;
        }
        // No value above is -1, so a slot the switch doesn't handle cannot match by accident.
        return -1;
    };
    for (const OrderKind& k : OrderKinds()) {
        const NewPosArgs a = BuildNewPos(k, v);
        EXPECT_EQ(a.type, k.type);
        EXPECT_EQ(a.intParam, static_cast<int32_t>(valueOf(k.intParam))) << k.subcommand;
        // Exact comparison of doubles works because the values are expected to be passed through
        // without arithmetic.
        EXPECT_EQ(a.real1, valueOf(k.real1)) << k.subcommand;
        EXPECT_EQ(a.real2, valueOf(k.real2)) << k.subcommand;
        EXPECT_EQ(a.real3, valueOf(k.real3)) << k.subcommand;
    }
}

TEST(ToolOrders, PricesInPointsOfTheSymbolsDigits) {
    // Three digits apply when JPY is the quote currency, whatever the case, slash or surrounding
    // spaces; JPY in front, as in JPY/USD, gives five.
    const struct { const char* symbol; int digits; } symbols[] = {
        {"EUR/USD", 5}, {"usd/jpy", 3}, {"USDJPY", 3}, {" gbpjpy ", 3}, {"JPY/USD", 5}, {"EURUSDm", 5},
        {"XAU", 5}, {"", 5},
    };
    for (const auto& c : symbols) EXPECT_EQ(DefaultDigits(c.symbol), c.digits) << c.symbol;
    // Points are price times ten to the digits: 1.102506 at 5 is 110250.6, which rounds to 110251
    // and is reported as inexact.
    const struct { double price; int digits; bool ok; int32_t points; bool exact; } prices[] = {
        {1.10250, 5, true, 110250, true},
        {1.1025, 5, true, 110250, true},
        {141.25, 3, true, 141250, true},
        {1.102501, 5, true, 110250, false},   // off the grid: rounded, and said so
        {1.102506, 5, true, 110251, false},
        {0, 5, true, 0, true},
        {21474.83647, 5, true, INT32_MAX, true},
        {21474.83648, 5, false, 0, false},    // past the int range
        {1.5, 10, false, 0, false},
        {1.5, -1, false, 0, false},
    };
    for (const auto& c : prices) {
        // Both outputs start with wrong values, so a successful call that leaves either one
        // unwritten fails.
        int32_t points = -7;
        bool exact = !c.exact;
        EXPECT_EQ(PriceToPoints(c.price, c.digits, points, exact), c.ok) << c.price;
        if (!c.ok) continue;
        EXPECT_EQ(points, c.points) << c.price;
        EXPECT_EQ(exact, c.exact) << c.price;
    }
}

}  // namespace
}  // namespace talvin::tool
