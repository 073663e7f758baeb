/*
 * Supports benchmark programs that load the library under test and run an advisor process beside
 * it. LoadTalvin fills a table of export pointers. Advisor starts the child with its output on a
 * pipe, waits for it to announce itself, and later closes it, while a job object ties its life to
 * this process. AdvisorData composes the text of quotes, bars and positions such a child can be
 * fed. The rest reads arguments and clocks, samples the process's own resources, and handles
 * files, journal lines and printed output. Several helpers keep static state without a lock of
 * their own, so sampling belongs on one thread.
 */
#include "win32_support.h"

#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {

// ---- the library ----------------------------------------------------------

bool LoadTalvin(const std::string& path, Exports* out, std::string* why) {
    // The module is not released here, because the pointers stored in out lead into its code.
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *why = "LoadLibraryA(" + path + ") failed, error " + std::to_string(GetLastError());
        return false;
    }
    bool ok = true;
    // Notes a missing export and goes on, so that why ends up naming every one that is absent,
    // separated by commas. This expects why to be empty on entry, otherwise the list starts with a
    // comma.
    auto resolve = [&](const char* name) -> FARPROC {
        FARPROC p = GetProcAddress(module, name);
        if (!p) {
            ok = false;
            *why += std::string(why->empty() ? "" : ", ") + "no export " + name;
        }
        return p;
    };
    // GetProcAddress gives a FARPROC; each is cast to the export's own type.
#define TALVIN_RESOLVE(name) out->name = reinterpret_cast<decltype(out->name)>(reinterpret_cast<void*>(resolve(#name)))
    // A missing export leaves a null pointer in its member, so out is complete only when the
    // function returns true.
    TALVIN_RESOLVE(Start);
    TALVIN_RESOLVE(Finish);
    TALVIN_RESOLVE(HistoryKot);
    TALVIN_RESOLVE(HistoryPos);
    TALVIN_RESOLVE(Account);
    TALVIN_RESOLVE(TikKot);
    TALVIN_RESOLVE(OpenPos);
    TALVIN_RESOLVE(NewPos);
    TALVIN_RESOLVE(ClosePos);
    TALVIN_RESOLVE(ClosePosParam);
    TALVIN_RESOLVE(ClearCash);
    TALVIN_RESOLVE(ModifyOrder);
    TALVIN_RESOLVE(LastError);
    TALVIN_RESOLVE(DeletePos);
    TALVIN_RESOLVE(Diagnoz);
    TALVIN_RESOLVE(LastTime);
#undef TALVIN_RESOLVE
    return ok;
}

// ---- command line ---------------------------------------------------------

bool Arguments::Has(const char* flag) const {
    return std::find(words.begin(), words.end(), flag) != words.end();
}

std::string Arguments::Get(const char* name, const std::string& fallback) const {
    // Stops one short of the end, since a name in last place has no value after it. The first
    // occurrence wins. Writing i + 1 on the left also keeps an empty list from underflowing the
    // size.
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == name) return words[i + 1];
    return fallback;
}

long long Arguments::GetInt(const char* name, long long fallback) const {
    std::string v = Get(name, "");
    if (v.empty()) return fallback;
    // Text that is not a number gives 0 and not the fallback; "12x" gives 12.
    return std::strtoll(v.c_str(), nullptr, 10);
}

Arguments ReadArguments(int argc, char** argv) {
    Arguments a;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) a.words.emplace_back(argv[i]);
    return a;
}

std::string ProgramFolder() {
    char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result as long as the buffer means the path was cut off, and it is treated as no path at
    // all.
    std::string p(path, n < sizeof path ? n : 0);
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    // On a buffer that is too small the call returns the size it needs, so both that case and a
    // failure hand back the path as given.
    if (n == 0 || n >= sizeof buffer) return path;
    return std::string(buffer, n);
}

std::string DefaultDllPath() { return ProgramFolder() + "..\\TALVIN2.dll"; }
std::string DefaultAdvisorPath() { return ProgramFolder() + "..\\advisor\\talvin-advisor.exe"; }

// ---- the reference advisor ------------------------------------------------

namespace {

// One job, created on first use, serves every advisor. Its handle is deliberately left open: the
// system closes it when this process ends, even by a crash, and the limit then kills whatever is
// still in the job. May be null, in which case Start goes on without a job.
HANDLE ChildJob() {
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

// Quoting that the C runtime's argument splitter reads back exactly.
std::string Quote(const std::string& arg) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    // Backslashes are counted and held back, because their meaning depends on what follows: they
    // are literal unless they run up to a quote.
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash itself and the
        // third escapes the quote.
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

struct WindowsOf {
    DWORD pid;
    std::vector<HWND> found;
};

// Called by EnumWindows for each top-level window, with the WindowsOf record passed through the
// parameter. Returning TRUE keeps the enumeration going, as a process may own several windows.
BOOL CALLBACK CollectWindowsOf(HWND w, LPARAM param) {
    auto* wanted = reinterpret_cast<WindowsOf*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == wanted->pid) wanted->found.push_back(w);
    return TRUE;
}

}  // namespace

