// The talvin tool's numbers and command lines: whole and real numbers,
// timeframes, options and positionals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tool/format.h"

namespace talvin::tool {
namespace {

// ---- numbers and parsing ------------------------------------------------------

TEST(ToolParse, NumbersAcceptOnlyWholeTexts) {
    // Rows come in pairs around the 32-bit limits: 2147483647 is taken and 2147483648 is refused.
    // Text that is only partly a number, such as "12a", " 1" or "0x10", is refused whole instead
    // of giving its leading digits.
    const struct { const char* text; bool ok; int32_t value; } ints[] = {
        {"0", true, 0}, {"42", true, 42}, {"-1", true, -1}, {"+7", true, 7},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
        {"", false, 0}, {"-", false, 0}, {"1.5", false, 0}, {"12a", false, 0}, {" 1", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : ints) {
        // The odd starting value shows whether a refused text left the output alone: after "12a" v
        // must still be 12345, not 12 or 0.
        int32_t v = 12345;
        EXPECT_EQ(ParseInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
    }
    // Refused here are inf, nan and hex floats, which strtod would accept, and 1e999, which
    // overflows a double.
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
    // Names are expected in either letter case, and a bare count of minutes such as 60 also
    // passes. MN stands for 30 days: 30 * 1440 = 43200. H2 is refused although its meaning is
    // plain.
    const struct { const char* text; bool ok; int32_t minutes; } frames[] = {
        {"M1", true, 1}, {"m15", true, 15}, {"H1", true, 60}, {"h4", true, 240}, {"D1", true, 1440},
        {"W1", true, 10080}, {"MN", true, 43200}, {"60", true, 60}, {"H2", false, 0}, {"", false, 0},
    };
    for (const auto& c : frames) {
        int32_t v = -5;
        EXPECT_EQ(ParseTimeframe(c.text, v), c.ok) << c.text;
        // Unlike the two loops above, nothing is required of the output after a refused timeframe.
        if (c.ok) {
            EXPECT_EQ(v, c.minutes) << c.text;
        }
    }
}

TEST(ToolParse, NumberTexts) {
    // The sixth and later decimals decide the rounding: 1.0812345 leaves 45 after 1.08123 and
    // rounds down, 1.0812351 leaves 51 and rounds up.
    EXPECT_EQ(Price(1.0812345, "EURUSD"), "1.08123");
    EXPECT_EQ(Price(1.0812351, "EURUSD"), "1.08124");
    EXPECT_EQ(Price(0, "EURUSD"), "0.00000");
    EXPECT_EQ(Fixed(-12.345, 2), "-12.35");
    // Exact must give the short text that stands for the same double, so neither padding zeros nor
    // the binary tail of 0.1 may show.
    EXPECT_EQ(Exact(0.1), "0.1");
    EXPECT_EQ(Exact(1.2345000505447388), "1.2345000505447388");   // a float widened
    EXPECT_EQ(Exact(25569.0), "25569");
}

TEST(ToolParse, ArgumentsTable) {
    // The flag says whether an option takes a value. This is why "--sl -1" consumes the -1 while
    // "--csv A" leaves A as a positional.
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
        // A wrong verdict ends the test, because the checks below read fields that mean something
        // only when the verdict is right.
        ASSERT_EQ(ParseArgs(c.args, rules, p, error), c.ok) << label << " " << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.error) << label;
            continue;
        }
        EXPECT_EQ(p.positionals, c.positionals) << label;
        // Sizes are compared before the lookups, since operator[] inserts an empty entry for a
        // missing name and would change the count. The size also catches an option that the row
        // does not list.
        EXPECT_EQ(p.options.size(), c.options.size()) << label;
        for (const auto& o : c.options) EXPECT_EQ(p.options[o.first], o.second) << label;
        EXPECT_EQ(p.help, c.help) << label;
    }
}

}  // namespace
}  // namespace talvin::tool
