// A Windows command line built from separate arguments.
#pragma once

#include <string>
#include <vector>

namespace talvin::winkit {

// One argument quoted so that CommandLineToArgvW and the C runtime's
// splitter read it back exactly: left bare when it has no blank, tab or
// quote, else in quotes with the backslashes before a quote doubled.
std::string QuoteArgument(const std::string& argument);

// The program and its arguments, each quoted, blank-separated.
std::string CommandLine(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace talvin::winkit