bool Advisor::Start(const std::string& program, const std::vector<std::string>& arguments,
                    DWORD readyTimeoutMs, std::string* why) {
    // Ends an advisor from an earlier Start, whose handles would otherwise be overwritten and
    // lost.
    Stop();
    std::string commandLine = Quote(program);
    for (const std::string& a : arguments) commandLine += " " + Quote(a);

    // The child can use the write end as its standard output only if the handle is inheritable;
    // this makes both ends so.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
        *why = "CreatePipe failed";
        return false;
    }
    // The read end stays private to this process. If the child held a copy, the pipe would not
    // break for it when this side closes.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    // CreateProcessA takes a writable, zero-terminated command line, hence the copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
    // The child has its own copy now. Were this one left open, the pipe would never report its end
    // after the child exits.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        *why = "cannot start " + commandLine + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The child is still suspended, so it joins the job before it runs any code, and processes it
    // starts later fall under the same limit.
    if (ChildJob()) AssignProcessToJobObject(ChildJob(), info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pipe_ = readEnd;
    pid_ = info.dwProcessId;
    output_.clear();

    const double start = NowMs();
    for (;;) {
        // Reads before testing, and searches all the output so far, so the word is found even when
        // it arrives in two pieces.
        Pump();
        if (output_.find("ready") != std::string::npos) return true;
        if (!Running() || NowMs() - start > readyTimeoutMs) {
            // Collects what was written between the last read and the exit or timeout, so that the
            // message holds the child's final words.
            Pump();
            *why = "the advisor did not get ready; its output: " + output_;
            // Comes after the message is built and releases the process and the pipe, so a failed
            // Start leaves nothing running.
            Stop();
            return false;
        }
        Sleep(5);
    }
}

// Moves whatever is waiting in the pipe to output_ without ever blocking.
void Advisor::Pump() {
    if (!pipe_) return;
    for (;;) {
        DWORD available = 0;
        // ReadFile on an empty pipe would wait for the child, so the amount is asked first. The
        // peek also fails once the pipe is broken, which ends the loop.
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        char chunk[1024];
        DWORD got = 0;
        DWORD want = available < sizeof chunk ? available : sizeof chunk;
        if (!ReadFile(pipe_, chunk, want, &got, nullptr) || got == 0) return;
        output_.append(chunk, got);
    }
}

bool Advisor::Running() const {
    // A wait of zero milliseconds only asks for the state: a timeout means the process has not
    // ended. Without a process the answer is false.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool Advisor::WaitForExit(DWORD timeoutMs) {
    // True at once when there is no process. The handles stay open; Stop releases them.
    return !process_ || WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

// Asks politely first and uses force only after that. A second call finds process_ null and does
// nothing, which Start relies on.
void Advisor::Stop() {
    if (!process_) return;
    if (Running()) {
        // The open process handle keeps the system from giving this id to another process, so the
        // windows found belong to the advisor.
        WindowsOf windows{pid_, {}};
        EnumWindows(CollectWindowsOf, reinterpret_cast<LPARAM>(&windows));
        for (HWND w : windows.found) PostMessageA(w, WM_CLOSE, 0, 0);
        // Without a window there is nobody to receive WM_CLOSE, so waiting would be pointless.
        // Otherwise the child has five seconds to close.
        if (windows.found.empty() || WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 99);
            // TerminateProcess only begins the end; the wait lets it finish before the handles go.
            WaitForSingleObject(process_, 5000);
        }
    }
    CloseHandle(process_);
    if (pipe_) CloseHandle(pipe_);
    process_ = pipe_ = nullptr;
    pid_ = 0;
}

