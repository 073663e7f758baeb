// MQL4's built-ins over the paper market, for compiling TalvinBridge.mq4 as
// C++: the test program that includes this header and then the unchanged
// .mq4 is a MetaTrader 4 terminal to TALVIN2.dll, with the paper
// terminal's portable market (papertrade/engine/market.h) behind OrderSend and
// friends and the real talvin-bridge.dll behind the expert's #import.
// The expert's imports are mql4_imports.h, included beside the expert in
// the namespace of each chart's expert (mql4_expert.cpp).
//
// Only what the expert uses is here, each as the MQL4 reference describes
// it, on the paper market's terms, and as unkind as MetaTrader 4 where an
// expert can go wrong (PaperTerminal's modes, off by default): a Market
// Watch that is a subset of the server's symbols, a busy trade context,
// requotes and off quotes, prices checked against the market and the
// slippage, history still loading and "Max bars in chart", comments the
// server rewrites, a timer that fails to start, swap and commission. The
// broker's names carry PaperTerminal::suffix; one symbol the market does
// not know may stand in the Market Watch without quotes (MarketInfo gives 0
// and error 4106).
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
typedef unsigned int uint;
typedef int ENUM_TIMEFRAMES;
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
#define SYMBOL_SELECT 0
#define TERMINAL_TRADE_ALLOWED 8
#define MQL_TRADE_ALLOWED 14
#define CHART_WINDOW_HANDLE 103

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
void PaperSleep(int ms);   // the terminal's Sleep (the Windows side, or a test's clock)
inline void Sleep(int ms) {
    PaperSleep(ms);
    Paper().Advance();
}
inline unsigned int GetTickCount() { return static_cast<unsigned int>(PaperTickMs()); }
inline void Print(const string& s) { Paper().Log("print " + s.narrow()); }
inline void Alert(const string& s) { Paper().Log("alert " + s.narrow()); }

