// The talvin tool's text forms: date-time texts, bounded and shown block
// texts, CSV fields and tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "talvin2_protocol.h"
#include "tool/format.h"

namespace talvin::tool {
namespace {

// ---- prices ----------------------------------------------------------------

// Every price the tool prints in its symbol's digits: yen pairs to 3
// decimals, with a broker's prefix or suffix too, every other pair to 5.
TEST(ToolPrice, InTheSymbolsDigits) {
    const struct {
        const char* symbol;
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {"USDJPY", 141.25, 3, "141.250"},
        {"USDJPY", static_cast<double>(141.012f), 3, "141.012"},   // widened from single precision
        {"EURJPY", 162.4805, 3, "162.481"},
        {"usdjpy", 99.5, 3, "99.500"},                              // the yen below 100: still 3
        {"USDJPYm", 141.25, 3, "141.250"},
        {"USD/JPY", 141.25, 3, "141.250"},                           // as the user types it
        {" eur/usd ", 1.1, 5, "1.10000"},
        {".USDJPY", 141.25, 3, "141.250"},
        {"JPYUSD", 0.0067123, 5, "0.00671"},                         // the yen as base: not a yen quote
        {"EURUSD", static_cast<double>(1.1025f), 5, "1.10250"},
        {"EURUSD", 1.0812351, 5, "1.08124"},
        {"USDMXN", 17.123456, 5, "17.12346"},                        // not by the price's size
        {"GBPUSD.pro", 1.2668, 5, "1.26680"},
        {"GOLD", 2034.5, 5, "2034.50000"},                           // no currencies in the name
        {"", 0, 5, "0.00000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(SymbolDigits(c.symbol), c.digits);
        EXPECT_EQ(Price(c.value, c.symbol), c.text);
    }
}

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


// ---- texts and tables -----------------------------------------------------------

TEST(ToolText, BoundedAndShown) {
    // A heap block of exactly the field's size: the sanitizer stops any read past it.
    std::unique_ptr<char[]> field(new char[8]);
    std::memcpy(field.get(), "ABCDEFGH", 8);
    EXPECT_EQ(BoundedText(field.get(), 8), "ABCDEFGH");
    field[3] = 0;
    EXPECT_EQ(BoundedText(field.get(), 8), "ABC");
    EXPECT_EQ(BoundedText(field.get(), 0), "");
    // Every view of the tool shows a block's bytes one way: control bytes
    // and 0x7F as \xNN, the backslash of a path as it is;
    // 1251 letters ("\xCE\xF8" is "Osh", the start of "error") and every
    // other byte above 0x7F kept for the console to show.
    const struct { std::string bytes; const char* shown; } cases[] = {
        {std::string("a\tb\\c\n\xCE\xF8", 8), "a\\x09b\\c\\x0A\xCE\xF8"},
        {std::string("a\xCE", 2), "a\xCE"},
        {std::string("\x00\x1F\x20\x7E\x7F\x80\xFF", 7), "\\x00\\x1F ~\\x7F\x80\xFF"},
        {"C:\\Program Files\\MT4", "C:\\Program Files\\MT4"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(protocol::ShowBytes(c.bytes), c.shown) << c.shown;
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

}  // namespace
}  // namespace talvin::tool
