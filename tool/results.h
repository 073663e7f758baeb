// Exit codes, status bits, command codes and history reasons as the tool
// names them. Portable, so the native tests check the tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvin::tool {

// Exit codes. A failure result of an export that fits in 1..255 is the exit
// code itself; the tool's own failures sit at the top of the range, where
// results are least likely to fall.
enum : int {
    EXIT_OK = 0,
    EXIT_TERMINAL_CLOSED = 9,        // result 999
    EXIT_NOT_WRITTEN = 247,          // init: nothing written (no terminal, a file there, ...)
    EXIT_NO_BARS = 250,              // bars: HistoryKot returned 0 (none, or too few of COUNT)
    EXIT_NO_CONTROL_BLOCK = 251,     // inspect: "MMFSharedDataX1" does not exist
    EXIT_USAGE = 252,                // bad command line
    EXIT_NO_LIBRARY = 253,           // TALVIN2.dll or one of its exports missing
    EXIT_RESULT_TOO_LARGE = 254,     // a failure result above 255 other than 999
    EXIT_NEGATIVE = 255,             // a negative result (-1 and any other)
};

// The exit code that stands for an int result: 0 for 0, the result for
// 1..255, and the codes above for 999, larger and negative results.
int ExitCodeFor(int32_t result);

// One bit of the status word.
struct StatusBit {
    int32_t value;
    const char* name;      // the constant's name without TALVIN_STATUS_
    const char* meaning;
};
const std::vector<StatusBit>& StatusBits();
// The lines that decode a status word: one per set bit, unknown bits named
// "UNKNOWN". Empty for 0.
std::vector<std::string> DecodeStatus(int32_t status);
// The names of the set bits, "TRADE_DISABLED, LOW_BALANCE"; unknown bits
// as "UNKNOWN <their value>".
std::string StatusNames(int32_t status);

// What a code the library itself gives or journals means, beyond the
// ones every request shares (999, 101, -10): the codes -11 .. -16 of
// include/talvin2.h. "" for any other code.
std::string LibraryCodeMeaning(int32_t code);
// Whether the library journals `code` with a text of its own (999 and
// -2 .. -16); any other code in a journal line is the advisor's.
bool LibraryJournalsCode(int32_t code);

// The name of a command code as it stands in the control block.
std::string CommandName(int32_t command);

// Why a history record left the open list (its posWord2): "closed",
// "stop loss", ...; the number itself when it is none of the known ones.
std::string HistoryReasonName(int16_t reason);

}  // namespace talvin::tool
