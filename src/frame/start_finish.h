// Starting the terminal from terminal.dat and closing it again.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace talvin {

inline constexpr size_t TERMINAL_PATH_AREA = 250;   // 249 characters and NUL

int StartTerminal();    // Start
int FinishTerminal();   // Finish

// The terminal process one Start launched, watched while that call runs and
// closed when it returns: the library keeps no handle between calls.
class TerminalLaunch {
public:
    TerminalLaunch() = default;
    ~TerminalLaunch() { os::CloseProcess(process_); }
    TerminalLaunch(const TerminalLaunch&) = delete;
    TerminalLaunch& operator=(const TerminalLaunch&) = delete;

    void Watch(os::Process* process) {
        os::CloseProcess(process_);
        process_ = process;
    }
    bool StillRunning() const { return os::ProcessRunning(process_); }

private:
    os::Process* process_ = nullptr;
};

bool StartLoop();
// Reads terminal.dat (false when it cannot be opened) and launches its
// terminal unless the copy `launch` watches still runs.
bool LaunchTerminal(TerminalLaunch& launch);
bool AskTerminalPath();
bool CloseTerminalWindow();

}  // namespace talvin
