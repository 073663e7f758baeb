// The talvin tool's portable core: date-time texts, argument parsing, the
// exit-code and order tables, the control-block view, and every subcommand
// run against fake exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "talvin2.h"
#include "talvin2_blocks.h"
#include "tool/commands.h"
#include "tool/control_view.h"
#include "tool/format.h"
#include "tool/help_text.h"
#include "tool/paths.h"
#include "tool/results.h"

namespace talvin::tool {
namespace {

// ---- date-time -------------------------------------------------------------

TEST(ToolDateTime, FixedPointsAndRounding) {
    const struct { double value; const char* text; } cases[] = {
        {25569.0, "1970-01-01 00:00:00"},
        {0.0, "1899-12-30 00:00:00"},
        {38169.5, "2004-07-01 12:00:00"},
        {29221.0, "1980-01-01 00:00:00"},
        {73051.0, "2100-01-01 00:00:00"},
        {36585.0, "2000-02-29 00:00:00"},            // leap day of a year divisible by 400
        {36586.0, "2000-03-01 00:00:00"},
        {1.0 + 59, "1900-02-28 00:00:00"},           // 1900 is no leap year
        {61.0, "1900-03-01 00:00:00"},
        {25569.0 + 86399.6 / 86400, "1970-01-02 00:00:00"},   // rounds up over midnight
        {25569.0 + 0.4 / 86400, "1970-01-01 00:00:00"},
        {25569.0 + 0.5001 / 86400, "1970-01-01 00:00:01"},
        {-1.25, "1899-12-29 06:00:00"},              // negative: the fraction is the time of day
        {-693593.0, "0001-01-01 00:00:00"},
        {2958465.0 + 86399.0 / 86400, "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeText(c.value), c.text) << Exact(c.value);
    }
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e9, -1e9, 2958466.0, -693594.0}) {
        EXPECT_EQ(DateTimeText(bad).rfind("invalid (", 0), 0u) << bad;
    }
}

TEST(ToolDateTime, DaysMatchACalendarWalkedDayByDay) {
    // Walk 1890-01-01 to 2110-12-31 one day at a time and compare every day.
    int y = 1890, m = 1, d = 1;
    auto leap = [](int yr) { return (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0; };
    const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t day = -(80 * 365 + 19);   // 1890-01-01 counted from 1970-01-01 (19 leap days between)
    for (; y <= 2110; ++day) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d 00:00:00", y, m, d);
        ASSERT_EQ(DateTimeText(static_cast<double>(day + 25569)), expected) << day;
        const int len = monthDays[m - 1] + (m == 2 && leap(y) ? 1 : 0);
        if (++d > len) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
}

TEST(ToolDateTime, UnixTextAgreesWithDateTimeText) {
    const struct { uint32_t seconds; const char* text; } fixed[] = {
        {0, "1970-01-01 00:00:00"},
        {1088683200, "2004-07-01 12:00:00"},
        {2147483648u, "2038-01-19 03:14:08"},        // past the signed range, taken unsigned
        {4294967295u, "2106-02-07 06:28:15"},
    };
    for (const auto& c : fixed) EXPECT_EQ(UnixTimeText(c.seconds), c.text);
    for (uint32_t u = 315532800u; u < 4102444800u; u += 7777777u) {
        EXPECT_EQ(DateTimeText(25569.0 + u / 86400.0), UnixTimeText(u)) << u;
    }
}

// ---- numbers and parsing ------------------------------------------------------

TEST(ToolParse, NumbersAcceptOnlyWholeTexts) {
    const struct { const char* text; bool ok; int32_t value; } ints[] = {
        {"0", true, 0}, {"42", true, 42}, {"-1", true, -1}, {"+7", true, 7},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
        {"", false, 0}, {"-", false, 0}, {"1.5", false, 0}, {"12a", false, 0}, {" 1", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : ints) {
        int32_t v = 12345;
        EXPECT_EQ(ParseInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }
    const struct { const char* text; bool ok; double value; } reals[] = {
        {"1.08123", true, 1.08123}, {"-0.5", true, -0.5}, {"1e3", true, 1000}, {"0", true, 0},
        {"1,5", true, 1.5},          // comma as the decimal separator
        {"1,000.5", false, 0},       // with a point present the comma is not taken
        {"", false, 0}, {".", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"0x1p3", false, 0},
        {"1e999", false, 0}, {"1.2.3", false, 0}, {"1 ", false, 0},
    };
    for (const auto& c : reals) {
        double v = 777;
        EXPECT_EQ(ParseReal(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 777) << c.text;
    }
    const struct { const char* text; bool ok; int32_t minutes; } frames[] = {
        {"M1", true, 1}, {"m15", true, 15}, {"H1", true, 60}, {"h4", true, 240}, {"D1", true, 1440},
        {"W1", true, 10080}, {"MN", true, 43200}, {"60", true, 60}, {"H2", false, 0}, {"", false, 0},
    };
    for (const auto& c : frames) {
        int32_t v = -5;
        EXPECT_EQ(ParseTimeframe(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.minutes) << c.text;
        }
    }
}

TEST(ToolParse, NumberTexts) {
    EXPECT_EQ(Price(1.0812345), "1.08123");
    EXPECT_EQ(Price(1.0812351), "1.08124");
    EXPECT_EQ(Price(0), "0.00000");
    EXPECT_EQ(Fixed(-12.345, 2), "-12.35");
    EXPECT_EQ(Exact(0.1), "0.1");
    EXPECT_EQ(Exact(1.2345000505447388), "1.2345000505447388");   // a float widened
    EXPECT_EQ(Exact(25569.0), "25569");
}

TEST(ToolParse, ArgumentsTable) {
    const std::vector<OptionRule> rules = {{"sl", true}, {"tp", true}, {"csv", false}};
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> positionals;
        std::vector<std::pair<std::string, std::string>> options;
        bool help;
        const char* error;
    } cases[] = {
        {{"EUR/USD", "0.1"}, true, {"EUR/USD", "0.1"}, {}, false, ""},
        {{"EURUSD", "--sl", "1.05", "0.1"}, true, {"EURUSD", "0.1"}, {{"sl", "1.05"}}, false, ""},
        {{"--tp=1.2", "X"}, true, {"X"}, {{"tp", "1.2"}}, false, ""},
        {{"--csv", "A"}, true, {"A"}, {{"csv", ""}}, false, ""},
        {{"1", "-1", "-0.5", "-.5"}, true, {"1", "-1", "-0.5", "-.5"}, {}, false, ""},   // negatives
        {{"--sl", "-1"}, true, {}, {{"sl", "-1"}}, false, ""},
        {{"--", "--csv", "-x"}, true, {"--csv", "-x"}, {}, false, ""},
        {{"A", "--help"}, true, {"A"}, {}, true, ""},
        {{"-h"}, true, {}, {}, true, ""},
        {{"-"}, true, {"-"}, {}, false, ""},
        {{"--magic", "5"}, false, {}, {}, false, "unknown option --magic"},
        {{"-x"}, false, {}, {}, false, "unknown option -x"},
        {{"--sl"}, false, {}, {}, false, "option --sl needs a value"},
        {{"--csv=1"}, false, {}, {}, false, "option --csv takes no value"},
        {{"--sl", "1", "--sl=2"}, false, {}, {}, false, "option --sl given twice"},
    };
    for (const auto& c : cases) {
        ParsedArgs p;
        std::string error;
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(ParseArgs(c.args, rules, p, error), c.ok) << label << " " << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.error) << label;
            continue;
        }
        EXPECT_EQ(p.positionals, c.positionals) << label;
        EXPECT_EQ(p.options.size(), c.options.size()) << label;
        for (const auto& o : c.options) EXPECT_EQ(p.options[o.first], o.second) << label;
        EXPECT_EQ(p.help, c.help) << label;
    }
}

// ---- texts and tables -----------------------------------------------------------

TEST(ToolText, BoundedAndPrintable) {
    // A heap block of exactly the field's size: the sanitizer stops any read past it.
    std::unique_ptr<char[]> field(new char[8]);
    std::memcpy(field.get(), "ABCDEFGH", 8);
    EXPECT_EQ(BoundedText(field.get(), 8), "ABCDEFGH");
    field[3] = 0;
    EXPECT_EQ(BoundedText(field.get(), 8), "ABC");
    EXPECT_EQ(BoundedText(field.get(), 0), "");
    // Control bytes escaped; 1251 letters ("\xCE\xF8" is "Osh", the start of
    // "error") kept as bytes for the console to show.
    EXPECT_EQ(Printable(std::string("a\tb\\c\n\xCE\xF8", 8)), "a\\x09b\\x5Cc\\x0A\xCE\xF8");
    EXPECT_EQ(Escaped(std::string("a\xCE", 2)), "a\\xCE");
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"x\""), "\"say \"\"x\"\"\"");
}

