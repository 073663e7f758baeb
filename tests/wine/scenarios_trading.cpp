// Trading against the real advisor program. Its fixed terminal changes no
// position on a trade command; it logs each one with the parameters that
// arrived, and serves the lists and the account of its data file. So the
// scenarios check what the library sent (the log) and what it copied (the
// records, byte by byte).
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "advisor_process.h"
#include "harness.h"

using namespace talvin::harness;
using advisor_run::AdvisorProcess;
using advisor_run::ExpectedDateTime;
using advisor_run::Real;
using advisor_run::WithoutAt;

namespace {

constexpr uint8_t HOST_BYTE = 0xA5;
constexpr double DATE_TIME_1970 = 25569.0;

// One position as the data file gives it, in block order.
struct PositionRow {
    int32_t number1;
    const char* text;
    int16_t word1, word2;
    int32_t number2;
    uint32_t time1;
    const char* value1;
    uint32_t time2;
    const char* value2;
    const char* value3;
    const char* value4;
    const char* value5;
    const char* value6;
};

const PositionRow OPEN[] = {
    {1001, "EURUSD", 0, 0, 777, 1704189600, "0.1", 0, "1.1", "1.09", "1.12", "1.1012", "5.5"},
    // Longer than the host's 7 characters; the block holds up to 15.
    {1002, "GBPUSDLONGNAME", 2, 3, 0, 1709166600, "0.25", 0, "1.27", "0", "0", "1.2705", "-1.25"},
    {1003, "X", 4, -1, -5, 1735689599, "1.5", 4102444800u, "141.5", "140", "143", "142.25", "-0"},
};
const PositionRow HISTORY[] = {
    {900, "EURUSD", 1, 0, 0, 1704100000, "1", 1704180000, "1.2", "0", "0", "1.25", "50"},
    {901, "USDJPY", 0, 7, 42, 1704000000, "0.5", 1704050000, "141.5", "140", "143", "142.25", "-30.5"},
};

double Value(const char* text) { return std::strtod(text, nullptr); }

std::string PositionLine(const char* item, const PositionRow& p) {
    std::string line = std::string(item) + " " + std::to_string(p.number1) + " " + p.text + " " +
                       std::to_string(p.word1) + " " + std::to_string(p.word2) + " " +
                       std::to_string(p.number2) + " " + std::to_string(p.time1) + " " + p.value1 +
                       " " + std::to_string(p.time2);
    for (const char* v : {p.value2, p.value3, p.value4, p.value5, p.value6}) line += std::string(" ") + v;
    return line + "\n";
}

// The account values, chosen so that each is exact in binary and none is
// the other's.
const char* const ACCOUNT[4] = {"10000.5", "10050.25", "200.125", "9850.0625"};

std::string TerminalData() {
    std::string data =
        "status 0\n"
        "servertime 1704189600\n"
        "quote EURUSD 1.1000 1.1002 1704189600\n";
    data += std::string("account ") + ACCOUNT[0] + " " + ACCOUNT[1] + " " + ACCOUNT[2] + " " +
            ACCOUNT[3] + "\n";
    for (const PositionRow& p : OPEN) data += PositionLine("open", p);
    for (const PositionRow& p : HISTORY) data += PositionLine("history", p);
    // "Invalid ticket", the way terminals pad it.
    data += "outcome 15 4108 \"  invalid ticket \"\n";
    return data;
}

template <class T>
void Put(std::string& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

const char* PositionField(size_t offset) {
    static const struct {
        size_t end;
        const char* name;
    } FIELDS[] = {{4, "posNumber1"}, {8, "posClearedInt"}, {16, "posText"},  {18, "posWord1"},
                   {20, "posWord2"},  {24, "posNumber2"},  {32, "posTime1"}, {40, "posValue1"},
                   {48, "posTime2"},  {56, "posValue2"},   {64, "posValue3"}, {72, "posValue4"},
                   {80, "posCleared1"}, {88, "posCleared2"}, {96, "posValue5"}, {104, "posValue6"},
                   {136, "posTrailer"}};
    for (const auto& f : FIELDS)
        if (offset < f.end) return f.name;
    return "?";
}

// The 136 bytes a host record must hold after the copy, starting from the
// host's own bytes: fields from the row, the cleared ones zero, posText cut
// to 7 characters and its NUL with the host's bytes after it, the trailer
// the host's.
std::string ExpectedRecord(const PositionRow& p) {
    std::string r(sizeof(TalvinPosition), static_cast<char>(HOST_BYTE));
    Put(r, offsetof(TalvinPosition, posNumber1), p.number1);
    Put(r, offsetof(TalvinPosition, posClearedInt), int32_t{0});
    size_t n = std::strlen(p.text) < 7 ? std::strlen(p.text) : 7;
    std::memcpy(&r[offsetof(TalvinPosition, posText)], p.text, n);
    r[offsetof(TalvinPosition, posText) + n] = '\0';
    Put(r, offsetof(TalvinPosition, posWord1), p.word1);
    Put(r, offsetof(TalvinPosition, posWord2), p.word2);
    Put(r, offsetof(TalvinPosition, posNumber2), p.number2);
    // 0 is no time at all: 1970-01-01.
    Put(r, offsetof(TalvinPosition, posTime1), p.time1 ? ExpectedDateTime(p.time1) : DATE_TIME_1970);
    Put(r, offsetof(TalvinPosition, posValue1), Value(p.value1));
    Put(r, offsetof(TalvinPosition, posTime2), p.time2 ? ExpectedDateTime(p.time2) : DATE_TIME_1970);
    Put(r, offsetof(TalvinPosition, posValue2), Value(p.value2));
    Put(r, offsetof(TalvinPosition, posValue3), Value(p.value3));
    Put(r, offsetof(TalvinPosition, posValue4), Value(p.value4));
    std::memset(&r[offsetof(TalvinPosition, posCleared1)], 0, 16);
    Put(r, offsetof(TalvinPosition, posValue5), Value(p.value5));
    Put(r, offsetof(TalvinPosition, posValue6), Value(p.value6));
    return r;
}

constexpr int RECORDS = 8;

bool HostBytesUntouched(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != HOST_BYTE) return false;
    return true;
}

// Checks records[0..count) against the rows and the rest for the host's bytes.
void CheckRecords(const TalvinPosition* records, const PositionRow* rows, int count) {
    for (int k = 0; k < RECORDS; ++k) {
        Context ctx("record " + std::to_string(k));
        std::string expected = k < count ? ExpectedRecord(rows[k])
                                         : std::string(sizeof(TalvinPosition), static_cast<char>(HOST_BYTE));
        std::string actual(reinterpret_cast<const char*>(&records[k]), sizeof(TalvinPosition));
        int shown = 0;
        for (size_t i = 0; i < expected.size() && shown < 6; ++i) {
            if (expected[i] == actual[i]) continue;
            ++shown;
            NoteFailure(__FILE__, __LINE__,
                        "byte " + std::to_string(i) + " (" + PositionField(i) + ") is " +
                            Show(static_cast<int>(static_cast<uint8_t>(actual[i]))) + ", expected " +
                            Show(static_cast<int>(static_cast<uint8_t>(expected[i]))));
        }
    }
}

// The command codes of the advisor's "take" lines, in order.
std::vector<int> TakenCodes(const AdvisorProcess& advisor) {
    std::vector<int> codes;
    for (const std::string& line : advisor.LogLines("take ")) codes.push_back(std::atoi(line.c_str() + 5));
    return codes;
}

std::string ShowCodes(const std::vector<int>& codes) {
    std::string out;
    for (int c : codes) out += (out.empty() ? "" : " ") + std::to_string(c);
    return out;
}

// A real as the library posts it: narrowed to single precision, widened.
std::string Posted(double value) { return Real(static_cast<double>(static_cast<float>(value))); }

// "take 6 ... randomTag=N": N, or -1.
int RandomTag(const std::string& line) {
    size_t at = line.find(" randomTag=");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 11);
}

}  // namespace

