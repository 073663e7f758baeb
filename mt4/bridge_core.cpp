/*
 * Turns what the expert reads from its terminal into the records of the shared block, and passes
 * commands from the block to the expert one at a time. The caller first stages state, account,
 * quotes and the walk over its orders; Step then publishes them and takes at most one command.
 * Step either answers that command itself or returns its code, after which the expert hands in
 * records and ends with Answer. The session also keeps a print of each list it wrote and withdraws
 * the list's count once the terminal's orders no longer match it.
 */
#include "mt4/bridge_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvin::mt4 {
namespace {

// Changes a to z and nothing else, whatever the locale, so bytes from 0x80 up pass through
// unchanged.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Splits the pattern at its star: "*.pro" gives an empty prefix and the suffix ".pro". With no
// star, or with two, it returns before valid_ is set, and the other methods then add and strip
// nothing.
SymbolRule::SymbolRule(const std::string& pattern) {
    size_t star = pattern.find('*');
    if (star == std::string::npos || pattern.find('*', star + 1) != std::string::npos) return;
    prefix_ = pattern.substr(0, star);
    suffix_ = pattern.substr(star + 1);
    valid_ = true;
}

// With the rule "*.pro", "EURUSD.pro" has 10 characters against 4 of affixes, so the 6 between
// them are kept: "EURUSD". The size must be strictly greater, which leaves at least one character
// and keeps the subtractions from wrapping. Affixes are matched with their case; a name that does
// not fit is passed on whole, in upper case.
std::string SymbolRule::ToBlock(const std::string& name) const {
    if (valid_ && name.size() > prefix_.size() + suffix_.size() &&
        name.compare(0, prefix_.size(), prefix_) == 0 &&
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
        return Upper(name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size()));
    }
    return Upper(name);
}

// Puts the affixes back as the pattern spells them but cannot restore lower case that ToBlock
// raised: under "*", "EURUSDm" became "EURUSDM". To find a terminal symbol, compare through
// Denotes instead.
std::string SymbolRule::ToTerminal(const std::string& blockForm) const {
    return valid_ ? prefix_ + blockForm + suffix_ : blockForm;
}

// Compares in block form with both sides in upper case, so case differences do not matter. An
// empty block name denotes no symbol.
bool SymbolRule::Denotes(const std::string& name, const std::string& blockForm) const {
    return !blockForm.empty() && ToBlock(name) == Upper(blockForm);
}

// The block holds times as 32 unsigned bits. A time outside that range becomes 0 instead of
// wrapping: a plain cast would turn -1 into 4294967295.
uint32_t BlockTime(int64_t datetime) {
    if (datetime < 0 || datetime > static_cast<int64_t>(UINT32_MAX)) return 0;
    return static_cast<uint32_t>(datetime);
}

// Reads up to maxUnits units or the first zero, so a full buffer needs no terminator. Null gives
// an empty string, and a character with no place in 1251 becomes '?'.
std::string Utf16To1251(const uint16_t* text, size_t maxUnits) {
    std::string out;
    if (text == nullptr) return out;
    // 0x80..0xBF of 1251, by their Unicode code points (0: '?').
    static const uint16_t kHigh[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        uint16_t u = text[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u >= 0x0410 && u <= 0x044F) {
            // This range lies in the same order in both encodings, so an offset is enough: 0x0416
            // gives 0xC0 + 6 = 0xC6.
            out += static_cast<char>(0xC0 + (u - 0x0410));
        } else {
            // The position in the table is the code: 0x20AC stands at index 8 and gives 0x88. The
            // table's 0 entry cannot match, because the loop ends at a zero unit.
            char c = '?';
            for (int k = 0; k < 64; ++k) {
                if (kHigh[k] == u) {
                    c = static_cast<char>(0x80 + k);
                    break;
                }
            }
            // A surrogate pair is one character.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                // Skips the second half, so the pair leaves one '?' and not two. A half without
                // its partner gets a '?' of its own.
                ++i;
            }
            out += c;
        }
    }
    return out;
}

