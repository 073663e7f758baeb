// A program started by a test or benchmark program, its standard output
// read through a pipe.
//
// Every child sits in one job object that is closed, and so kills them,
// when the starter ends however it ends: a crashed scenario or an aborted
// benchmark leaves no advisor or helper behind to meet the next run.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace talvin::winkit {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    // Stop()s it.
    ~ChildProcess();

    // Starts `program` (a path) with the arguments quoted the Windows way,
    // standard output on a pipe, standard input and error shared with the
    // starter; with a show command for its first window when showCommand
    // is not negative (SW_...). A child this object still holds is stopped
    // first. False, and the reason in `why`, when it could not start.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               std::string* why, int showCommand = -1);

    bool Running() const;
    DWORD ProcessId() const { return pid_; }
    HANDLE Process() const { return process_; }

    // Reads its output until a line equal to `line` (without its line end)
    // has appeared, false when it ended or the time ran out first.
    bool WaitForLine(const std::string& line, DWORD timeoutMs);
    // Waits for its end, reading its output meanwhile; true once it has
    // ended (or none was started).
    bool WaitForEnd(DWORD timeoutMs);
    // Its exit code once it has ended within timeoutMs, else -1.
    int WaitForExit(DWORD timeoutMs);
    // Everything it printed so far.
    const std::string& Output() const { return output_; }

    // Ends it the way a user closes a program: WM_CLOSE to its top-level
    // windows, up to timeoutMs for it to go, then TerminateProcess.
    void Stop(DWORD timeoutMs = 3000);

private:
    void Pump();
    HANDLE process_ = nullptr;
    HANDLE pipe_ = nullptr;
    DWORD pid_ = 0;
    std::string output_;
};

}  // namespace talvin::winkit
