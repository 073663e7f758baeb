// What the paper terminal's window shows, as lines of text: connection and
// status, server time and replay speed, quotes, the account, the open
// positions with their profit, and the last commands. Kept apart from the
// Windows code so that the native tests see the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "papertrade/engine/paper_handler.h"

namespace talvin::paper {

struct ViewLine {
    enum class Tone { Plain, Heading, Gain, Loss, Warning, Note };
    std::string text;
    Tone tone = Tone::Plain;
};

struct AdvisorView {
    uint64_t commandsTaken = 0;
    uint64_t commandsAnswered = 0;
    bool abandoned = false;
    bool paused = false;     // replay clock stopped from the window
    bool liveBlocks = true;
};

// The lines, each at most `chars` characters long (0: as long as they are):
// a narrow window drops whole columns of the tables and fields of the
// sentence lines, the least looked at first (papertrade/README.md says which), rather
// than cut them at its edge; only free texts (a status's description, an
// error's message) are shortened, with "...".
std::vector<ViewLine> BuildView(PaperHandler& handler, const AdvisorView& advisor, int chars = 0);
// Tester mode: the period and the part of it done, or that it is over.
ViewLine TestLine(const PaperHandler& handler);

// ---- scrolling --------------------------------------------------------------
//
// More lines than rows (nine orders and the last commands in a small
// window): the view shows the rows from a scroll position, and a note on
// the first or last row says how many lines are out of view above or below
// and which keys bring them in.

// Rows of lineHeight pixels in a text area that high.
int TextViewRows(int height, int lineHeight);

struct TextViewport {
    int first = 0;                 // the scroll position: index of the first line shown
    int above = 0, below = 0;      // lines out of view
    std::vector<ViewLine> rows;    // what to draw, top to bottom, notes included
};

// The view from the scroll position `first` (kept within what can be
// scrolled to): all lines when they fit, else a note for each side with
// lines out of view and as many lines as the remaining rows hold.
TextViewport FitTextView(const std::vector<ViewLine>& lines, int rows, int first);

enum class TextScroll { LineUp, LineDown, PageUp, PageDown, Home, End };

// The scroll position after a key; by a number of lines for the wheel.
// Leaving the top takes a row for the note, so a step down from the top
// goes one line further: the last line shown moves by the step.
int ScrollTextView(int first, TextScroll how, int lineCount, int rows);
int ScrollTextViewBy(int first, int lines, int lineCount, int rows);

// Lines to scroll for a wheel turn of `delta` (WHEEL_DELTA, 120, a notch;
// towards the user negative, scrolling down), with what is left of partial
// notches in *remainder; linesPerNotch 0 or less: a page (rows - 2) each.
int WheelLines(int* remainder, int delta, int linesPerNotch, int rows);

}  // namespace talvin::paper