std::string AdvisorData(int bars, int open, int history) {
    const unsigned now = static_cast<unsigned>(std::time(nullptr));
    std::string out;
    // An estimate of the size that saves repeated growth; a wrong one costs only a reallocation.
    out.reserve(static_cast<size_t>(bars) * 60 + static_cast<size_t>(open + history) * 90 + 256);
    char line[256];
    out += "status 0\nservertime now\n";
    std::snprintf(line, sizeof line, "quote EURUSD %.4f %.4f %u\nquote GBPUSD 1.2700 1.2703 %u\n",
                  kEurusdBid, kEurusdAsk, now, now);
    out += line;
    std::snprintf(line, sizeof line, "account %.0f 10050 200 9850\n", kBalance);
    out += line;
    // Rounds down to the full minute, then goes back one minute per bar, so the last bar starts a
    // minute before the current one. With now at 1000 and 3 bars, they start at 780, 840 and 900.
    const unsigned firstBar = now / 60 * 60 - 60u * static_cast<unsigned>(bars);
    for (int k = 0; k < bars; ++k) {
        // The price climbs by 0.00001 per bar and starts again every 1000 bars: bar 250 has
        // 1.10250, bar 999 has 1.10999 and bar 1000 has 1.10000.
        const double v = 1.1 + (k % 1000) * 1e-5;
        std::snprintf(line, sizeof line, "bar EURUSD %u %.5f %.5f %.5f %.5f %d\n",
                      firstBar + 60u * static_cast<unsigned>(k), v, v + 0.0005, v - 0.0005,
                      v + 0.0001, 100 + k % 1000);
        out += line;
    }
    // Numbers run upwards from 1000000, while each further position is one second older than the
    // one before. The field after the symbol alternates between 0 and 1.
    for (int k = 0; k < open; ++k) {
        std::snprintf(line, sizeof line, "open %d EURUSD %d 0 777 %u 0.1 0 1.1 0 0 1.1002 2.5\n",
                      1000000 + k, k % 2, now - 3600u - static_cast<unsigned>(k));
        out += line;
    }
    // Numbered from 900000, which keeps them apart from the open positions for up to 100000
    // entries. The first time lies a day back, the second two hours.
    for (int k = 0; k < history; ++k) {
        std::snprintf(line, sizeof line,
                      "history %d GBPUSD 1 0 0 %u 1.0 %u 1.2700 0 0 1.2650 50\n", 900000 + k,
                      now - 86400u - static_cast<unsigned>(k), now - 7200u);
        out += line;
    }
    return out;
}

// ---- clocks ---------------------------------------------------------------

double NowMs() {
    // The frequency is fixed while the system runs, so it is read once. At 10000000 ticks a second
    // perMs is 10000, and 25000 ticks make 2.5 ms. The zero point is arbitrary: only differences
    // between two calls mean something.
    static const double perMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perMs;
}

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    // A failure reads as 0 ms, which cannot be told from a process that has used no time yet.
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<double>(k.QuadPart + u.QuadPart) / 1e4;   // 100 ns units
}

double CpuClockStepMs() {
    double smallest = 1e9;
    double previous = ProcessCpuMs();
    const double until = NowMs() + 300;
    int steps = 0;
    // The loop has to burn CPU time itself, for the clock being measured advances only while the
    // process runs. The wall clock limits it to 300 ms.
    while (NowMs() < until && steps < 5) {
        double now = ProcessCpuMs();
        if (now != previous) {
            smallest = std::min(smallest, now - previous);
            previous = now;
            ++steps;
        }
    }
    return steps ? smallest : 0;
}

namespace {

// The Linux process id of this process, 0 when unknown.
// Looked for until found (the script may write the file a moment after
// the start), then kept.
unsigned LinuxPid() {
    static unsigned pid = 0;
    if (pid) return pid;
    std::string text = ReadWholeFile("unix.pid");
    // A missing or empty file gives no digits and so 0, which means unknown.
    unsigned p = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    if (p == 0) return 0;
    std::string cmdline = ReadWholeFile("Z:\\proc\\" + std::to_string(p) + "\\cmdline");
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string name(self, n < sizeof self ? n : 0);
    name = name.substr(name.find_last_of("\\/") + 1);
    // Accepts the id only if that process's command line holds this program's file name, since a
    // leftover file may name another process.
    if (!name.empty() && cmdline.find(name) != std::string::npos) pid = p;
    return pid;
}

}  // namespace

