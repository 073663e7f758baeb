// The reference advisor's test faults (Faults in bridge_advisor.h) as
// options, one table for both programs that carry the advisor:
// talvin-advisor.exe takes them as command-line arguments (and in a
// WM_COPYDATA message while it runs), talvin-paper.exe as keys of its
// settings file and as its options.
//
//   name             alias          value
//   silent                          switch: the command is never taken
//   take-delay-ms    take-delay     MS: wait this long before taking it
//   answer-delay-ms  answer-delay   MS: wait this long before answering
//   error                           CODE TEXT: answer with this error
//   done-value       done           N: the value `done` gets
//   leave-command                   switch: `command` is not set back to 0
//   abandon                         switch: take the command, then vanish
//   only-command                    N: the faults hit this code only
//
// A name is matched in any case, with '_' and '-' alike, so a settings
// file writes take_delay_ms. An alias is the spelling one of the programs
// had before the two shared this table; both accept every spelling.
//
// Values: MS is 0 .. 4294967295, N a 32-bit number, both decimal or
// hexadecimal with 0x (never octal: 010 is ten). TEXT may hold the escapes
// of data_file.h's Unescape (\xHH \t \r \n \\ \").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"

namespace talvin::advisor {

enum class FaultValue {
    Switch,         // on a command line the name alone; as a key yes/no
    Milliseconds,
    Number,
    Error,          // a code and a text
};

struct FaultOption {
    const char* name;        // the spelling the help shows
    const char* alias;       // the older spelling, or null
    FaultValue value;
    const char* valueName;   // "MS", "N", "CODE TEXT"; "" for a switch
    const char* needs;       // a command line's complaint: "--NAME needs <needs>"
    const char* isNot;       // a settings file's: "\"VALUE\" is not <isNot> for KEY"
    const char* help;
    // Where the value goes: the one of these that is set (the error goes
    // to Faults::error).
    bool Faults::*flag;
    uint32_t Faults::*milliseconds;
    int32_t Faults::*number;
};

const std::vector<FaultOption>& FaultOptions();

// The option with this name or alias (no leading "--"); null when none.
const FaultOption* FindFaultOption(const std::string& name);

// Settings-file form: the value as one text. A switch takes yes/no (also
// on/off, true/false, 1/0); the error takes "CODE TEXT", the code ended by
// a blank, a tab or ':', the text trimmed of blanks. On a bad value
// returns false with *why the option's isNot words.
bool SetFault(Faults& faults, const FaultOption& option, const std::string& value, std::string* why);

// Command-line form: args[*index] is "--NAME"; a switch takes no value,
// the error takes two arguments (CODE, then TEXT as it stands, escapes
// turned into bytes), the others one. *index is left on the last argument
// used. False when args[*index] is no fault option (with *why empty) or a
// value is missing or bad (with *why "--NAME needs ...", NAME as given).
bool TakeFaultArguments(const std::vector<std::string>& args, size_t* index, Faults& faults,
                        std::string* why);

// Help lines for the command-line form, each starting with `indent`:
// "--silent   --take-delay-ms MS   ..." in lines of at most `width`
// characters, then a line that names the aliases.
std::string FaultArgumentsHelp(const std::string& indent, size_t width);

// "take-delay-ms" as a settings file writes it: "take_delay_ms".
std::string FaultKeyName(const char* name);

}  // namespace talvin::advisor
