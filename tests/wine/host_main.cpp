// talvin_host.exe: loads TALVIN2.dll the way a host program does and runs
// named scenarios against it. The same main serves talvin_platform_host.exe,
// whose scenarios need no DLL.
//
//   talvin_host.exe [--dll PATH] --list
//   talvin_host.exe [--dll PATH] SCENARIO...
//
// Exit code: 0 all passed, 1 a scenario failed, 2 bad command line or
// unknown scenario, 3 the library did not load or resolve, 4 a crash.
#include <cstdio>
#include <cstring>
#include <string>

#include "harness.h"

namespace talvin::harness {
namespace {

TalvinExports g_exports;
HMODULE g_module = nullptr;
std::string g_dllPath;
// Filled by SameByOrdinal: the slot at index n holds the address found by name for ordinal n + 1.
void* g_addresses[TALVIN_EXPORT_COUNT];

// Last stop for an exception nobody handled, such as an access violation in the library. It ends
// the whole run, so scenarios named later on the command line do not start.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    auto at = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
    auto base = reinterpret_cast<uintptr_t>(g_module);
    std::printf("  CRASH exception 0x%08lX at 0x%08lX", static_cast<unsigned long>(r->ExceptionCode),
                static_cast<unsigned long>(at));
    // Gives an offset only for addresses within 16 MB above the load address: base 0x10000000 and
    // a crash at 0x10001234 print TALVIN2.dll+0x1234.
    if (g_module && at >= base && at < base + 0x1000000)
        std::printf(" (TALVIN2.dll+0x%lX)", static_cast<unsigned long>(at - base));
    std::printf("\n");
    std::fflush(stdout);
    // Ends the process at once with exit code 4, without running destructors; the return below
    // only satisfies the signature.
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool LoadLibraryUnderTest(const std::string& requested) {
    std::vector<std::string> candidates;
    if (!requested.empty()) {
        // A path given by the caller is the only candidate, so a wrong one fails instead of
        // quietly testing another copy.
        candidates.push_back(requested);
    } else {
        // Built layout: build/win32/bin/TALVIN2.dll and build/win32/tests/wine/*.exe.
        candidates.push_back(ProgramFolder() + "..\\..\\bin\\TALVIN2.dll");
        candidates.push_back(ProgramFolder() + "TALVIN2.dll");
    }
    for (const std::string& path : candidates) {
        g_module = LoadLibraryA(path.c_str());
        if (g_module) {
            char full[MAX_PATH * 2];
            DWORD n = GetModuleFileNameA(g_module, full, sizeof full);
            // A cut-off path returns the full buffer size, so the name tried is kept in that case.
            g_dllPath = n > 0 && n < sizeof full ? std::string(full, n) : path;
            return true;
        }
        std::printf("cannot load %s (error %lu)\n", path.c_str(),
                    static_cast<unsigned long>(GetLastError()));
    }
    return false;
}

// The export of this ordinal must be the one its name gave.
bool SameByOrdinal(const char* name, int ordinal, void* byName) {
    // The macro passes the ordinal in place of a name pointer, which makes GetProcAddress search
    // by number.
    FARPROC byOrdinal = GetProcAddress(g_module, MAKEINTRESOURCEA(ordinal));
    g_addresses[ordinal - 1] = byName;
    // Both are tested for null first, as two failed lookups would otherwise count as equal.
    if (byName && byOrdinal && byName == reinterpret_cast<void*>(byOrdinal)) return true;
    std::printf("export %s: by name %p, by ordinal %d %p\n", name, byName, ordinal,
                reinterpret_cast<void*>(byOrdinal));
    return false;
}

// Every export must resolve by its name and by its ordinal to one address.
bool ResolveExports() {
    char why[300] = "";
    bool ok = TalvinResolveExports(g_module, &g_exports, why, sizeof why) != 0;
    if (!ok) std::printf("%s\n", why);
#define TALVIN_CHECK_ORDINAL_(name, ordinal, bytes, result, params) \
    ok = SameByOrdinal(#name, ordinal, reinterpret_cast<void*>(g_exports.name)) && ok;
    TALVIN_EXPORT_TABLE(TALVIN_CHECK_ORDINAL_)
#undef TALVIN_CHECK_ORDINAL_
    return ok;
}

const Scenario* FindScenario(std::string name) {
    for (char& c : name)
        if (c == '_') c = '-';
    for (const Scenario& s : Scenarios())
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace

const TalvinExports& Dll() { return g_exports; }
HMODULE DllModule() { return g_module; }
// The row indexes an array filled by ordinal, so row n of the info table must describe ordinal n +
// 1. A row out of range, such as the -1 from ExportRow, gives null.
void* ExportAddress(int row) { return row >= 0 && row < TALVIN_EXPORT_COUNT ? g_addresses[row] : nullptr; }
int ExportRow(const char* name) {
    for (int i = 0; i < TALVIN_EXPORT_COUNT; ++i)
        if (std::strcmp(TalvinExportInfoTable()[i].name, name) == 0) return i;
    return -1;
}
const std::string& DllPath() { return g_dllPath; }

}  // namespace talvin::harness

int main(int argc, char** argv) {
    using namespace talvin::harness;
    // Unbuffered, so text already printed is not lost when ReportCrash terminates the process.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Keeps Windows from opening error boxes, which would hold up an unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);

    std::string dll;
    bool list = false;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // With no path after it, --dll falls through to the unknown-option branch and exits with
        // 2.
        if (a == "--dll" && i + 1 < argc) {
            dll = argv[++i];
        } else if (a == "--list") {
            list = true;
        } else if (!a.empty() && a[0] == '-') {
            std::printf("unknown option %s\n", a.c_str());
            return 2;
        } else {
            wanted.push_back(a);
        }
    }
    // Comes before any loading, so listing works without the library.
    if (list) {
        for (const Scenario& s : Scenarios()) std::printf("%s\t%s\n", s.name.c_str(), s.summary);
        return 0;
    }
    if (wanted.empty()) {
        std::printf("usage: talvin_host.exe [--dll PATH] --list | SCENARIO...\n");
        return 2;
    }
    std::vector<const Scenario*> run;
    // All names are looked up before the first scenario runs, so a misspelt one stops the run with
    // nothing started.
    for (const std::string& w : wanted) {
        const Scenario* s = FindScenario(w);
        if (!s) {
            std::printf("unknown scenario %s\n", w.c_str());
            return 2;
        }
        run.push_back(s);
    }

    bool needsDll = false;
    for (const Scenario* s : run) needsDll = needsDll || s->needsDll;
    // The library is loaded once for the whole run, and only if a chosen scenario needs it.
    if (needsDll && (!LoadLibraryUnderTest(dll) || !ResolveExports())) return 3;

    int failed = 0;
    for (const Scenario* s : run) {
        std::printf("[ RUN  ] %s\n", s->name.c_str());
        // The count runs on across scenarios, so each is judged by its growth: 2 before and 3
        // after is a failure.
        int before = FailureCount();
        double t0 = NowMs();
        try {
            s->body();
        } catch (const ScenarioAbort&) {
            // No failure is added here, because the check that threw has already noted it.
            std::printf("  (scenario stopped at the first failed requirement)\n");
        } catch (const std::exception& e) {
            NoteFailure(__FILE__, __LINE__, std::string("exception: ") + e.what());
        }
        bool passed = FailureCount() == before;
        if (!passed) ++failed;
        std::printf("[ %s ] %s (%.0f ms)\n", passed ? "PASS" : "FAIL", s->name.c_str(),
                    NowMs() - t0);
    }
    return failed ? 1 : 0;
}
