// Every help text of talvin: the overview, the exit codes, and each
// subcommand's synopsis, summary and details. The subcommands' code
// (commands.cpp) looks its texts up here by name, so wording changes never
// touch the code that runs a command.
#pragma once

#include <string>

namespace talvin::tool {

struct CommandHelp {
    std::string synopsis;   // after the name, e.g. "SYMBOL TIMEFRAME COUNT [--csv]"
    std::string summary;    // one line for the overview
    std::string details;    // the body of `talvin NAME --help`
};

// The help of a subcommand; null for a name that has none.
const CommandHelp* HelpOf(const std::string& name);

// The overview's parts: usage and global options (up to "subcommands:"),
// the exit-code table, the note on code page 1251.
std::string MainHelpHead();
std::string ExitCodeText();
std::string TextPageNote();

}  // namespace talvin::tool
