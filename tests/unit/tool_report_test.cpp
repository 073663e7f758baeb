// `talvin report` against fake exports that return the hand-computed run
// (report_fixture.h): the same figures as the statistics module gives, on
// standard output and in the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "report_fixture.h"
#include "tool/commands.h"
#include "tool/report_command.h"
#include "tool/results.h"

namespace talvin::tool {
namespace {

// Turns the fixture's hand-computed trades into the library's record layout and feeds them to the
// report command through fake exports, then checks the text and the HTML page that come out. Unix
// seconds become date-time doubles, counted in days with 25569.0 as 1970-01-01, so 86400 gives
// 25570.0. PositionOf builds one record, List copies a whole list into the command's buffer, and
// the command converts it back. The fakes read the global f, which the fixture class resets before
// each test.
double DateTimeOf(int64_t unix) { return unix / 86400.0 + 25569.0; }

TalvinPosition PositionOf(const report::TradeRecord& r) {
    TalvinPosition p;
    std::memset(&p, 0, sizeof p);
    // The memset above leaves the fields not set here at zero, and since strncpy copies at most
    // size - 1 characters, posText stays terminated even for a long symbol.
    p.posNumber1 = r.ticket;
    std::strncpy(p.posText, r.symbol.c_str(), sizeof p.posText - 1);
    p.posWord1 = static_cast<int16_t>(r.type);
    p.posWord2 = static_cast<int16_t>(r.reason);
    p.posValue1 = r.lots;
    p.posTime1 = DateTimeOf(r.openTime);
    // A record with closeTime 0 is still open and gets 25569.0, the date-time value of 1970-01-01.
    p.posTime2 = r.closeTime ? DateTimeOf(r.closeTime) : 25569.0;
    p.posValue2 = r.openPrice;
    p.posValue3 = r.stopLoss;
    p.posValue4 = r.takeProfit;
    p.posValue5 = r.closePrice;
    // The fixture counts money in whole cents and the library's record in currency units: -12000
    // cents become -120.0.
    p.posValue6 = r.profitCents / 100.0;
    return p;
}

// Switches for the fake exports, held in a global because the exports are plain functions with no
// context argument through which a test could pass them.
struct Fake {
    int32_t historyResult = -2;   // -2: the fixture's count
    bool writeAccount = true;
} f;

// Writes every record whatever result is, so out must have room for the whole list. With -2 it
// returns the number written; any other result is passed through as the export's return value.
int32_t List(TalvinPosition* out, const std::vector<report::TradeRecord>& list, int32_t result) {
    for (size_t k = 0; k < list.size(); ++k) out[k] = PositionOf(list[k]);
    return result == -2 ? static_cast<int32_t>(list.size()) : result;
}
int32_t FakeHistory(TalvinPosition* p) { return List(p, report::fixture::History(), f.historyResult); }
int32_t FakeOpen(TalvinPosition* p) { return List(p, report::fixture::Open(), -2); }
int32_t FakeAccount(TalvinAccount* a) {
    if (f.writeAccount) *a = {report::fixture::BALANCE_NOW / 100.0, 10055.0, 33.0, 10022.0};
    return 0;
}

Exports FakeExports() {
    Exports e;
    e.HistoryPos = FakeHistory;
    e.OpenPos = FakeOpen;
    e.Account = FakeAccount;
    return e;
}

// Flushes and rewinds first, because the command has just written to this stream. It also closes
// the file, so a stream can be read once; some tests call it only to close.
std::string ReadAll(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
    std::fclose(file);
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ToolReport : public ::testing::Test {
protected:
    void SetUp() override { f = Fake{}; }
    const std::string path = ::testing::TempDir() + "tool-report-test.html";
};

TEST_F(ToolReport, TheFiguresOfTheHandComputedRun) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const Exports api = FakeExports();
    ASSERT_EQ(RunReportCommand(api, path, out, err), EXIT_OK);
    const std::string text = ReadAll(out), errors = ReadAll(err);
    EXPECT_EQ(errors, "");
    // Each figure a line: its label, blanks, its value.
    auto figure = [&](const std::string& label) {
        // The two blanks after the label keep a longer label with the same beginning from
        // matching, and the check for a preceding newline makes the label start its line.
        const size_t at = text.find(label + "  ");
        if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return std::string("<missing>");
        const size_t end = text.find('\n', at);
        std::string v = text.substr(at + label.size(), end - at - label.size());
        return v.substr(v.find_first_not_of(' '));
    };
    // The figures agree with each other: 65.00 net with 150.00 lost means 215.00 won, 215 / 150
    // gives 1.43, 65 / 6 trades gives 10.83, and 10065 - 65 gives the 10000.00 at the start.
    const std::pair<const char*, const char*> figures[] = {
        {"Trades", "6"}, {"Net profit", "65.00"}, {"Gross loss", "-150.00"}, {"Profit factor", "1.43"},
        {"Expected payoff", "10.83"}, {"Balance before the first trade", "10000.00"},
        {"Maximal drawdown of the balance", "150.00"}, {"Longest run of losers", "1"},
    };
    for (const auto& [label, value] : figures) EXPECT_EQ(figure(label), value) << label << "\n" << text;
    for (const char* line : {"7 history records, 1 open; balance 10065.00\n",
                             "deposits and withdrawals are not in the lists"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("equity"), std::string::npos) << "no equity series from the lists";
    const std::string html = ReadFile(path);
    EXPECT_NE(html.find("<tr id=\"figure-net-profit\"><th>Net profit</th><td>65.00</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("Deposits and withdrawals are not in the lists"), std::string::npos);
    // Times come back from the date-time doubles to the second.
    EXPECT_NE(html.find("<td>2024.01.02 08:50:00</td>"), std::string::npos);
    size_t rows = 0;
    // Stepping at by one after each match keeps find from returning the same row again.
    for (size_t at = 0; (at = html.find("<tr class=\"trade ", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, 6u);
    std::remove(path.c_str());
}

TEST_F(ToolReport, RecordsFromTheLibrarysLayout) {
    const report::TradeRecord in = report::fixture::History()[4];   // #3, the stop loss
    const report::TradeRecord r = ReportRecordOf(PositionOf(in));
    EXPECT_EQ(r.ticket, 3);
    EXPECT_EQ(r.symbol, "EURUSD");
    EXPECT_EQ(r.type, in.type);
    EXPECT_EQ(r.reason, in.reason);
    EXPECT_EQ(r.openTime, in.openTime);
    EXPECT_EQ(r.closeTime, in.closeTime);
    EXPECT_EQ(r.profitCents, -12000);
    EXPECT_EQ(r.digits, 5);
    TalvinPosition jpy = PositionOf(in);
    // Seven bytes take the terminator along. Only the symbol changes, so the 3 digits expected
    // below come from the symbol and not from the prices.
    std::memcpy(jpy.posText, "USDJPY", 7);
    EXPECT_EQ(ReportRecordOf(jpy).digits, 3);
}

TEST_F(ToolReport, FailuresSayWhichList) {
    const Exports api = FakeExports();
    f.historyResult = TALVIN_TERMINAL_CLOSED;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    EXPECT_EQ(RunReportCommand(api, path, out, err), EXIT_TERMINAL_CLOSED);
    ReadAll(out);
    EXPECT_NE(ReadAll(err).find("HistoryPos: result 999"), std::string::npos);
    f = Fake{};
    f.writeAccount = false;
    // ReadAll closed the first pair of streams, so the second run needs new ones.
    out = std::tmpfile();
    err = std::tmpfile();
    EXPECT_NE(RunReportCommand(api, path, out, err), EXIT_OK);
    ReadAll(out);
    EXPECT_NE(ReadAll(err).find("Account"), std::string::npos);
}

TEST_F(ToolReport, ASubcommandOfTheTool) {
    // Static, so that the lambda can name it without a capture and the pointer it returns stays
    // valid while the tool uses it.
    static const Exports api = FakeExports();
    Env env;
    env.load = [](const std::string&, std::string&) -> const Exports* { return &api; };
    env.out = std::tmpfile();
    env.err = std::tmpfile();
    EXPECT_EQ(tool::Run({"report", "--out", path}, env), EXIT_OK);
    EXPECT_NE(ReadAll(env.out).find("report " + path), std::string::npos);
    ReadAll(env.err);
    EXPECT_NE(ReadFile(path).find("<h1>Account report</h1>"), std::string::npos);
    std::remove(path.c_str());
    EXPECT_NE(SubcommandHelp("report").find("--out FILE"), std::string::npos);
    EXPECT_NE(MainHelp().find("report"), std::string::npos);
}

}  // namespace
}  // namespace talvin::tool
