/*
 * Answers the advisor from preset members and logs the commands it receives. A command method
 * copies its parameters into a Received, leaving the fields it does not use at 0, and passes it to
 * Finish, which stamps it with the time of the last Advance, stores it, calls onCommand and picks
 * the outcome. Status, ServerTime and Quotes go past Finish and leave no record. Commands do not
 * alter the preset data themselves; a callback may.
 */
#include "advisor/fixed_handler.h"

#include <algorithm>
#include <cstring>

namespace talvin::advisor {

TalvinBlockBar FixedHandler::MakeBar(uint32_t unixTime, double open, double high, double low,
                                     double close, int32_t volume) {
    TalvinBlockBar b;
    std::memset(&b, 0, sizeof b);
    b.barUnixTime = unixTime;
    b.barValue1 = open;
    b.barValue2 = high;
    b.barValue3 = low;
    b.barValue4 = close;
    b.barExtra = volume;
    return b;
}

TalvinBlockPosition FixedHandler::MakePosition(int32_t ticket, const std::string& symbol,
                                               int16_t type, double lots, uint32_t openTime,
                                               double openPrice) {
    TalvinBlockPosition p;
    std::memset(&p, 0, sizeof p);
    p.posNumber1 = ticket;
    // At most one byte less than the field is copied, so the zero from memset still ends the text;
    // a longer symbol is cut.
    std::memcpy(p.posText, symbol.data(), std::min(symbol.size(), sizeof p.posText - 1));
    p.posWord1 = type;
    p.posUnixTime1 = openTime;
    p.posValue1 = lots;
    p.posValue2 = openPrice;
    return p;
}

int32_t FixedHandler::Status(uint64_t) { return status; }

uint32_t FixedHandler::ServerTime(uint64_t nowMs) {
    if (!serverTimeFollowsClock) return serverTime;
    // Whole seconds only: at 1999 ms the time is serverTime + 1.
    return serverTime + static_cast<uint32_t>(nowMs / 1000);
}

std::vector<Quote> FixedHandler::Quotes(uint64_t) { return quotes; }

Outcome FixedHandler::Finish(Received r) {
    r.atMs = nowMs_;
    received_.push_back(r);
    // The record is already in the log when the callback sees it. The reference points into that
    // log, so it holds only until the log grows or is cleared.
    if (onCommand) onCommand(received_.back());
    // Looked up after the callback, so onCommand can still set the outcome of the very command it
    // is told about.
    auto it = outcomes.find(r.command);
    return it == outcomes.end() ? Outcome::Ok() : it->second;
}

Outcome FixedHandler::History(std::vector<TalvinBlockPosition>& out) {
    // Copied before Finish runs, so a change onCommand makes to history shows from the next
    // request on. The list is filled even when the outcome is an error.
    out = history;
    Received r;
    r.command = TALVIN_CMD_HISTORY;
    return Finish(r);
}

Outcome FixedHandler::OpenPositions(std::vector<TalvinBlockPosition>& out) {
    out = openPositions;
    Received r;
    r.command = TALVIN_CMD_OPEN;
    return Finish(r);
}

Outcome FixedHandler::AccountValues(TalvinAccount& out) {
    out = account;
    Received r;
    r.command = TALVIN_CMD_ACCOUNT;
    return Finish(r);
}

Outcome FixedHandler::Bars(const std::string& symbol, int32_t timeframe, int32_t barsWanted,
                           std::vector<TalvinBlockBar>& out) {
    Received r;
    r.command = TALVIN_CMD_BARS;
    r.symbol = symbol;
    r.timeframe = timeframe;
    r.barsWanted = barsWanted;
    out.clear();
    auto series = bars.find(symbol);
    if (series == bars.end()) {
        // An error configured for the bars command wins over UNKNOWN_SYMBOL; a configured success
        // does not hide the unknown symbol.
        Outcome o = Finish(r);
        if (o.errorCode != 0) return o;
        return Outcome::Error(UNKNOWN_SYMBOL, "unknown symbol " + symbol);
    }
    size_t n = series->second.size();
    // With 500 bars held, 100 wanted and a limit of 50, n goes from 500 to 100 to 50, and the
    // newest 50 are served. A limit of 0 serves none.
    if (barsWanted > 0) n = std::min(n, static_cast<size_t>(barsWanted));
    if (maxBarsPerAnswer >= 0) n = std::min(n, static_cast<size_t>(maxBarsPerAnswer));
    out.assign(series->second.end() - static_cast<std::ptrdiff_t>(n), series->second.end());
    if (barsNewestFirst) std::reverse(out.begin(), out.end());
    return Finish(r);
}

Outcome FixedHandler::Open(const NewOrder& order) {
    Received r;
    // The code is rebuilt from the type, so an outcome can be set for one order type alone.
    r.command = TALVIN_CMD_NEW_BASE + order.type;
    r.symbol = order.symbol;
    r.type = order.type;
    r.intParam = order.intParam;
    r.realParam1 = order.realParam1;
    r.realParam2 = order.realParam2;
    r.realParam3 = order.realParam3;
    r.randomTag = order.randomTag;
    return Finish(r);
}

// posNumber is recorded but not looked up in openPositions, here and in the three methods below,
// so a number that is not listed succeeds too.
Outcome FixedHandler::Modify(int32_t posNumber, double r1, double r2, double r3) {
    Received r;
    r.command = TALVIN_CMD_MODIFY;
    r.posNumber = posNumber;
    r.realParam1 = r1;
    r.realParam2 = r2;
    r.realParam3 = r3;
    return Finish(r);
}

Outcome FixedHandler::ClosePartial(int32_t posNumber, int32_t intParam, double r1) {
    Received r;
    r.command = TALVIN_CMD_CLOSE_PARAM;
    r.posNumber = posNumber;
    r.intParam = intParam;
    r.realParam1 = r1;
    return Finish(r);
}

Outcome FixedHandler::Close(int32_t posNumber) {
    Received r;
    r.command = TALVIN_CMD_CLOSE;
    r.posNumber = posNumber;
    return Finish(r);
}

Outcome FixedHandler::Delete(int32_t posNumber) {
    Received r;
    r.command = TALVIN_CMD_DELETE;
    r.posNumber = posNumber;
    return Finish(r);
}

Outcome FixedHandler::Unknown(int32_t command) {
    Received r;
    r.command = command;
    Outcome o = Finish(r);
    // Finish returns the same success for a configured outcome and for none, so the map is asked
    // again: a listed code keeps its outcome, even success, and others get the base class's error.
    if (outcomes.count(command)) return o;
    return Handler::Unknown(command);
}

}  // namespace talvin::advisor