inline int StringLen(const string& s) { return static_cast<int>(s.w().size()); }
// A length of 0 or -1 takes the rest of the string, as in MQL4.
inline string StringSubstr(const string& s, int start, int length = -1) {
    if (start < 0 || start >= StringLen(s)) return string();
    return string(length <= 0 ? s.w().substr(start) : s.w().substr(start, length));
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

// The first open chart of the symbol and period (0: none open yet).
inline int WindowHandle(const string& symbol, int period) {
    PaperTerminal& t = Paper();
    for (const PaperChart& c : t.charts)
        if (c.window != nullptr && c.symbol + t.suffix == symbol.narrow() && c.period == period)
            return static_cast<int>(reinterpret_cast<intptr_t>(c.window));
    return 0;
}
// Each chart's own id, a large number as the terminal's are.
inline datetime ChartID() { return Paper().Chart().id; }
inline long long ChartGetInteger(long long chart, int property) {
    PaperTerminal& t = Paper();
    if (property != CHART_WINDOW_HANDLE) {
        t.lastError = 4051;
        return 0;
    }
    const PaperChart* c = &t.Chart();
    for (const PaperChart& x : t.charts)
        if (chart != 0 && x.id == chart) c = &x;
    return static_cast<long long>(reinterpret_cast<intptr_t>(c->window));
}
inline string Symbol() { return string((Paper().Chart().symbol + Paper().suffix).c_str()); }
inline int Period() { return Paper().Chart().period; }
inline bool EventSetMillisecondTimer(int ms) {
    PaperTerminal& t = Paper();
    if (t.timerFails || ms <= 0) {
        t.lastError = 4001;
        return false;
    }
    t.Chart().timerMs = static_cast<uint32_t>(ms);
    return true;
}
inline void EventKillTimer() { Paper().Chart().timerMs = 0; }

inline bool IsTradeAllowed() {
    PaperTerminal& t = Paper();
    if (!t.tradeDisabledFlag.empty()) {
        if (FILE* f = std::fopen(t.tradeDisabledFlag.c_str(), "rb")) {
            std::fclose(f);
            return false;
        }
    }
    return t.tradeAllowed && t.busyLeft == 0;
}
inline bool IsConnected() { return Paper().connected; }
// IsTradeAllowed is false while the context is busy as well; the trade
// permission's own pieces are these (trade_disabled_flag: the terminal's).
inline bool IsTradeContextBusy() { return Paper().busyLeft > 0; }
inline int TerminalInfoInteger(int property) {
    if (property == TERMINAL_TRADE_ALLOWED) {
        PaperTerminal& t = Paper();
        return t.tradeAllowed && !PaperTerminal::Exists(t.tradeDisabledFlag) ? 1 : 0;
    }
    Paper().lastError = 4051;
    return 0;
}
inline int MQLInfoInteger(int property) {
    if (property == MQL_TRADE_ALLOWED) return 1;
    Paper().lastError = 4051;
    return 0;
}
inline bool IsExpertEnabled() { return true; }
inline bool IsDllsAllowed() { return true; }
inline bool IsLibrariesAllowed() { return true; }
// The server's time; with tick_time the time of the last tick of the
// Market Watch, which stands still while no quote comes.
inline datetime TimeCurrent() {
    PaperTerminal& t = Paper();
    if (!t.tickTime) return t.market->NowMs() / 1000;
    int64_t last = 0;
    for (const std::string& s : t.market->SymbolNames()) {
        std::optional<talvin::paper::Tick> tick = t.market->Quote(s);
        if (t.InWatch(s) && tick && tick->changedMs > last) last = tick->changedMs;
    }
    return last / 1000;
}

// Swap and commission are the test terminal's, on top of the market.
inline double PaperMoney(double x) { return std::round(x * 100.0) / 100.0; }
inline double AccountBalance() {
    return PaperMoney(Paper().market->Account().balanceCents / 100.0 + Paper().ChargesClosed());
}
inline double AccountEquity() {
    PaperTerminal& t = Paper();
    return PaperMoney(t.market->Account().equityCents / 100.0 + t.ChargesClosed() + t.ChargesOpen());
}
inline double AccountMargin() { return Paper().market->Account().marginCents / 100.0; }
inline double AccountFreeMargin() { return PaperMoney(AccountEquity() - AccountMargin()); }

// selected: the Market Watch; else every symbol of the server.
inline int SymbolsTotal(bool selected) { return static_cast<int>(Paper().Watch(selected).size()); }
inline string SymbolName(int pos, bool selected) {
    std::vector<std::string> w = Paper().Watch(selected);
    return pos >= 0 && pos < static_cast<int>(w.size()) ? string(w[pos].c_str()) : string();
}
inline bool SymbolSelect(const string& symbol, bool select) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    if (name.empty()) {
        if (!t.unquoted.empty() && symbol.narrow() == t.unquoted) return true;
        t.lastError = 4106;
        return false;
    }
    if (t.watchAll) return true;
    if (select) t.watch.insert(name);
    else t.watch.erase(name);
    return true;
}
inline long long SymbolInfoInteger(const string& symbol, int property) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    if (property != SYMBOL_SELECT) {
        t.lastError = 4051;
        return 0;
    }
    if (!t.unquoted.empty() && symbol.narrow() == t.unquoted) return 1;
    if (name.empty()) {
        t.lastError = 4106;
        return 0;
    }
    return t.InWatch(name) ? 1 : 0;
}

// Market Watch symbols only: any other gives 0 and 4106.
inline double MarketInfo(const string& symbol, int mode) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    const talvin::paper::SymbolInfo* info = name.empty() ? nullptr : t.market->Info(name);
    if (info == nullptr || !t.InWatch(name)) {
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
    std::string key = name + "/" + std::to_string(timeframe) + "/" + std::to_string(t.maxBars) + "/" +
                      std::to_string(reinterpret_cast<uintptr_t>(t.market.get()));
    auto& slot = cache[key];
    if (slot.first != t.market->NowMs() + 1) {
        slot.second.clear();
        slot.first = t.market->NowMs() + 1;
        if (name.empty()) {
            t.lastError = 4106;
        } else if (!t.InWatch(name)) {
            // The time series serve the Market Watch's symbols only.
            t.lastError = 4106;
            slot.first = 0;
        } else {
            int cap = t.maxBars > 0 ? t.maxBars : 100000;
            talvin::paper::Result r = t.market->Bars(name, timeframe == 0 ? t.Chart().period : timeframe, cap, slot.second);
            if (!r.Ok()) t.lastError = r.code;
        }
    }
    return slot.second;
}