TALVIN_SCENARIO(trading_cycle_advisor,
                "open, list, modify, partial close, close, delete and history against the advisor: "
                "what it got, what it holds") {
    REQUIRE_TRUE(advisor_run::LocaleShowsYearsAndSeconds());
    advisor_run::WriteTerminalDat();
    AdvisorProcess advisor(TerminalData());
    const TalvinExports& d = Dll();
    static TalvinPosition records[RECORDS];
    double t0 = NowMs();

    // The account, asked for once: after that the block holds a plausible
    // balance and is read as it stands.
    TalvinAccount account;
    std::memset(&account, HOST_BYTE, sizeof account);
    EXPECT_EQ(0, d.Account(&account));
    const double* values[4] = {&account.accountValue1, &account.accountValue2,
                               &account.accountValue3, &account.accountValue4};
    for (int i = 0; i < 4; ++i) EXPECT_SAME_BITS(Value(ACCOUNT[i]), *values[i]);
    std::memset(&account, HOST_BYTE, sizeof account);
    EXPECT_EQ(0, d.Account(&account));
    EXPECT_SAME_BITS(Value(ACCOUNT[3]), account.accountValue4);

    std::memset(records, HOST_BYTE, sizeof records);
    EXPECT_EQ(3, d.OpenPos(records));
    CheckRecords(records, OPEN, 3);

    // The trades. Every one is answered; the fixed terminal's lists stay.
    EXPECT_EQ(0, d.NewPos("EUR/USD", TALVIN_ORDER_BUY, 3, 0.1, 1.2345, 1.1));
    EXPECT_EQ(0, d.NewPos(" gbp/usd", TALVIN_ORDER_SELL_LIMIT, 25, 0.25, 1.2612, 0));
    std::memset(records, HOST_BYTE, sizeof records);
    EXPECT_EQ(3, d.OpenPos(records));
    CheckRecords(records, OPEN, 3);
    EXPECT_EQ(0, d.ModifyOrder(1001, 1.095, 1.09, 1.12));
    EXPECT_EQ(0, d.ClosePosParam(1001, 2, 0.05));
    EXPECT_EQ(0, d.ClosePos(1001));
    TimeSpan span;
    span.from = LocalNow();
    EXPECT_EQ(4108, d.DeletePos(1002));
    span.to = LocalNow();
    std::vector<std::string> journal = JournalLines();
    if (EXPECT_EQ(1u, journal.size())) EXPECT_JOURNAL_LINE(journal[0], "invalid ticket", 4108, span);

    std::memset(records, HOST_BYTE, sizeof records);
    EXPECT_EQ(2, d.HistoryPos(records));
    CheckRecords(records, HISTORY, 2);
    double cycleMs = NowMs() - t0;

    // What arrived, parameter by parameter. The reals went through single
    // precision: 1.2345 arrives as 1.2345000505447388.
    EXPECT_EQ(std::string("1.2345000505447388"), Posted(1.2345));
    REQUIRE_TRUE(advisor.WaitForLog("answer 1 ", 1));
    std::vector<std::string> takes = advisor.LogLines("take ");
    const std::vector<std::string> wanted = {
        "take 3",
        "take 2",
        "take 6 symbol=EURUSD type=0 intParam=3 real1=" + Posted(0.1) + " real2=" + Posted(1.2345) +
            " real3=" + Posted(1.1) + " randomTag=",
        "take 9 symbol=GBPUSD type=3 intParam=25 real1=" + Posted(0.25) + " real2=" + Posted(1.2612) +
            " real3=0 randomTag=",
        "take 12 posNumber=1001 real1=" + Posted(1.095) + " real2=" + Posted(1.09) + " real3=" + Posted(1.12),
        "take 13 posNumber=1001 intParam=2 real1=" + Posted(0.05),
        "take 14 posNumber=1001",
        "take 15 posNumber=1002",
        "take 1",
    };
    if (EXPECT_EQ(wanted.size(), takes.size())) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            std::string line = WithoutAt(takes[i]);
            if (wanted[i].back() == '=') {
                // The tag is the library's own pick, from 100000..599999.
                EXPECT_EQ(wanted[i], line.substr(0, wanted[i].size()));
                int tag = RandomTag(line);
                EXPECT_TRUE(tag >= 100000 && tag <= 599999);
                Log("randomTag %d", tag);
            } else {
                EXPECT_EQ(wanted[i], line);
            }
        }
    } else {
        Log("commands taken: %s", ShowCodes(TakenCodes(advisor)).c_str());
    }
    std::vector<std::string> answers = advisor.LogLines("answer ");
    size_t failed = 0;
    for (const std::string& a : answers)
        if (a.find(" error=0 ") == std::string::npos) ++failed;
    EXPECT_EQ(1u, failed);   // the refused delete

    // ClearCash forgets both counts: the lists are asked for again, the
    // account is not (its block still holds a plausible balance).
    EXPECT_EQ(0, d.ClearCash());
    std::memset(records, HOST_BYTE, sizeof records);
    EXPECT_EQ(3, d.OpenPos(records));
    CheckRecords(records, OPEN, 3);
    std::memset(records, HOST_BYTE, sizeof records);
    EXPECT_EQ(2, d.HistoryPos(records));
    CheckRecords(records, HISTORY, 2);
    EXPECT_EQ(0, d.Account(&account));
    EXPECT_TRUE(advisor.WaitForLog("answer 1 ", 2));
    const std::vector<int> codes = {3, 2, 6, 9, 12, 13, 14, 15, 1, 2, 1};
    EXPECT_EQ(ShowCodes(codes), ShowCodes(TakenCodes(advisor)));
    Log("the cycle took %.0f ms", cycleMs);
}