// Returns null for a code the table lacks, so a caller must test the result before building a
// string from it. The texts are literals and stay valid for the whole run.
const char* TradeErrorDescription(int32_t code) {
    struct Entry {
        int32_t code;
        const char* text;
    };
    static const Entry kTable[] = {
        {0, "no error returned"},
        {1, "no error returned, but the result is unknown"},
        {2, "common error"},
        {3, "invalid trade parameters"},
        {4, "trade server is busy"},
        {5, "old version of the client terminal"},
        {6, "no connection with trade server"},
        {7, "not enough rights"},
        {8, "too frequent requests"},
        {9, "malfunctional trade operation"},
        {64, "account disabled"},
        {65, "invalid account"},
        {128, "trade timeout"},
        {129, "invalid price"},
        {130, "invalid stops"},
        {131, "invalid trade volume"},
        {132, "market is closed"},
        {133, "trade is disabled"},
        {134, "not enough money"},
        {135, "price changed"},
        {136, "off quotes"},
        {137, "broker is busy"},
        {138, "requote"},
        {139, "order is locked"},
        {140, "buy orders only allowed"},
        {141, "too many requests"},
        {145, "modification denied because order is too close to market"},
        {146, "trade context is busy"},
        {147, "expirations are denied by broker"},
        {148, "the amount of open and pending orders has reached the limit set by the broker"},
        {149, "an attempt to open an order opposite to the existing one when hedging is disabled"},
        {150, "an attempt to close an order contravening the FIFO rule"},
        {4000, "no error returned"},
        {4051, "invalid function parameter value"},
        {4054, "incorrect series array using"},
        {4066, "requested history data is in updating state"},
        {4067, "internal trade error"},
        {4073, "no history data"},
        {4099, "end of file"},
        {4105, "no order selected"},
        {4106, "unknown symbol"},
        {4107, "invalid price"},
        {4108, "invalid ticket"},
        {4109, "trade is not allowed in the expert properties"},
        {4110, "longs are not allowed in the expert properties"},
        {4111, "shorts are not allowed in the expert properties"},
        {4112, "automated trading by Expert Advisors/Scripts disabled by trade server"},
    };
    for (const Entry& e : kTable) {
        if (e.code == code) return e.text;
    }
    return nullptr;
}

// On success the text is the note alone. On an error it is the description, then the note after a
// colon; an unlisted code such as 5000 reads "error 5000".
std::string AnswerText(int32_t code, const std::string& note) {
    std::string text;
    if (code == 0) {
        text = note;
    } else {
        const char* d = TradeErrorDescription(code);
        text = d ? d : "error " + std::to_string(code);
        if (!note.empty()) text += ": " + note;
    }
    if (text.size() > advisor::BridgeAdvisor::MAX_ERROR_TEXT) text.resize(advisor::BridgeAdvisor::MAX_ERROR_TEXT);
    return text;
}

// Types 0 and 1 are open positions and 2 to 5 pending orders; what lies above, such as a balance
// entry of the account history, does not become a record.
bool IsTradeRecordType(int type) { return type >= 0 && type <= 5; }

// Works the reason out from the comment, since that is where the terminal leaves its marks. The
// first match wins, so the order of the tests matters: "[sl]" together with "to #12" gives 1, not
// 5. A comment with no known mark gives 0.
int HistoryReason(int type, const std::string& comment) {
    std::string c = comment;
    for (char& ch : c) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (type >= 2 && type <= 5) {
        // The two tests are joined before the choice is made: either word gives 6, and a pending
        // order with neither gives 3.
        return Contains(c, "money") || Contains(c, "cancel") ? 6 : 3;
    }
    if (Contains(c, "[sl]")) return 1;
    if (Contains(c, "[tp]")) return 2;
    // "so:" counts only at the start of the comment, while the other marks may stand anywhere in
    // it.
    if (c.compare(0, 3, "so:") == 0 || Contains(c, "[so]") || Contains(c, "stop out")) return 4;
    if (Contains(c, "to #")) return 5;
    return 0;
}

