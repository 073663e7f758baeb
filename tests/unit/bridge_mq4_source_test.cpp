// TalvinBridge.mq4 restates the protocol's codes it needs, since MQL4 cannot
// include the C headers: each must equal the C one. And the file keeps to
// what MQL4 and C++ share, so that the C++ build proves what a user gets.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "advisor/bridge_advisor.h"
#include "mt4/talvin_bridge.h"
#include "talvin2_blocks.h"

namespace {

std::string File(const std::string& path) {
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/tests/unit/"));
    std::ifstream in(root + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
std::string Source() { return File("mt4/TalvinBridge.mq4"); }

// name -> its parameter types and result, blanks squeezed, names dropped.
std::map<std::string, std::string> Prototypes(const std::string& text, const std::string& pattern,
                                              const std::map<std::string, std::string>& types) {
    std::map<std::string, std::string> out;
    std::regex proto(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), proto), end; it != end; ++it) {
        std::string params = (*it)[3];
        std::string shape = std::string((*it)[1]) + "(";
        std::regex param(R"(\s*([^,]*[^,\s])\s*(,|$))");
        bool first = true;
        for (std::sregex_iterator p(params.begin(), params.end(), param), pend; p != pend; ++p) {
            std::string decl = (*p)[1];
            if (decl == "void") continue;
            // The type is all but the last word; a & or * may stand before the name.
            std::smatch m;
            std::regex typed(R"(^(.*?)\s*([&*]?)\s*\w+$)");
            if (!std::regex_match(decl, m, typed)) {
                shape += "?" + decl;
                continue;
            }
            std::string type = std::regex_replace(std::string(m[1]) + std::string(m[2]), std::regex(R"(\s+)"), " ");
            auto mapped = types.find(type);
            shape += std::string(first ? "" : ",") + (mapped == types.end() ? type : mapped->second);
            first = false;
        }
        out[(*it)[2]] = shape + ")";
    }
    return out;
}

TEST(BridgeMq4Source, RestatedCodesEqualTheCHeaders) {
    std::string text = Source();
    ASSERT_FALSE(text.empty());
    std::map<std::string, long> defined;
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
        {"TALVIN_BAR_RECORDS", static_cast<long>(talvin::advisor::BlockSizes{}.bars / sizeof(TalvinBlockBar))},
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
        {"TALVIN_ERR_INVALID_PRICE", 129},
        {"TALVIN_ERR_INVALID_VOLUME", 131},
        {"TALVIN_ERR_PRICE_CHANGED", 135},
        {"TALVIN_ERR_OFF_QUOTES", 136},
        {"TALVIN_ERR_REQUOTE", 138},
        {"TALVIN_ERR_CONTEXT_BUSY", 146},
        {"TALVIN_ERR_HISTORY_LOADING", 4066},
        {"TALVIN_ERR_INVALID_PARAMETER", 4051},
        {"TALVIN_ERR_NO_HISTORY", 4073},
        {"TALVIN_ERR_UNKNOWN_SYMBOL", 4106},
        {"TALVIN_ERR_INVALID_TICKET", 4108},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_TRUE(defined.count(name)) << name << " is not restated";
        EXPECT_EQ(defined[name], value) << name;
    }
    for (const auto& [name, value] : defined) {
        EXPECT_TRUE(expected.count(name)) << name << " = " << value << " is restated but not checked here";
    }
}

// Every import, with strings and references as strictly as numbers: MQL4
// passes int as int, double as double, datetime as 8 bytes, string as a
// UTF-16 pointer and a reference as a pointer.
TEST(BridgeMq4Source, ImportsMatchTheDllsHeader) {
    const std::map<std::string, std::string> mql4 = {
        {"int", "i32"}, {"double", "f64"}, {"datetime", "i64"}, {"string", "wstr"},
        {"int&", "i32*"}, {"datetime&", "i64*"}};
    const std::map<std::string, std::string> c = {
        {"int", "i32"}, {"double", "f64"}, {"int64_t", "i64"}, {"const wchar_t*", "wstr"},
        {"int*", "i32*"}, {"int64_t*", "i64*"}};
    std::map<std::string, std::string> imported =
        Prototypes(Source(), R"((?:^|\n)(int|double)\s+(TalvinBridge\w+)\(([^)]*)\);)", mql4);
    std::map<std::string, std::string> exported =
        Prototypes(File("mt4/talvin_bridge.h"), R"((int|double)\s+TALVIN_BRIDGE_API\s+(TalvinBridge\w+)\(([^)]*)\);)", c);
    ASSERT_EQ(exported.size(), 15u);
    EXPECT_EQ(imported, exported);
}

// The terminal's Inputs tab shows an input's comment on its own line in
// place of its name; mt4/README.md names them, so none has one.
TEST(BridgeMq4Source, InputsShowTheirNames) {
    std::string text = Source();
    std::istringstream lines(text);
    std::string line;
    int inputs = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("input ", 0) != 0) continue;
        ++inputs;
        EXPECT_EQ(line.find("//"), std::string::npos) << line;
    }
    EXPECT_EQ(inputs, 4);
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
