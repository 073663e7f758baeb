// The kinds of new position and order the tool's order subcommands place:
// which NewPos type each is, which values of the command line it takes and
// where they land in the call, and the price-to-points arithmetic of the
// pending ones. Portable, so the native tests check the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvin::tool {

// Where a value of the command line goes in the NewPos call. PricePoints
// is the price as a whole number of points of its symbol (1.10250 with 5
// digits is 110250), for an int slot.
enum class Slot { Zero, Lots, Price, PricePoints, StopLoss, TakeProfit, Slippage, Magic };

// The slots a command line fills through options (--sl, --tp, ...), in the
// order help texts list them.
inline constexpr Slot OPTION_SLOTS[] = {Slot::StopLoss, Slot::TakeProfit, Slot::Slippage, Slot::Magic};

// One kind of new position or order. The advisor gives type, intParam and
// the three reals their meaning; this table is the tool's one statement of
// that meaning, so a change of the protocol is a change of this table only.
struct OrderKind {
    const char* subcommand;   // "buy", "sell-limit", ...
    const char* title;        // "buy", "sell limit", ...: TalvinOrderTypeName(type)
    int32_t type;             // NewPos type (TALVIN_ORDER_*), command code TALVIN_CMD_NEW_BASE + type
    bool pending;             // takes PRICE on the command line
    Slot intParam;
    Slot real1, real2, real3;
};
const std::vector<OrderKind>& OrderKinds();
const OrderKind* OrderKindByType(int32_t type);
const OrderKind* OrderKindBySubcommand(const std::string& name);
bool KindCarries(const OrderKind& kind, Slot slot);
bool KindTakesPrice(const OrderKind& kind);   // PRICE on the command line
const char* SlotOption(Slot slot);   // "sl", "tp", "slippage", "magic"; null for the positionals
const char* SlotName(Slot slot);     // "lots", "price", ... for help texts

struct OrderValues {
    double lots = 0, price = 0, stopLoss = 0, takeProfit = 0;
    int32_t pricePoints = 0;   // price in points, see PriceToPoints
    int32_t slippage = 0, magic = 0;
};
struct NewPosArgs {
    int32_t type = 0, intParam = 0;
    double real1 = 0, real2 = 0, real3 = 0;
};
NewPosArgs BuildNewPos(const OrderKind& kind, const OrderValues& values);

// Digits of a symbol's prices when the user names none: those the tool
// prints them with (SymbolDigits, format.h), 3 for a yen quote, else 5.
int DefaultDigits(const std::string& symbol);
// price x 10^digits to the nearest whole point; false when it does not fit
// in int32 or digits lies outside 0..9. exact: the price lay on the grid.
bool PriceToPoints(double price, int digits, int32_t& points, bool& exact);

}  // namespace talvin::tool