int32_t StatusWord(const TerminalState& state, double balance) {
    int32_t s = 0;
    if (!state.TradeAllowed()) s |= TALVIN_STATUS_TRADE_DISABLED;
    if (!state.connected) s |= TALVIN_STATUS_NO_SERVER;
    if (!state.dllsAllowed) s |= TALVIN_STATUS_DLL_DISABLED;
    // Written as a negated comparison so that a NaN balance also counts as low. 999.99 sets the
    // flag and 1000 does not; Step passes 0 before the first SetAccount, which sets it too.
    if (!(balance >= 1000)) s |= TALVIN_STATUS_LOW_BALANCE;
    if (!state.librariesAllowed) s |= TALVIN_STATUS_LIBRARY_DENIED;
    return s;
}

// A missing connection is reported alone, as code 6, before any permission is looked at. Otherwise
// every permission that is off is named in one answer: with the first and third off, the note
// lists "the terminal's, the AutoTrading button's". Code 0 means the trade may go on to the
// expert.
TradeRefusal RefuseTrade(const TerminalState& state) {
    if (!state.connected) return {6, ""};
    std::string off;
    auto add = [&](bool allowed, const char* what) {
        if (allowed) return;
        if (!off.empty()) off += ", ";
        off += what;
    };
    add(state.terminalTradeAllowed, "the terminal's");
    add(state.programTradeAllowed, "the expert's");
    add(state.expertEnabled, "the AutoTrading button's");
    if (off.empty()) return {};
    return {133, "automated trading is not allowed (" + off + " permission is off)"};
}

// Names the first parameter that is NaN or infinite, or returns an empty string. What realParam1
// means depends on the command: lots for an open or a partial close, price for a modification.
// Ranges are not checked here, and other commands pass without a test.
std::string NonFiniteParameter(const advisor::Command& c) {
    const bool open = c.code >= TALVIN_CMD_NEW_BASE && c.code <= TALVIN_CMD_NEW_LAST;
    const bool modify = c.code == TALVIN_CMD_MODIFY;
    const bool closePart = c.code == TALVIN_CMD_CLOSE_PARAM;
    const char* what = nullptr;
    if ((open || closePart) && !std::isfinite(c.realParam1)) what = "lots";
    else if (modify && !std::isfinite(c.realParam1)) what = "price";
    else if ((open || modify) && !std::isfinite(c.realParam2)) what = "stop loss";
    else if ((open || modify) && !std::isfinite(c.realParam3)) what = "take profit";
    return what ? std::string(what) + " no finite number" : std::string();
}

// One chart holds the slot at a time. While it is held every claim fails, even one from the
// holder, and the holder's id is handed back; a successful claim reports 0. The owner pointer may
// be null.
bool OwnerSlot::Claim(int64_t chart, int64_t* owner) {
    if (held_) {
        if (owner) *owner = chart_;
        return false;
    }
    held_ = true;
    chart_ = chart;
    if (owner) *owner = 0;
    return true;
}

bool OwnerSlot::Release(int64_t chart) {
    if (!Owns(chart)) return false;
    held_ = false;
    chart_ = 0;
    return true;
}

