// The subcommands that look at the system without trading: inspect (the
// control block read only), doctor (the whole system checked), trace (the
// library's call trace summed up).
#pragma once

#include "tool/subcommand.h"

namespace talvin::tool {

int RunInspect(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunDoctor(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunTrace(Context& c, const Subcommand& s, const ParsedArgs& a);

}  // namespace talvin::tool
