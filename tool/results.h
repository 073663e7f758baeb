// Exit codes, status bits, command codes and order kinds as the tool names
// them. Portable, so the native tests check the tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvin::tool {

// Exit codes. A failure result of an export that fits in 1..255 is the exit
// code itself; the tool's own failures sit at the top of the range, where
// results are least likely to fall.
enum : int {
    EXIT_OK = 0,
    EXIT_TERMINAL_CLOSED = 9,        // result 999
    EXIT_NO_CONTROL_BLOCK = 251,     // inspect: "MMFSharedDataX1" does not exist
    EXIT_USAGE = 252,                // bad command line
    EXIT_NO_LIBRARY = 253,           // TALVIN2.dll or one of its exports missing
    EXIT_RESULT_TOO_LARGE = 254,     // a failure result above 255 other than 999
    EXIT_NEGATIVE = 255,             // a negative result (-1 and any other)
};

// The exit code that stands for an int result: 0 for 0, the result for
// 1..255, and the codes above for 999, larger and negative results.
int ExitCodeFor(int32_t result);

// One bit of the status word.
struct StatusBit {
    int32_t value;
    const char* name;      // the constant's name without TALVIN_STATUS_
    const char* meaning;
};
const std::vector<StatusBit>& StatusBits();
// The lines that decode a status word: one per set bit, unknown bits named
// "UNKNOWN". Empty for 0.
std::vector<std::string> DecodeStatus(int32_t status);
// The names of the set bits, "TRADE_DISABLED, LOW_BALANCE"; unknown bits
// as "UNKNOWN <their value>".
std::string StatusNames(int32_t status);

// The name of a command code as it stands in the control block.
std::string CommandName(int32_t command);

// Why a history record left the open list (its posWord2): "closed",
// "stop loss", ...; the number itself when it is none of the known ones.
std::string HistoryReasonName(int16_t reason);

// True when a window title, its letters a..z upper-cased, holds one of the
// terminal keywords, as the library tests it (the first 255 characters).
bool IsTerminalTitle(const std::string& title);

// ---- new positions and orders --------------------------------------------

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
    const char* title;        // "buy", "sell limit", ...
    int32_t type;             // NewPos type, command code 6 + type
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

// Digits of a symbol's prices when the user names none: 3 when the quote
// currency (letters 4..6 of the block form) is JPY, else 5, as terminals
// quote the majors.
int DefaultDigits(const std::string& symbol);
// price x 10^digits to the nearest whole point; false when it does not fit
// in int32 or digits lies outside 0..9. exact: the price lay on the grid.
bool PriceToPoints(double price, int digits, int32_t& points, bool& exact);

}  // namespace talvin::tool
