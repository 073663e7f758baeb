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

#include "tool/seam.h"

namespace talvin::tool {

class DoctorSystem;
class InitSystem;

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
    // What `init` reads and writes of the machine.
    std::function<std::unique_ptr<InitSystem>()> initSystem;
    // This machine's clock, Unix seconds UTC.
    std::function<uint32_t()> nowUnix;
    // Writes text to the console when `to` is one (stdout or stderr attached
    // to a console window); false, having written nothing, when it is not.
    std::function<bool(FILE* to, const std::u16string& text)> console;
    // The bytes of the journal, protokol.dat in the current directory (the
    // library's working folder); false when it is not there or unreadable.
    // Compared before and after a call, it tells whether the call journalled.
    std::function<bool(std::string& bytes)> readJournal;
    FILE* out = stdout;
    FILE* err = stderr;
};

// Runs one command line (without the program name); returns the exit code.
int Run(const std::vector<std::string>& args, const Env& env);

// The help texts, for the README and the tests.
std::string MainHelp();
std::string SubcommandHelp(const std::string& name);   // empty for an unknown name

}  // namespace talvin::tool
