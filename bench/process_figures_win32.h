// What the benchmark programs measure of their own process: CPU time (as
// Windows and as Linux keep it) and the figures the soak watches (handles,
// private memory, views).
//
// The programs run under Wine on this machine, so every figure that Wine
// does not report the Windows way has a fallback, and the result says which
// source it came from.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>

namespace talvin::bench {

// User plus kernel time of this process (GetProcessTimes), ms.
double ProcessCpuMs();
// The smallest step by which ProcessCpuMs moves, measured by spinning
// (under Wine the times move in clock ticks).
double CpuClockStepMs();
// The same figure as Linux keeps it, to the nanosecond: the sum of the
// run-time fields of /proc/PID/task/*/schedstat, read through Wine's drive
// Z:. PID comes from the file "unix.pid" in the current folder, which the
// script that starts the program under Wine writes (the shell's $! is the
// Linux id of the Windows process: wine execs itself into it), and is only
// taken when /proc/PID/cmdline names this program. -1 when not available
// (on Windows, or started otherwise).
double LinuxCpuMs();

struct ProcessFigures {
    // GetProcessHandleCount; when it reports 0 (Wine does) the entries of
    // this process in the system handle table (SystemExtendedHandleInformation).
    long handles = -1;
    const char* handleSource = "";
    // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage; when 0 (Wine) PagefileUsage,
    // which Wine fills with the process's resident anonymous memory.
    uint64_t privateBytes = 0;
    const char* privateSource = "";
    uint64_t workingSet = 0;
    // Regions of type MEM_MAPPED in the address space, and their bytes: a
    // view that is never unmapped shows here.
    long mappedRegions = 0;
    uint64_t mappedBytes = 0;
};
ProcessFigures SampleProcess();

}  // namespace talvin::bench
