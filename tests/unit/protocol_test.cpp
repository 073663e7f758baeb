// The protocol's shared facts: the title rule, the journal line written and
// read back, the names of order types and reasons, and the shown bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "talvin2_protocol.h"

namespace {

using talvin::protocol::FormatJournalLine;
using talvin::protocol::JournalLine;
using talvin::protocol::ParseJournalLine;
using talvin::protocol::ShowBytes;
using talvin::protocol::TitleNamesTerminal;

// The rule exists as a C++ and a C function, and each title goes through both so that they cannot
// drift apart.
TEST(ProtocolTitle, KeywordsInTheFirst255CharactersUpperCased) {
    struct Case {
        const char* what;
        std::string title;
        bool terminal;
    };
    // METATRADER has 10 letters: after 245 others it ends at character 255 and counts, after 246
    // its last letter falls outside. The NUL case passes its length of 13, since std::string would
    // otherwise stop at the NUL itself.
    const Case cases[] = {
        {"each keyword", "1234: MetaTrader 4 - Demo", true},
        {"teletrader", "teletrader", true},
        {"straighthold in lower case", "x straighthold y", true},
        {"no keyword", "Notepad", false},
        {"only a..z are upper-cased", "META\xF2RADER", false},
        {"keyword ends at character 255", std::string(245, 'x') + "METATRADER", true},
        {"keyword crosses character 255", std::string(246, 'x') + "METATRADER", false},
        {"a NUL ends the title", std::string("ab\0METATRADER", 13), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TitleNamesTerminal(c.title), c.terminal) << c.what;
        // c_str() gives the C function a NUL-terminated title, while the call above gets the whole
        // string and has to stop at the NUL by itself.
        EXPECT_EQ(TalvinTitleNamesTerminal(c.title.c_str()) != 0, c.terminal) << c.what;
    }
}

TEST(ProtocolTitle, HelpTextNamesEveryKeyword) {
    const std::string text = TALVIN_TERMINAL_KEYWORDS_TEXT;
    EXPECT_EQ(text, "METATRADER, TELETRADER or STRAIGHTHOLD");
    // The macro expands to a comma-separated list of literals, so the array's size shows whether
    // the separate count macro still agrees with it.
    const char* keywords[] = {TALVIN_TERMINAL_KEYWORDS};
    ASSERT_EQ(sizeof keywords / sizeof keywords[0], size_t{TALVIN_TERMINAL_KEYWORD_COUNT});
    for (const char* k : keywords) EXPECT_NE(text.find(k), std::string::npos) << k;
}

TEST(ProtocolJournal, WrittenLineHasTheJournalBytes) {
    // The layout is the time, " * ", the message, then the code in brackets after a six-letter
    // word, a blank and a line feed. The blank before the line feed belongs to the format.
    EXPECT_EQ(FormatJournalLine("02.01.2024 08:00:00", "\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xE7\xE0\xEA\xF0\xFB\xF2", 999),
              "02.01.2024 08:00:00 * \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xE7\xE0\xEA\xF0\xFB\xF2"
              " (\xEE\xF8\xE8\xE1\xEA\xE0: 999) \n");
    EXPECT_EQ(FormatJournalLine("t", "m", -10), "t * m (\xEE\xF8\xE8\xE1\xEA\xE0: -10) \n");
}

TEST(ProtocolJournal, CutLineStaysEndedAndReportsItsLength) {
    char small[8];
    // As with snprintf, the result is the length of the full line even when the buffer cut it, so
    // a caller can tell that it was cut.
    const int n = TalvinFormatJournalLine(small, sizeof small, "when", "message", 1);
    EXPECT_EQ(n, static_cast<int>(FormatJournalLine("when", "message", 1).size()));
    // Seven characters fit, and the eighth byte is the closing NUL.
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    // "w", " * ", the message, " (" + 6 letters + ": ", "7", ") ", LF: longer than the area.
    EXPECT_EQ(FormatJournalLine("w", std::string(2000, 'a'), 7).size(), 1u + 3 + 2000 + 10 + 1 + 2 + 1);
}

TEST(ProtocolJournal, WrittenLinesReadBack) {
    struct Case {
        std::string when, message;
        int code;
    };
    // Messages may contain what looks like a separator or a code, so the reader must split at the
    // first star and take the last bracketed code. The codes include both ends of the int range;
    // the lowest is written as a subtraction because 2147483648 is not an int literal.
    const Case cases[] = {
        {"02.01.2024 08:00:00", "plain", 0},
        {"1/2/2024 8:00:00 AM", "a * star inside", 131},
        {"w", "holds (\xEE\xF8\xE8\xE1\xEA\xE0: 5) inside", -2147483647 - 1},
        {"w", "", 2147483647},
    };
    for (const Case& c : cases) {
        for (const char* end : {"\n", "\r\n", ""}) {
            std::string line = FormatJournalLine(c.when, c.message, c.code);
            // Drops the line feed that the formatter wrote, so that each of the three endings can
            // take its place.
            line.pop_back();
            line += end;
            JournalLine read;
            ASSERT_TRUE(ParseJournalLine(line, &read)) << line;
            EXPECT_EQ(read.when, c.when);
            EXPECT_EQ(read.message, c.message);
            EXPECT_EQ(read.code, c.code);
        }
    }
}

TEST(ProtocolJournal, OtherShapesAreRefused) {
    // Each line lacks or spoils one part of the shape. 99999999999 consists of digits but does not
    // fit an int, and in the last line the star comes after the code.
    const char* lines[] = {
        "",
        "no star (\xEE\xF8\xE8\xE1\xEA\xE0: 1) \r\n",
        "w * no code\r\n",
        "w * m (\xEE\xF8\xE8\xE1\xEA\xE0: 1)\r\n",          // the blank after ")" is part of the line
        "w * m (\xEE\xF8\xE8\xE1\xEA\xE0: ) \r\n",
        "w * m (\xEE\xF8\xE8\xE1\xEA\xE0: 1x) \r\n",
        "w * m (\xEE\xF8\xE8\xE1\xEA\xE0: 99999999999) \r\n",
        "w (\xEE\xF8\xE8\xE1\xEA\xE0: 1) * after\r\n",
    };
    for (const char* line : lines) {
        JournalLine read;
        EXPECT_FALSE(ParseJournalLine(line, &read)) << line;
    }
}

TEST(ProtocolNames, OrderTypesAndReasons) {
    const char* types[] = {"buy", "sell", "buy limit", "sell limit", "buy stop", "sell stop"};
    // The order type is the index into the table, so the order of the names is part of the check.
    for (int t = 0; t < TALVIN_ORDER_TYPE_COUNT; ++t) EXPECT_STREQ(TalvinOrderTypeName(t), types[t]);
    EXPECT_STREQ(TalvinOrderTypeName(-1), "unknown");
    EXPECT_STREQ(TalvinOrderTypeName(6), "unknown");
    // A new-order command is the base plus the order type, so the last type must land exactly on
    // the last command of that range.
    EXPECT_EQ(TALVIN_CMD_NEW_BASE + TALVIN_ORDER_SELL_STOP, TALVIN_CMD_NEW_LAST);

    EXPECT_STREQ(TalvinReasonName(TALVIN_REASON_CLOSED), "closed");
    EXPECT_STREQ(TalvinReasonName(TALVIN_REASON_PARTLY_CLOSED), "partly closed");
    EXPECT_STREQ(TalvinReasonName(TALVIN_REASON_CANCELLED), "cancelled");
    // Unlike an order type, an unknown reason has no substitute name: the result is null, and a
    // caller must test it before printing.
    EXPECT_EQ(TalvinReasonName(TALVIN_REASON_COUNT), nullptr);
    EXPECT_EQ(TalvinReasonName(-1), nullptr);
}

TEST(ProtocolShownBytes, ControlBytesEscapedPathsAndLettersKept) {
    EXPECT_EQ(ShowBytes("EURUSD"), "EURUSD");
    EXPECT_EQ(ShowBytes(std::string("a\0b", 3)), "a\\x00b");
    // A backslash is not escaped itself, so the shown text cannot be turned back into bytes
    // without doubt.
    EXPECT_EQ(ShowBytes("C:\\x"), "C:\\x");
    EXPECT_EQ(ShowBytes("\r\n\x7F"), "\\x0D\\x0A\\x7F");
    EXPECT_EQ(ShowBytes("\xEE\xF8"), "\xEE\xF8");   // 1251 letters stand as they are
    // Room for one escape of four characters and the closing NUL.
    char out[5];
    // Two control bytes need 2 * 4 = 8 characters. That full length is returned although just the
    // first escape fits.
    EXPECT_EQ(TalvinShowBytes("\x01\x02", 2, out, sizeof out), 8u);
    EXPECT_STREQ(out, "\\x01");
}

}  // namespace
