// The lists' subcommands: account (Account), positions (OpenPos), history
// (HistoryPos), clear (ClearCash, which makes the next list asked afresh)
// and report (all three lists summed up).
#pragma once

#include "tool/subcommand.h"

namespace talvin::tool {

int RunAccount(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunPositions(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunHistory(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunClear(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunReport(Context& c, const Subcommand& s, const ParsedArgs& a);

}  // namespace talvin::tool