TalvinBlockPosition PositionRecord(const TerminalOrder& o, bool history, const SymbolRule& rule) {
    TalvinBlockPosition r;
    // Clears padding and the unused end of the text as well, so no leftover memory reaches the
    // shared block.
    std::memset(&r, 0, sizeof r);
    r.posNumber1 = o.ticket;
    std::string block = rule.ToBlock(o.symbol);
    // Copies one byte less than the field holds, which keeps the last byte zero: a long symbol is
    // cut but still terminated.
    std::memcpy(r.posText, block.data(), std::min(block.size(), sizeof r.posText - 1));
    r.posWord1 = static_cast<int16_t>(o.type);
    r.posWord2 = static_cast<int16_t>(history ? HistoryReason(o.type, o.comment) : 0);
    r.posNumber2 = o.tag;
    r.posUnixTime1 = BlockTime(o.openTime);
    r.posValue1 = o.lots;
    r.posUnixTime2 = history ? BlockTime(o.closeTime) : 0;
    r.posValue2 = o.openPrice;
    r.posValue3 = o.stopLoss;
    r.posValue4 = o.takeProfit;
    r.posValue5 = o.price;
    // An open position or a history record carries its net result: profit 12.50, swap -0.30 and
    // commission -7.00 give 5.20. An order still pending has no result and carries 0.
    r.posValue6 = (!history && !(o.type == 0 || o.type == 1)) ? 0.0 : o.profit + o.swap + o.commission;
    return r;
}

namespace {

// The running hash goes through every byte, xor first and then multiply, so the same records in
// another order give another print.
void Mix(uint64_t& hash, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
}

}  // namespace

// Hashes the fields a modification can change, so a moved stop loss shows although ticket and
// count stay the same. Profit is left out, or every price move would make the list look changed.
// Doubles are compared by their bytes, so both walks must hand in identical values in the same
// order.
void ListPrint::AddOpen(int32_t ticket, int type, double lots, double openPrice, double stopLoss,
                        double takeProfit) {
    const int32_t t = type;
    Mix(hash, &ticket, sizeof ticket);
    Mix(hash, &t, sizeof t);
    for (double v : {lots, openPrice, stopLoss, takeProfit}) Mix(hash, &v, sizeof v);
    ++count;
    lastTicket = ticket;
}

// Leaves the hash alone because Pool knows just the total and the last ticket of the history.
// Mixing the ticket in here would make the two prints differ for good.
void ListPrint::AddHistory(int32_t ticket) {
    ++count;
    lastTicket = ticket;
}

namespace {
advisor::Options SessionOptions() {
    advisor::Options o;
    // A command waits in the advisor until AnswerDeferred, which gives the expert time to carry it
    // out between Step and Answer.
    o.deferCommands = true;
    // The expert writes the lists when asked: after a trade they are stale.
    o.invalidateListsOnTrade = true;
    o.writeStatus = true;
    return o;
}
}  // namespace

Session::Session(const advisor::BlockSet& blocks, const SymbolRule& rule)
    : blocks_(blocks), rule_(rule), advisor_(*this, blocks, SessionOptions()) {}

// Only stores the values; the next Step builds the status from them and decides with them whether
// a trade is refused.
void Session::SetState(const TerminalState& state, int64_t serverTime) {
    state_ = state;
    serverTime_ = BlockTime(serverTime);
}

