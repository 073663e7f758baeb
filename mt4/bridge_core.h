// The portable part of talvin-bridge.dll: everything about the terminal
// side of the blocks that can be decided without the terminal. The DLL
// (bridge_dll.cpp) adds the named mappings, the window and the exports;
// the native tests run this part on plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "talvin2_protocol.h"

namespace talvin::mt4 {

// Terminal names of symbols and the block form. A broker may name EURUSD
// "EURUSD.pro" or "mEURUSD"; the rule is a pattern in which one '*' stands
// for the block form ("*" takes names as they are). A name the rule does
// not fit is taken as it is. Block forms are upper case (the library
// writes them so), hence the name's letters a..z are raised.
class SymbolRule {
public:
    explicit SymbolRule(const std::string& pattern = "*");
    bool Valid() const { return valid_; }
    std::string ToBlock(const std::string& terminalName) const;
    std::string ToTerminal(const std::string& blockForm) const;
    // The terminal's name denotes that block form.
    bool Denotes(const std::string& terminalName, const std::string& blockForm) const;

private:
    bool valid_ = false;
    std::string prefix_, suffix_;
};

// A datetime of MQL4 (seconds since 1970, 8 bytes) as a block's Unix
// time: 0 ("none") for what 32 unsigned bits cannot hold.
uint32_t BlockTime(int64_t datetime);

// UTF-16 (up to a NUL or maxUnits) to code page 1251; what 1251 lacks
// becomes '?'.
std::string Utf16To1251(const uint16_t* text, size_t maxUnits = 4096);

// MetaTrader 4's description of an error code (GetLastError), in English as
// the MQL4 reference gives it; null for a code it does not list.
const char* TradeErrorDescription(int32_t code);
// The errorText of an answer: for 0 the note; otherwise the description
// (or "error N") and, after ": ", the note. At most 299 bytes.
std::string AnswerText(int32_t code, const std::string& note);

// Order types the history list may hold besides 0..5: balance and credit
// operations, which are no positions and are left out.
bool IsTradeRecordType(int type);
// Why a history record ended (posWord2), from its type and the comment
// the server gave it: "[sl]" stop loss, "[tp]" take profit, "so:" stop
// out, "to #N" the part closed of a partial close; a pending order is
// deleted unless the comment says it was cancelled for want of money.
int HistoryReason(int type, const std::string& comment);

// What the expert tells of its terminal on every step. Trading is allowed
// when the terminal, the program and the terminal's AutoTrading button all
// allow it; IsTradeAllowed() is no such piece, since it is also false while
// another expert holds the trade context.
struct TerminalState {
    bool terminalTradeAllowed = false;   // TerminalInfoInteger(TERMINAL_TRADE_ALLOWED)
    bool programTradeAllowed = false;    // MQLInfoInteger(MQL_TRADE_ALLOWED)
    bool expertEnabled = false;          // IsExpertEnabled()
    bool connected = false;
    bool dllsAllowed = false;
    bool librariesAllowed = false;
    bool TradeAllowed() const { return terminalTradeAllowed && programTradeAllowed && expertEnabled; }
    // The terminal's state with every permission given and a connection.
    static TerminalState Healthy() { return {true, true, true, true, true, true}; }
};

// The status word (docs/protocol.md, section 7) from the terminal's state.
// A balance that is no number counts as low.
int32_t StatusWord(const TerminalState& state, double balance);

// What keeps an expert from carrying out a trade command (the status
// word's trade bits): 0 and an empty note when nothing does.
struct TradeRefusal {
    int32_t code = 0;
    std::string note;
};
TradeRefusal RefuseTrade(const TerminalState& state);

// The parameter of a command that is no finite number, as a note for its
// answer ("lots are no number"); empty when all are numbers. Only the
// parameters the code uses count.
std::string NonFiniteParameter(const advisor::Command& command);

// Which chart's expert owns the bridge: the first to claim it, until it
// lets go. A second claim is refused whatever its chart, the owner's own
// included (one chart holds one expert: a second claim from it means the
// first was never let go, and two experts must never share a command).
class OwnerSlot {
public:
    // true: `chart` owns the bridge now; false: *owner is the owning chart.
    bool Claim(int64_t chart, int64_t* owner);
    bool Owns(int64_t chart) const { return held_ && chart_ == chart; }
    bool Release(int64_t chart);
    bool Held() const { return held_; }
    int64_t Chart() const { return chart_; }

private:
    bool held_ = false;
    int64_t chart_ = 0;
};

// One position as the terminal describes it (OrderSelect and friends).
struct TerminalOrder {
    int32_t ticket = 0;
    std::string symbol;      // terminal name
    int type = 0;
    int32_t tag = 0;         // OrderMagicNumber: the NewPos randomTag
    int64_t openTime = 0, closeTime = 0;
    double lots = 0, openPrice = 0, stopLoss = 0, takeProfit = 0, price = 0, profit = 0;
    // OrderSwap and OrderCommission: what the trade made on the account is
    // profit + swap + commission, and that sum is the record's profit.
    double swap = 0, commission = 0;
    std::string comment;
};
TalvinBlockPosition PositionRecord(const TerminalOrder& order, bool history, const SymbolRule& rule);

// What a list looked like, cheap to take on every step: the open list by
// every order's ticket, type, lots, open price, stop loss and take profit
// (a fill changes the type and price, a stop or a close the tickets, a
// modify the stops); the history by its length and its last ticket (it
// only grows, at the end). Prices and profits of open orders are left out:
// they move with every tick.
struct ListPrint {
    uint64_t hash = 14695981039346656037ull;   // FNV-1a over the fields, in pool order
    int32_t count = 0;
    int32_t lastTicket = 0;
    void AddOpen(int32_t ticket, int type, double lots, double openPrice, double stopLoss, double takeProfit);
    void AddHistory(int32_t ticket);
    friend bool operator==(const ListPrint& a, const ListPrint& b) {
        return a.hash == b.hash && a.count == b.count && a.lastTicket == b.lastTicket;
    }
    friend bool operator!=(const ListPrint& a, const ListPrint& b) { return !(a == b); }
};

// The blocks, the state the expert hands in and the command it works on.
// One step of the expert: SetState, SetAccount, SetQuote..., PoolOrder...,
// Pool, Step; a code that Step returns is carried out by the expert, which
// hands in records and ends it with Answer, all before its next step.
// Step hands a command out once and never again, so that no command is
// ever carried out twice; one still unanswered at the next step was left
// by the expert and is answered then (as by Leave), so that none waits
// forever. Answered here and never handed out: codes the expert
// does not carry out (4051, whatever their sign: a negative code must not
// read as Step's "not the owner", nor wait forever), trade commands with a
// parameter that is no finite number (4051), and trade commands while the
// status word forbids trading (6 no connection, 133 trade disabled).
//
// The lists are written when the library asks (it asks while a count is
// -1), so what the server does between two requests (a pending order
// filled, a stop loss or take profit hit, a stop out) would go unseen. The
// expert therefore hands in the order pool on every step (PoolOrder for
// each open or pending order, then Pool); when it no longer matches the
// list last written, that list's count goes back to -1 and the library's
// next OpenPos / HistoryPos asks again. A list written for a request stands
// until the host that asked has read it: the library reads the count some
// access pauses after it saw `done`, and a -1 there fails the request
// although the list was delivered. The library's exchange lock is held from
// the request until the read, so the list may go back to -1 once the lock
// was seen free after the answer (the probe; none: taken as free) or a
// later command was taken, and never before LIST_GRACE_MS have passed.
class Session : private advisor::Handler {
public:
    Session(const advisor::BlockSet& blocks, const SymbolRule& rule);