double LinuxCpuMs() {
    const unsigned pid = LinuxPid();
    if (pid == 0) return -1;
    const std::string task = "Z:\\proc\\" + std::to_string(pid) + "\\task\\";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((task + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return -1;
    double ns = 0;
    int threads = 0;
    do {
        if (found.cFileName[0] < '0' || found.cFileName[0] > '9') continue;
        // schedstat: time on the CPU (ns), time waiting to run (ns), slices.
        std::string line = ReadWholeFile(task + found.cFileName + "\\schedstat");
        // A thread may end between the listing and the read; its file is then gone and it is left
        // out.
        if (line.empty()) continue;
        ns += std::strtod(line.c_str(), nullptr);
        ++threads;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Nanoseconds to milliseconds; -1 when not one thread could be read, so that it is not
    // mistaken for zero time.
    return threads ? ns / 1e6 : -1;
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// Takes a copy to sort, so the caller's samples keep their order. The fraction must lie between 0
// and 1, as it becomes an index.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 1, 2, 3, 4 and a fraction of 0.5, at is 1.5, so the result lies halfway between 2 and 3,
    // at 2.5.
    double at = fraction * static_cast<double>(values.size() - 1);
    size_t lo = static_cast<size_t>(at);
    // Keeps the upper neighbour inside the list when the fraction is 1 or there is a single
    // sample.
    size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

// ---- the host process's figures -------------------------------------------

namespace {

// SystemExtendedHandleInformation (64): one entry per handle of every process.
struct HandleEntryEx {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};
struct HandleTableEx {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntryEx entries[1];
};
using QuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

long HandlesInSystemTable() {
    static auto query = reinterpret_cast<QuerySystemInformationFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    // Kept between samples so that the sample itself allocates nothing new.
    static std::vector<char> buffer(1 << 20);
    const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
    for (int tries = 0; tries < 8; ++tries) {
        ULONG got = 0;
        LONG status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &got);
        if (status == kInfoLengthMismatch) {
            // The table covers the whole system and can grow between two tries, so the buffer
            // doubles until it fits or the tries run out.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return -1;
        auto* table = reinterpret_cast<HandleTableEx*>(buffer.data());
        const ULONG_PTR self = GetCurrentProcessId();
        long n = 0;
        // Every handle on the system is passed over once; only those with this process's id count.
        for (ULONG_PTR i = 0; i < table->count; ++i)
            if (table->entries[i].processId == self) ++n;
        return n;
    }
    return -1;
}

}  // namespace

ProcessFigures SampleProcess() {
    ProcessFigures f;
    DWORD count = 0;
    // A count of 0 is taken as not reported, and the system-wide table is searched instead.
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        f.handles = static_cast<long>(count);
        f.handleSource = "GetProcessHandleCount";
    } else {
        f.handles = HandlesInSystemTable();
        f.handleSource = "system handle table";
    }
    PROCESS_MEMORY_COUNTERS_EX m;
    std::memset(&m, 0, sizeof m);
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m),
                             sizeof m)) {
        f.workingSet = m.WorkingSetSize;
        if (m.PrivateUsage > 0) {
            f.privateBytes = m.PrivateUsage;
            f.privateSource = "PrivateUsage";
        } else {
            f.privateBytes = m.PagefileUsage;
            f.privateSource = "PagefileUsage (Wine: resident anonymous)";
        }
    }
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        // One view can span several regions when its pages differ in protection, so this counts
        // regions and not views.
        if (info.State != MEM_FREE && info.Type == MEM_MAPPED) {
            ++f.mappedRegions;
            f.mappedBytes += info.RegionSize;
        }
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return f;
}

// ---- files ----------------------------------------------------------------

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A short write is remembered but the file is closed all the same.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the file only on closing, so an error there counts as a failed
    // write. fclose stands first so that it runs whatever ok holds.
    return std::fclose(f) == 0 && ok;
}

// Reads until fread gives nothing instead of asking for the size, because files under /proc report
// a size of 0. A file that cannot be opened looks the same as an empty one.
std::string ReadWholeFile(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Each piece keeps its line ending, so a caller can check it. "ab\nc" gives "ab\n" and "c"; a
// final newline adds no empty line, and empty input gives no lines.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        // Without a further newline the rest of the text is the last line.
        if (end == std::string::npos) end = bytes.size() - 1;
        lines.push_back(bytes.substr(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

bool ParseJournalLine(const std::string& line, std::string* message, int* code) {
    // "ошибка" (error) in code page 1251.
    static const std::string kCodeIntro = " (\xEE\xF8\xE8\xE1\xEA\xE0: ";
    static const std::string kEnd = ") \r\n";
    size_t star = line.find(" * ");
    // Searched from the end, so a message that contains the same words itself is still cut at the
    // real code.
    size_t intro = line.rfind(kCodeIntro);
    // The message may be empty, but the two marks may not share a space, which would make its
    // length negative.
    if (star == std::string::npos || intro == std::string::npos || intro < star + 3) return false;
    if (line.size() < kEnd.size() || line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
        return false;
    // The intro contains no closing bracket, so it ends before the line's ending begins and this
    // length cannot fall below zero.
    std::string number = line.substr(intro + kCodeIntro.size(),
                                     line.size() - kEnd.size() - intro - kCodeIntro.size());
    char* end = nullptr;
    long v = std::strtol(number.c_str(), &end, 10);
    // Digits must fill the whole space between the marks: "-6" passes, while "6x" or nothing at
    // all is refused. The results are written only after this last test.
    if (number.empty() || *end != '\0') return false;
    *message = line.substr(star + 3, intro - star - 3);
    *code = static_cast<int>(v);
    return true;
}

void Out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Output into a pipe or file is buffered in blocks, so without the flush lines would show up
    // late.
    std::fflush(stdout);
}

}  // namespace bench
