/*
 * Starts a child with its standard output on a pipe and keeps the process handle, the pipe's read
 * end and the text read so far in one movable object. Start fills them, the waiting methods move
 * the pipe's content into output_ as they poll, and Stop ends the child and closes both handles.
 * The destructor, a move assignment and a new Start go through Stop, so one object holds at most
 * one child. The pipe has to be emptied during a wait: a child that fills it blocks in its write
 * and would not end.
 */
#include "child_process_win32.h"

#include <cstring>

#include "clock_win32.h"
#include "command_line.h"
#include "text_lines.h"
#include "windows_win32.h"

namespace talvin::winkit {

namespace {

// Made on first use and never closed by hand: the system closes it when
// this process ends, and JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE takes the
// children with it.
HANDLE ChildJob() {
    // Built once, on the first call. When the job cannot be created the null is kept, and Start
    // then runs its children outside a job.
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
            std::memset(&limits, 0, sizeof limits);
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

}  // namespace

// The members' initialisers have set both handles to null by now, so the Stop inside the
// assignment has nothing to end.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Stop();
        process_ = other.process_;
        pipe_ = other.pipe_;
        pid_ = other.pid_;
        output_ = std::move(other.output_);
        // With its handles null the source's own Stop returns at once and does not close what this
        // object now owns.
        other.process_ = other.pipe_ = nullptr;
        other.pid_ = 0;
    }
    return *this;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         std::string* why, int showCommand) {
    Stop();
    const std::string commandLine = CommandLine(program, arguments);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
        *why = "CreatePipe failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The child needs the write end only. TRUE above made both ends inheritable, so the read end
    // is taken back before the child is created.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (showCommand >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(showCommand);
    }
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    // Suspended until it is in the job, so that nothing it starts at once
    // escapes the job.
    const BOOL started = CreateProcessA(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
    // The child has its own copy by now. While the starter kept this one open, the pipe would not
    // report its end after the child had gone.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        *why = "cannot start " + commandLine + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (ChildJob()) AssignProcessToJobObject(ChildJob(), info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pipe_ = readEnd;
    pid_ = info.dwProcessId;
    output_.clear();
    return true;
}

bool ChildProcess::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Takes what the pipe holds without blocking.
void ChildProcess::Pump() {
    if (!pipe_) return;
    for (;;) {
        DWORD available = 0;
        // Asked first because ReadFile on an empty pipe waits for the child to write. Reading no
        // more than is available returns at once: 3000 waiting bytes are taken as 1024, 1024 and
        // 952.
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        char chunk[1024];
        DWORD got = 0;
        const DWORD want = available < sizeof chunk ? available : sizeof chunk;
        if (!ReadFile(pipe_, chunk, want, &got, nullptr) || got == 0) return;
        output_.append(chunk, got);
    }
}

bool ChildProcess::WaitForLine(const std::string& line, DWORD timeoutMs) {
    const double start = NowMs();
    for (;;) {
        Pump();
        for (const std::string& l : SplitLines(output_))
            if (WithoutLineEnd(l) == line) return true;
        if (!Running()) {
            Pump();
            return false;
        }
        if (NowMs() - start >= timeoutMs) return false;
        Sleep(5);
    }
}

bool ChildProcess::WaitForEnd(DWORD timeoutMs) {
    if (!process_) return true;
    const double start = NowMs();
    // The wait of 5 ms is also the polling interval, and it returns early when the child ends.
    while (WaitForSingleObject(process_, 5) == WAIT_TIMEOUT) {
        Pump();
        if (NowMs() - start >= timeoutMs) return false;
    }
    Pump();
    return true;
}

int ChildProcess::WaitForExit(DWORD timeoutMs) {
    if (!process_ || !WaitForEnd(timeoutMs)) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

void ChildProcess::Stop(DWORD timeoutMs) {
    if (!process_) return;
    if (Running()) {
        const std::vector<HWND> windows = WindowsOfProcess(pid_);
        // Posted, not sent, so a child that no longer handles messages cannot hold the starter up
        // here.
        for (HWND w : windows) PostMessageA(w, WM_CLOSE, 0, 0);
        if (windows.empty() || !WaitForEnd(timeoutMs)) {
            TerminateProcess(process_, 99);
            // TerminateProcess returns before the process is gone; the wait lets the last Pump see
            // all it wrote.
            WaitForSingleObject(process_, 5000);
        }
    }
    Pump();
    CloseHandle(process_);
    if (pipe_) CloseHandle(pipe_);
    process_ = pipe_ = nullptr;
    pid_ = 0;
}

}  // namespace talvin::winkit