    void SetState(const TerminalState& state, int64_t serverTime);
    // Values that are no finite number are published as 0.
    void SetAccount(double balance, double equity, double margin, double freeMargin);
    // false (and the record left empty) for an index out of range or a bid
    // or ask that is no positive finite number.
    bool SetQuote(int index, const std::string& terminalName, double bid, double ask, int64_t time);
    int32_t Step(int quoteCount, uint64_t nowMs);
    // Tells whether the library's exchange lock is free at this moment.
    void SetExchangeProbe(std::function<bool()> exchangeFree) { exchangeFree_ = std::move(exchangeFree); }

    // The waiting command (0: none).
    int32_t Code() const;
    bool SymbolIs(const std::string& terminalName) const;
    int32_t Int(int field) const;
    double Real(int index) const;
    bool AddPosition(const TerminalOrder& order);
    bool AddBar(int64_t time, double open, double high, double low, double close, int32_t volume);
    bool Answer(int32_t errorCode, const std::string& note, uint64_t nowMs);

    // The order pool as it stands: every open or pending order in pool
    // order, then the history's length and the ticket at its last position
    // (0: none). Pool ends the walk; the next Step compares.
    void PoolOrder(int32_t ticket, int type, double lots, double openPrice, double stopLoss, double takeProfit);
    void Pool(int32_t historyTotal, int32_t lastHistoryTicket);
    static constexpr uint64_t LIST_GRACE_MS = 5 * TALVIN_ACCESS_PAUSE_MS;

