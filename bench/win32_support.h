// What the Windows benchmark programs share: the library loaded by name,
// the reference advisor as a child process, clocks, and the figures of the
// host process that the soak watches (handles, private memory, views).
//
// Windows-only; the programs run under Wine on this machine, so every
// figure that Wine does not report the Windows way has a fallback, and the
// result says which source it came from.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "talvin2.h"

namespace bench {

// ---- the library --------------------------------------------------------

struct Exports {
    TalvinStartFn Start;
    TalvinFinishFn Finish;
    TalvinHistoryKotFn HistoryKot;
    TalvinHistoryPosFn HistoryPos;
    TalvinAccountFn Account;
    TalvinTikKotFn TikKot;
    TalvinOpenPosFn OpenPos;
    TalvinNewPosFn NewPos;
    TalvinClosePosFn ClosePos;
    TalvinClosePosParamFn ClosePosParam;
    TalvinClearCashFn ClearCash;
    TalvinModifyOrderFn ModifyOrder;
    TalvinLastErrorFn LastError;
    TalvinDeletePosFn DeletePos;
    TalvinDiagnozFn Diagnoz;
    TalvinLastTimeFn LastTime;
};

// LoadLibraryA and GetProcAddress by plain name; false with the reason.
bool LoadTalvin(const std::string& path, Exports* out, std::string* why);

// ---- command line -------------------------------------------------------

// "--name value" pairs and bare "--flag"s after argv[0].
struct Arguments {
    std::vector<std::string> words;
    bool Has(const char* flag) const;
    std::string Get(const char* name, const std::string& fallback) const;
    long long GetInt(const char* name, long long fallback) const;
};
Arguments ReadArguments(int argc, char** argv);

// Folder of the running program, with a trailing backslash.
std::string ProgramFolder();
// Absolute Windows path of a file name relative to the current folder.
std::string FullPath(const std::string& path);
// The build tree's layout: the programs in <build>\bench, the library in
// <build>, the advisor in <build>\advisor.
std::string DefaultDllPath();
std::string DefaultAdvisorPath();

// ---- the reference advisor ----------------------------------------------

// talvin-advisor.exe as a child: started with its output on a pipe, ready
// once it printed "ready". Ended by WM_CLOSE to its windows (the way the
// library's Finish ends it too), else terminated. All children sit in one
// job that ends with this process.
class Advisor {
public:
    Advisor() = default;
    ~Advisor() { Stop(); }
    Advisor(const Advisor&) = delete;
    Advisor& operator=(const Advisor&) = delete;

    // False (with the reason and its output) when it did not get ready
    // within readyTimeoutMs.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               DWORD readyTimeoutMs, std::string* why);
    bool Running() const;
    // Waits for its exit without closing it (Finish closes it).
    bool WaitForExit(DWORD timeoutMs);
    void Stop();

private:
    void Pump();
    HANDLE process_ = nullptr;
    HANDLE pipe_ = nullptr;
    DWORD pid_ = 0;
    std::string output_;
};

// A data file for the advisor (format: advisor/data_file.h): status 0, the
// server time running from now, quotes of EURUSD and GBPUSD, a plausible
// account, `bars` minute bars of EURUSD, `open` open positions and
// `history` closed ones.
std::string AdvisorData(int bars, int open, int history);
// The account and quote values that AdvisorData serves.
constexpr double kBalance = 10000.0;
constexpr double kEurusdBid = 1.1000, kEurusdAsk = 1.1002;

// ---- clocks -------------------------------------------------------------

double NowMs();   // QueryPerformanceCounter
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

double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double fraction);

// ---- the host process's figures -----------------------------------------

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

// ---- files --------------------------------------------------------------

bool WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);
std::vector<std::string> SplitLines(const std::string& bytes);   // keeps each line's ending

// The library's journal line "<date-time> * <message> (ошибка: <code>) \r\n":
// message and code, false when the line has another shape.
bool ParseJournalLine(const std::string& line, std::string* message, int* code);

// printf to standard output, flushed at once (the scripts show progress).
void Out(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

}  // namespace bench
