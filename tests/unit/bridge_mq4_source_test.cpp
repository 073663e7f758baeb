// TalvinBridge.mq4 restates the protocol's codes it needs, since MQL4 cannot
// include the C headers: each must equal the C one. And the file keeps to
// what MQL4 and C++ share, so that the C++ build proves what a user gets.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "mt4/talvin_bridge.h"
#include "talvin2_blocks.h"

namespace {

std::string Source() {
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/tests/unit/"));
    // Binary mode keeps carriage returns as they are in the file, so the byte and line checks
    // below see its real contents on every platform.
    std::ifstream in(root + "/mt4/TalvinBridge.mq4", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(BridgeMq4Source, RestatedCodesEqualTheCHeaders) {
    std::string text = Source();
    ASSERT_FALSE(text.empty());
    std::map<std::string, long> defined;
    // Group 1 is the name and group 2 a decimal number with an optional minus sign. The iterator
    // refers to text and def, so both must outlive the loop. A name defined twice keeps its last
    // value.
    std::regex def(R"(#define\s+(\w+)\s+(-?\d+))");
    for (std::sregex_iterator it(text.begin(), text.end(), def), end; it != end; ++it) {
        defined[(*it)[1]] = std::stol((*it)[2]);
    }
    const std::map<std::string, long> expected = {
        {"TALVIN_CMD_HISTORY", TALVIN_CMD_HISTORY},
        {"TALVIN_CMD_OPEN", TALVIN_CMD_OPEN},
        {"TALVIN_CMD_ACCOUNT", TALVIN_CMD_ACCOUNT},
        {"TALVIN_CMD_BARS", TALVIN_CMD_BARS},
        {"TALVIN_CMD_NEW_BASE", TALVIN_CMD_NEW_BASE},
        {"TALVIN_CMD_NEW_LAST", TALVIN_CMD_NEW_LAST},
        {"TALVIN_CMD_MODIFY", TALVIN_CMD_MODIFY},
        {"TALVIN_CMD_CLOSE_PARAM", TALVIN_CMD_CLOSE_PARAM},
        {"TALVIN_CMD_CLOSE", TALVIN_CMD_CLOSE},
        {"TALVIN_CMD_DELETE", TALVIN_CMD_DELETE},
        {"TALVIN_QUOTE_RECORDS", TALVIN_QUOTE_RECORDS},
        {"TALVIN_BRIDGE_OK", TALVIN_BRIDGE_OK},
        {"TALVIN_BRIDGE_OWNED", TALVIN_BRIDGE_OWNED},
        {"TALVIN_BRIDGE_BLOCKS_EXIST", TALVIN_BRIDGE_BLOCKS_EXIST},
        {"TALVIN_BRIDGE_NO_BLOCKS", TALVIN_BRIDGE_NO_BLOCKS},
        {"TALVIN_BRIDGE_NO_WINDOW", TALVIN_BRIDGE_NO_WINDOW},
        {"TALVIN_BRIDGE_BAD_RULE", TALVIN_BRIDGE_BAD_RULE},
        {"TALVIN_BRIDGE_FIELD_TIMEFRAME", TALVIN_BRIDGE_FIELD_TIMEFRAME},
        {"TALVIN_BRIDGE_FIELD_BARS", TALVIN_BRIDGE_FIELD_BARS},
        {"TALVIN_BRIDGE_FIELD_INTPARAM", TALVIN_BRIDGE_FIELD_INTPARAM},
        {"TALVIN_BRIDGE_FIELD_TICKET", TALVIN_BRIDGE_FIELD_TICKET},
        {"TALVIN_BRIDGE_FIELD_TAG", TALVIN_BRIDGE_FIELD_TAG},
        // MetaTrader 4's own numbers, as the paper market (and the protocol) use them.
        {"TALVIN_ERR_INVALID_PARAMETERS", 3},
        {"TALVIN_ERR_INVALID_VOLUME", 131},
        {"TALVIN_ERR_INVALID_PARAMETER", 4051},
        {"TALVIN_ERR_NO_HISTORY", 4073},
        {"TALVIN_ERR_UNKNOWN_SYMBOL", 4106},
        {"TALVIN_ERR_INVALID_TICKET", 4108},
    };
    for (const auto& [name, value] : expected) {
        // This check has to come before defined[name], which would insert a missing name with the
        // value 0 and so let a code that really is 0 pass.
        ASSERT_TRUE(defined.count(name)) << name << " is not restated";
        EXPECT_EQ(defined[name], value) << name;
    }
    // The reverse direction: a numeric define added to the .mq4 file fails here until it is also
    // entered in the expected table.
    for (const auto& [name, value] : defined) {
        EXPECT_TRUE(expected.count(name)) << name << " = " << value << " is restated but not checked here";
    }
}

TEST(BridgeMq4Source, KeepsToTheSubsetMql4AndCxxShare) {
    std::string text = Source();
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The cast makes bytes from 0x80 up compare as 128 to 255 whether or not char is signed.
        // ASSERT stops at the first bad byte, so a binary file does not flood the log.
        ASSERT_TRUE(c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F)) << "byte " << i;
    }
    // Only #import, the closing #import and #property strict hide from C++.
    std::istringstream lines(text);
    std::string line, previous;
    int guarded = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("#import", 0) == 0 || line.rfind("#property", 0) == 0) {
            // Only the line directly above counts, so each directive needs its own #ifdef. getline
            // leaves a CR in place, so CR LF line ends would fail these exact comparisons too.
            EXPECT_EQ(previous, "#ifdef __MQL4__") << line;
            EXPECT_TRUE(line == "#property strict" || line == "#import" || line == "#import \"talvin-bridge.dll\"")
                << line;
            ++guarded;
        }
        previous = line;
    }
    EXPECT_EQ(guarded, 3);
    // The code without its comments.
    text = std::regex_replace(text, std::regex("//[^\n]*"), "");
    // Comments were removed first, so the word may still appear in prose. The word boundaries
    // leave names that merely contain it alone.
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(\blong\b)"))) << "datetime, never long";
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(&\s*\w+\s*\[\s*\])"))) << "no array parameters";
    // A string with a literal default is caught only when a comma or closing parenthesis follows,
    // as in a parameter list; a declaration that ends with a semicolon passes.
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(string\s+\w+\s*=\s*"[^"]*"\s*[,)])")))
        << "no default string arguments";
}

}  // namespace
