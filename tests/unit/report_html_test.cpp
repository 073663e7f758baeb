// The report page read back as XML: well-formed, self-contained, every
// figure of the hand-computed run where it must be.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "report/report_html.h"
#include "report_fixture.h"

namespace talvin::report {
namespace {

// Just enough XML for the page: elements, attributes in double quotes,
// text, the doctype; anything else fails the parse.
struct Node {
    std::string name;
    std::map<std::string, std::string> attrs;
    // Owned here; the unique_ptr keeps each child at a fixed address when the vector grows, which
    // the raw pointers in parent and Page::all rely on.
    std::vector<std::unique_ptr<Node>> children;
    std::string text;   // all text inside, children's too
    Node* parent = nullptr;
};

// Reads s in one pass with cur as the innermost open element: an opening tag moves it down, a
// closing tag back to its parent. root is a nameless holder from the caller that no tag may close.
// On failure why is filled and the tree keeps what was built so far.
bool Parse(const std::string& s, Node* root, std::string* why) {
    Node* cur = root;
    size_t i = 0;
    // i is captured by reference, so the message gives the position reached: the start of the run
    // for an error in text, the byte after the tag for one inside a complete tag.
    auto fail = [&](const std::string& w) {
        *why = w + " at byte " + std::to_string(i);
        return false;
    };
    while (i < s.size()) {
        if (s[i] != '<') {
            const size_t end = s.find('<', i);
            const std::string text = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
            for (size_t k = 0; k < text.size(); ++k) {
                if (text[k] == '&') {
                    const size_t semi = text.find(';', k);
                    // A reference runs from the ampersand to the next semicolon of the same text
                    // run. Without one ent is empty and fails like an unlisted name; numeric
                    // references are refused as well.
                    const std::string ent = semi == std::string::npos ? "" : text.substr(k, semi - k + 1);
                    if (ent != "&lt;" && ent != "&gt;" && ent != "&amp;" && ent != "&quot;") return fail("bad entity");
                }
                if (text[k] == '>') return fail("stray >");
            }
            // Each run is added to the open element and all its ancestors, so root.text ends up
            // with the whole page's text in order. References are checked but kept as written, not
            // decoded.
            for (Node* n = cur; n; n = n->parent) n->text += text;
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        // The first > ends the tag, even between quotes: an attribute value holding a raw > is cut
        // there and then fails as an unclosed attribute.
        const size_t close = s.find('>', i);
        if (close == std::string::npos) return fail("unclosed tag");
        std::string tag = s.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.rfind("!DOCTYPE", 0) == 0) continue;
        if (!tag.empty() && tag[0] == '/') {
            // Only the innermost open element may be closed, so overlapping tags fail, and an HTML
            // void element such as br or meta has to be written self-closed.
            if (cur == root || cur->name != tag.substr(1)) return fail("</" + tag.substr(1) + "> closes <" + cur->name + ">");
            cur = cur->parent;
            continue;
        }
        const bool selfClosing = !tag.empty() && tag.back() == '/';
        if (selfClosing) tag.pop_back();
        auto node = std::make_unique<Node>();
        size_t k = 0;
        while (k < tag.size() && tag[k] != ' ' && tag[k] != '\n') node->name += tag[k++];
        if (node->name.empty()) return fail("empty tag");
        while (k < tag.size()) {
            while (k < tag.size() && (tag[k] == ' ' || tag[k] == '\n')) ++k;
            if (k >= tag.size()) break;
            const size_t eq = tag.find('=', k);
            if (eq == std::string::npos || eq + 1 >= tag.size() || tag[eq + 1] != '"') return fail("unquoted attribute");
            const size_t endq = tag.find('"', eq + 2);
            if (endq == std::string::npos) return fail("unclosed attribute");
            const std::string name = tag.substr(k, eq - k);
            // XML forbids a repeated attribute; the map would otherwise keep just the later value
            // and say nothing.
            if (node->attrs.count(name)) return fail("attribute twice");
            node->attrs[name] = tag.substr(eq + 2, endq - eq - 2);
            k = endq + 1;
        }
        node->parent = cur;
        Node* raw = node.get();
        cur->children.push_back(std::move(node));
        if (!selfClosing) cur = raw;
    }
    if (cur != root) return fail("<" + cur->name + "> never closed");
    return true;
}

// Parent first, then its children in turn, so the list is in document order; the tests on the
// order of rows and labels count on that.
void Walk(const Node& n, std::vector<const Node*>* all) {
    all->push_back(&n);
    for (const auto& c : n.children) Walk(*c, all);
}

// all holds plain pointers into root, root itself included, so a Page must stay where it is once
// ParsePage has filled it.
struct Page {
    Node root;
    std::vector<const Node*> all;
    const Node* ById(const std::string& id) const {
        for (const Node* n : all)
            if (n->attrs.count("id") && n->attrs.at("id") == id) return n;
        return nullptr;
    }
    // Compares whole words of the class attribute: trade finds a row of class "trade win", but not
    // one whose class merely contains those letters.
    std::vector<const Node*> ByClass(const std::string& word) const {
        std::vector<const Node*> out;
        for (const Node* n : all) {
            if (!n->attrs.count("class")) continue;
            std::istringstream in(n->attrs.at("class"));
            std::string w;
            while (in >> w)
                if (w == word) out.push_back(n);
        }
        return out;
    }
};

// A figure's row must have exactly two children, the second being the value. Otherwise a marker
// text comes back instead of a null pointer, so the comparison fails with the id in it and the
// test goes on to the next figure.
std::string FigureValue(const Page& p, const std::string& id) {
    const Node* row = p.ById("figure-" + id);
    if (!row || row->children.size() != 2) return "<missing " + id + ">";
    return row->children[1]->text;
}

ReportPage FixturePage(bool withSamples) {
    ReportPage page;
    page.title = "Paper terminal session";
    page.source = "written by a test";
    page.settings = {{"symbols", "EURUSD"}, {"start", "2024.01.02 08:00"}, {"speed", "60"}, {"balance", "10000"}};
    page.account = {true, fixture::BALANCE_NOW, fixture::BALANCE_NOW - 1000, 3300, fixture::BALANCE_NOW - 4300};
    page.history = fixture::History();
    page.open = fixture::Open();
    if (withSamples) {
        // Time, balance and equity. The equity falls by 500.00 where the balance of the trades
        // falls by 150.00, so the two drawdown figures cannot be taken for each other.
        page.samples = {{fixture::T0, 1000000, 1000000}, {fixture::T0 + 1000, 1000000, 1030000},
                        {fixture::T0 + 2000, 1015000, 980000}, {fixture::T0 + 4600, 1006500, 1005500}};
    }
    page.notes = {"Deposits and withdrawals are not in the lists."};
    return page;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves just this helper, with
// all still empty, so FigureValue then gives its marker for each id.
void ParsePage(const std::string& html, Page* p) {
    std::string why;
    ASSERT_TRUE(Parse(html, &p->root, &why)) << why;
    Walk(p->root, &p->all);
}

TEST(ReportHtml, EveryFigureOfTheHandComputedRun) {
    Page p;
    ParsePage(RenderReport(FixturePage(true)), &p);
    // The figure's id without its prefix, and the exact text with sign and rounding: 65.00 / 6 is
    // written 10.83, and winning runs of 2 and 1 average 1.50.
    const std::pair<const char*, const char*> expected[] = {
        {"trades", "6"},
        {"winners", "3"},
        {"losers", "2"},
        {"even", "1"},
        {"gross-profit", "215.00"},
        {"gross-loss", "-150.00"},
        {"net-profit", "65.00"},
        {"profit-factor", "1.43"},
        {"expected-payoff", "10.83"},
        {"start-balance", "10000.00"},
        {"balance-drawdown", "150.00"},
        {"balance-drawdown-percent", "1.47%"},
        {"equity-drawdown", "500.00"},                // 10300 down to 9800
        {"equity-drawdown-percent", "4.85%"},
        {"largest-win", "150.00"},
        {"largest-loss", "-120.00"},
        {"average-win", "71.67"},
        {"average-loss", "-75.00"},
        {"longest-win-run", "2"},
        {"longest-loss-run", "1"},
        {"balance-relative-drawdown", "1.47% (150.00)"},
        {"equity-relative-drawdown", "4.85% (500.00)"},
        {"absolute-drawdown", "200.00"},              // 10000 down to the equity's 9800
        {"short-positions", "3 (66.67% won)"},        // #2 #4 #7
        {"long-positions", "3 (33.33% won)"},         // #1 #3 #6
        {"profit-trades", "3 (50.00%)"},
        {"loss-trades", "2 (33.33%)"},
        {"max-consecutive-wins", "2 (190.00)"},       // #1 #2
        {"max-consecutive-losses", "1 (-120.00)"},    // #3, the first of two of length 1
        {"max-consecutive-profit", "190.00 (2)"},
        {"max-consecutive-loss", "-120.00 (1)"},
        {"average-consecutive-wins", "1.50"},
        {"average-consecutive-losses", "1.00"},
    };
    for (const auto& [id, value] : expected) EXPECT_EQ(FigureValue(p, id), value) << id;
    // Ties the table to the page: a figure added to the statistics element without an entry above
    // fails here.
    EXPECT_EQ(p.ById("statistics")->children.size(), std::size(expected));
    ASSERT_TRUE(p.ById("account-balance"));
    EXPECT_EQ(p.ById("account-balance")->children[1]->text, "10065.00");
    EXPECT_EQ(p.ById("account-equity")->children[1]->text, "10055.00");
    ASSERT_TRUE(p.ById("settings"));
    EXPECT_NE(p.ById("settings")->text.find("2024.01.02 08:00"), std::string::npos);
    EXPECT_NE(p.root.text.find("Deposits and withdrawals are not in the lists."), std::string::npos);
}

// The tester figures as the page writes them, for the second hand-computed
// run of report_fixture.h.
TEST(ReportHtml, TesterFiguresAsThePageWritesThem) {
    ReportPage page;
    page.title = "runs";
    page.account = {true, fixture::RUNS_BALANCE_NOW, fixture::RUNS_BALANCE_NOW, 0, fixture::RUNS_BALANCE_NOW};
    page.history = fixture::Runs();
    // The sampled balance is 0 here, yet the balance figures expected below are those of the
    // trades: they have to come from the history and the account, not from the samples.
    for (const CurvePoint& e : fixture::RunsEquity()) page.samples.push_back({e.time, 0, e.cents});
    page.periodFrom = fixture::T0;
    // 11000 seconds are 3 h 3 min 20 s, hence 11:03:20 in the period line.
    page.periodTo = fixture::T0 + 11000;
    page.writtenAt = "2027.01.01 12:00:00 local time";
    Page p;
    ParsePage(RenderReport(page), &p);
    const std::pair<const char*, const char*> expected[] = {
        {"balance-drawdown", "610.00"},
        {"balance-drawdown-percent", "11.96%"},
        {"equity-drawdown", "750.00"},
        {"equity-drawdown-percent", "14.56%"},
        {"balance-relative-drawdown", "37.50% (450.00)"},
        {"equity-relative-drawdown", "30.00% (300.00)"},
        {"absolute-drawdown", "300.00"},
        {"short-positions", "5 (40.00% won)"},
        {"long-positions", "6 (50.00% won)"},
        {"profit-trades", "5 (45.45%)"},
        {"loss-trades", "5 (45.45%)"},
        {"max-consecutive-wins", "3 (4350.00)"},
        {"max-consecutive-losses", "2 (-400.00)"},
        {"max-consecutive-profit", "4350.00 (3)"},
        {"max-consecutive-loss", "-610.00 (2)"},
        {"average-consecutive-wins", "1.67"},
        {"average-consecutive-losses", "1.67"},
    };
    for (const auto& [id, value] : expected) EXPECT_EQ(FigureValue(p, id), value) << id;
    ASSERT_TRUE(p.ById("period"));
    EXPECT_EQ(p.ById("period")->text, "Period: 2024.01.02 08:00:00 to 2024.01.02 11:03:20");
    ASSERT_TRUE(p.ById("curve-heading"));
    EXPECT_EQ(p.ById("curve-heading")->text, "Balance and equity");
    ASSERT_TRUE(p.ById("written-at"));
    EXPECT_EQ(p.ById("written-at")->text, "Written at 2027.01.01 12:00:00 local time");
}

TEST(ReportHtml, TablesOfTradesOpenAndUnfilled) {
    Page p;
    ParsePage(RenderReport(FixturePage(false)), &p);
    const std::vector<const Node*> trades = p.ByClass("trade");
    std::vector<std::string> tickets, results;
    for (const Node* t : trades) {
        tickets.push_back(t->attrs.at("data-ticket"));
        results.push_back(t->attrs.at("class"));
    }
    // Closing order, not ticket order or that of History(): #4 closed at T0 + 4000, after #6 at T0
    // + 3500. #5 is absent because it never became a position, #8 because it is still open.
    EXPECT_EQ(tickets, (std::vector<std::string>{"1", "2", "3", "6", "4", "7"}));
    EXPECT_EQ(results, (std::vector<std::string>{"trade win", "trade win", "trade loss", "trade even", "trade loss",
                                                 "trade win"}));
    // #3: a stopped-out buy, every column.
    ASSERT_EQ(trades[2]->children.size(), 13u);
    const char* cells[] = {"", "3", "EURUSD", "buy", "1.20", "2024.01.02 08:35:00", "1.10200", "1.10100", "1.10600",
                           "2024.01.02 08:50:00", "1.10100", "-120.00", "stop loss"};
    // Times are T0 plus the record's offsets: 2100 s gives 08:35:00 and 3000 s gives 08:50:00.
    // Lots are written with two decimals, prices with five.
    for (size_t k = 0; k < 13; ++k) EXPECT_EQ(trades[2]->children[k]->text, cells[k]) << k;
    EXPECT_EQ(trades[1]->children[12]->text, "partly closed");
    const std::vector<const Node*> open = p.ByClass("open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->attrs.at("data-ticket"), "8");
    const std::vector<const Node*> unfilled = p.ByClass("unfilled");
    ASSERT_EQ(unfilled.size(), 1u);
    EXPECT_EQ(unfilled[0]->attrs.at("data-ticket"), "5");
    // Without samples there is no equity: neither curve nor figure.
    EXPECT_FALSE(p.ById("equity-curve"));
    EXPECT_FALSE(p.ById("figure-equity-drawdown"));
}

TEST(ReportHtml, PendingOrdersStandApartFromOpenPositions) {
    ReportPage page = FixturePage(false);
    // A close time of 0 marks it as not closed, just like #8; what separates it from an open
    // position is its type, a buy stop. 4300 s after T0 is 09:11:40.
    page.open.push_back(fixture::Rec(9, TALVIN_ORDER_BUY_STOP, 0.2, 4300, 0, 1.10500, 1.10010, 0, 0, 1.10200, 1.11000));
    Page p;
    ParsePage(RenderReport(page), &p);
    const std::vector<const Node*> open = p.ByClass("open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->attrs.at("data-ticket"), "8");
    const std::vector<const Node*> pending = p.ByClass("pending");
    ASSERT_EQ(pending.size(), 1u);
    const char* cells[] = {"9", "EURUSD", "buy stop", "0.20", "2024.01.02 09:11:40", "1.10500", "1.10200", "1.11000",
                           "1.10010"};
    ASSERT_EQ(pending[0]->children.size(), std::size(cells));
    for (size_t k = 0; k < std::size(cells); ++k) EXPECT_EQ(pending[0]->children[k]->text, cells[k]) << k;
    ASSERT_TRUE(p.ById("pending"));
    EXPECT_EQ(p.root.text.find("open buy stop"), std::string::npos);
    // Without samples the curve is the balance alone, and headed so.
    ASSERT_TRUE(p.ById("curve-heading"));
    EXPECT_EQ(p.ById("curve-heading")->text, "Balance");
}

// The curve's axes: money at a round step, times at a round step of the
// calendar, each label at its own line.
TEST(ReportHtml, TheCurveIsLabelledAtRoundAmountsAndTimes) {
    struct Case {
        const char* what;
        int64_t span;                     // seconds the samples cover, from 2024.01.02 08:00
        int64_t lowCents, highCents;
        std::vector<std::string> times;   // the labels expected
        int64_t valueStep;                // cents between value labels
    };
    // The hour is labelled in quarters and its 30.00 in steps of 5.00. Three weeks get labels on
    // Mondays, none at the start, since 08:00 on the 2nd is not a round time at that step. The
    // last case ends after 40 hours, at midnight of the 4th: labels come every six hours, and
    // midnight is written as a date with its year.
    const Case cases[] = {
        {"an hour", 3600, 1000000, 1003000,
         {"01.02 08:00", "01.02 08:15", "01.02 08:30", "01.02 08:45", "01.02 09:00"}, 500},
        {"three weeks", 21 * 86400, 974297, 1013397,
         {"2024.01.08", "2024.01.15", "2024.01.22"}, 1000000 / 100},
        {"two days", 2 * 86400 - 8 * 3600, 990000, 1210000,
         {"01.02 12:00", "01.02 18:00", "2024.01.03", "01.03 06:00", "01.03 12:00", "01.03 18:00", "2024.01.04"},
         5000000 / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportPage page;
        page.title = "axes";
        page.account = {true, c.lowCents, c.lowCents, 0, c.lowCents};
        page.samples = {{fixture::T0, c.lowCents, c.highCents}, {fixture::T0 + c.span, c.lowCents, c.lowCents}};
        Page p;
        ParsePage(RenderReport(page), &p);
        std::vector<std::string> times;
        for (const Node* n : p.ByClass("time-label")) times.push_back(n->text);
        EXPECT_EQ(times, c.times);
        std::vector<int64_t> values;
        // Rounded, not cut off: a decimal text times 100 can land just under the whole cent, as
        // 0.29 * 100 does, and a plain cast would then lose a cent.
        for (const Node* n : p.ByClass("value-label")) values.push_back(std::llround(std::stod(n->text) * 100));
        ASSERT_GE(values.size(), 3u);
        EXPECT_LE(values.size(), 7u);
        for (size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(values[k] % c.valueStep, 0) << values[k];
            if (k > 0) {
                EXPECT_EQ(values[k] - values[k - 1], c.valueStep);   // bottom up
            }
        }
    }
}

TEST(ReportHtml, NothingFromOutside) {
    for (bool samples : {false, true}) {
        const std::string html = RenderReport(FixturePage(samples));
        for (const char* banned : {"<script", "<link", "<img", "<iframe", "<object", "<embed", " src=", " href=",
                                   "url(", "@import", "@font-face", "xlink"}) {
            EXPECT_EQ(html.find(banned), std::string::npos) << banned;
        }
        // The only addresses are the two namespace names.
        size_t at = 0;
        int addresses = 0;
        while ((at = html.find("http", at)) != std::string::npos) {
            ++addresses;
            // The 7 characters before http must be xmlns, the equals sign and the quote; a
            // prefixed form such as xmlns:xlink does not pass.
            const bool ns = html.compare(at - 7, 7, "xmlns=\"") == 0;
            EXPECT_TRUE(ns) << html.substr(at - 10, 40);
            at += 4;
        }
        EXPECT_EQ(addresses, 2);
    }
}

// The balance polyline: steps at each close, higher balance higher up.
TEST(ReportHtml, BalanceCurveFollowsTheTrades) {
    Page p;
    ParsePage(RenderReport(FixturePage(false)), &p);
    const Node* curve = p.ById("balance-curve");
    ASSERT_TRUE(curve);
    // Pairs are written "x,y" and parted by blanks; the first stoi stops at the comma, the second
    // reads what follows it.
    std::istringstream in(curve->attrs.at("points"));
    std::vector<std::pair<int, int>> pts;
    std::string pair;
    while (in >> pair) pts.emplace_back(std::stoi(pair), std::stoi(pair.substr(pair.find(',') + 1)));
    // Start, two points per close, the end.
    ASSERT_EQ(pts.size(), 1 + 2 * 6 + 1u);
    const Node* plot = p.ById("plot");
    ASSERT_TRUE(plot);
    for (const auto& [x, y] : pts) {
        EXPECT_GT(x, PLOT_LEFT);
        EXPECT_LT(x, PLOT_RIGHT);
        EXPECT_GT(y, PLOT_TOP);
        EXPECT_LT(y, PLOT_BOTTOM);
    }
    // Heights after each close: 10150 10190 10070 10070 10040 10065.
    std::vector<int> ys;
    // Point 0 is the start and each close adds two: the odd one arrives with the old balance, the
    // even one carries the new. Indices 2 to 12 are thus the heights after the six closes, and 13
    // is the end.
    for (size_t k = 2; k < pts.size(); k += 2) ys.push_back(pts[k].second);
    ASSERT_EQ(ys.size(), 6u);
    // SVG's y grows downward, so a smaller y means a higher balance.
    EXPECT_LT(ys[0], pts[0].second);   // above the start
    EXPECT_LT(ys[1], ys[0]);           // the peak is highest
    EXPECT_GT(ys[2], ys[0]);
    EXPECT_EQ(ys[3], ys[2]);           // the zero-profit trade
    EXPECT_GT(ys[4], ys[3]);           // the trough
    EXPECT_LT(ys[5], ys[4]);
}

TEST(ReportHtml, TextsAreEscaped) {
    ReportPage page = FixturePage(false);
    page.title = "a <b> & \"c\"\x01";
    page.history[1].symbol = "EUR<USD>";
    Page p;
    ParsePage(RenderReport(page), &p);
    // The first trade row's symbol cell, #1 being the first to close. Parse keeps references as
    // written, so the escaped text is compared; a raw symbol would have opened an element named
    // USD and failed the parse at the cell's closing tag.
    EXPECT_EQ(p.ById("trades")->children[1]->children[2]->text, "EUR&lt;USD&gt;");
}

// Without trades the ratios have no divisor and there is no win to be the largest, so the page
// must write words for them, while the count is a plain 0.
TEST(ReportHtml, NoTradesAtAll) {
    ReportPage page;
    page.title = "empty";
    page.account = {true, 500000, 500000, 0, 500000};
    Page p;
    ParsePage(RenderReport(page), &p);
    EXPECT_EQ(FigureValue(p, "trades"), "0");
    EXPECT_EQ(FigureValue(p, "profit-factor"), "no losses");
    EXPECT_EQ(FigureValue(p, "expected-payoff"), "no trades");
    EXPECT_EQ(FigureValue(p, "largest-win"), "none");
    // BalanceCurve gives no points for an empty history, yet the page still has to contain the
    // curve element.
    ASSERT_TRUE(p.ById("balance-curve"));
}

}  // namespace
}  // namespace talvin::report
