// The trading subcommands: the order kinds (NewPos), modify (ModifyOrder),
// close (ClosePos, ClosePosParam), delete (DeletePos).
#pragma once

#include "tool/subcommand.h"

namespace talvin::tool {

int RunOrder(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunModify(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunClose(Context& c, const Subcommand& s, const ParsedArgs& a);
int RunDelete(Context& c, const Subcommand& s, const ParsedArgs& a);

}  // namespace talvin::tool
