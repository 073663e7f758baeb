// The paper terminal's window: the chart, the balance and equity strip and
// the text view, repainted four times a second from an off-screen bitmap;
// the Replay, Status and Chart menus and their keys; pictures of itself
// (snapshot = FILE at close, F12). Around each step of the advisor it keeps
// the live blocks and the account's curve current.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "advisor/host_win32.h"
#include "papertrade/engine/market.h"
#include "papertrade/engine/paper_handler.h"
#include "papertrade/engine/settings.h"

namespace talvin::paper {

// The window opens at settings.windowWidth by windowHeight (1100 by 900).

// The menu bar, with one Chart item per symbol.
HMENU BuildPaperMenu(const std::vector<std::string>& symbols);

std::unique_ptr<advisor::HostView> MakePaperWindow(advisor::Win32Host& host, PaperHandler& handler, Market& market,
                                                   const Settings& settings);

}  // namespace talvin::paper
