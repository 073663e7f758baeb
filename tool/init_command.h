// `talvin init`: terminal.dat written in the working folder for a terminal
// the tool finds (the MetaTrader 4 data folders' origin.txt) or is given,
// and, if asked, TALVIN2.dll of the host's width copied beside it. Nothing
// is overwritten without --force, and every file written is named.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tool/init_system.h"

namespace talvin::tool {

// The install folder an origin.txt names: its first line, read as UTF-16
// when it starts with a byte-order mark of UTF-16 (LE or BE), as UTF-8
// with its mark or when it is valid UTF-8 beyond ASCII, else as the ANSI
// bytes it is; blanks and a trailing backslash cut. Texts of UTF-16 or
// UTF-8 come back in the ANSI code page through `ansi`; false (with why)
// for a file that names nothing or a folder the code page cannot hold.
bool OriginFolder(const std::string& bytes, const std::function<bool(const std::u16string&, std::string&)>& ansi,
                  std::string& folder, std::string& why);

// The width of a Windows program file by its PE header: 32 (i386), 64
// (x86-64), or 0 for anything else.
int ProgramWidth(const std::string& bytes);

// Where `init --copy-library W` looks for TALVIN2.dll of width W, in this
// order, relative to talvin.exe's folder.
std::vector<std::string> LibraryPlaces(int width);

// A terminal found in a data folder.
struct FoundTerminal {
    std::string dataFolder;   // %APPDATA%\MetaQuotes\Terminal\<id>
    std::string program;      // <install folder>\terminal.exe
    bool present = false;     // the program is there
    std::string problem;      // why the data folder gives no terminal, when it does not
};
// The terminals of the data folders under %APPDATA%\MetaQuotes\Terminal,
// sorted by data folder.
std::vector<FoundTerminal> FindTerminals(InitSystem& system);

struct InitOptions {
    std::string path;          // PATH given: the terminal's program or its install folder
    int32_t terminal = 0;      // --terminal N: the Nth terminal found (1-based), 0 not given
    int copyLibrary = 0;       // --copy-library 32|64, 0 not asked
    bool force = false;        // replace files that are there
};

// Runs init in the current directory; messages to out and err through the
// two writers. Returns the exit code.
int RunInitCommand(InitSystem& system, const InitOptions& options, const std::function<void(const std::string&)>& out,
                   const std::function<void(const std::string&)>& err);

}  // namespace talvin::tool
