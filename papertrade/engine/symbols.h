// What the paper terminal knows of a symbol: its price grid, its spread,
// its contract and lot rules, and the two currencies that decide how its
// profit and margin turn into the account currency (always USD).
//
// Prices inside the market are whole points (1 point = 10^-digits), so
// levels compare exactly; the library's single-precision reals are rounded
// onto that grid when a command arrives. Volumes are whole hundredths of a
// lot for the same reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvin::paper {

using Points = int64_t;      // price in points of its symbol
using CentiLots = int64_t;   // volume in 0.01 lots

struct SymbolInfo {
    std::string name;            // block form, e.g. EURUSD (at most 15 characters)
    std::string base = "";       // currency bought by a buy, e.g. EUR
    std::string quote = "";      // currency the price is counted in, e.g. USD
    int digits = 5;
    Points spread = 10;          // ask - bid, constant
    double contractSize = 100000;
    CentiLots minLot = 1, maxLot = 10000, lotStep = 1;

    // Built-in generator: first bid, and the standard deviation of one
    // minute's move in tenths of a point before the hour-of-day factor.
    Points startPrice = 0;
    int64_t minuteSigmaTenths = 0;
};

// 10^-digits, exact enough for display; conversions use ToPrice/ToPoints.
double PointSize(int digits);
double ToPrice(Points p, int digits);
// Nearest point of a (possibly single-precision) price.
Points ToPoints(double price, int digits);
// Nearest multiple of 0.01 lot; sets exact=false when the value lies more
// than 1% of a step away from it.
CentiLots ToCentiLots(double lots, bool* exact);

// The built-in majors, with typical retail spreads and volatility around
// the start of 2024. Null for an unknown name.
const SymbolInfo* BuiltinSymbol(const std::string& name);
std::vector<std::string> BuiltinSymbolNames();
// Symbols quoted when the settings name none.
std::vector<std::string> DefaultSymbolNames();

// What a name that is not built in most likely is: six letters give base and quote,
// JPY quotes get 3 digits; anything else needs its values from settings.
SymbolInfo GuessSymbol(const std::string& name);

}  // namespace talvin::paper