TALVIN_SCENARIO(trading_lists_after_trades,
                "an advisor that forgets its lists after each trade: OpenPos and HistoryPos ask again") {
    advisor_run::WriteTerminalDat();
    AdvisorProcess advisor(TerminalData(), {"--invalidate-lists"});
    const TalvinExports& d = Dll();
    static TalvinPosition records[RECORDS];

    struct Step {
        const char* what;
        int result;
        int (*call)(TalvinPosition*);
        const PositionRow* rows;   // what the records must hold; null: nothing written
        std::vector<int> taken;    // the codes the advisor takes meanwhile
    };
    static const TalvinExports* dll = &d;
    auto openPos = [](TalvinPosition* r) { return dll->OpenPos(r); };
    auto historyPos = [](TalvinPosition* r) { return dll->HistoryPos(r); };
    const std::vector<Step> steps = {
        {"first OpenPos", 3, openPos, OPEN, {2}},
        {"OpenPos again", 3, openPos, OPEN, {}},
        {"HistoryPos", 2, historyPos, HISTORY, {1}},
        {"a new position", 0, [](TalvinPosition*) { return dll->NewPos("EUR/USD", TALVIN_ORDER_SELL, 0, 0.5, 0, 0); }, nullptr, {7}},
        {"OpenPos after it", 3, openPos, OPEN, {2}},
        {"HistoryPos after it", 2, historyPos, HISTORY, {1}},
        // A refused trade changes nothing, so the lists stand.
        {"a refused delete", 4108, [](TalvinPosition*) { return dll->DeletePos(1003); }, nullptr, {15}},
        {"OpenPos after the refusal", 3, openPos, OPEN, {}},
        {"a close", 0, [](TalvinPosition*) { return dll->ClosePos(1003); }, nullptr, {14}},
        {"HistoryPos after the close", 2, historyPos, HISTORY, {1}},
    };
    std::vector<int> expected;
    for (const Step& s : steps) {
        Context ctx(s.what);
        std::memset(records, HOST_BYTE, sizeof records);
        EXPECT_EQ(s.result, s.call(records));
        CheckRecords(records, s.rows, s.rows ? s.result : 0);
        expected.insert(expected.end(), s.taken.begin(), s.taken.end());
        if (!s.taken.empty()) EXPECT_TRUE(advisor.WaitForLog("answer ", expected.size()));
        EXPECT_EQ(ShowCodes(expected), ShowCodes(TakenCodes(advisor)));
    }
}

