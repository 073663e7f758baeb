// MQL4's built-ins over the paper market, for compiling TalvinBridge.mq4 as
// C++: the test program that includes this header and then the unchanged
// .mq4 is a MetaTrader 4 terminal to TALVIN2.dll, with the paper
// terminal's portable market (papertrade/engine/market.h) behind OrderSend and
// friends and the real talvin-bridge.dll behind the expert's #import.
//
// The import prototypes of the .mq4 stay visible to C++: those that take
// only numbers are redeclarations of the DLL's own (talvin_bridge.h) and
// call it directly; those with a string or a reference are overloads that
// this header defines over the DLL's. A prototype that matches neither is
// declared and never defined, and the program fails to link.
//
// Only what the expert uses is here, each as the MQL4 reference describes
// it, on the paper market's terms: the Market Watch is the market's
// symbols with the broker's suffix (PaperTerminal::suffix) and, if set,
// one symbol the market does not know (no quotes: MarketInfo gives 0 and
// error 4106).
//
// No Windows header may come into this translation unit: MQL4's
// GetLastError and others share their names with the Win32 API. The
// terminal's window lives in mql4_terminal_main.cpp.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mt4/talvin_bridge.h"
#include "mt4-test-terminal/mql4_paper_terminal.h"

// ---- types and constants --------------------------------------------------

typedef long long datetime;
typedef unsigned short ushort;
typedef int color;
#define clrNONE (-1)
#define input
#define INIT_SUCCEEDED 0
#define INIT_FAILED 1
#define OP_BUY 0
#define OP_SELL 1
#define OP_BUYLIMIT 2
#define OP_SELLLIMIT 3
#define OP_BUYSTOP 4
#define OP_SELLSTOP 5
#define SELECT_BY_POS 0
#define SELECT_BY_TICKET 1
#define MODE_TRADES 0
#define MODE_HISTORY 1
#define MODE_TIME 5
#define MODE_BID 9
#define MODE_ASK 10
#define MODE_POINT 11
#define MODE_DIGITS 12
#define MODE_MINLOT 23
#define MODE_LOTSTEP 24
#define MODE_MAXLOT 25

class string {
public:
    string() = default;
    string(const char* s) {
        while (s && *s) text_ += static_cast<wchar_t>(static_cast<unsigned char>(*s++));
    }
    string(const wchar_t* s) : text_(s ? s : L"") {}
    explicit string(std::wstring s) : text_(std::move(s)) {}
    const wchar_t* c_str() const { return text_.c_str(); }
    const std::wstring& w() const { return text_; }
    std::string narrow() const {
        std::string out;
        for (wchar_t c : text_) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    friend string operator+(const string& a, const string& b) { return string(a.text_ + b.text_); }
    friend string operator+(const char* a, const string& b) { return string(a) + b; }
    friend string operator+(const string& a, const char* b) { return a + string(b); }
    friend bool operator==(const string& a, const string& b) { return a.text_ == b.text_; }
    friend bool operator!=(const string& a, const string& b) { return a.text_ != b.text_; }

private:
    std::wstring text_;
};

// ---- MQL4 built-ins ------------------------------------------------------------

inline int GetLastError() {
    int e = Paper().lastError;
    Paper().lastError = 0;
    return e;
}
inline void ResetLastError() { Paper().lastError = 0; }
inline bool RefreshRates() {
    Paper().Advance();
    return true;
}
inline void Print(const string& s) { Paper().Log("print " + s.narrow()); }
inline void Alert(const string& s) { Paper().Log("alert " + s.narrow()); }

inline int StringLen(const string& s) { return static_cast<int>(s.w().size()); }
inline string StringSubstr(const string& s, int start, int length = -1) {
    if (start < 0 || start >= StringLen(s)) return string();
    return string(length < 0 ? s.w().substr(start) : s.w().substr(start, length));
}
inline int StringFind(const string& s, const string& part, int start = 0) {
    size_t at = s.w().find(part.w(), start < 0 ? 0 : start);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
inline ushort StringGetCharacter(const string& s, int pos) {
    return pos >= 0 && pos < StringLen(s) ? static_cast<ushort>(s.w()[pos]) : 0;
}
inline string IntegerToString(long long n) { return string(std::to_string(n).c_str()); }
inline string DoubleToString(double x, int digits = 8) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, x);
    return string(b);
}
inline double NormalizeDouble(double x, int digits) {
    double f = std::pow(10.0, digits);
    return std::round(x * f) / f;
}
inline double MathRound(double x) { return std::round(x); }
inline double MathAbs(double x) { return std::fabs(x); }

