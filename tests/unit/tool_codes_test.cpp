// The talvin tool's codes: exit codes of results, status bits, command
// names, history reasons, terminal titles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "talvin2.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"
#include "tool/results.h"

namespace talvin::tool {
namespace {

// ---- codes and tables --------------------------------------------------------------

// Every code the library gives or journals beyond the shared ones has a
// meaning of its own, and counts as the library's, never the advisor's.
TEST(ToolCodes, LibraryCodesAreNamed) {
    // Each word is a fragment searched for inside the meaning, so the sentence around it may be
    // reworded, but the fragment itself has to survive.
    const struct { int32_t code; const char* word; } named[] = {
        {TALVIN_JOURNAL_LATE_ANSWER, "late answer"},
        {TALVIN_JOURNAL_UNANSWERED, "given up"},
        {TALVIN_LIST_NOT_READ, "not an empty list"},
        {TALVIN_ACCOUNT_NOT_READ, "account block could not be read"},
        {TALVIN_JOURNAL_LOCK_TIMED_OUT, "10 minutes"},
        {TALVIN_JOURNAL_LOCK_UNAVAILABLE, "neither opened nor created"},
    };
    for (const auto& n : named) {
        EXPECT_NE(LibraryCodeMeaning(n.code).find(n.word), std::string::npos) << n.code;
        EXPECT_TRUE(LibraryJournalsCode(n.code)) << n.code;
    }
    // The loops below use -17 as a number that is not a code. If the codes are carried on
    // downward, -17 has to leave both lists as well as gain a row above.
    EXPECT_EQ(TALVIN_JOURNAL_LOCK_UNAVAILABLE, -16) << "a new code needs its meaning here";
    // An empty meaning does not make a code foreign: TALVIN_TERMINAL_CLOSED and TALVIN_NOT_POSTED
    // have none here, yet the next loop expects both to count as journalled by the library.
    for (int32_t code : {0, 1, 101, 4108, -1, -17, TALVIN_NOT_POSTED, TALVIN_TERMINAL_CLOSED})
        EXPECT_EQ(LibraryCodeMeaning(code), "") << code;
    for (int32_t code : {TALVIN_TERMINAL_CLOSED, -2, -3, -5, -9, TALVIN_NOT_POSTED}) EXPECT_TRUE(LibraryJournalsCode(code));
    for (int32_t code : {0, 1, 101, 4108, -1, -17}) EXPECT_FALSE(LibraryJournalsCode(code)) << code;
}

// Results from 0 to 255 pass through unchanged, 999 has a code of its own, other results above 255
// share EXIT_RESULT_TOO_LARGE, and negative ones become 255. An exit code of 255 therefore stands
// for a result of 255 or for a negative one.
TEST(ToolCodes, ExitCodesFollowResults) {
    const struct { int32_t result; int exit; } cases[] = {
        {0, 0}, {1, 1}, {101, 101}, {32, 32}, {64, 64}, {255, 255}, {999, EXIT_TERMINAL_CLOSED},
        {256, EXIT_RESULT_TOO_LARGE}, {4051, EXIT_RESULT_TOO_LARGE}, {-1, 255}, {-6, 255}, {INT32_MIN, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(ExitCodeFor(c.result), c.exit) << c.result;
    // The tool's own codes stay apart from the shared results.
    for (int own : {EXIT_NO_CONTROL_BLOCK, EXIT_USAGE, EXIT_NO_LIBRARY, EXIT_RESULT_TOO_LARGE}) {
        // The shared results go through ExitCodeFor first, because a clash matters between the
        // numbers the process would exit with.
        EXPECT_NE(own, ExitCodeFor(TALVIN_NOT_FINISHED));
        EXPECT_NE(own, ExitCodeFor(TALVIN_NO_TERMINAL_DAT));
        EXPECT_NE(own, EXIT_TERMINAL_CLOSED);
    }
}

TEST(ToolCodes, StatusBitsDecodeByName) {
    EXPECT_TRUE(DecodeStatus(0).empty());
    int32_t all = 0;
    for (const StatusBit& b : StatusBits()) {
        // Clearing the lowest set bit leaves zero for a single bit: 8 & 7 is 0, while 12 & 11
        // leaves 8.
        EXPECT_EQ(b.value & (b.value - 1), 0) << b.name << " is one bit";
        EXPECT_EQ(all & b.value, 0) << b.name << " is a bit of its own";
        all |= b.value;
    }
    // With single, distinct bits, a total of 255 means that each bit from 1 to 128 is in the table
    // once.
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
    // Unknown bits are gathered into one decimal number after the known names: 512 + 1024 gives
    // 1536.
    EXPECT_EQ(StatusNames(64 | 512 | 1024), "NO_TERMINAL, UNKNOWN 1536");
    EXPECT_EQ(StatusNames(0), "");
}

TEST(ToolCodes, HistoryReasons) {
    const char* names[] = {"closed", "stop loss", "take profit", "deleted", "stop out", "partly closed", "cancelled"};
    // The reason is the index into the list, so the order of the names is part of the test. 7 is
    // the first number past it, and -1 shows that a negative reason is printed, not used as an
    // index.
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
    // The tool finds the terminal's window by the library's own rule.
    EXPECT_TRUE(protocol::TitleNamesTerminal("1234: MetaTrader 4 - Demo"));
    EXPECT_TRUE(protocol::TitleNamesTerminal("straighthold"));
    EXPECT_TRUE(protocol::TitleNamesTerminal("x TeleTrader"));
    EXPECT_FALSE(protocol::TitleNamesTerminal("Meta Trader"));
    // The ten letters end at character 261 here, past the limit. In the next title they end at 245
    // + 10 = 255, the last character looked at.
    EXPECT_FALSE(protocol::TitleNamesTerminal(std::string(251, 'x') + "METATRADER"));   // past character 255
    EXPECT_TRUE(protocol::TitleNamesTerminal(std::string(245, 'x') + "METATRADER"));
}

}  // namespace
}  // namespace talvin::tool
