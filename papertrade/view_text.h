// What the paper terminal's window shows, as lines of text: connection and
// status, server time and replay speed, quotes, the account, the open
// positions with their profit, and the last commands. Kept apart from the
// Windows code so that the native tests see the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "papertrade/paper_handler.h"

namespace talvin::paper {

struct ViewLine {
    enum class Tone { Plain, Heading, Gain, Loss, Warning };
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

std::vector<ViewLine> BuildView(PaperHandler& handler, const AdvisorView& advisor);

}  // namespace talvin::paper
