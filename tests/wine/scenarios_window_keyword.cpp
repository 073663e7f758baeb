// The terminal-window search against real windows of another process.
//
// Found or not is seen through Diagnoz: with no terminal window it returns
// 999 and journals; with one it goes on to the control block, which does not
// exist here, and returns something else (32).
#include "harness.h"

using namespace talvin::harness;

namespace {

struct KeywordCase {
    const char* what;
    std::vector<std::string> helperArgs;  // options and titles for the helper
    std::string title;                    // the full title as the helper makes it
    bool found;
};

std::string Pad(size_t n, const std::string& rest) { return std::string(n, 'x') + rest; }

}  // namespace

TALVIN_SCENARIO(window_keywords, "keyword case, position, 255-character limit, broken keywords") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());

    const std::vector<KeywordCase> cases = {
        {"hidden, lower and mixed case", {"--hidden", "my metatrader 4"}, "my metatrader 4", true},
        {"visible, TeleTrader", {"--visible", "TeleTrader Pro"}, "TeleTrader Pro", true},
        {"hidden, StraightHold", {"--hidden", "Terminal StraightHold"}, "Terminal StraightHold", true},
        {"keyword as the whole title", {"METATRADER"}, "METATRADER", true},
        {"keyword ends at character 255", {"--pad", "245", "METATRADER"}, Pad(245, "METATRADER"), true},
        {"keyword crosses character 255", {"--pad", "246", "METATRADER"}, Pad(246, "METATRADER"), false},
        {"keyword after character 255", {"--pad", "300", "MetaTrader"}, Pad(300, "MetaTrader"), false},
        {"blank inside the keyword", {"--visible", "META TRADER"}, "META TRADER", false},
        {"keyword cut short", {"MetaTrade 4"}, "MetaTrade 4", false},
    };

    size_t lines = JournalLines().size();
    for (const KeywordCase& c : cases) {
        Context ctx(std::string("case: ") + c.what);
        Child helper = StartHelper("talvin_window_helper.exe", c.helperArgs);
        // The window must exist with its whole title, or the case tests
        // nothing.
        if (!EXPECT_EQ(1u, WindowsTitled(c.title).size())) continue;

        double t0 = NowMs();
        int status = Dll().Diagnoz();
        double ms = NowMs() - t0;
        size_t now = JournalLines().size();
        if (c.found) {
            EXPECT_NE(999, status);
            EXPECT_NE(TALVIN_STATUS_NO_TERMINAL, status);  // the window went away too early
            EXPECT_EQ(lines, now);
        } else {
            EXPECT_EQ(999, status);
            EXPECT_EQ(lines + 1, now);
        }
        Log("%-36s Diagnoz %d in %.0f ms", c.what, status, ms);
        lines = now;
        helper.Stop();
        EXPECT_EQ(0u, WindowsTitled(c.title).size());
    }
}

TALVIN_SCENARIO(window_among_others, "a terminal window behind unrelated windows is found") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    Child helper = StartHelper("talvin_window_helper.exe",
                               {"--visible", "Calculator", "--hidden", "Notes", "--visible",
                                "Untitled - MetaTrader", "--hidden", "Editor"});
    EXPECT_NE(999, Dll().Diagnoz());
    EXPECT_TRUE(!FileExists(JournalPath()));
    helper.Stop();
    EXPECT_EQ(999, Dll().Diagnoz());
}