    // The expert is gone: a command still unanswered is answered (128 for a
    // trade, whose outcome nobody knows; 2 otherwise), status 128 from now
    // on, no more steps.
    void Leave(uint64_t nowMs);

    int32_t StatusNow() const { return status_; }
    const advisor::BridgeAdvisor& Advisor() const { return advisor_; }
    const SymbolRule& Rule() const { return rule_; }

private:
    // Handler: what each step publishes.
    int32_t Status(uint64_t) override { return status_; }
    uint32_t ServerTime(uint64_t) override { return serverTime_; }
    std::vector<advisor::Quote> Quotes(uint64_t) override;
    // Commands never reach the handler: the advisor defers them.
    advisor::Outcome History(std::vector<TalvinBlockPosition>&) override { return {}; }
    advisor::Outcome OpenPositions(std::vector<TalvinBlockPosition>&) override { return {}; }
    advisor::Outcome AccountValues(TalvinAccount&) override { return {}; }
    advisor::Outcome Bars(const std::string&, int32_t, int32_t, std::vector<TalvinBlockBar>&) override {
        return {};
    }
    advisor::Outcome Open(const advisor::NewOrder&) override { return {}; }
    advisor::Outcome Modify(int32_t, double, double, double) override { return {}; }
    advisor::Outcome ClosePartial(int32_t, int32_t, double) override { return {}; }
    advisor::Outcome Close(int32_t) override { return {}; }
    advisor::Outcome Delete(int32_t) override { return {}; }

    void WriteAccount();
    void CheckLists(uint64_t nowMs);
    // Answers the command just taken when the expert is not to see it.
    bool AnswerHere(const advisor::Command& command, uint64_t nowMs);
    // Answers a command handed out and left unanswered: 128 for a trade
    // (nobody here knows whether it was carried out), 2 otherwise.
    void AnswerLeft(const std::string& why, uint64_t nowMs);

    advisor::BlockSet blocks_;
    SymbolRule rule_;
    advisor::BridgeAdvisor advisor_;
    TerminalState state_;
    int32_t status_ = TALVIN_STATUS_NO_ADVISOR;
    uint32_t serverTime_ = 0;
    bool haveAccount_ = false;
    TalvinAccount account_{};
    std::vector<advisor::Quote> staged_;
    int publishedQuotes_ = 0;
    advisor::Results results_;
    bool left_ = false;
    std::function<bool()> exchangeFree_;
    // The pool as the expert last handed it, the one being handed, and the
    // lists as written (none: not written, or already sent back to -1).
    bool havePool_ = false;
    ListPrint poolOpen_, poolHistory_, stagedOpen_, answering_;
    // A list as written and whether the host that asked is done with it.
    struct Written {
        ListPrint print;
        uint64_t atMs = 0;
        bool read = false;
    };
    std::optional<Written> openList_, historyList_;
};

}  // namespace talvin::mt4
