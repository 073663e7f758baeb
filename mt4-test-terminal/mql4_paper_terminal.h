// The paper terminal behind MQL4's built-ins (mql4_paper.h): the market, the
// Market Watch with the broker's suffix, the terminal's switches and the
// order OrderSelect chose. Free of MQL4 names, so that the Windows side of
// the test program (mql4_terminal_main.cpp) can include it with windows.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "papertrade/engine/market.h"

// Milliseconds of the machine's clock (GetTickCount64), from the Windows side.
uint64_t PaperTickMs();

// ---- the terminal behind the built-ins --------------------------------------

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

    std::vector<std::string> Watch() const {
        std::vector<std::string> names;
        for (const std::string& s : market->SymbolNames()) names.push_back(s + suffix);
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