inline int WindowHandle(const string&, int) { return static_cast<int>(reinterpret_cast<intptr_t>(Paper().chart)); }
inline string Symbol() { return string((Paper().chartSymbol + Paper().suffix).c_str()); }
inline int Period() { return Paper().chartPeriod; }
inline bool EventSetMillisecondTimer(int ms) {
    Paper().timerMs = ms > 0 ? static_cast<uint32_t>(ms) : 1;
    return true;
}
inline void EventKillTimer() { Paper().timerMs = 0; }

inline bool IsTradeAllowed() {
    PaperTerminal& t = Paper();
    if (!t.tradeDisabledFlag.empty()) {
        if (FILE* f = std::fopen(t.tradeDisabledFlag.c_str(), "rb")) {
            std::fclose(f);
            return false;
        }
    }
    return t.tradeAllowed;
}
inline bool IsConnected() { return Paper().connected; }
inline bool IsDllsAllowed() { return true; }
inline bool IsLibrariesAllowed() { return true; }
inline datetime TimeCurrent() { return Paper().market->NowMs() / 1000; }

inline double AccountBalance() { return Paper().market->Account().balanceCents / 100.0; }
inline double AccountEquity() { return Paper().market->Account().equityCents / 100.0; }
inline double AccountMargin() { return Paper().market->Account().marginCents / 100.0; }
inline double AccountFreeMargin() { return Paper().market->Account().freeMarginCents / 100.0; }

inline int SymbolsTotal(bool) { return static_cast<int>(Paper().Watch().size()); }
inline string SymbolName(int pos, bool) {
    std::vector<std::string> w = Paper().Watch();
    return pos >= 0 && pos < static_cast<int>(w.size()) ? string(w[pos].c_str()) : string();
}

inline double MarketInfo(const string& symbol, int mode) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    const talvin::paper::SymbolInfo* info = name.empty() ? nullptr : t.market->Info(name);
    if (info == nullptr) {
        t.lastError = 4106;
        return 0;
    }
    std::optional<talvin::paper::Tick> tick = t.market->Quote(name);
    switch (mode) {
    case MODE_BID: return tick ? talvin::paper::ToPrice(tick->bid, info->digits) : 0;
    case MODE_ASK: return tick ? talvin::paper::ToPrice(tick->ask, info->digits) : 0;
    case MODE_TIME: return tick ? static_cast<double>(tick->changedMs / 1000) : 0;
    case MODE_POINT: return talvin::paper::PointSize(info->digits);
    case MODE_DIGITS: return info->digits;
    case MODE_MINLOT: return info->minLot / 100.0;
    case MODE_LOTSTEP: return info->lotStep / 100.0;
    case MODE_MAXLOT: return info->maxLot / 100.0;
    default: t.lastError = 4051; return 0;
    }
}

// ---- bars ------------------------------------------------------------------------

inline const std::vector<talvin::paper::Bar>& PaperBars(const string& symbol, int timeframe) {
    // One walk per symbol, timeframe and moment: the expert asks bar by bar.
    static std::map<std::string, std::pair<int64_t, std::vector<talvin::paper::Bar>>> cache;
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    std::string key = name + "/" + std::to_string(timeframe);
    auto& slot = cache[key];
    if (slot.first != t.market->NowMs() + 1) {
        slot.second.clear();
        slot.first = t.market->NowMs() + 1;
        if (name.empty()) {
            t.lastError = 4106;
        } else {
            talvin::paper::Result r = t.market->Bars(name, timeframe == 0 ? t.chartPeriod : timeframe, 100000, slot.second);
            if (!r.Ok()) t.lastError = r.code;
        }
    }
    return slot.second;
}
// shift 0 is the newest bar.
inline const talvin::paper::Bar* PaperBar(const string& symbol, int timeframe, int shift) {
    const std::vector<talvin::paper::Bar>& bars = PaperBars(symbol, timeframe);
    if (shift < 0 || shift >= static_cast<int>(bars.size())) return nullptr;
    return &bars[bars.size() - 1 - shift];
}
inline int PaperDigits(const string& symbol) { return static_cast<int>(MarketInfo(symbol, MODE_DIGITS)); }
inline int iBars(const string& symbol, int timeframe) { return static_cast<int>(PaperBars(symbol, timeframe).size()); }
inline datetime iTime(const string& s, int tf, int shift) {
    const talvin::paper::Bar* b = PaperBar(s, tf, shift);
    return b ? b->time : 0;
}
#define TALVIN_PAPER_BAR_VALUE(fn, field)                                                   \
    inline double fn(const string& s, int tf, int shift) {                                  \
        const talvin::paper::Bar* b = PaperBar(s, tf, shift);                               \
        return b ? talvin::paper::ToPrice(b->field, PaperDigits(s)) : 0;                    \
    }
