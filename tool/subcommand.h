// The table of talvin's subcommands. One row is all of a subcommand: its
// name, its usage line, its help and the function that runs it. The
// command line is parsed by the usage line (its positionals and options
// are read from it), the overview and `talvin NAME --help` are made from
// the rows, and the tests walk the same table; so adding a subcommand is
// adding a row (and its handler, in the file of its subject).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tool/format.h"

namespace talvin::tool {

class Context;
struct OrderKind;
struct Subcommand;

using Handler = int (*)(Context&, const Subcommand&, const ParsedArgs&);

struct Subcommand {
    std::string name;
    // After the name, e.g. "SYMBOL TIMEFRAME COUNT [--csv]": upper-case
    // words are positionals ("[PATH]" an optional one), "--name" an option,
    // taking a value when a word follows it inside its brackets.
    std::string usage;
    std::string summary;   // one line for the overview
    std::string details;   // the body of `talvin NAME --help`
    Handler run;
    const OrderKind* kind = nullptr;   // order subcommands only
};

// What a usage line lets a command line hold.
struct UsageRules {
    std::vector<OptionRule> options;
    size_t minPositionals = 0, maxPositionals = 0;
};
UsageRules RulesOf(const std::string& usage);

// Every subcommand, in the order of the overview.
const std::vector<Subcommand>& Subcommands();
// The row of a name; null for none.
const Subcommand* FindSubcommand(const std::string& name);

}  // namespace talvin::tool
