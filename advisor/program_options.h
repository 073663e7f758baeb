// Command line of the stand-alone advisor program, kept apart from the
// Windows code so that the native tests can check it.
//
//   --title TEXT          window title (default DEFAULT_TITLE); the library
//                         finds the terminal by a keyword in it
//   --data FILE           fixed data (format: data_file.h)
//   --status N            status word (after --data, wins over it)
//   --size-control N      block sizes in bytes, 0 = do not create the block;
//   --size-bars N         defaults: 4096, 4800000, 1440000, 1440000, 4096,
//   --size-history N      4800
//   --size-open N
//   --size-account N
//   --size-quotes N
//   --silent ...          the faults: fault_options.h (--take-delay-ms MS,
//                         --error CODE TEXT, ...)
//   --no-init-counts      leave the three counts as the blocks were made (0)
//   --invalidate-lists    successful trades set both list counts to -1
//   --step-ms N           pause between steps (default 1)
//   --lifetime MS         exit by itself after that long (default: never)
//   --log FILE            one line per command taken and answered; "-" is
//                         standard output
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"

namespace talvin::advisor {

constexpr const char* DEFAULT_TITLE = "TALVIN bridge advisor - MetaTrader 4 (reference)";

struct ProgramOptions {
    std::string title = DEFAULT_TITLE;
    std::string dataFile;
    bool hasStatus = false;
    int32_t status = 0;
    BlockSizes sizes;
    Options advisor;   // faults and the rest; onAbandon is the program's
    uint32_t stepMs = 1;
    uint64_t lifetimeMs = 0;
    std::string logFile;
    bool help = false;
};

// Parses argv[1..]; false with the reason in *error on a bad argument.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& out,
                         std::string* error);

std::string UsageText();

// A running program takes new faults and a new status word from a
// WM_COPYDATA message (dwData COPY_DATA_FAULTS) whose bytes are arguments,
// each ended by a NUL. The faults are replaced as a whole: arguments that
// name none leave the advisor without faults. Other options are refused.
constexpr unsigned long COPY_DATA_FAULTS = 0x544C5646;   // "TLVF"
std::vector<std::string> SplitNulArguments(const char* bytes, size_t size);
bool ParseRuntimeChange(const std::vector<std::string>& args, Faults& faults, bool& hasStatus,
                        int32_t& status, std::string* error);

// The log lines: "take CODE ..." with the parameters that belong to the
// code, and "answer CODE done=N error=E text="..." at=MS"; texts escaped.
std::string FormatTaken(const Command& command);
std::string FormatAnswer(int32_t code, int32_t done, const Outcome& outcome, uint64_t atMs);

// Control bytes, '"' and '\\' as escapes, so that a line stays one line
// and a text can be read back with Unescape.
std::string Escape(const std::string& bytes);

}  // namespace talvin::advisor
