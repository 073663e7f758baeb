// The paper terminal behind MQL4's built-ins (mql4_paper.h): the market, the
// Market Watch with the broker's suffix, the terminal's switches and the
// order OrderSelect chose. Free of MQL4 names, so that the Windows side of
// the test program (mql4_terminal_main.cpp) can include it with windows.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "papertrade/engine/market.h"

// Milliseconds of the machine's clock (GetTickCount64), from the Windows side.
uint64_t PaperTickMs();

// ---- the terminal behind the built-ins --------------------------------------

// One chart of the terminal, with the expert on it.
struct PaperChart {
    std::string symbol = "EURUSD";   // the market's name
    int period = 60;
    void* window = nullptr;          // HWND; 0 until the chart opens
    int64_t id = 0;                  // ChartID()
    uint32_t timerMs = 0;            // 0: no timer
    uint64_t nextTimer = 0;
};

struct PaperTerminal {
    std::unique_ptr<talvin::paper::Market> market;
    std::string suffix;                // broker's names: EURUSD + suffix
    std::string unquoted;              // a Market Watch symbol without quotes ("" none)
    std::string chartSymbol = "EURUSD";
    int chartPeriod = 60;
    double speed = 0;                  // replay seconds per real second
    int64_t startMs = 0;
    uint64_t startTick = 0;
    bool tradeAllowed = true, connected = true;
    std::string tradeDisabledFlag;     // a file whose presence forbids trading
    int lastError = 0;
    void* chart = nullptr;           // the chart window (HWND)
    uint32_t timerMs = 0;
    FILE* log = nullptr;
    // The order OrderSelect chose.
    bool selected = false, selectedHistory = false;
    talvin::paper::Order order;

    // The charts and the one whose expert runs now (its ChartID, Symbol,
    // Period and timer are the built-ins' answers).
    std::vector<PaperChart> charts = std::vector<PaperChart>(1);
    size_t current = 0;
    PaperChart& Chart() { return charts[current < charts.size() ? current : 0]; }

    // Where the terminal is as unkind as MetaTrader 4 (all off by default).
    // The Market Watch: every symbol of the market (watchAll), or these
    // market names; SymbolSelect adds to it.
    bool watchAll = true;
    std::set<std::string> watch;
    // Every trade request meets the context busy (146), a requote (138) or
    // off quotes (136) this many times before it goes through.
    int busyTimes = 0, requoteTimes = 0, offQuotesTimes = 0;
    int busyLeft = 0, requoteLeft = 0, offQuotesLeft = 0;
    // The first requests of a series not on a chart find its history
    // still loading (4066, no bars).
    int historyLoadingTimes = 0;
    std::map<std::string, int> seriesAsked;
    int maxBars = 0;                   // Tools > Options > Charts > Max bars in chart; 0: no cap
    bool timerFails = false;           // EventSetMillisecondTimer fails
    int deinitLimitMs = 2500;          // the terminal cuts OnDeinit off after this
    bool tickTime = false;             // TimeCurrent: the last tick's time, standing still without ticks
    std::string commentRewrite;        // the server replaces every order's comment by this ("": keeps it)
    double commissionPerLot = 0;       // charged when a position opens, per lot
    double swapPerLotDay = 0;          // charged per lot for each day held, the first day included
    std::map<int32_t, std::string> comments;      // ticket: comment as the server keeps it
    std::map<int32_t, int64_t> expirations;       // ticket: expiration of a pending order

    bool InWatch(const std::string& marketName) const {
        return watchAll || watch.count(marketName) != 0;
    }
    // Swap and commission of an order in account money (negative: paid).
    double Commission(const talvin::paper::Order& o) const {
        if (o.type > 1) return 0;
        return -commissionPerLot * o.lots / 100.0;
    }
    double Swap(const talvin::paper::Order& o, bool closed) const {
        if (o.type > 1) return 0;
        int64_t end = closed ? o.closeMs : market->NowMs();
        int64_t days = (end - o.openMs) / 86400000 + 1;
        return -swapPerLotDay * o.lots / 100.0 * static_cast<double>(days);
    }
    // What swap and commission took from the balance (closed trades) and
    // from the equity (all trades).
    double ChargesClosed() const {
        double sum = 0;
        for (const talvin::paper::Order& o : market->History()) sum += Swap(o, true) + Commission(o);
        return sum;
    }
    double ChargesOpen() const {
        double sum = 0;
        for (const talvin::paper::Order& o : market->OpenOrders()) sum += Swap(o, false) + Commission(o);
        return sum;
    }

    // The server's symbols (selected: the Market Watch's only).
    std::vector<std::string> Watch(bool selectedOnly = false) const {
        std::vector<std::string> names;
        for (const std::string& s : market->SymbolNames())
            if (!selectedOnly || InWatch(s)) names.push_back(s + suffix);
        if (!unquoted.empty()) names.push_back(unquoted);
        return names;
    }
    // The market's name of a terminal name ("" unknown).
    std::string MarketName(const std::string& name) const {
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return "";
        std::string base = name.substr(0, name.size() - suffix.size());
        return market->Info(base) ? base : "";
    }
    // The replay clock: `speed`, or 60 while clockFlag exists (a test lets
    // a still market run for a moment).
    std::string clockFlag;
    uint64_t lastTick = 0;
    double marketMs = 0;
    static bool Exists(const std::string& path) {
        if (path.empty()) return false;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    }
    void Advance() {
        uint64_t now = PaperTickMs();
        if (lastTick == 0) {
            lastTick = now;
            marketMs = static_cast<double>(startMs);
        }
        double rate = speed > 0 ? speed : (Exists(clockFlag) ? 60.0 : 0.0);
        marketMs += static_cast<double>(now - lastTick) * rate;
        lastTick = now;
        if (static_cast<int64_t>(marketMs) > market->NowMs()) market->AdvanceTo(static_cast<int64_t>(marketMs));
    }
    void Log(const std::string& line) {
        if (log) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fflush(log);
        }
    }
};

inline PaperTerminal& Paper() {
    static PaperTerminal terminal;
    return terminal;
}

