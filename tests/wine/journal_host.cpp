// talvin_journal_host.exe: several threads that fail at once, each call
// writing one journal line, the way two robots on one folder fail together
// when the terminal is closed.
//
//   talvin_journal_host.exe --dll PATH --threads N --calls M --go EVENT
//
// Loads the DLL, starts N threads, prints "ready", waits for the named
// manual-reset event EVENT (made by the caller, so that two of these
// programs start failing at one moment), then every thread calls ClosePos
// M times. Exits 0 when every call returned 999 (terminal closed).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "talvin2_loader.h"

namespace {

struct Job {
    const TalvinExports* dll;
    HANDLE go;
    int calls;
    int ticket;
    int wrong;
};

DWORD WINAPI Fail(void* p) {
    Job* job = static_cast<Job*>(p);
    WaitForSingleObject(job->go, INFINITE);
    for (int k = 0; k < job->calls; ++k)
        if (job->dll->ClosePos(job->ticket) != 999) ++job->wrong;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dllPath = "TALVIN2.dll", goName;
    int threads = 4, calls = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dll") dllPath = argv[i + 1];
        else if (a == "--threads") threads = std::atoi(argv[i + 1]);
        else if (a == "--calls") calls = std::atoi(argv[i + 1]);
        else if (a == "--go") goName = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (threads < 1 || threads > 32 || calls < 1 || goName.empty()) {
        std::fprintf(stderr, "--threads 1..32, --calls 1 or more, --go EVENT\n");
        return 2;
    }
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, goName.c_str());
    if (!go) {
        std::fprintf(stderr, "no event %s\n", goName.c_str());
        return 2;
    }
    TalvinExports dll;
    char why[400];
    if (!TalvinLoadExports(&dll, dllPath.c_str(), why, sizeof why)) {
        std::fprintf(stderr, "%s\n", why);
        return 3;
    }
    std::vector<Job> jobs(static_cast<size_t>(threads));
    std::vector<HANDLE> handles;
    for (int i = 0; i < threads; ++i) {
        jobs[i] = Job{&dll, go, calls, i + 1, 0};
        HANDLE h = CreateThread(nullptr, 0, Fail, &jobs[i], 0, nullptr);
        if (!h) return 4;
        handles.push_back(h);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
    int wrong = 0;
    for (size_t i = 0; i < handles.size(); ++i) {
        wrong += jobs[i].wrong;
        CloseHandle(handles[i]);
    }
    std::printf("wrong %d\n", wrong);
    std::fflush(stdout);
    TalvinUnloadExports(&dll);
    return wrong == 0 ? 0 : 1;
}
