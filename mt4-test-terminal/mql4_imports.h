// The expert's #import of talvin-bridge.dll, over the DLL's own functions
// (mt4/talvin_bridge.h): included inside the namespace each expert of the
// test terminal lives in (mql4_expert.cpp), so no include guard. Each
// wrapper has the prototype an MQL4 import of that function must have;
// the .mq4's own prototypes redeclare them, and one that differs declares
// a function nobody defines (the program fails to link).
// tests/unit/bridge_mq4_source_test.cpp compares the .mq4's prototypes
// with the DLL's header, type by type.

inline int TalvinBridgeVersion() { return ::TalvinBridgeVersion(); }
inline int TalvinBridgeOpen(datetime chart, int chartWindow, string rule, datetime& owner) {
    int64_t id = 0;
    int r = ::TalvinBridgeOpen(chart, chartWindow, rule.c_str(), &id);
    owner = id;
    return r;
}
inline int TalvinBridgeClose(datetime chart) { return ::TalvinBridgeClose(chart); }
inline int TalvinBridgeState(datetime chart, int terminalTradeAllowed, int programTradeAllowed, int expertEnabled,
                             int connected, int dllsAllowed, int librariesAllowed, datetime serverTime) {
    return ::TalvinBridgeState(chart, terminalTradeAllowed, programTradeAllowed, expertEnabled, connected, dllsAllowed,
                               librariesAllowed, serverTime);
}
inline int TalvinBridgeAccount(datetime chart, double balance, double equity, double margin, double freeMargin) {
    return ::TalvinBridgeAccount(chart, balance, equity, margin, freeMargin);
}
inline int TalvinBridgeQuote(datetime chart, int index, string name, double bid, double ask, datetime time) {
    return ::TalvinBridgeQuote(chart, index, name.c_str(), bid, ask, time);
}
inline int TalvinBridgePoolOrder(datetime chart, int ticket, int type, double lots, double openPrice, double stopLoss,
                                 double takeProfit) {
    return ::TalvinBridgePoolOrder(chart, ticket, type, lots, openPrice, stopLoss, takeProfit);
}
inline int TalvinBridgePool(datetime chart, int historyTotal, int lastHistoryTicket) {
    return ::TalvinBridgePool(chart, historyTotal, lastHistoryTicket);
}
inline int TalvinBridgeStep(datetime chart, int quoteCount) { return ::TalvinBridgeStep(chart, quoteCount); }
inline int TalvinBridgeSymbolIs(datetime chart, string name) { return ::TalvinBridgeSymbolIs(chart, name.c_str()); }
inline int TalvinBridgeInt(datetime chart, int field) { return ::TalvinBridgeInt(chart, field); }
inline double TalvinBridgeReal(datetime chart, int index) { return ::TalvinBridgeReal(chart, index); }
inline int TalvinBridgePosition(datetime chart, int ticket, string symbol, int type, int tag, datetime openTime,
                                double lots, datetime closeTime, double openPrice, double stopLoss, double takeProfit,
                                double price, double profit, double swap, double commission, string comment) {
    return ::TalvinBridgePosition(chart, ticket, symbol.c_str(), type, tag, openTime, lots, closeTime, openPrice,
                                  stopLoss, takeProfit, price, profit, swap, commission, comment.c_str());
}
inline int TalvinBridgeBar(datetime chart, datetime time, double open, double high, double low, double close,
                           int volume) {
    return ::TalvinBridgeBar(chart, time, open, high, low, close, volume);
}
inline int TalvinBridgeAnswer(datetime chart, int errorCode, string note) {
    return ::TalvinBridgeAnswer(chart, errorCode, note.c_str());
}
