/*
 * Holds the built-in table of currency pairs and the conversions between decimal prices or lots
 * and the whole-number units the market works in. Lookups by name go through BuiltinSymbol;
 * GuessSymbol tries that first and derives currencies and digits from the name when it finds
 * nothing. The table is built on first use and is not changed after that.
 */
#include "papertrade/engine/symbols.h"

#include <cctype>
#include <cmath>

namespace talvin::paper {

namespace {

double Pow10(int digits) {
    double p = 1;
    for (int i = 0; i < digits; ++i) p *= 10;
    return p;
}

SymbolInfo Major(const char* name, int digits, Points spread, Points start, int64_t sigmaTenths) {
    SymbolInfo s;
    s.name = name;
    s.base = s.name.substr(0, 3);
    s.quote = s.name.substr(3, 3);
    s.digits = digits;
    s.spread = spread;
    s.startPrice = start;
    s.minuteSigmaTenths = sigmaTenths;
    return s;
}

// Daily moves of roughly 0.4% to 0.6%, spread over 1440 minutes by the
// square-root rule: EURUSD about 50 pips a day is 13.2 points a minute.
const std::vector<SymbolInfo>& Table() {
    // Being static and const, the vector is never resized, so the pointers BuiltinSymbol hands out
    // stay good until the program ends.
    static const std::vector<SymbolInfo> table = {
        Major("EURUSD", 5, 10, 110400, 132),
        Major("GBPUSD", 5, 14, 127300, 169),
        Major("USDJPY", 3, 12, 141000, 224),
        Major("USDCHF", 5, 15, 84200, 100),
        Major("AUDUSD", 5, 12, 68100, 108),
        Major("USDCAD", 5, 16, 132500, 140),
    };
    return table;
}

}  // namespace

double PointSize(int digits) { return 1.0 / Pow10(digits); }

double ToPrice(Points p, int digits) {
    // Division by an exact power of ten gives the double nearest to the
    // decimal price, the same value the literal would have.
    return static_cast<double>(p) / Pow10(digits);
}

Points ToPoints(double price, int digits) {
    return static_cast<Points>(std::llround(price * Pow10(digits)));
}

// Rounds in units of 0.01 lot: 0.125 lots is 12.5 steps, which rounds to 12 under the default mode
// and sets exact to false. A value that is not finite, or beyond 1e12 steps, returns 0.
CentiLots ToCentiLots(double lots, bool* exact) {
    double steps = lots * 100.0;
    double nearest = std::nearbyint(steps);
    if (exact) *exact = std::isfinite(steps) && std::fabs(steps - nearest) <= 0.01;
    if (!std::isfinite(steps) || std::fabs(nearest) > 1e12) return 0;
    return static_cast<CentiLots>(nearest);
}

const SymbolInfo* BuiltinSymbol(const std::string& name) {
    for (const SymbolInfo& s : Table())
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::string> BuiltinSymbolNames() {
    std::vector<std::string> names;
    for (const SymbolInfo& s : Table()) names.push_back(s.name);
    return names;
}

std::vector<std::string> DefaultSymbolNames() { return {"EURUSD", "GBPUSD", "USDJPY", "USDCHF"}; }

SymbolInfo GuessSymbol(const std::string& name) {
    if (const SymbolInfo* b = BuiltinSymbol(name)) return *b;
    SymbolInfo s;
    s.name = name;
    // Only the first six characters are tested, so EURUSD.m still gives EUR and USD, while US500
    // is too short and keeps both currencies empty with 5 digits.
    bool letters = name.size() >= 6;
    for (size_t i = 0; i < 6 && i < name.size(); ++i)
        letters = letters && std::isalpha(static_cast<unsigned char>(name[i]));
    if (letters) {
        s.base = name.substr(0, 3);
        s.quote = name.substr(3, 3);
    }
    s.digits = s.quote == "JPY" ? 3 : 5;
    return s;
}

}  // namespace talvin::paper
