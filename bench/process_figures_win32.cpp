/*
 * Measures the CPU time, handle count, memory use and mapped views of the calling process. CPU
 * time comes from GetProcessTimes or, through drive Z:, from the per-thread files under /proc once
 * LinuxPid has matched this program to a Linux process. SampleProcess asks the Windows calls first
 * and turns to a second source where they fail or report zero. The process id, the looked-up
 * system call and the table buffer are kept between calls without a lock, so one thread at a time
 * should call in.
 */
#include "process_figures_win32.h"

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winkit/clock_win32.h"
#include "winkit/whole_file.h"

namespace talvin::bench {

using winkit::NowMs;
using winkit::ReadWholeFile;

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER k, u;
    // FILETIME is aligned only for 32-bit access, so its halves are copied into a 64-bit union
    // instead of casting the pointer.
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    // For example, 150000 units of kernel and 50000 of user time give 20 ms.
    return static_cast<double>(k.QuadPart + u.QuadPart) / 1e4;   // 100 ns units
}

// Spins on purpose: a sleeping process uses no CPU time, so its clock would not move. Ends after
// five steps or 300 ms, whichever comes first.
double CpuClockStepMs() {
    double smallest = 1e9;
    double previous = ProcessCpuMs();
    const double until = NowMs() + 300;
    int steps = 0;
    while (NowMs() < until && steps < 5) {
        double now = ProcessCpuMs();
        if (now != previous) {
            smallest = std::min(smallest, now - previous);
            previous = now;
            ++steps;
        }
    }
    // Without a single step smallest still holds its 1e9 start value, so 0 stands for unknown.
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
    unsigned p = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    if (p == 0) return 0;
    std::string cmdline = ReadWholeFile("Z:\\proc\\" + std::to_string(p) + "\\cmdline");
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // A path that fills the whole buffer was cut off; it becomes an empty name, which the test
    // below refuses.
    std::string name(self, n < sizeof self ? n : 0);
    name = name.substr(name.find_last_of("\\/") + 1);
    // The number in the file may belong to another process by now. Without a match pid stays 0 and
    // the next call looks again.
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
        // Thread folders have numeric names; this passes over the "." and ".." entries.
        if (found.cFileName[0] < '0' || found.cFileName[0] > '9') continue;
        // schedstat: time on the CPU (ns), time waiting to run (ns), slices.
        std::string line = ReadWholeFile(task + found.cFileName + "\\schedstat");
        if (line.empty()) continue;
        // strtod stops at the first space, so only the first of the three fields is added.
        ns += std::strtod(line.c_str(), nullptr);
        ++threads;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return threads ? ns / 1e6 : -1;
}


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
    // Declared with one element, but the system writes count entries one after another from here.
    HandleEntryEx entries[1];
};
using QuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

long HandlesInSystemTable() {
    static auto query = reinterpret_cast<QuerySystemInformationFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    // Kept between samples so that the sample itself allocates nothing new.
    static std::vector<char> buffer(1 << 20);
    const LONG INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004L);
    // Each mismatch doubles the buffer, so the eight tries ask with 1 MiB up to 128 MiB.
    for (int tries = 0; tries < 8; ++tries) {
        ULONG got = 0;
        LONG status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &got);
        if (status == INFO_LENGTH_MISMATCH) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return -1;
        auto* table = reinterpret_cast<HandleTableEx*>(buffer.data());
        const ULONG_PTR self = GetCurrentProcessId();
        long n = 0;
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
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        f.handles = static_cast<long>(count);
        f.handleSource = "GetProcessHandleCount";
    } else {
        // May be -1 when the table cannot be read either, which a caller must not take for a
        // count.
        f.handles = HandlesInSystemTable();
        f.handleSource = "system handle table";
    }
    PROCESS_MEMORY_COUNTERS_EX m;
    std::memset(&m, 0, sizeof m);
    // The call tells the extended structure from the basic one by its size.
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
    // Walks the address space region by region from address zero, until VirtualQuery refuses an
    // address beyond the user range.
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        // Type has no defined value for a free region, so State is tested first. Loaded modules
        // are MEM_IMAGE and are not counted.
        if (info.State != MEM_FREE && info.Type == MEM_MAPPED) {
            ++f.mappedRegions;
            f.mappedBytes += info.RegionSize;
        }
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        // Guards against an address that wraps round, which would make the walk endless.
        if (next <= at) break;
        at = next;
    }
    return f;
}

}  // namespace talvin::bench
