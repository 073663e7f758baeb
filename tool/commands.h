// The subcommands of talvin, over a table of the sixteen exports.
//
// Nothing here touches Windows: the program's main (main_win32.cpp) loads
// TALVIN2.dll and fills Exports, and reads blocks read-only for `inspect`;
// the native tests hand in fakes. So every subcommand's parsing, output and
// exit code is tested without a DLL.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "talvin2.h"

namespace talvin::tool {

class DoctorSystem;

// The library's exports: one member per row of TALVIN_EXPORT_TABLE, as in
// TalvinExports of talvin2_loader.h, which the Windows program fills them
// from. That header needs <windows.h>; this one must build natively.
struct Exports {
#define TALVIN_TOOL_EXPORT_MEMBER_(name, ordinal, bytes, result, params) Talvin##name##Fn name = nullptr;
    TALVIN_EXPORT_TABLE(TALVIN_TOOL_EXPORT_MEMBER_)
#undef TALVIN_TOOL_EXPORT_MEMBER_
};

// A read-only look at a named block.
struct BlockCopy {
    bool exists = false;      // the mapping could be opened and mapped for reading
    bool openedOnly = false;  // it could be opened, but not mapped
    size_t viewBound = 0;     // bytes of the view that may be read (page-rounded)
    uint64_t size = 0;        // the mapping's own size when the system tells it, else 0
    std::vector<uint8_t> bytes;   // the first min(viewBound, wanted) bytes
};

struct Env {
    // Loads the library (dllPath empty: the exe's folder, then the normal
    // search) and resolves every export; null with a reason on failure.
    std::function<const Exports*(const std::string& dllPath, std::string& error)> load;
    // Opens a block for reading only and copies up to `wanted` bytes.
    std::function<BlockCopy(const char* name, size_t wanted)> readBlock;
    // The title of the first top-level terminal window, empty when none.
    std::function<std::string()> terminalWindow;
    // The process's current directory, as the tool was started.
    std::function<std::string()> currentDirectory;
    // Makes dir the process's current directory (the library's working folder).
    std::function<bool(const std::string& dir, std::string& error)> changeDirectory;
    // What `doctor` reads of the machine; dllPath as for load, the library
    // being loaded only for the doctor's bar request.
    std::function<std::unique_ptr<DoctorSystem>(const std::string& dllPath)> doctorSystem;
    // This machine's clock, Unix seconds UTC.
    std::function<uint32_t()> nowUnix;
    FILE* out = stdout;
    FILE* err = stderr;
};

// Runs one command line (without the program name); returns the exit code.
int Run(const std::vector<std::string>& args, const Env& env);

// The help texts, for the README and the tests.
std::string MainHelp();
std::string SubcommandHelp(const std::string& name);   // empty for an unknown name

}  // namespace talvin::tool