struct MqlRates {
    datetime time;
    double open, high, low, close;
    long long tick_volume;
    int spread;
    long long real_volume;
};
// Bars from shift `start` (0: the newest) back, oldest first into `rates`.
// A series of a symbol outside the Market Watch: -1 and 4106; one that no
// chart shows: its first requests find it loading (-1 and 4066); at most
// "Max bars in chart" (max_bars) of them.
template <size_t N>
inline int CopyRates(const string& symbol, int timeframe, int start, int count, MqlRates (&rates)[N]) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    if (name.empty() || !t.InWatch(name)) {
        t.lastError = 4106;
        return -1;
    }
    int tf = timeframe == 0 ? t.Chart().period : timeframe;
    bool onChart = false;
    for (const PaperChart& c : t.charts) onChart = onChart || (c.symbol == name && c.period == tf);
    int& asked = t.seriesAsked[name + "/" + std::to_string(tf)];
    if (!onChart && asked < t.historyLoadingTimes) {
        ++asked;
        t.lastError = 4066;
        return -1;
    }
    const std::vector<talvin::paper::Bar>& bars = PaperBars(symbol, timeframe);
    if (bars.empty()) {
        if (t.lastError == 0) t.lastError = 4073;
        return -1;
    }
    int have = static_cast<int>(bars.size()) - (start < 0 ? 0 : start);
    if (start < 0 || have <= 0 || count <= 0) {
        t.lastError = 4051;
        return -1;
    }
    int n = count < have ? count : have;
    if (n > static_cast<int>(N)) n = static_cast<int>(N);
    int digits = static_cast<int>(MarketInfo(symbol, MODE_DIGITS));
    size_t first = bars.size() - static_cast<size_t>(start) - static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) {
        const talvin::paper::Bar& b = bars[first + static_cast<size_t>(i)];
        rates[i].time = b.time;
        rates[i].open = talvin::paper::ToPrice(b.open, digits);
        rates[i].high = talvin::paper::ToPrice(b.high, digits);
        rates[i].low = talvin::paper::ToPrice(b.low, digits);
        rates[i].close = talvin::paper::ToPrice(b.close, digits);
        rates[i].tick_volume = b.volume;
        rates[i].spread = 0;
        rates[i].real_volume = 0;
    }
    return n;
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
inline double OrderSwap() { return PaperMoney(Paper().Swap(Paper().order, Paper().selectedHistory)); }
inline double OrderCommission() { return PaperMoney(Paper().Commission(Paper().order)); }
inline datetime OrderExpiration() {
    auto it = Paper().expirations.find(Paper().order.ticket);
    return it == Paper().expirations.end() ? 0 : it->second;
}
inline int OrderMagicNumber() { return Paper().order.tag; }
// What the server writes into a comment: "[sl]", "[tp]", "so: ..." and the
// "to #N" / "from #N" of a partial close.
inline string PaperServerComment() {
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
        case talvin::paper::STOP_LOSS_HIT: return string((t.comments[o.ticket] + "[sl]").c_str());
        case talvin::paper::TAKE_PROFIT_HIT: return string((t.comments[o.ticket] + "[tp]").c_str());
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
    auto it = t.comments.find(o.ticket);
    return it == t.comments.end() ? string() : string(it->second.c_str());
}
// A server that rewrites comments (comment_rewrite) keeps none of these.
inline string OrderComment() {
    if (!Paper().commentRewrite.empty()) return string(Paper().commentRewrite.c_str());
    return PaperServerComment();
}

inline bool PaperResult(const talvin::paper::Result& r, const char* what) {
    Paper().Log(std::string(what) + " " + std::to_string(r.code) + " " + r.text);
    if (!r.Ok()) Paper().lastError = r.code;
    return r.Ok();
}

