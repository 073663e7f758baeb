// Windows' own words for an error code, for the tool's messages.
#pragma once

#include <string>

namespace talvin::tool {

// "error 126 (The specified module could not be found.)"; the code alone
// when Windows has no text for it.
std::string SystemMessage(unsigned long code);

}  // namespace talvin::tool