namespace {
// Keeps NaN and infinity out of the block. A balance replaced by 0 then shows as low in the
// status.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace

void Session::SetAccount(double balance, double equity, double margin, double freeMargin) {
    account_.accountValue1 = Finite(balance);
    account_.accountValue2 = Finite(equity);
    account_.accountValue3 = Finite(margin);
    account_.accountValue4 = Finite(freeMargin);
    // Until this is set, WriteAccount leaves the block alone and an account command goes to the
    // expert.
    haveAccount_ = true;
}

// Stages one quote under its record index. False means an index out of range or no usable price;
// in the second case the slot has already been blanked, so an old price is not published again.
bool Session::SetQuote(int index, const std::string& name, double bid, double ask, int64_t time) {
    if (index < 0 || index >= TALVIN_QUOTE_RECORDS) return false;
    // Grows the list up to the index: index 4 on an empty list makes five entries, the first four
    // blank until they are set.
    if (staged_.size() <= static_cast<size_t>(index)) staged_.resize(index + 1);
    advisor::Quote& q = staged_[index];
    q = advisor::Quote{};
    // A price of 0 or none at all is what MarketInfo gives for a symbol
    // the terminal does not serve: no quote.
    if (!(std::isfinite(bid) && std::isfinite(ask) && bid > 0 && ask > 0)) return false;
    q.symbol = rule_.ToBlock(name);
    q.bid = bid;
    q.ask = ask;
    q.unixTime = BlockTime(time);
    return true;
}

// Hands over the first publishedQuotes_ entries, or fewer if fewer are staged. Blank entries stay
// in place, so a record keeps its index when a neighbour has no price.
std::vector<advisor::Quote> Session::Quotes(uint64_t) {
    std::vector<advisor::Quote> q(staged_.begin(),
                                  staged_.begin() + std::min<size_t>(staged_.size(), publishedQuotes_));
    return q;
}

void Session::WriteAccount() {
    const advisor::ByteRange& a = blocks_.account;
    if (!haveAccount_ || a.data == nullptr) return;
    std::memcpy(a.data, &account_, std::min(a.size, sizeof account_));
}

namespace {
// Relies on the trade codes forming one unbroken range. A code placed inside it gets the
// permission check and the trade handling of Answer and AnswerLeft.
bool IsTradeCode(int32_t code) { return code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_DELETE; }
bool ExpertCarriesOut(int32_t code) {
    return code == TALVIN_CMD_HISTORY || code == TALVIN_CMD_OPEN || code == TALVIN_CMD_ACCOUNT ||
           code == TALVIN_CMD_BARS || IsTradeCode(code);
}
}  // namespace

// True means the command has been answered and the expert must not see it. Bad numbers are
// reported before missing permissions, so a NaN volume gives 4051 even while trading is off.
bool Session::AnswerHere(const advisor::Command& c, uint64_t nowMs) {
    if (!ExpertCarriesOut(c.code)) {
        Answer(4051, "unknown command " + std::to_string(c.code), nowMs);
        return true;
    }
    if (IsTradeCode(c.code)) {
        const std::string bad = NonFiniteParameter(c);
        if (!bad.empty()) {
            Answer(4051, bad, nowMs);
            return true;
        }
        const TradeRefusal refusal = RefuseTrade(state_);
        if (refusal.code != 0) {
            Answer(refusal.code, refusal.note, nowMs);
            return true;
        }
    }
    if (c.code == TALVIN_CMD_ACCOUNT && haveAccount_) {
        results_.account = account_;
        Answer(0, "", nowMs);
        return true;
    }
    return false;
}

// Returns the code the expert has to carry out, or 0 when there is nothing for it to do: no
// command came, it was answered here, or the session has been left. State, account and quotes must
// be set beforehand, since this call is what publishes them.
int32_t Session::Step(int quoteCount, uint64_t nowMs) {
    if (left_) return 0;
    status_ = StatusWord(state_, haveAccount_ ? account_.accountValue1 : 0.0);
    // Bounds the caller's count to the block's records: -3 becomes 0, and a count too large
    // becomes TALVIN_QUOTE_RECORDS.
    publishedQuotes_ = std::max(0, std::min(quoteCount, static_cast<int>(TALVIN_QUOTE_RECORDS)));
    // The account first: the library asks for it only when the block's
    // balance is out of range, and then a step finds it current.
    WriteAccount();
    // The expert carries a command out and answers it within the timer
    // event that took it: one still waiting now was left without an
    // answer, and nobody gets it again.
    if (advisor_.Deferred() != nullptr) AnswerLeft("the expert ended its step without an answer", nowMs);
    CheckLists(nowMs);
    advisor_.Step(nowMs);
    const advisor::Command* c = advisor_.Deferred();
    if (c == nullptr) return 0;
    // A later command: whoever asked for the lists written is done with them.
    if (openList_) openList_->read = true;
    if (historyList_) historyList_->read = true;
    // AddPosition and AddBar append to results_ and measure the remaining room by its size, so
    // records of an earlier command would mix with this one's and use up its space.
    results_ = advisor::Results{};
    answering_ = ListPrint{};
    if (AnswerHere(*c, nowMs)) return 0;
    return c->code;
}

// 0 stands for no waiting command; the Add methods and Answer use it to turn down calls made
// outside a command.
int32_t Session::Code() const {
    const advisor::Command* c = advisor_.Deferred();
    return c ? c->code : 0;
}

// Lets the expert look through its own symbol names for the command's one, whatever their affixes
// or case.
bool Session::SymbolIs(const std::string& name) const {
    const advisor::Command* c = advisor_.Deferred();
    return c != nullptr && rule_.Denotes(name, c->symbol);
}

// An unknown field gives 0, just as a missing command does, so the result alone does not tell them
// apart.
int32_t Session::Int(int field) const {
    const advisor::Command* c = advisor_.Deferred();
    if (c == nullptr) return 0;
    switch (field) {
    case 1: return c->timeframe;
    case 2: return c->barsWanted;
    case 3: return c->intParam;
    case 4: return c->posNumber;
    case 5: return c->randomTag;
    default: return 0;
    }
}

double Session::Real(int index) const {
    const advisor::Command* c = advisor_.Deferred();
    if (c == nullptr) return 0;
    switch (index) {
    case 1: return c->realParam1;
    case 2: return c->realParam2;
    case 3: return c->realParam3;
    default: return 0;
    }
}

// False does not mean the record was ignored: during a list command it has already entered the
// print, even if its type is no trade or the block is full.
bool Session::AddPosition(const TerminalOrder& o) {
    int32_t code = Code();
    if (code != TALVIN_CMD_HISTORY && code != TALVIN_CMD_OPEN) return false;
    // Every record handed in counts, kept or not: the pool walk sees them all.
    if (code == TALVIN_CMD_OPEN) {
        answering_.AddOpen(o.ticket, o.type, o.lots, o.openPrice, o.stopLoss, o.takeProfit);
    } else {
        answering_.AddHistory(o.ticket);
    }
    if (!IsTradeRecordType(o.type)) return false;
    const advisor::ByteRange& r = code == TALVIN_CMD_HISTORY ? blocks_.history : blocks_.open;
    // Records past the block's room are dropped but stay counted. Without that, the print of a
    // long list could not equal the pool's, and CheckLists would withdraw the list after each
    // writing.
    if (results_.positions.size() >= r.size / sizeof(TalvinBlockPosition)) return false;
    results_.positions.push_back(PositionRecord(o, code == TALVIN_CMD_HISTORY, rule_));
    return true;
}

bool Session::AddBar(int64_t time, double open, double high, double low, double close, int32_t volume) {
    if (Code() != TALVIN_CMD_BARS) return false;
    // The whole-number division leaves out a partial record at the end of the range. Bars beyond
    // the room are turned down, so the first ones handed in are the ones kept.
    if (results_.bars.size() >= blocks_.bars.size / sizeof(TalvinBlockBar)) return false;
    TalvinBlockBar b;
    std::memset(&b, 0, sizeof b);
    b.barUnixTime = BlockTime(time);
    b.barValue1 = open;
    b.barValue2 = high;
    b.barValue3 = low;
    b.barValue4 = close;
    b.barExtra = volume;
    results_.bars.push_back(b);
    return true;
}

bool Session::Answer(int32_t errorCode, const std::string& note, uint64_t nowMs) {
    if (Code() == 0) return false;
    // Read before AnswerDeferred ends the command, because the choice between the lists below
    // still needs the code.
    const int32_t code = Code();
    // An expert may answer the account command by calling SetAccount and then Answer with 0; the
    // stored figures are filled in here.
    if (code == TALVIN_CMD_ACCOUNT && !results_.account && haveAccount_ && errorCode == 0) {
        results_.account = account_;
    }
    results_.outcome = advisor::Outcome{errorCode, AnswerText(errorCode, note)};
    bool ok = advisor_.AnswerDeferred(results_, nowMs);
    results_ = advisor::Results{};
    // The count written stands for the records handed in; after a trade
    // the advisor has sent both back to -1.
    if (code == TALVIN_CMD_OPEN && errorCode == 0) {
        // Remembered only after success, with the time at which the grace period of CheckLists
        // starts.
        openList_ = Written{answering_, nowMs, false};
    } else if (code == TALVIN_CMD_HISTORY && errorCode == 0) {
        historyList_ = Written{answering_, nowMs, false};
    } else if (IsTradeCode(code) && errorCode == 0) {
        // A trade makes both lists out of date, so there is nothing left for CheckLists to
        // compare.
        openList_.reset();
        historyList_.reset();
    }
    answering_ = ListPrint{};
    return ok;
}

// Call it for each order of the pool, in the order in which AddPosition gets them, and finish the
// walk with Pool.
void Session::PoolOrder(int32_t ticket, int type, double lots, double openPrice, double stopLoss,
                        double takeProfit) {
    stagedOpen_.AddOpen(ticket, type, lots, openPrice, stopLoss, takeProfit);
}

// Ends a walk: the staged print takes effect here in one piece, so CheckLists does not see half a
// pool. With no PoolOrder before it, the pool counts as empty.
void Session::Pool(int32_t historyTotal, int32_t lastHistoryTicket) {
    poolOpen_ = stagedOpen_;
    stagedOpen_ = ListPrint{};
    poolHistory_ = ListPrint{};
    poolHistory_.count = historyTotal;
    poolHistory_.lastTicket = lastHistoryTicket;
    havePool_ = true;
}

void Session::CheckLists(uint64_t nowMs) {
    if (!havePool_) return;
    const advisor::ByteRange& c = blocks_.control;
    auto stale = [&](std::optional<Written>& list, const ListPrint& pool, size_t countAt) {
        // A list stays while it is younger than the grace period or still equals the pool.
        if (!list || nowMs - list->atMs < LIST_GRACE_MS || list->print == pool) return;
        if (!list->read) {
            // Whoever asked may not have read the list yet, so its count stays until the exchange
            // is reported free. Without such a callback it is withdrawn at once.
            if (exchangeFree_ && !exchangeFree_()) return;
            list->read = true;
        }
        list.reset();
        if (c.data != nullptr && c.size >= countAt + 4) {
            // A count of -1 marks the list as not written; 0 would claim that there are no orders.
            int32_t none = -1;
            std::memcpy(static_cast<uint8_t*>(c.data) + countAt, &none, 4);
        }
    };
    stale(openList_, poolOpen_, offsetof(TalvinControlBlock, openCount));
    stale(historyList_, poolHistory_, offsetof(TalvinControlBlock, historyCount));
}

void Session::AnswerLeft(const std::string& why, uint64_t nowMs) {
    const int32_t code = Code();
    if (code == 0) return;
    // Drops records the expert had begun to hand in, so a failed command does not carry half a
    // list.
    results_ = advisor::Results{};
    answering_ = ListPrint{};
    if (IsTradeCode(code)) {
        // A trade gets the timeout code because its outcome is unknown: the order may have gone
        // through, and a plain failure would invite a second one. Other commands change nothing
        // and get the common error 2.
        Answer(128, why + ": see the terminal's orders", nowMs);
    } else {
        Answer(2, why, nowMs);
    }
}

// Answers the waiting command first, while the session still counts as present, and then turns
// Step off. A second call does nothing.
void Session::Leave(uint64_t nowMs) {
    if (left_) return;
    AnswerLeft("the expert stopped before it answered", nowMs);
    left_ = true;
    status_ = TALVIN_STATUS_NO_ADVISOR;
    const advisor::ByteRange& c = blocks_.control;
    // Step will not run again, so the last status is written straight into the block, provided the
    // range reaches that far.
    if (c.data != nullptr && c.size >= offsetof(TalvinControlBlock, status) + 4) {
        int32_t s = status_;
        std::memcpy(static_cast<uint8_t*>(c.data) + offsetof(TalvinControlBlock, status), &s, 4);
    }
}

}  // namespace talvin::mt4