namespace {

bool Near(double a, double b, double tolerance = 1e-9) { return std::fabs(a - b) <= tolerance; }
#define EXPECT_NEAR(expected, actual, tolerance)                                                  \
    (Near((expected), (actual), (tolerance))                                                      \
         ? true                                                                                   \
         : (::talvin::harness::NoteFailure(__FILE__, __LINE__,                                            \
                                   std::string(#actual " is ") + Show(double(actual)) +           \
                                       ", expected " + Show(double(expected))),                   \
            false))

}  // namespace

TALVIN_SCENARIO(trading_cycle_paper,
                "a full cycle against the paper terminal with its clock stopped: fills at the quote, "
                "stops, partial close, pending order, history and balance agree") {
    REQUIRE_TRUE(advisor_run::LocaleShowsYearsAndSeconds());
    const std::string paper = advisor_run::PaperProgram();
    if (GetFileAttributesA(paper.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Log("skipped: %s is not built", paper.c_str());
        return;
    }
    advisor_run::WriteTerminalDat(paper);
    // Speed 0: the market stands still, so every fill is at the quote read
    // before it and every time is the server time.
    Child terminal = StartHelper(paper, {"--speed", "0"});
    const TalvinExports& d = Dll();
    static TalvinPosition records[RECORDS];

    double bid = 0, ask = 0, when = 0;
    REQUIRE_EQ(0, d.TikKot("EUR/USD", &bid, &ask, &when));
    EXPECT_TRUE(bid > 0 && ask > bid);
    const double now = d.LastTime();
    EXPECT_TRUE(now > 45000 && when <= now);

    TalvinAccount account;
    EXPECT_EQ(0, d.Account(&account));
    EXPECT_SAME_BITS(10000.0, account.accountValue1);
    EXPECT_SAME_BITS(10000.0, account.accountValue2);
    EXPECT_EQ(0, d.OpenPos(records));

    // A market buy of 0.1 lots fills at the ask.
    REQUIRE_EQ(0, d.NewPos("EUR/USD", TALVIN_ORDER_BUY, 0, 0.1, 0, 0));
    REQUIRE_EQ(1, d.OpenPos(records));
    const TalvinPosition buy = records[0];
    EXPECT_EQ(std::string("EURUSD"), std::string(buy.posText));
    EXPECT_EQ(0, buy.posWord1);
    EXPECT_NEAR(0.1, buy.posValue1, 1e-9);
    EXPECT_SAME_BITS(ask, buy.posValue2);
    EXPECT_SAME_BITS(now, buy.posTime1);
    EXPECT_TRUE(buy.posNumber2 >= 100000 && buy.posNumber2 <= 599999);   // the random tag

    // Stops 100 points either side of the bid.
    const double stop = bid - 0.001, target = bid + 0.001;
    EXPECT_EQ(0, d.ModifyOrder(buy.posNumber1, 0, stop, target));
    REQUIRE_EQ(1, d.OpenPos(records));
    EXPECT_NEAR(stop, records[0].posValue3, 1e-7);
    EXPECT_NEAR(target, records[0].posValue4, 1e-7);

    // Part of it closed: the rest goes on under a new ticket.
    EXPECT_EQ(0, d.ClosePosParam(buy.posNumber1, 0, 0.04));
    REQUIRE_EQ(1, d.OpenPos(records));
    const int32_t rest = records[0].posNumber1;
    EXPECT_NE(buy.posNumber1, rest);
    EXPECT_NEAR(0.06, records[0].posValue1, 1e-9);
    EXPECT_EQ(0, d.ClosePos(rest));
    EXPECT_EQ(0, d.OpenPos(records));

    // A buy limit 200 points under the bid (its price in points in
    // intParam), then deleted.
    const int limitPoints = static_cast<int>(std::lround(bid * 100000)) - 200;
    REQUIRE_EQ(0, d.NewPos("EUR/USD", TALVIN_ORDER_BUY_LIMIT, limitPoints, 0.1, 0, 0));
    REQUIRE_EQ(1, d.OpenPos(records));
    const int32_t pending = records[0].posNumber1;
    EXPECT_EQ(2, records[0].posWord1);
    EXPECT_NEAR(limitPoints / 100000.0, records[0].posValue2, 1e-9);
    EXPECT_EQ(0, d.DeletePos(pending));
    EXPECT_EQ(0, d.OpenPos(records));

    // History: the two parts of the buy, closed at the bid, and the limit.
    std::memset(records, HOST_BYTE, sizeof records);
    int n = d.HistoryPos(records);
    REQUIRE_EQ(3, n);
    double lots = 0, profit = 0;
    bool sawPending = false;
    for (int k = 0; k < n; ++k) {
        Context ctx("history record " + std::to_string(k));
        const TalvinPosition& r = records[k];
        EXPECT_TRUE(HostBytesUntouched(r.posTrailer, sizeof r.posTrailer));
        EXPECT_SAME_BITS(now, r.posTime2);
        profit += r.posValue6;
        if (r.posNumber1 == pending) {
            sawPending = true;
            EXPECT_EQ(2, r.posWord1);
            continue;
        }
        EXPECT_TRUE(r.posNumber1 == buy.posNumber1 || r.posNumber1 == rest);
        EXPECT_SAME_BITS(ask, r.posValue2);
        EXPECT_SAME_BITS(bid, r.posValue5);
        lots += r.posValue1;
    }
    EXPECT_TRUE(sawPending);
    EXPECT_NEAR(0.1, lots, 1e-9);
    // The spread was paid, and the balance moved by what the history says.
    EXPECT_TRUE(profit < 0);
    EXPECT_EQ(0, d.Account(&account));
    EXPECT_NEAR(10000.0 + profit, account.accountValue1, 0.005);
    EXPECT_TRUE(!FileExists(JournalPath()));
    Log("bid %.5f ask %.5f; history profit %.2f, balance %.2f", bid, ask, profit, account.accountValue1);
}