TALVIN_PAPER_BAR_VALUE(iOpen, open)
TALVIN_PAPER_BAR_VALUE(iHigh, high)
TALVIN_PAPER_BAR_VALUE(iLow, low)
TALVIN_PAPER_BAR_VALUE(iClose, close)
inline long long iVolume(const string& s, int tf, int shift) {
    const talvin::paper::Bar* b = PaperBar(s, tf, shift);
    return b ? b->volume : 0;
}

// ---- orders ----------------------------------------------------------------------

inline int OrdersTotal() { return static_cast<int>(Paper().market->OpenOrders().size()); }
inline int OrdersHistoryTotal() { return static_cast<int>(Paper().market->History().size()); }

inline bool OrderSelect(int index, int select, int pool = MODE_TRADES) {
    PaperTerminal& t = Paper();
    std::vector<talvin::paper::Order> open = t.market->OpenOrders();
    const std::vector<talvin::paper::Order>& history = t.market->History();
    t.selected = false;
    if (select == SELECT_BY_POS) {
        if (pool == MODE_TRADES && index >= 0 && index < static_cast<int>(open.size())) {
            t.order = open[index];
            t.selectedHistory = false;
            t.selected = true;
        } else if (pool == MODE_HISTORY && index >= 0 && index < static_cast<int>(history.size())) {
            t.order = history[index];
            t.selectedHistory = true;
            t.selected = true;
        }
    } else {
        // By ticket the pool does not matter: open orders first, then the history.
        for (const talvin::paper::Order& o : open) {
            if (o.ticket == index) {
                t.order = o;
                t.selectedHistory = false;
                t.selected = true;
            }
        }
        for (size_t i = 0; !t.selected && i < history.size(); ++i) {
            if (history[i].ticket == index) {
                t.order = history[i];
                t.selectedHistory = true;
                t.selected = true;
            }
        }
    }
    if (!t.selected) t.lastError = 4108;
    return t.selected;
}

inline int PaperOrderDigits() {
    const talvin::paper::SymbolInfo* info = Paper().market->Info(Paper().order.symbol);
    return info ? info->digits : 5;
}
inline int OrderTicket() { return Paper().order.ticket; }
inline string OrderSymbol() { return string((Paper().order.symbol + Paper().suffix).c_str()); }
inline int OrderType() { return Paper().order.type; }
inline double OrderLots() { return Paper().order.lots / 100.0; }
inline double OrderOpenPrice() { return talvin::paper::ToPrice(Paper().order.openPrice, PaperOrderDigits()); }
inline double OrderStopLoss() { return talvin::paper::ToPrice(Paper().order.stopLoss, PaperOrderDigits()); }
inline double OrderTakeProfit() { return talvin::paper::ToPrice(Paper().order.takeProfit, PaperOrderDigits()); }
inline double OrderClosePrice() { return talvin::paper::ToPrice(Paper().order.closePrice, PaperOrderDigits()); }
inline datetime OrderOpenTime() { return Paper().order.openMs / 1000; }
inline datetime OrderCloseTime() { return Paper().selectedHistory ? Paper().order.closeMs / 1000 : 0; }
inline double OrderProfit() { return Paper().order.profitCents / 100.0; }
inline int OrderMagicNumber() { return Paper().order.tag; }
// What the server writes into a comment: "[sl]", "[tp]", "so: ..." and the
// "to #N" / "from #N" of a partial close.
inline string OrderComment() {
    PaperTerminal& t = Paper();
    const talvin::paper::Order& o = t.order;
    auto other = [&](bool newer) -> int32_t {
        std::vector<talvin::paper::Order> all = t.market->OpenOrders();
        all.insert(all.end(), t.market->History().begin(), t.market->History().end());
        int32_t best = 0;
        for (const talvin::paper::Order& x : all) {
            if (x.ticket == o.ticket || x.tag != o.tag || x.openMs != o.openMs) continue;
            if (newer && x.ticket > o.ticket && (best == 0 || x.ticket < best)) best = x.ticket;
            if (!newer && x.ticket < o.ticket && x.ticket > best) best = x.ticket;
        }
        return best;
    };
    if (t.selectedHistory) {
        switch (o.reason) {
        case talvin::paper::STOP_LOSS_HIT: return "TALVIN2[sl]";
        case talvin::paper::TAKE_PROFIT_HIT: return "TALVIN2[tp]";
        case talvin::paper::STOPPED_OUT: return "so: margin level below the stop out";
        case talvin::paper::PART_CLOSED: return string(("to #" + std::to_string(other(true))).c_str());
        case talvin::paper::NO_MONEY_AT_TRIGGER: return "cancelled [no money]";
        default: break;
        }
    } else {
        int32_t from = other(false);
        if (from != 0 && !t.market->History().empty()) {
            for (const talvin::paper::Order& h : t.market->History()) {
                if (h.ticket == from && h.reason == talvin::paper::PART_CLOSED)
                    return string(("from #" + std::to_string(from)).c_str());
            }
        }
    }
    return "TALVIN2";
}

