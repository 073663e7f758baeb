// The help texts that are not one subcommand's (the overview's head, the
// exit codes, the note on code page 1251) and the pieces several
// subcommands' help shares. Each subcommand's own help is in its row of
// the table (commands.cpp).
#pragma once

#include <string>

namespace talvin::tool {

struct OrderKind;

// The overview's parts: usage and global options (up to "subcommands:"),
// the exit-code table, the note on code page 1251.
std::string MainHelpHead();
std::string ExitCodeText();
std::string TextPageNote();

// The failure results of the trade commands other than NewPos.
std::string TradeFailures();
// doctor's --mailbox-wait default in seconds, as text.
std::string MailboxWaitDefault();

// The usage line, summary and help of an order kind's subcommand, made
// from its row of OrderKinds().
std::string OrderSynopsis(const OrderKind& k);
std::string OrderSummary(const OrderKind& k);
std::string OrderDetails(const OrderKind& k);

}  // namespace talvin::tool
