// The paper terminal's text view when its lines outrun the window: what is
// shown from each scroll position, the notes of what is out of view, and
// where keys and the wheel take the position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "papertrade/chart/view_text.h"

namespace talvin::paper::test {
namespace {

std::vector<ViewLine> Numbered(int n) {
    std::vector<ViewLine> lines;
    for (int i = 0; i < n; ++i) lines.push_back({"line " + std::to_string(i)});
    return lines;
}

// What a viewport shows, as "^N" for a note of N lines above, "vN" below,
// and the line numbers between.
std::string Shown(const TextViewport& v) {
    std::string out;
    for (const ViewLine& r : v.rows) {
        if (!out.empty()) out += " ";
        if (r.tone == ViewLine::Tone::Note)
            out += (r.text.find("above") != std::string::npos ? "^" : "v") +
                   r.text.substr(4, r.text.find(" more") - 4);
        else
            out += r.text.substr(5);
    }
    return out;
}

TEST(PaperTextView, ShowsWhatFitsAndSaysWhatIsOutOfView) {
    struct Case {
        const char* what;
        int lines, rows, first;
        int wantFirst;
        const char* shown;
    };
    const Case cases[] = {
        {"all fit", 4, 6, 0, 0, "0 1 2 3"},
        {"all fit exactly", 6, 6, 0, 0, "0 1 2 3 4 5"},
        {"all fit: no scrolling", 4, 6, 3, 0, "0 1 2 3"},
        {"at the top: a note below", 10, 5, 0, 0, "0 1 2 3 v6"},
        {"in the middle: notes on both sides", 10, 5, 3, 3, "^3 3 4 5 v4"},
        {"at the end: a note above", 10, 5, 6, 6, "^6 6 7 8 9"},
        {"past the end: kept at the end", 10, 5, 40, 6, "^6 6 7 8 9"},
        {"before the top: kept at the top", 10, 5, -2, 0, "0 1 2 3 v6"},
        {"one row: only the note", 10, 1, 0, 0, "v10"},
        {"no rows", 10, 0, 0, 0, ""},
        {"nine orders and the last commands, 25 rows", 40, 25, 0, 0,
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 v16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextViewport v = FitTextView(Numbered(c.lines), c.rows, c.first);
        EXPECT_EQ(v.first, c.wantFirst);
        EXPECT_EQ(Shown(v), c.shown);
        EXPECT_LE(static_cast<int>(v.rows.size()), std::max(c.rows, 0)) << "never more rows than there are";
        int lines = 0;
        for (const ViewLine& r : v.rows) lines += r.tone != ViewLine::Tone::Note;
        EXPECT_EQ(v.above + lines + v.below, c.lines) << "every line shown or counted out of view";
    }
    // The notes name the keys that bring the rest in.
    const TextViewport mid = FitTextView(Numbered(10), 5, 3);
    EXPECT_EQ(mid.rows.front().text, "... 3 more above (PgUp, Home, Up, mouse wheel)");
    EXPECT_EQ(mid.rows.back().text, "... 4 more below (PgDn, End, Down, mouse wheel)");
}

TEST(PaperTextView, KeysAndTheWheelMoveTheScrollPosition) {
    using S = TextScroll;
    struct Case {
        const char* what;
        int lines, rows, first;
        S how;
        int want;
        const char* shown;   // after it
    };
    const Case cases[] = {
        {"down from the top: the last line shown moves by one", 10, 5, 0, S::LineDown, 2, "^2 2 3 4 v5"},
        {"down in the middle", 10, 5, 2, S::LineDown, 3, "^3 3 4 5 v4"},
        {"down at the end stays", 10, 5, 6, S::LineDown, 6, "^6 6 7 8 9"},
        {"up to the top", 10, 5, 1, S::LineUp, 0, "0 1 2 3 v6"},
        {"up at the top stays", 10, 5, 0, S::LineUp, 0, "0 1 2 3 v6"},
        {"page down from the top: the next line first", 10, 5, 0, S::PageDown, 4, "^4 4 5 6 v3"},
        {"page down to the end", 10, 5, 4, S::PageDown, 6, "^6 6 7 8 9"},
        {"page up", 10, 5, 6, S::PageUp, 3, "^3 3 4 5 v4"},
        {"page up to the top", 10, 5, 2, S::PageUp, 0, "0 1 2 3 v6"},
        {"home", 10, 5, 5, S::Home, 0, "0 1 2 3 v6"},
        {"end", 10, 5, 0, S::End, 6, "^6 6 7 8 9"},
        {"everything fits: nothing moves", 4, 5, 0, S::End, 0, "0 1 2 3"},
        {"a position beyond a list that shrank", 8, 5, 6, S::LineUp, 3, "^3 3 4 5 v2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int to = ScrollTextView(c.first, c.how, c.lines, c.rows);
        EXPECT_EQ(to, c.want);
        EXPECT_EQ(Shown(FitTextView(Numbered(c.lines), c.rows, to)), c.shown);
    }

    struct Wheel {
        const char* what;
        std::vector<int> deltas;   // WM_MOUSEWHEEL deltas in turn
        int perNotch;
        std::vector<int> lines;    // lines scrolled after each
    };
    const Wheel wheels[] = {
        {"a notch towards the user: three down", {-120}, 3, {3}},
        {"a notch away: three up", {120}, 3, {-3}},
        {"fine wheels: partial notches add up", {-40, -40, -40, -60}, 3, {0, 0, 3, 0}},
        {"back and forth cancels", {-60, 60, -120}, 1, {0, 0, 1}},
        {"two notches at once", {-240}, 3, {6}},
        {"a page a notch", {-120}, 0, {8}},   // 10 rows: a page is 8
    };
    for (const Wheel& w : wheels) {
        SCOPED_TRACE(w.what);
        int rest = 0;
        std::vector<int> got;
        for (int d : w.deltas) got.push_back(WheelLines(&rest, d, w.perNotch, 10));
        EXPECT_EQ(got, w.lines);
    }
    EXPECT_EQ(ScrollTextViewBy(0, 3, 40, 25), 4) << "a wheel notch from the top: three more lines come in";
    EXPECT_EQ(ScrollTextViewBy(4, -3, 40, 25), 1);
    EXPECT_EQ(TextViewRows(300, 16), 18);
    EXPECT_EQ(TextViewRows(-5, 16), 0);
}

}  // namespace
}  // namespace talvin::paper::test