inline bool PaperResult(const talvin::paper::Result& r, const char* what) {
    Paper().Log(std::string(what) + " " + std::to_string(r.code) + " " + r.text);
    if (!r.Ok()) Paper().lastError = r.code;
    return r.Ok();
}

inline int OrderSend(const string& symbol, int type, double lots, double price, int, double stopLoss,
                     double takeProfit, const string&, int magic, datetime, color) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    if (name.empty()) {
        t.lastError = 4106;
        return -1;
    }
    talvin::paper::OpenRequest request;
    request.symbol = name;
    request.type = type;
    request.lots = lots;
    request.price = type > OP_SELL ? price : 0;
    request.stopLoss = stopLoss;
    request.takeProfit = takeProfit;
    request.tag = magic;
    talvin::paper::Result r = t.market->Open(request);
    return PaperResult(r, "OrderSend") ? r.ticket : -1;
}

inline bool OrderModify(int ticket, double price, double stopLoss, double takeProfit, datetime, color) {
    return PaperResult(Paper().market->Modify(ticket, price, stopLoss, takeProfit), "OrderModify");
}

inline bool OrderClose(int ticket, double lots, double, int, color) {
    PaperTerminal& t = Paper();
    for (const talvin::paper::Order& o : t.market->OpenOrders()) {
        if (o.ticket == ticket && std::fabs(o.lots / 100.0 - lots) < 1e-6)
            return PaperResult(t.market->Close(ticket), "OrderClose");
    }
    return PaperResult(t.market->ClosePart(ticket, lots), "OrderClose");
}

inline bool OrderDelete(int ticket, color) { return PaperResult(Paper().market->Delete(ticket), "OrderDelete"); }

// ---- the imports that take a string or a reference -----------------------------

inline int TalvinBridgeOpen(int chart, string rule, int& owner) { return TalvinBridgeOpen(chart, rule.c_str(), &owner); }
inline int TalvinBridgeQuote(int chart, int index, string name, double bid, double ask, datetime time) {
    return TalvinBridgeQuote(chart, index, name.c_str(), bid, ask, time);
}
inline int TalvinBridgeSymbolIs(int chart, string name) { return TalvinBridgeSymbolIs(chart, name.c_str()); }
inline int TalvinBridgePosition(int chart, int ticket, string symbol, int type, int tag, datetime openTime,
                                double lots, datetime closeTime, double openPrice, double stopLoss,
                                double takeProfit, double price, double profit, string comment) {
    return TalvinBridgePosition(chart, ticket, symbol.c_str(), type, tag, openTime, lots, closeTime, openPrice,
                                stopLoss, takeProfit, price, profit, comment.c_str());
}
inline int TalvinBridgeAnswer(int chart, int errorCode, string note) {
    return TalvinBridgeAnswer(chart, errorCode, note.c_str());
}