TEST(ToolText, TablesAlignAndCsvQuotes) {
    Table t({"sym", "price"}, {true, false});
    t.Add({"EURUSD", "1.08123"});
    t.Add({"X", "10.5"});
    EXPECT_EQ(t.Render(),
              "sym       price\n"
              "EURUSD  1.08123\n"
              "X          10.5\n");
    Table c({"a", "b"});
    c.Add({"1,2", "x"});
    EXPECT_EQ(c.RenderCsv(), "a,b\n\"1,2\",x\n");
}

// ---- paths ---------------------------------------------------------------------------

TEST(ToolPaths, AbsoluteAgainstTheStartingFolder) {
    const struct { const char* path; const char* base; const char* absolute; } cases[] = {
        {"..\\x\\TALVIN2.dll", "C:\\start\\bin", "C:\\start\\x\\TALVIN2.dll"},
        {"TALVIN2.dll", "C:\\start", "C:\\start\\TALVIN2.dll"},
        {".\\lib/TALVIN2.dll", "C:\\start\\", "C:\\start\\lib\\TALVIN2.dll"},
        {"..\\..\\..\\TALVIN2.dll", "C:\\a", "C:\\TALVIN2.dll"},          // never above the root
        {"D:\\lib\\TALVIN2.dll", "C:\\start", "D:\\lib\\TALVIN2.dll"},   // absolute: as it is
        {"\\\\srv\\share\\TALVIN2.dll", "C:\\start", "\\\\srv\\share\\TALVIN2.dll"},
        {"\\lib\\TALVIN2.dll", "C:\\start\\bin", "C:\\lib\\TALVIN2.dll"},   // root of base's drive
        {"\\lib\\TALVIN2.dll", "\\\\srv\\share\\bin", "\\\\srv\\share\\lib\\TALVIN2.dll"},
        {"..\\TALVIN2.dll", "\\\\srv\\share\\bin", "\\\\srv\\share\\TALVIN2.dll"},
        {"c:lib\\TALVIN2.dll", "C:\\start", "C:\\start\\lib\\TALVIN2.dll"},   // drive-relative, same drive
        {"D:lib\\TALVIN2.dll", "C:\\start", "D:lib\\TALVIN2.dll"},           // another drive: unknown
        {"x", "", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(AbsolutePath(c.path, c.base), c.absolute) << c.path << " from " << c.base;
    EXPECT_EQ(JoinPath("C:\\host", "terminal.dat"), "C:\\host\\terminal.dat");
    EXPECT_EQ(JoinPath("C:\\", "terminal.dat"), "C:\\terminal.dat");
}

// ---- codes and tables --------------------------------------------------------------

TEST(ToolCodes, ExitCodesFollowResults) {
    const struct { int32_t result; int exit; } cases[] = {
        {0, 0}, {1, 1}, {101, 101}, {32, 32}, {64, 64}, {255, 255}, {999, EXIT_TERMINAL_CLOSED},
        {256, EXIT_RESULT_TOO_LARGE}, {4051, EXIT_RESULT_TOO_LARGE}, {-1, 255}, {-6, 255}, {INT32_MIN, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(ExitCodeFor(c.result), c.exit) << c.result;
    // The tool's own codes stay apart from the shared results.
    for (int own : {EXIT_NO_CONTROL_BLOCK, EXIT_USAGE, EXIT_NO_LIBRARY, EXIT_RESULT_TOO_LARGE}) {
        EXPECT_NE(own, ExitCodeFor(TALVIN_NOT_FINISHED));
        EXPECT_NE(own, ExitCodeFor(TALVIN_NO_TERMINAL_DAT));
        EXPECT_NE(own, EXIT_TERMINAL_CLOSED);
    }
}

TEST(ToolCodes, StatusBitsDecodeByName) {
    EXPECT_TRUE(DecodeStatus(0).empty());
    int32_t all = 0;
    for (const StatusBit& b : StatusBits()) {
        EXPECT_EQ(b.value & (b.value - 1), 0) << b.name << " is one bit";
        EXPECT_EQ(all & b.value, 0) << b.name << " is a bit of its own";
        all |= b.value;
    }
    EXPECT_EQ(all, 255);
    const auto lines = DecodeStatus(1 | 32 | 256);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("TRADE_DISABLED"), std::string::npos);
    EXPECT_NE(lines[1].find("NO_CONTROL_BLOCK"), std::string::npos);
    EXPECT_NE(lines[2].find("bit 256"), std::string::npos);
    EXPECT_NE(lines[2].find("UNKNOWN"), std::string::npos);
    EXPECT_EQ(DecodeStatus(INT32_MIN).size(), 1u);   // the sign bit is a bit like any other
    EXPECT_EQ(lines[0], "bit   1  TRADE_DISABLED    trading is prohibited");
    EXPECT_EQ(StatusNames(1 | 8), "TRADE_DISABLED, LOW_BALANCE");
    EXPECT_EQ(StatusNames(64 | 512 | 1024), "NO_TERMINAL, UNKNOWN 1536");
    EXPECT_EQ(StatusNames(0), "");
}

TEST(ToolCodes, HistoryReasons) {
    const char* names[] = {"closed", "stop loss", "take profit", "deleted", "stop out", "partly closed", "cancelled"};
    for (int16_t k = 0; k < 7; ++k) EXPECT_EQ(HistoryReasonName(k), names[k]);
    EXPECT_EQ(HistoryReasonName(7), "7");
    EXPECT_EQ(HistoryReasonName(-1), "-1");
}

TEST(ToolCodes, CommandNamesAndTerminalTitles) {
    EXPECT_EQ(CommandName(0), "none (mailbox free)");
    EXPECT_EQ(CommandName(2), "open positions");
    EXPECT_EQ(CommandName(6), "new position: buy");
    EXPECT_EQ(CommandName(11), "new position: sell stop");
    EXPECT_EQ(CommandName(15), "delete order");
    EXPECT_EQ(CommandName(4), "unknown code");
    EXPECT_EQ(CommandName(-1), "unknown code");
    EXPECT_TRUE(IsTerminalTitle("1234: MetaTrader 4 - Demo"));
    EXPECT_TRUE(IsTerminalTitle("straighthold"));
    EXPECT_FALSE(IsTerminalTitle("Meta Trader"));
    EXPECT_FALSE(IsTerminalTitle(std::string(251, 'x') + "METATRADER"));   // past character 255
    EXPECT_TRUE(IsTerminalTitle(std::string(245, 'x') + "METATRADER"));
}

TEST(ToolOrders, TableCoversTheSixTypesOnce) {
    ASSERT_EQ(OrderKinds().size(), 6u);
    for (int32_t type = 0; type < 6; ++type) {
        const OrderKind* k = OrderKindByType(type);
        ASSERT_NE(k, nullptr) << type;
        EXPECT_EQ(OrderKindBySubcommand(k->subcommand), k);
        // Every kind carries the lots, pending orders their price too.
        EXPECT_TRUE(KindCarries(*k, Slot::Lots)) << k->subcommand;
        EXPECT_EQ(KindTakesPrice(*k), k->pending) << k->subcommand;
        // The int slot holds an int value or nothing.
        EXPECT_TRUE(k->intParam == Slot::Zero || k->intParam == Slot::Slippage || k->intParam == Slot::Magic ||
                    k->intParam == Slot::PricePoints);
        for (Slot real : {k->real1, k->real2, k->real3}) EXPECT_NE(real, Slot::PricePoints) << k->subcommand;
    }
    EXPECT_STREQ(OrderKindByType(0)->subcommand, "buy");
    EXPECT_STREQ(OrderKindByType(1)->subcommand, "sell");
    EXPECT_STREQ(OrderKindByType(2)->subcommand, "buy-limit");
    EXPECT_STREQ(OrderKindByType(3)->subcommand, "sell-limit");
    EXPECT_STREQ(OrderKindByType(4)->subcommand, "buy-stop");
    EXPECT_STREQ(OrderKindByType(5)->subcommand, "sell-stop");
    EXPECT_EQ(OrderKindByType(6), nullptr);
}

TEST(ToolOrders, ValuesLandInTheirSlots) {
    OrderValues v;
    v.lots = 0.25;
    v.price = 1.1;
    v.stopLoss = 1.0;
    v.takeProfit = 1.2;
    v.slippage = 3;
    v.magic = 77;
    v.pricePoints = 110000;
    auto valueOf = [&](Slot s) -> double {
        switch (s) {
        case Slot::Lots: return v.lots;
        case Slot::Price: return v.price;
        case Slot::PricePoints: return v.pricePoints;
        case Slot::StopLoss: return v.stopLoss;
        case Slot::TakeProfit: return v.takeProfit;
        case Slot::Slippage: return v.slippage;
        case Slot::Magic: return v.magic;
        case Slot::Zero: return 0;
        }
        return -1;
    };
    for (const OrderKind& k : OrderKinds()) {
        const NewPosArgs a = BuildNewPos(k, v);
        EXPECT_EQ(a.type, k.type);
        EXPECT_EQ(a.intParam, static_cast<int32_t>(valueOf(k.intParam))) << k.subcommand;
        EXPECT_EQ(a.real1, valueOf(k.real1)) << k.subcommand;
        EXPECT_EQ(a.real2, valueOf(k.real2)) << k.subcommand;
        EXPECT_EQ(a.real3, valueOf(k.real3)) << k.subcommand;
    }
}

TEST(ToolOrders, PricesInPointsOfTheSymbolsDigits) {
    const struct { const char* symbol; int digits; } symbols[] = {
        {"EUR/USD", 5}, {"usd/jpy", 3}, {"USDJPY", 3}, {" gbpjpy ", 3}, {"JPY/USD", 5}, {"EURUSDm", 5},
        {"XAU", 5}, {"", 5},
    };
    for (const auto& c : symbols) EXPECT_EQ(DefaultDigits(c.symbol), c.digits) << c.symbol;
    const struct { double price; int digits; bool ok; int32_t points; bool exact; } prices[] = {
        {1.10250, 5, true, 110250, true},
        {1.1025, 5, true, 110250, true},
        {141.25, 3, true, 141250, true},
        {1.102501, 5, true, 110250, false},   // off the grid: rounded, and said so
        {1.102506, 5, true, 110251, false},
        {0, 5, true, 0, true},
        {21474.83647, 5, true, INT32_MAX, true},
        {21474.83648, 5, false, 0, false},    // past the int range
        {1.5, 10, false, 0, false},
        {1.5, -1, false, 0, false},
    };
    for (const auto& c : prices) {
        int32_t points = -7;
        bool exact = !c.exact;
        EXPECT_EQ(PriceToPoints(c.price, c.digits, points, exact), c.ok) << c.price;
        if (!c.ok) continue;
        EXPECT_EQ(points, c.points) << c.price;
        EXPECT_EQ(exact, c.exact) << c.price;
    }
}

// ---- control block view ----------------------------------------------------------------

std::string FieldValue(const ControlView& v, const std::string& name) {
    for (const FieldLine& f : v.fields) {
        if (f.name == name) return f.value;
    }
    return "<absent>";
}
const FieldLine* Field(const ControlView& v, const std::string& name) {
    for (const FieldLine& f : v.fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

TalvinControlBlock SampleBlock() {
    TalvinControlBlock b;
    std::memset(&b, 0, sizeof b);
    b.command = 2;
    std::strcpy(b.symbol, "EURUSD");
    b.status = 1 | 8;
    b.done = 0;
    b.historyCount = -1;
    b.barCount = 500;
    b.openCount = -7;
    b.intParam = 3;
    b.posNumber = 12345;
    b.realParam1 = 1.2345000505447388;
    b.timeframe = 60;
    b.barsWanted = 100;
    b.randomTag = 345678;
    b.serverTime = 1088683200;
    b.errorCode = 134;
    std::strcpy(b.errorText, "not enough money");
    return b;
}

TEST(ToolControlView, EveryFieldAtItsOffsetDecoded) {
    const TalvinControlBlock b = SampleBlock();
    const ControlView v = DescribeControlBlock(reinterpret_cast<const uint8_t*>(&b), sizeof b, 1088683200 - 3600);
    ASSERT_EQ(v.fields.size(), 20u);
    const struct { const char* name; size_t offset; const char* value; } expect[] = {
        {"command", 0, "2"}, {"symbol", 4, "\"EURUSD\""}, {"status", 36, "9"}, {"done", 40, "0"},
        {"spareWord", 44, "0"}, {"historyCount", 48, "-1"}, {"barCount", 52, "500"}, {"openCount", 56, "-7"},
        {"intParam", 60, "3"}, {"posNumber", 64, "12345"}, {"reserved", 68, "0"},
        {"realParam1", 72, "1.2345000505447388"}, {"realParam2", 80, "0"}, {"realParam3", 88, "0"},
        {"timeframe", 96, "60"}, {"barsWanted", 100, "100"}, {"randomTag", 104, "345678"},
        {"serverTime", 108, "1088683200"}, {"errorCode", 112, "134"},
        {"errorText", 116, "\"not enough money\""},
    };
    for (size_t k = 0; k < v.fields.size(); ++k) {
        EXPECT_EQ(v.fields[k].name, expect[k].name);
        EXPECT_EQ(v.fields[k].offset, expect[k].offset) << expect[k].name;
        EXPECT_EQ(v.fields[k].value, expect[k].value) << expect[k].name;
    }
    EXPECT_EQ(Field(v, "command")->note, "open positions");
    EXPECT_NE(Field(v, "status")->note.find("TRADE_DISABLED"), std::string::npos);
    EXPECT_NE(Field(v, "status")->note.find("LOW_BALANCE"), std::string::npos);
    EXPECT_EQ(Field(v, "historyCount")->note, "not filled since the last reset");
    EXPECT_EQ(Field(v, "serverTime")->note, "2004-07-01 12:00:00 as UTC");
    // A command still in the mailbox is the first thing said; the clock
    // difference is shown with the server's zone in it.
    ASSERT_GE(v.findings.size(), 3u);
    EXPECT_NE(v.findings[0].find("has not taken it"), std::string::npos);
    bool clock = false;
    for (const auto& f : v.findings) clock |= f.find("+0d 01h 00m 00s") != std::string::npos;
    EXPECT_TRUE(clock);
    const std::string text = RenderControlView(v);
    EXPECT_NE(text.find("   112  errorCode     134"), std::string::npos) << text;
}

TEST(ToolControlView, ErrorTextWithoutNulIsCutAtItsField) {
    TalvinControlBlock b = SampleBlock();
    std::memset(b.errorText, 'E', sizeof b.errorText);   // no NUL in all 300 bytes
    // Exactly 416 bytes on the heap: a read past the block is a sanitizer error.
    std::unique_ptr<uint8_t[]> view(new uint8_t[sizeof b]);
    std::memcpy(view.get(), &b, sizeof b);
    const ControlView v = DescribeControlBlock(view.get(), sizeof b, 0);
    EXPECT_EQ(FieldValue(v, "errorText"), "\"" + std::string(300, 'E') + "\"");
    EXPECT_NE(Field(v, "errorText")->note.find("cut"), std::string::npos);
}

TEST(ToolControlView, ShortViewReadsNothingPastIt) {
    const TalvinControlBlock b = SampleBlock();
    for (size_t size : {size_t{0}, size_t{3}, size_t{20}, size_t{60}, size_t{111}, size_t{116}, size_t{200}}) {
        std::unique_ptr<uint8_t[]> view(new uint8_t[size ? size : 1]);
        std::memcpy(view.get(), &b, size);
        const ControlView v = DescribeControlBlock(view.get(), size, 0);
        for (const FieldLine& f : v.fields) {
            const bool inside = f.offset < size;
            if (f.name == "symbol" || f.name == "errorText") {
                EXPECT_EQ(!f.value.empty(), inside) << f.name << " at size " << size;
            } else if (f.offset + 4 > size) {
                EXPECT_TRUE(f.value.empty()) << f.name << " at size " << size;
                EXPECT_NE(f.note.find("beyond the view"), std::string::npos);
            }
        }
        bool saysShort = false;
        for (const auto& s : v.findings) saysShort |= s.find("only " + std::to_string(size) + " bytes") == 0;
        EXPECT_TRUE(saysShort) << size;
    }
    // A view cut in the middle of the symbol shows what is there.
    std::unique_ptr<uint8_t[]> view(new uint8_t[8]);
    std::memcpy(view.get(), &b, 8);
    EXPECT_EQ(FieldValue(DescribeControlBlock(view.get(), 8, 0), "symbol"), "\"EURU\"");
}

TEST(ToolControlView, FindingsTellTheMailboxStates) {
    TalvinControlBlock b = SampleBlock();
    const auto findingsOf = [](const TalvinControlBlock& blk) {
        return DescribeControlBlock(reinterpret_cast<const uint8_t*>(&blk), sizeof blk, 0).findings;
    };
    b.command = 0;
    b.done = 0;
    EXPECT_NE(findingsOf(b)[0].find("taken but not finished"), std::string::npos);
    b.done = 1;
    EXPECT_NE(findingsOf(b)[0].find("finished (done 1), with error code 134"), std::string::npos);
    b.errorCode = 0;
    b.status = 0;
    b.serverTime = 0;
    const auto f = findingsOf(b);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("without error"), std::string::npos);
    EXPECT_NE(f[1].find("never written"), std::string::npos);
}

// ---- subcommands against fake exports ----------------------------------------------------

struct Fake {
    int32_t diagnoz = 0;
    double lastTime = 25569.0;
    const char* lastError = "";
    int32_t result = 0;          // of the trade exports, TikKot, ClearCash, Start, Finish, Account
    int32_t barsResult = 0;
    int32_t barsToWrite = 0;
    int32_t listResult = 0;
    int32_t listToWrite = 0;
    int16_t listWord2 = 0;
    double bid = 0, ask = 0, quoteTime = 0;
    TalvinAccount account{10000, 10012.5, 100, 9912.5};
    bool writeAccount = true;
    // What the last call received.
    std::string calls;
    std::string symbol;
    int32_t i1 = 0, i2 = 0;
    double r1 = 0, r2 = 0, r3 = 0;
};
Fake g;

int32_t FakeStart() { g.calls += "Start;"; return g.result; }
int32_t FakeFinish() { g.calls += "Finish;"; return g.result; }
int32_t FakeHistoryKot(const char* s, int tf, int n, TalvinBar* bars) {
    g.calls += "HistoryKot;";
    g.symbol = s;
    g.i1 = tf;
    g.i2 = n;
    for (int k = 0; k < g.barsToWrite; ++k) {
        bars[k].barTime = 38169.5 + k / 24.0;
        bars[k].barValue1 = 1.1 + k;
        bars[k].barValue2 = 1.2;
        bars[k].barValue3 = 1.0;
        bars[k].barValue4 = 1.15;
        bars[k].barExtra = 100 + k;
    }
    return g.barsResult;
}
void WritePositions(TalvinPosition* p) {
    for (int k = 0; k < g.listToWrite; ++k) {
        p[k].posNumber1 = 1000 + k;
        p[k].posClearedInt = 0;
        std::memcpy(p[k].posText, "EURUSD", 7);
        p[k].posWord1 = static_cast<int16_t>(k % 6);
        p[k].posWord2 = g.listWord2;
        p[k].posValue1 = 0.1;
        p[k].posTime1 = 38169.5;
        p[k].posTime2 = 25569.0;
        p[k].posValue2 = 1.08123;
        p[k].posValue6 = -3.5;
    }
}
int32_t FakeOpenPos(TalvinPosition* p) { g.calls += "OpenPos;"; WritePositions(p); return g.listResult; }
int32_t FakeHistoryPos(TalvinPosition* p) { g.calls += "HistoryPos;"; WritePositions(p); return g.listResult; }
int32_t FakeAccount(TalvinAccount* a) {
    g.calls += "Account;";
    if (g.writeAccount && g.result == 0) *a = g.account;
    return g.result;
}
int32_t FakeTikKot(const char* s, double* bid, double* ask, double* t) {
    g.calls += "TikKot;";
    g.symbol = s;
    *bid = g.bid;
    *ask = g.ask;
    *t = g.quoteTime;
    return g.result;
}
int32_t FakeNewPos(const char* s, int type, int ip, double a, double b, double c) {
    g.calls += "NewPos;";
    g.symbol = s;
    g.i1 = type;
    g.i2 = ip;
    g.r1 = a;
    g.r2 = b;
    g.r3 = c;
    return g.result;
}
int32_t FakeClosePos(int t) { g.calls += "ClosePos;"; g.i1 = t; return g.result; }
int32_t FakeClosePosParam(int t, int ip, double a) {
    g.calls += "ClosePosParam;";
    g.i1 = t;
    g.i2 = ip;
    g.r1 = a;
    return g.result;
}
int32_t FakeClearCash() { g.calls += "ClearCash;"; return g.result; }
int32_t FakeModifyOrder(int t, double a, double b, double c) {
    g.calls += "ModifyOrder;";
    g.i1 = t;
    g.r1 = a;
    g.r2 = b;
    g.r3 = c;
    return g.result;
}
const char* FakeLastError() { g.calls += "LastError;"; return g.lastError; }
int32_t FakeDeletePos(int t) { g.calls += "DeletePos;"; g.i1 = t; return g.result; }
int32_t FakeDiagnoz() { g.calls += "Diagnoz;"; return g.diagnoz; }
double FakeLastTime() { g.calls += "LastTime;"; return g.lastTime; }

const Exports FAKE_EXPORTS = {FakeStart,  FakeFinish,      FakeHistoryKot, FakeHistoryPos,
                              FakeAccount, FakeTikKot,     FakeOpenPos,    FakeNewPos,
                              FakeClosePos, FakeClosePosParam, FakeClearCash, FakeModifyOrder,
                              FakeLastError, FakeDeletePos, FakeDiagnoz,    FakeLastTime};

struct Outcome {
    int exit;
    std::string out, err;
};

std::string ReadAll(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

class ToolRun : public ::testing::Test {
protected:
    void SetUp() override { g = Fake{}; }

    Outcome Run(std::vector<std::string> args) {
        Env env;
        env.load = [this](const std::string& path, std::string& error) -> const Exports* {
            loadedPath = path;
            ++loads;
            if (!libraryPresent) {
                error = "cannot load TALVIN2.dll";
                return nullptr;
            }
            return &FAKE_EXPORTS;
        };
        env.readBlock = [this](const char* name, size_t wanted) {
            BlockCopy c;
            if (std::string(name) == TALVIN_BLOCK_CONTROL && controlBlock) {
                c.exists = true;
                c.viewBound = 4096;
                const size_t n = std::min(wanted, sizeof *controlBlock);
                c.bytes.assign(reinterpret_cast<const uint8_t*>(controlBlock.get()),
                               reinterpret_cast<const uint8_t*>(controlBlock.get()) + n);
            }
            return c;
        };
        env.terminalWindow = [] { return std::string("MetaTrader 4"); };
        env.currentDirectory = [this] { return currentDirectory; };
        env.changeDirectory = [this](const std::string& dir, std::string&) {
            changedTo = dir;
            currentDirectory = dir;
            return true;
        };
        env.nowUnix = [] { return 0u; };
        env.out = std::tmpfile();
        env.err = std::tmpfile();
        Outcome o;
        o.exit = tool::Run(args, env);
        o.out = ReadAll(env.out);
        o.err = ReadAll(env.err);
        return o;
    }

    bool libraryPresent = true;
    std::unique_ptr<TalvinControlBlock> controlBlock = std::make_unique<TalvinControlBlock>(SampleBlock());
    std::string loadedPath, changedTo;
    std::string currentDirectory = "C:\\users\\me";
    int loads = 0;
};

TEST_F(ToolRun, StatusPrintsTheWordAndExitsWithIt) {
    const struct { int32_t word; int exit; const char* shows; } cases[] = {
        {0, 0, "0  ready"},
        {999, EXIT_TERMINAL_CLOSED, "999  terminal closed"},
        {32, 32, "NO_CONTROL_BLOCK"},
        {64, 64, "NO_TERMINAL"},
        {1 | 128, 129, "NO_ADVISOR"},
        {512, EXIT_RESULT_TOO_LARGE, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        g.diagnoz = c.word;
        const Outcome o = Run({"status"});
        EXPECT_EQ(o.exit, c.exit) << c.word;
        EXPECT_NE(o.out.find(c.shows), std::string::npos) << o.out;
    }
}

TEST_F(ToolRun, TimeShowsTextAndRawValue) {
    g.lastTime = 38169.5;
    Outcome o = Run({"time"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "server time  2004-07-01 12:00:00\nraw          38169.5\n");
    g.lastTime = 999.0;
    o = Run({"time"});
    EXPECT_EQ(o.exit, EXIT_TERMINAL_CLOSED);
    EXPECT_EQ(o.out, "");
    g.lastTime = 25569.0;
    EXPECT_NE(Run({"time"}).out.find("could not be read"), std::string::npos);
}

TEST_F(ToolRun, QuoteAndItsFailures) {
    g.bid = 1.08123;
    g.ask = 1.08135;
    g.quoteTime = 38169.5;
    Outcome o = Run({"quote", "EUR/USD"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(g.symbol, "EUR/USD");
    EXPECT_NE(o.out.find("EUR/USD  1.08123  1.08135  2004-07-01 12:00:00"), std::string::npos) << o.out;
    g.result = -1;
    g.ask = 0;
    o = Run({"quote", "XAU/USD"});
    EXPECT_EQ(o.exit, 255);
    EXPECT_NE(o.err.find("no quote for XAU/USD"), std::string::npos);
    g.result = 999;
    EXPECT_EQ(Run({"quote", "X"}).exit, EXIT_TERMINAL_CLOSED);
}

TEST_F(ToolRun, BarsTellCountsFromFailureCodes) {
    const struct {
        int32_t result, written;
        int exit;
        const char* shows;   // in out (exit 0) or err
    } cases[] = {
        {3, 3, 0, "(3 bars)"},
        {101, 0, 101, "did not finish"},          // a failure code, no records behind it
        {101, 101, 0, "(101 bars)"},              // the same number as a real count
        {999, 0, EXIT_TERMINAL_CLOSED, "terminal closed"},
        {134, 2, 134, "the advisor's error code"},  // bars of a rejected attempt stay behind
        {0, 0, 0, "no bars"},
    };
    for (const auto& c : cases) {
        g.barsResult = c.result;
        g.barsToWrite = c.written;
        const Outcome o = Run({"bars", "EUR/USD", "H1", "100"});
        EXPECT_EQ(o.exit, c.exit) << c.result;
        EXPECT_NE((o.exit == 0 && c.result ? o.out : o.err).find(c.shows), std::string::npos)
            << c.result << "\n" << o.out << o.err;
    }
    EXPECT_EQ(g.i1, 60);
    EXPECT_EQ(g.i2, 100);
}

TEST_F(ToolRun, BarsMakeRoomForMoreThanAsked) {
    g.barsResult = 25;
    g.barsToWrite = 25;   // the fake writes past COUNT: the sanitizer watches the buffer
    Outcome o = Run({"bars", "EURUSD", "60", "0"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("(25 bars)"), std::string::npos);
    EXPECT_NE(o.err.find("more than the 0 asked for"), std::string::npos);
    g.barsResult = 2;
    g.barsToWrite = 2;
    o = Run({"bars", "EURUSD", "60", "2", "--csv"});
    EXPECT_EQ(o.out,
              "time,open,high,low,close,volume\n"
              "2004-07-01 12:00:00,1.10000,1.20000,1.00000,1.15000,100\n"
              "2004-07-01 13:00:00,2.10000,1.20000,1.00000,1.15000,101\n");
    EXPECT_EQ(Run({"bars", "EURUSD", "H3", "2"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"bars", "EURUSD", "H1", "many"}).exit, EXIT_USAGE);
}

TEST_F(ToolRun, PositionListsAndTheirAmbiguousCount) {
    g.listResult = 2;
    g.listToWrite = 2;
    Outcome o = Run({"positions"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("1000  EURUSD  buy"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("1001  EURUSD  sell"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(2 open positions)"), std::string::npos);
    // The history names why each record left the list; CSV keeps the numbers.
    g.listWord2 = 5;
    o = Run({"history"});
    EXPECT_EQ(g.calls.find("HistoryPos;") != std::string::npos, true);
    EXPECT_NE(o.out.find("reason"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("partly closed"), std::string::npos) << o.out;
    o = Run({"history", "--csv"});
    EXPECT_EQ(o.out.substr(0, o.out.find("1001,")),
              "ticket,symbol,type,lots,open time,open price,sl,tp,close time,price,profit,tag,reason\n"
              "1000,EURUSD,0,0.10,2004-07-01 12:00:00,1.08123,0.00000,0.00000,1970-01-01 00:00:00,"
              "0.00000,-3.50,0,5\n");
    g.listWord2 = 0;
    // 999 records and the terminal-closed 999 differ only in what was written.
    g.listResult = 999;
    g.listToWrite = 999;
    o = Run({"positions"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("(999 open positions)"), std::string::npos);
    g.listToWrite = 0;
    o = Run({"positions"});
    EXPECT_EQ(o.exit, EXIT_TERMINAL_CLOSED);
    g.listResult = 0;
    EXPECT_EQ(Run({"positions"}).out, "no open positions\n");
}

TEST_F(ToolRun, AccountValuesAndAnUnwrittenRecord) {
    Outcome o = Run({"account"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out,
              "balance      10000.00\n"
              "equity       10012.50\n"
              "margin         100.00\n"
              "free margin   9912.50\n");
    g.writeAccount = false;
    o = Run({"account"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("not written"), std::string::npos);
    g.result = 999;
    EXPECT_EQ(Run({"account"}).exit, EXIT_TERMINAL_CLOSED);
}

TEST_F(ToolRun, OrdersCarryTheirValuesAsTheProtocolSays) {
    // The NewPos call each command line must make: type, intParam (slippage
    // of a market order, price in points of a pending one), lots, stop
    // loss, take profit.
    const struct {
        std::vector<std::string> args;
        int32_t type, intParam;
        double r1, r2, r3;
    } cases[] = {
        {{"buy", "EUR/USD", "0.5", "--sl", "1.0", "--tp", "1.3", "--slippage", "4"}, 0, 4, 0.5, 1.0, 1.3},
        {{"sell", "EURUSD", "2"}, 1, 0, 2, 0, 0},
        {{"buy-limit", "EURUSD", "0.1", "1.05", "--sl", "1.04", "--tp", "1.07"}, 2, 105000, 0.1, 1.04, 1.07},
        {{"sell-limit", "USD/JPY", "1", "141.25", "--sl", "142"}, 3, 141250, 1, 142, 0},
        {{"buy-stop", "EURUSD", "0.1", "1.1025", "--digits", "4"}, 4, 11025, 0.1, 0, 0},
        {{"sell-stop", "GBPUSD", "0,3", "1,2"}, 5, 120000, 0.3, 0, 0},
    };
    for (const auto& c : cases) {
        g = Fake{};
        const Outcome o = Run(c.args);
        const std::string label = ::testing::PrintToString(c.args);
        ASSERT_EQ(o.exit, 0) << label << o.err;
        EXPECT_EQ(g.calls, "NewPos;");
        EXPECT_EQ(g.symbol, c.args[1]) << label;
        EXPECT_EQ(g.i1, c.type) << label;
        EXPECT_EQ(g.i2, c.intParam) << label;
        EXPECT_EQ(g.r1, c.r1) << label;
        EXPECT_EQ(g.r2, c.r2) << label;
        EXPECT_EQ(g.r3, c.r3) << label;
        EXPECT_EQ(o.err, "") << label;
    }
    // An option a kind does not carry is refused, not dropped.
    for (const OrderKind& k : OrderKinds()) {
        std::vector<std::string> args = {k.subcommand, "EURUSD", "0.5"};
        if (KindTakesPrice(k)) args.push_back("1.1");
        EXPECT_EQ(Run(args).exit, 0) << k.subcommand;
        for (Slot s : {Slot::StopLoss, Slot::TakeProfit, Slot::Slippage, Slot::Magic}) {
            std::vector<std::string> more = args;
            more.push_back(std::string("--") + SlotOption(s));
            more.push_back("1");
            EXPECT_EQ(Run(more).exit, KindCarries(k, s) ? 0 : EXIT_USAGE) << k.subcommand << " --" << SlotOption(s);
        }
    }
    g = Fake{};
    Outcome o = Run({"buy-limit", "EURUSD", "0.1", "1.102501"});
    EXPECT_EQ(g.i2, 110250);
    EXPECT_NE(o.err.find("rounded to 110250 points of 5 digits"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("buy limit EURUSD 0.1 at 1.102501 (110250 points): done"), std::string::npos) << o.out;
    g = Fake{};
    EXPECT_EQ(Run({"buy-limit", "EURUSD", "0.1", "100000"}).exit, EXIT_USAGE);   // 10^10 points
    EXPECT_EQ(Run({"buy-limit", "EURUSD", "0.1", "1.1", "--digits", "12"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"buy-limit", "EURUSD", "0.1"}).exit, EXIT_USAGE);   // PRICE missing
    EXPECT_EQ(Run({"buy", "EURUSD", "lots"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"buy", "EURUSD", "0.1", "--digits", "5"}).exit, EXIT_USAGE);   // no price to scale
    EXPECT_EQ(g.calls, "") << "a refused command line calls nothing";
}

TEST_F(ToolRun, TradeResultsBecomeExitCodesWithTheJournal) {
    const char journal1251[] = " \xCD\xE5\xF2 \xE4\xE5\xED\xE5\xE3 (\xEE\xF8\xE8\xE1\xEA\xE0: 134) \n";   // " No money (error: 134) "
    g.lastError = journal1251;
    const struct {
        std::vector<std::string> args;
        int32_t result;
        int exit;
        const char* shows;
    } cases[] = {
        {{"buy", "EURUSD", "0.1"}, 0, 0, "done"},
        {{"buy", "EURUSD", "0.1"}, 999, EXIT_TERMINAL_CLOSED, "terminal closed"},
        {{"buy", "EURUSD", "0.1"}, -1, 255, "nothing was posted"},
        {{"buy", "EURUSD", "0.1"}, 101, 101, "did not finish"},
        {{"buy", "EURUSD", "0.1"}, TALVIN_NOT_POSTED, 255, "not sent"},
        {{"close", "5"}, TALVIN_NOT_POSTED, 255, "a retry is safe"},
        {{"sell", "EURUSD", "0.1"}, 134, 134, "\xCD\xE5\xF2 \xE4\xE5\xED\xE5\xE3"},
        {{"close", "5"}, 1, 1, "posted but not awaited"},
        {{"delete", "5"}, 4051, EXIT_RESULT_TOO_LARGE, "result 4051"},
        {{"modify", "5", "1.1", "1.0", "1.2"}, 130, 130, "advisor's error"},
    };
    for (const auto& c : cases) {
        g.result = c.result;
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.exit, c.exit) << c.result;
        EXPECT_NE((c.result == 0 ? o.out : o.err).find(c.shows), std::string::npos)
            << c.result << "\n" << o.out << o.err;
    }
    // With no control block the library returns 0 without posting: the tool says so.
    controlBlock.reset();
    g.result = 0;
    EXPECT_NE(Run({"buy", "EURUSD", "0.1"}).err.find("nothing was posted"), std::string::npos);
}

TEST_F(ToolRun, CloseChoosesTheExportByItsOptions) {
    EXPECT_EQ(Run({"close", "77"}).exit, 0);
    EXPECT_EQ(g.calls, "ClosePos;");
    EXPECT_EQ(g.i1, 77);
    g.calls.clear();
    EXPECT_EQ(Run({"close", "77", "--lots", "0.3", "--slippage", "2"}).exit, 0);
    EXPECT_EQ(g.calls, "ClosePosParam;");
    EXPECT_EQ(g.i2, 2);
    EXPECT_EQ(g.r1, 0.3);
    g.calls.clear();
    EXPECT_EQ(Run({"close", "77", "--slippage", "2"}).exit, EXIT_USAGE);
    EXPECT_EQ(g.calls, "");
    EXPECT_EQ(Run({"modify", "9", "1.5", "1.4", "1.6"}).exit, 0);
    EXPECT_EQ(g.i1, 9);
    EXPECT_EQ(g.r1, 1.5);
    EXPECT_EQ(g.r2, 1.4);
    EXPECT_EQ(g.r3, 1.6);
    EXPECT_EQ(Run({"delete", "x"}).exit, EXIT_USAGE);
}

TEST_F(ToolRun, JournalIsPrintedByteForByte) {
    const char text[] = " \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xE7\xE0\xEA\xF0\xFB\xF2 (\xEE\xF8\xE8\xE1\xEA\xE0: 999) \n";   // " Terminal closed (error: 999) "
    g.lastError = text;
    Outcome o = Run({"journal"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(o.out, text);
    g.lastError = "";
    o = Run({"journal"});
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("no journal message"), std::string::npos);
}

TEST_F(ToolRun, StartFinishClear) {
    const struct { const char* sub; int32_t result; int exit; const char* export_; } cases[] = {
        {"start", 0, 0, "Start;"}, {"start", -1, 255, "Start;"}, {"finish", 0, 0, "Finish;"},
        {"finish", -1, 255, "Finish;"}, {"clear", 0, 0, "ClearCash;"}, {"clear", 999, EXIT_TERMINAL_CLOSED, "ClearCash;"},
        {"clear", TALVIN_NOT_POSTED, 255, "ClearCash;"},
    };
    for (const auto& c : cases) {
        g = Fake{};
        g.result = c.result;
        EXPECT_EQ(Run({c.sub}).exit, c.exit) << c.sub << " " << c.result;
        EXPECT_EQ(g.calls.rfind(c.export_, 0), 0u) << g.calls;
    }
}

TEST_F(ToolRun, InspectNeedsNoLibraryAndSaysWhenTheBlockIsMissing) {
    libraryPresent = false;
    Outcome o = Run({"inspect"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_EQ(loads, 0);
    EXPECT_NE(o.out.find("terminal window: \"MetaTrader 4\""), std::string::npos);
    EXPECT_NE(o.out.find("     0  command       2"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("MMFSharedDataX6  quotes          missing"), std::string::npos) << o.out;
    controlBlock.reset();
    o = Run({"inspect"});
    EXPECT_EQ(o.exit, EXIT_NO_CONTROL_BLOCK);
    EXPECT_NE(o.out.find("does not exist: the bridge advisor is not running"), std::string::npos);
}

TEST_F(ToolRun, CommandLineErrorsAndHelp) {
    EXPECT_EQ(Run({}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"frobnicate"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"status", "extra"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"quote"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"--bogus", "status"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"--dll"}).exit, EXIT_USAGE);
    EXPECT_EQ(loads, 0) << "a command-line error loads nothing";
    Outcome o = Run({"--help"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_NE(o.out.find("exit codes:"), std::string::npos);
    for (const char* name : {"status", "time", "quote", "bars", "account", "positions", "history", "buy", "sell",
                             "buy-limit", "sell-limit", "buy-stop", "sell-stop", "modify", "close", "delete",
                             "clear", "start", "finish", "journal", "inspect", "doctor", "trace"}) {
        EXPECT_NE(o.out.find(std::string("  ") + name + " "), std::string::npos) << name;
        const Outcome h = Run({name, "--help"});
        EXPECT_EQ(h.exit, 0) << name;
        EXPECT_EQ(h.out.rfind(std::string("usage: talvin ") + name, 0), 0u) << name;
        EXPECT_NE(h.out.find("exit"), std::string::npos) << name << " help names its exit codes";
        // Help wins over a broken command line.
        EXPECT_EQ(Run({name, "--no-such", "--help"}).exit, 0) << name;
    }
    EXPECT_EQ(loads, 0) << "help loads nothing";
}

TEST_F(ToolRun, GlobalOptionsReachTheLoaderAndTheFolder) {
    Run({"--dll", "C:\\x\\TALVIN2.dll", "--dir=C:\\host", "status"});
    EXPECT_EQ(loadedPath, "C:\\x\\TALVIN2.dll");
    EXPECT_EQ(changedTo, "C:\\host");
    // A relative --dll is taken from where the tool started, whether --dir
    // comes before or after it: the library is loaded after the change.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dir", "C:\\host", "--dll", "..\\x\\TALVIN2.dll", "status"},
          std::vector<std::string>{"--dll=..\\x\\TALVIN2.dll", "--dir", "C:\\host", "status"}}) {
        currentDirectory = "C:\\users\\me";
        loadedPath.clear();
        EXPECT_EQ(Run(args).exit, 0);
        EXPECT_EQ(changedTo, "C:\\host");
        EXPECT_EQ(loadedPath, "C:\\users\\x\\TALVIN2.dll");
    }
    libraryPresent = false;
    const Outcome o = Run({"status"});
    EXPECT_EQ(o.exit, EXIT_NO_LIBRARY);
    EXPECT_NE(o.err.find("cannot load TALVIN2.dll"), std::string::npos);
}

}  // namespace
}  // namespace talvin::tool
