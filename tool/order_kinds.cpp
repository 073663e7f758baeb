/*
 * Keeps one table of order kinds and derives the arguments of a NewPos call from it. A caller
 * finds a kind by type or subcommand, fills an OrderValues and hands both to BuildNewPos, which
 * reads for each slot of the kind the value that belongs there. The price of a pending order has
 * to be turned into points beforehand, with PriceToPoints, because BuildNewPos converts nothing.
 */
#include "tool/order_kinds.h"

#include "tool/format.h"

#include <cmath>

#include "talvin2_protocol.h"

namespace talvin::tool {

const std::vector<OrderKind>& OrderKinds() {
    // type: the terminal's own order types. The three reals are the same
    // for every kind; the int carries the slippage of a market order and
    // the entry price of a pending one, in points of its symbol.
    struct Row {
        const char* subcommand;
        int32_t type;
        bool pending;
        Slot intParam;
    };
    static const Row ROWS[] = {
        {"buy", TALVIN_ORDER_BUY, false, Slot::Slippage},
        {"sell", TALVIN_ORDER_SELL, false, Slot::Slippage},
        {"buy-limit", TALVIN_ORDER_BUY_LIMIT, true, Slot::PricePoints},
        {"sell-limit", TALVIN_ORDER_SELL_LIMIT, true, Slot::PricePoints},
        {"buy-stop", TALVIN_ORDER_BUY_STOP, true, Slot::PricePoints},
        {"sell-stop", TALVIN_ORDER_SELL_STOP, true, Slot::PricePoints},
    };
    // A new order type in the protocol stops the build until a row is added here. Only the number
    // is compared, not which types the rows name.
    static_assert(sizeof ROWS / sizeof ROWS[0] == TALVIN_ORDER_TYPE_COUNT, "one kind per order type");
    // Built once, on the first call, and not changed afterwards, so the pointers the two lookups
    // below return into it stay valid while the program runs.
    static const std::vector<OrderKind> kinds = [] {
        std::vector<OrderKind> t;
        for (const Row& r : ROWS) {
            // The values are matched to OrderKind by position, so their order must follow the
            // order of its fields.
            t.push_back({r.subcommand, TalvinOrderTypeName(r.type), r.type, r.pending, r.intParam, Slot::Lots,
                         Slot::StopLoss, Slot::TakeProfit});
        }
        return t;
    }();
    return kinds;
}

const OrderKind* OrderKindByType(int32_t type) {
    for (const OrderKind& k : OrderKinds()) {
        if (k.type == type) return &k;
    }
    return nullptr;
}

const OrderKind* OrderKindBySubcommand(const std::string& name) {
    for (const OrderKind& k : OrderKinds()) {
        if (name == k.subcommand) return &k;
    }
    return nullptr;
}

// For "buy" this holds for Slippage, Lots, StopLoss and TakeProfit, and is false for Magic and
// both price slots.
bool KindCarries(const OrderKind& kind, Slot slot) {
    return kind.intParam == slot || kind.real1 == slot || kind.real2 == slot || kind.real3 == slot;
}

// With the present rows only PricePoints makes this true, for the four pending kinds; a row
// carrying Price in a real slot would count as well.
bool KindTakesPrice(const OrderKind& kind) {
    return KindCarries(kind, Slot::Price) || KindCarries(kind, Slot::PricePoints);
}

const char* SlotOption(Slot slot) {
    switch (slot) {
    case Slot::StopLoss: return "sl";
    case Slot::TakeProfit: return "tp";
    case Slot::Slippage: return "slippage";
    case Slot::Magic: return "magic";
    default: return nullptr;
    }
}

// The switch has no default, so a compiler can warn when a new Slot lacks a name; the "?" serves
// values outside the enum.
const char* SlotName(Slot slot) {
    switch (slot) {
    case Slot::Zero: return "0";
    case Slot::Lots: return "lots";
    case Slot::Price: return "price";
    case Slot::PricePoints: return "price in points";
    case Slot::StopLoss: return "stop loss";
    case Slot::TakeProfit: return "take profit";
    case Slot::Slippage: return "slippage";
    case Slot::Magic: return "magic";
    }
    return "?";
}

namespace {

// The int32 values widen to double without loss, so a whole-number slot may also stand in a real
// position.
double RealOf(Slot slot, const OrderValues& v) {
    switch (slot) {
    case Slot::Lots: return v.lots;
    case Slot::Price: return v.price;
    case Slot::StopLoss: return v.stopLoss;
    case Slot::TakeProfit: return v.takeProfit;
    case Slot::Slippage: return v.slippage;
    case Slot::Magic: return v.magic;
    case Slot::PricePoints: return v.pricePoints;
    case Slot::Zero: break;
    }
    return 0.0;
}

int32_t IntOf(Slot slot, const OrderValues& v) {
    switch (slot) {
    case Slot::Slippage: return v.slippage;
    case Slot::Magic: return v.magic;
    case Slot::PricePoints: return v.pricePoints;
    default: break;   // a real in the int slot has no sensible form
    }
    return 0;
}

}  // namespace

// A buy-limit with 0.1 lots, pricePoints 110250, stop loss 1.09 and take profit 1.12 gives
// intParam 110250 and the reals 0.1, 1.09 and 1.12. A value whose slot the kind does not carry,
// here slippage, is dropped silently.
NewPosArgs BuildNewPos(const OrderKind& kind, const OrderValues& values) {
    NewPosArgs a;
    a.type = kind.type;
    a.intParam = IntOf(kind.intParam, values);
    a.real1 = RealOf(kind.real1, values);
    a.real2 = RealOf(kind.real2, values);
    a.real3 = RealOf(kind.real3, values);
    return a;
}

int DefaultDigits(const std::string& symbol) { return SymbolDigits(symbol); }

// When this returns false, points and exact keep what the caller had in them.
bool PriceToPoints(double price, int digits, int32_t& points, bool& exact) {
    if (digits < 0 || digits > 9 || !std::isfinite(price)) return false;
    double scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    const double scaled = price * scale;
    // Under the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    const double nearest = std::nearbyint(scaled);
    // This must come before the cast, as converting a double outside the int32 range is undefined.
    if (nearest < INT32_MIN || nearest > INT32_MAX) return false;
    // 1.102503 with 5 digits scales to about 110250.3: points becomes 110250 and exact false.
    points = static_cast<int32_t>(nearest);
    // A price typed on the grid lands within rounding noise of a whole point.
    exact = std::fabs(scaled - nearest) <= 1e-6;
    return true;
}

}  // namespace talvin::tool
