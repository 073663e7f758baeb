// The start-up subcommands: status (Diagnoz), start (Start), finish
// (Finish), journal (LastError), and init, which writes the terminal.dat
// that Start reads.
#pragma once

#include "tool/subcommand.h"

namespace talvin::tool {

int RunStatus(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunStart(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunFinish(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunJournal(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunInit(Context& c, const Subcommand& s, const ParsedArgs& a);

}  // namespace talvin::tool
