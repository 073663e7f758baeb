// talvin_overlap_host.exe: trade commands from several threads at once,
// the way a host with a timer thread and a worker thread calls the library.
//
//   talvin_overlap_host.exe --dll PATH --threads N --first-lot L [--symbol S]
//
// Every thread buys L + i*0.01 lots (i = 0..N-1), so each order can be told
// apart by its volume afterwards; all threads are released at one moment by
// an event. Prints "thread <i> lots <v> result <r>" for each and exits 0
// when every NewPos returned 0.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "talvin2_loader.h"
#include "talvin2_protocol.h"

namespace {

struct Job {
    const TalvinExports* dll;
    HANDLE go;
    const char* symbol;
    double lots;
    int result;
};

DWORD WINAPI Trade(void* p) {
    Job* job = static_cast<Job*>(p);
    WaitForSingleObject(job->go, INFINITE);
    job->result = job->dll->NewPos(job->symbol, TALVIN_ORDER_BUY, 3, job->lots, 0.0, 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dllPath = "TALVIN2.dll";
    std::string symbol = "EUR/USD";
    int threads = 4;
    double firstLot = 0.01;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--dll") dllPath = argv[i + 1];
        else if (a == "--threads") threads = std::atoi(argv[i + 1]);
        else if (a == "--first-lot") firstLot = std::atof(argv[i + 1]);
        else if (a == "--symbol") symbol = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (threads < 1 || threads > 32) {
        std::fprintf(stderr, "--threads takes 1..32\n");
        return 2;
    }
    TalvinExports dll;
    char why[400];
    if (!TalvinLoadExports(&dll, dllPath.c_str(), why, sizeof why)) {
        std::fprintf(stderr, "%s\n", why);
        return 3;
    }
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<Job> jobs(static_cast<size_t>(threads));
    std::vector<HANDLE> handles;
    for (int i = 0; i < threads; ++i) {
        jobs[i] = Job{&dll, go, symbol.c_str(), firstLot + 0.01 * i, -12345};
        HANDLE h = CreateThread(nullptr, 0, Trade, &jobs[i], 0, nullptr);
        if (!h) {
            std::fprintf(stderr, "CreateThread failed: %lu\n", GetLastError());
            return 4;
        }
        handles.push_back(h);
    }
    SetEvent(go);
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
    int bad = 0;
    for (int i = 0; i < threads; ++i) {
        std::printf("thread %d lots %.2f result %d\n", i, jobs[i].lots, jobs[i].result);
        if (jobs[i].result != 0) ++bad;
        CloseHandle(handles[i]);
    }
    std::fflush(stdout);
    CloseHandle(go);
    TalvinUnloadExports(&dll);
    return bad == 0 ? 0 : 1;
}