// The trade context: busy (146), then off quotes (136), then a requote
// (138), each as many times as set, for every request until one goes through.
inline bool PaperContextRefuses(bool market) {
    PaperTerminal& t = Paper();
    int code = 0;
    if (t.busyLeft > 0) {
        --t.busyLeft;
        code = 146;
    } else if (market && t.offQuotesLeft > 0) {
        --t.offQuotesLeft;
        code = 136;
    } else if (market && t.requoteLeft > 0) {
        --t.requoteLeft;
        code = 138;
    }
    if (code == 0) return false;
    t.Log("refused " + std::to_string(code));
    t.lastError = code;
    return true;
}
inline void PaperContextRearm() {
    PaperTerminal& t = Paper();
    t.busyLeft = t.busyTimes;
    t.offQuotesLeft = t.offQuotesTimes;
    t.requoteLeft = t.requoteTimes;
}
// A market price the server takes: within `slippage` points of the
// current one (else 138), and a price at all (else 129).
inline bool PaperPriceTaken(const std::string& name, bool atAsk, double price, int slippage) {
    PaperTerminal& t = Paper();
    const talvin::paper::SymbolInfo* info = t.market->Info(name);
    std::optional<talvin::paper::Tick> tick = t.market->Quote(name);
    if (info == nullptr || !tick) {
        t.lastError = 136;
        return false;
    }
    if (!(price > 0) || !std::isfinite(price)) {
        t.lastError = 129;
        return false;
    }
    double now = talvin::paper::ToPrice(atAsk ? tick->ask : tick->bid, info->digits);
    double point = talvin::paper::PointSize(info->digits);
    if (std::fabs(price - now) > (slippage < 0 ? 0 : slippage) * point + point / 2) {
        t.Log("requote " + std::to_string(price) + " against " + std::to_string(now));
        t.lastError = 138;
        return false;
    }
    return true;
}

inline int OrderSend(const string& symbol, int type, double lots, double price, int slippage, double stopLoss,
                     double takeProfit, const string& comment, int magic, datetime expiration, color) {
    PaperTerminal& t = Paper();
    std::string name = t.MarketName(symbol.narrow());
    if (name.empty() || !t.InWatch(name)) {
        t.lastError = 4106;
        return -1;
    }
    if (PaperContextRefuses(type <= OP_SELL)) return -1;
    if (type <= OP_SELL && !PaperPriceTaken(name, type == OP_BUY, price, slippage)) return -1;
    talvin::paper::OpenRequest request;
    request.symbol = name;
    request.type = type;
    request.lots = lots;
    request.price = type > OP_SELL ? price : 0;
    request.stopLoss = stopLoss;
    request.takeProfit = takeProfit;
    request.tag = magic;
    talvin::paper::Result r = t.market->Open(request);
    if (!PaperResult(r, "OrderSend")) return -1;
    PaperContextRearm();
    t.comments[r.ticket] = comment.narrow();
    if (expiration != 0) t.expirations[r.ticket] = expiration;
    return r.ticket;
}

inline bool OrderModify(int ticket, double price, double stopLoss, double takeProfit, datetime expiration, color) {
    if (PaperContextRefuses(false)) return false;
    bool ok = PaperResult(Paper().market->Modify(ticket, price, stopLoss, takeProfit), "OrderModify");
    if (ok) {
        PaperContextRearm();
        if (expiration != 0) Paper().expirations[ticket] = expiration;
    }
    return ok;
}

inline bool OrderClose(int ticket, double lots, double price, int slippage, color) {
    PaperTerminal& t = Paper();
    for (const talvin::paper::Order& o : t.market->OpenOrders()) {
        if (o.ticket != ticket) continue;
        if (o.type <= OP_SELL) {
            if (PaperContextRefuses(true)) return false;
            // A buy closes at the bid, a sell at the ask.
            if (!PaperPriceTaken(o.symbol, o.type == OP_SELL, price, slippage)) return false;
        }
        std::string comment = t.comments[ticket];
        bool whole = std::fabs(o.lots / 100.0 - lots) < 1e-6;
        talvin::paper::Result r = whole ? t.market->Close(ticket) : t.market->ClosePart(ticket, lots);
        if (!PaperResult(r, "OrderClose")) return false;
        PaperContextRearm();
        if (!whole && r.ticket != 0 && r.ticket != ticket) t.comments[r.ticket] = comment;
        return true;
    }
    return PaperResult(t.market->Close(ticket), "OrderClose");
}

inline bool OrderDelete(int ticket, color) {
    if (PaperContextRefuses(false)) return false;
    bool ok = PaperResult(Paper().market->Delete(ticket), "OrderDelete");
    if (ok) PaperContextRearm();
    return ok;
}

