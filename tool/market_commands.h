// The market data's subcommands: time (LastTime), quote (TikKot), bars
// (HistoryKot).
#pragma once

#include "tool/subcommand.h"

namespace talvin::tool {

int RunTime(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunQuote(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunBars(Context& c, const Subcommand& s, const ParsedArgs& a);

}  // namespace talvin::tool
