// The paper terminal's report: the page it writes holds the market's own
// history as its trades, the settings it ran with and the account at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "papertrade/chart/session_report.h"
#include "papertrade_fixture.h"

namespace talvin::paper::test {
namespace {

OpenRequest Order1(int type, double lots, Points price = 0, Points sl = 0) {
    OpenRequest r;
    r.symbol = "EURUSD";
    r.type = type;
    r.lots = lots;
    r.price = price ? ToPrice(price, 5) : 0;
    r.stopLoss = sl ? ToPrice(sl, 5) : 0;
    return r;
}

// Bars that climb a point every second for ten minutes and then fall back.
std::vector<Bar> UpThenDown() {
    std::vector<Bar> bars;
    for (int i = 0; i < 20; ++i) {
        const Points o = i < 10 ? 110000 + 60 * i : 110600 - 60 * (i - 10);
        const Points c = i < 10 ? o + 60 : o - 60;
        bars.push_back(B(T0() + 60 * i, o, std::max(o, c), std::min(o, c), c));
    }
    return bars;
}

TEST(PaperReport, TheTradesAreTheMarketsHistory) {
    auto m = Eurusd(UpThenDown());
    Settings settings;
    settings.symbols = {"EURUSD"};
    AccountCurve curve;
    curve.Record(m->NowMs(), m->Account());
    const Result a = m->Open(Order1(ORDER_BUY, 1.0));
    const Result b = m->Open(Order1(ORDER_SELL, 0.5, 0, 110400));   // stopped out on the way up
    const Result pending = m->Open(Order1(ORDER_BUY_LIMIT, 0.1, 100000));
    ASSERT_TRUE(a.Ok() && b.Ok() && pending.Ok()) << a.text << b.text << pending.text;
    m->AdvanceTo((T0() + 180) * 1000);
    curve.Record(m->NowMs(), m->Account());
    const Result part = m->ClosePart(a.ticket, 0.4);   // the rest goes on under a new ticket
    ASSERT_TRUE(part.Ok()) << part.text;
    ASSERT_TRUE(m->Delete(pending.ticket).Ok());
    m->AdvanceTo((T0() + 600) * 1000);
    curve.Record(m->NowMs(), m->Account());
    ASSERT_TRUE(m->Close(part.ticket).Ok());
    const Result still = m->Open(Order1(ORDER_BUY, 0.2));
    ASSERT_TRUE(still.Ok());
    m->AdvanceTo((T0() + 900) * 1000);
    curve.Record(m->NowMs(), m->Account());

    const report::ReportPage page = SessionReportPage(*m, settings, curve.Samples());
    // Every history record is on the page; the deleted order is not a trade.
    ASSERT_EQ(page.history.size(), m->History().size());
    std::vector<int32_t> historyTrades;
    for (const Order& o : m->History())
        if (!IsPending(o.type)) historyTrades.push_back(o.ticket);
    std::vector<int32_t> pageTrades;
    for (const report::TradeRecord& r : report::TradesInClosingOrder(page.history)) pageTrades.push_back(r.ticket);
    EXPECT_EQ(pageTrades, historyTrades);   // the market lists them as they closed
    EXPECT_EQ(pageTrades.size(), 3u);       // the part, the stopped-out sell, the rest
    ASSERT_EQ(page.open.size(), 1u);
    EXPECT_EQ(page.open[0].ticket, still.ticket);

    const report::Statistics s = report::PageStatistics(page);
    int64_t net = 0;
    for (const Order& o : m->History()) net += o.profitCents;
    EXPECT_EQ(s.netProfitCents, net);
    EXPECT_EQ(s.startBalanceCents, 1000000);   // no deposits: the configured balance
    EXPECT_EQ(s.trades, 3);
    ASSERT_TRUE(s.equityDrawdown);

    // One record in detail: prices from points, lots from hundredths, times in seconds.
    const Order& first = m->History().front();
    const report::TradeRecord& r = page.history.front();
    EXPECT_EQ(r.ticket, first.ticket);
    EXPECT_DOUBLE_EQ(r.openPrice, ToPrice(first.openPrice, 5));
    EXPECT_DOUBLE_EQ(r.lots, first.lots / 100.0);
    EXPECT_EQ(r.closeTime, first.closeMs / 1000);
    EXPECT_EQ(r.reason, first.reason);
}

TEST(PaperReport, SettingsAndAccountOnThePage) {
    auto m = Eurusd(UpThenDown());
    Settings settings;
    settings.speed = 600;
    settings.balance = 10000;
    settings.seed = 7;
    AccountCurve curve;
    curve.Record(m->NowMs(), m->Account());
    const report::ReportPage page = SessionReportPage(*m, settings, curve.Samples());
    std::map<std::string, std::string> kv(page.settings.begin(), page.settings.end());
    EXPECT_EQ(kv["symbols"], "EURUSD");
    EXPECT_EQ(kv["data EURUSD"], "generated, seed 7");
    EXPECT_EQ(kv["start"], "2024.01.02 10:00:00");
    EXPECT_EQ(kv["speed"], "600 replay seconds a second");
    EXPECT_EQ(kv["balance"], "10000 USD");
    EXPECT_TRUE(page.account.known);
    EXPECT_EQ(page.account.balanceCents, 1000000);
}

TEST(PaperReport, WrittenWholeAndOverwritten) {
    auto m = Eurusd(UpThenDown());
    Settings settings;
    AccountCurve curve;
    curve.Record(m->NowMs(), m->Account());
    const std::string path = ::testing::TempDir() + "paper-report-test.html";
    {
        std::ofstream old(path);
        old << std::string(100000, 'x');
    }
    std::string why;
    ASSERT_TRUE(WriteSessionReport(path, *m, settings, curve.Samples(), "", &why)) << why;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(text.str().find('x' + std::string(50, 'x')), std::string::npos);
    EXPECT_EQ(text.str().substr(text.str().size() - 8), "</html>\n");
    std::remove(path.c_str());
    EXPECT_FALSE(WriteSessionReport(::testing::TempDir() + "no/such/folder/r.html", *m, settings, curve.Samples(), "", &why));
    EXPECT_NE(why.find("cannot write"), std::string::npos);
}

TEST(PaperReport, TheSettingDefaultsToTheCurrentFolder) {
    Settings s;
    EXPECT_EQ(s.report, "talvin-paper-report.html");
    std::string why;
    ASSERT_TRUE(ApplySetting(s, "window", "report", "C:\\runs\\one.html", &why)) << why;
    EXPECT_EQ(s.report, "C:\\runs\\one.html");
    EXPECT_NE(SettingsHelp().find("--report FILE"), std::string::npos);
}

}  // namespace
}  // namespace talvin::paper::test
