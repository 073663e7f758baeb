#include "results.h"

#include <cmath>
#include <cstdio>

#include "talvin2.h"
#include "talvin2_blocks.h"

namespace talvin::tool {

int ExitCodeFor(int32_t result) {
    if (result == 0) return EXIT_OK;
    if (result == TALVIN_TERMINAL_CLOSED) return EXIT_TERMINAL_CLOSED;
    if (result < 0) return EXIT_NEGATIVE;
    if (result > 255) return EXIT_RESULT_TOO_LARGE;
    return result;
}

const std::vector<StatusBit>& StatusBits() {
    static const std::vector<StatusBit> bits = {
        {TALVIN_STATUS_TRADE_DISABLED, "TRADE_DISABLED", "trading is prohibited"},
        {TALVIN_STATUS_NO_SERVER, "NO_SERVER", "no connection with the trade server"},
        {TALVIN_STATUS_DLL_DISABLED, "DLL_DISABLED", "the terminal does not allow calls into libraries"},
        {TALVIN_STATUS_LOW_BALANCE, "LOW_BALANCE", "less than 1000 on the account"},
        {TALVIN_STATUS_LIBRARY_DENIED, "LIBRARY_DENIED", "access to the library is not allowed"},
        {TALVIN_STATUS_NO_CONTROL_BLOCK, "NO_CONTROL_BLOCK",
         "the control block cannot be opened: the bridge advisor is not running"},
        {TALVIN_STATUS_NO_TERMINAL, "NO_TERMINAL", "no terminal window exists"},
        {TALVIN_STATUS_NO_ADVISOR, "NO_ADVISOR", "the bridge advisor is not attached"},
    };
    return bits;
}

std::vector<std::string> DecodeStatus(int32_t status) {
    std::vector<std::string> lines;
    auto line = [&](uint32_t value, const char* name, const char* meaning) {
        char b[160];
        std::snprintf(b, sizeof b, "bit %3lu  %-16s  %s", static_cast<unsigned long>(value), name, meaning);
        lines.push_back(b);
    };
    uint32_t rest = static_cast<uint32_t>(status);
    for (const StatusBit& b : StatusBits()) {
        if (rest & static_cast<uint32_t>(b.value)) {
            line(static_cast<uint32_t>(b.value), b.name, b.meaning);
            rest &= ~static_cast<uint32_t>(b.value);
        }
    }
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t v = 1u << bit;
        if (rest & v) line(v, "UNKNOWN", "not a known status bit");
    }
    return lines;
}

std::string StatusNames(int32_t status) {
    std::string names;
    uint32_t rest = static_cast<uint32_t>(status);
    for (const StatusBit& b : StatusBits()) {
        if (rest & static_cast<uint32_t>(b.value)) {
            names += (names.empty() ? "" : ", ") + std::string(b.name);
            rest &= ~static_cast<uint32_t>(b.value);
        }
    }
    if (rest) names += (names.empty() ? "" : ", ") + std::string("UNKNOWN ") + std::to_string(rest);
    return names;
}

std::string CommandName(int32_t command) {
    switch (command) {
    case TALVIN_CMD_NONE: return "none (mailbox free)";
    case TALVIN_CMD_HISTORY: return "position history";
    case TALVIN_CMD_OPEN: return "open positions";
    case TALVIN_CMD_ACCOUNT: return "account values";
    case TALVIN_CMD_BARS: return "bar history";
    case TALVIN_CMD_MODIFY: return "modify order";
    case TALVIN_CMD_CLOSE_PARAM: return "close with parameters";
    case TALVIN_CMD_CLOSE: return "close position";
    case TALVIN_CMD_DELETE: return "delete order";
    default: break;
    }
    if (command >= TALVIN_CMD_NEW_BASE && command <= TALVIN_CMD_NEW_LAST) {
        const OrderKind* k = OrderKindByType(command - TALVIN_CMD_NEW_BASE);
        return std::string("new position: ") + (k ? k->title : "?");
    }
    return "unknown code";
}

std::string HistoryReasonName(int16_t reason) {
    static const char* const REASONS[] = {
        "closed", "stop loss", "take profit", "deleted", "stop out", "partly closed", "cancelled",
    };
    if (reason >= 0 && reason < static_cast<int16_t>(sizeof REASONS / sizeof REASONS[0])) return REASONS[reason];
    return std::to_string(reason);
}

bool IsTerminalTitle(const std::string& title) {
    std::string upper = title.substr(0, 255);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const char* keyword : {"METATRADER", "TELETRADER", "STRAIGHTHOLD"}) {
        if (upper.find(keyword) != std::string::npos) return true;
    }
    return false;
}

const std::vector<OrderKind>& OrderKinds() {
    // type: the terminal's own order types. The three reals are the same
    // for every kind; the int carries the slippage of a market order and
    // the entry price of a pending one, in points of its symbol.
    static const std::vector<OrderKind> kinds = {
        {"buy", "buy", 0, false, Slot::Slippage, Slot::Lots, Slot::StopLoss, Slot::TakeProfit},
        {"sell", "sell", 1, false, Slot::Slippage, Slot::Lots, Slot::StopLoss, Slot::TakeProfit},
        {"buy-limit", "buy limit", 2, true, Slot::PricePoints, Slot::Lots, Slot::StopLoss, Slot::TakeProfit},
        {"sell-limit", "sell limit", 3, true, Slot::PricePoints, Slot::Lots, Slot::StopLoss, Slot::TakeProfit},
        {"buy-stop", "buy stop", 4, true, Slot::PricePoints, Slot::Lots, Slot::StopLoss, Slot::TakeProfit},
        {"sell-stop", "sell stop", 5, true, Slot::PricePoints, Slot::Lots, Slot::StopLoss, Slot::TakeProfit},
    };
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

bool KindCarries(const OrderKind& kind, Slot slot) {
    return kind.intParam == slot || kind.real1 == slot || kind.real2 == slot || kind.real3 == slot;
}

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

NewPosArgs BuildNewPos(const OrderKind& kind, const OrderValues& values) {
    NewPosArgs a;
    a.type = kind.type;
    a.intParam = IntOf(kind.intParam, values);
    a.real1 = RealOf(kind.real1, values);
    a.real2 = RealOf(kind.real2, values);
    a.real3 = RealOf(kind.real3, values);
    return a;
}

int DefaultDigits(const std::string& symbol) {
    // The block form as the library makes it: trimmed, capitals, and with
    // a slash the fourth character dropped.
    size_t b = 0, e = symbol.size();
    while (b < e && static_cast<unsigned char>(symbol[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(symbol[e - 1]) <= 0x20) --e;
    std::string s = symbol.substr(b, e - b);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (s.find('/') != std::string::npos) s = s.substr(0, 3) + (s.size() > 4 ? s.substr(4, 3) : "");
    return s.size() >= 6 && s.compare(3, 3, "JPY") == 0 ? 3 : 5;
}

bool PriceToPoints(double price, int digits, int32_t& points, bool& exact) {
    if (digits < 0 || digits > 9 || !std::isfinite(price)) return false;
    double scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    const double scaled = price * scale;
    const double nearest = std::nearbyint(scaled);
    if (nearest < INT32_MIN || nearest > INT32_MAX) return false;
    points = static_cast<int32_t>(nearest);
    // A price typed on the grid lands within rounding noise of a whole point.
    exact = std::fabs(scaled - nearest) <= 1e-6;
    return true;
}

}  // namespace talvin::tool
