// talvin-bridge.dll alone, as a terminal process holds it: loaded by name,
// its exports found under their plain names (as MQL4's #import finds
// them), opened and closed by experts on several charts and threads, sent
// the library's WM_CLOSE, and unloaded. What only the real DLL can show:
// a close never waits on the window thread's lock and ends well inside the
// terminal's 2.5 s for OnDeinit; the window thread is gone before the
// DLL's code is; an expert whose thread ends without closing leaves no
// healthy-looking blocks behind.
//
//   talvin_bridge_dll_probe.exe     (talvin-bridge.dll beside it)
//
// Prints "ok WHAT" or "FAIL WHAT: WHY" per check and a last line
// "N passed, N failed".
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "talvin2_blocks.h"

namespace {

typedef int(__stdcall* VersionFn)();
typedef int(__stdcall* OpenFn)(int64_t, int, const wchar_t*, int64_t*);
typedef int(__stdcall* CloseFn)(int64_t);
typedef int(__stdcall* StepFn)(int64_t, int);

int g_passed = 0, g_failed = 0;
LONG g_closes = 0;   // WM_CLOSE that reached the "terminal's" main window

void Check(bool ok, const std::string& what, const std::string& why = "") {
    if (ok) {
        ++g_passed;
        std::printf("ok %s\n", what.c_str());
    } else {
        ++g_failed;
        std::printf("FAIL %s: %s\n", what.c_str(), why.c_str());
    }
    std::fflush(stdout);
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        InterlockedIncrement(&g_closes);
        return 0;   // a terminal asking "save?" stays; the probe goes on
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Pump(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

// Pumps until `done` says so or `ms` have passed.
template <class F>
bool PumpUntil(DWORD ms, F done) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        Pump(10);
    }
    return true;
}

// The control block's status, or -1 when there is no control block.
int32_t Status() {
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, TALVIN_BLOCK_CONTROL);
    if (h == nullptr) return -1;
    int32_t status = -2;
    if (void* v = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0)) {
        status = static_cast<const TalvinControlBlock*>(v)->status;
        UnmapViewOfFile(v);
    }
    CloseHandle(h);
    return status;
}

// An export by its plain name, in the type the caller declares.
template <class F>
F Find(HMODULE dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

struct Exports {
    HMODULE dll = nullptr;
    VersionFn version = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    StepFn step = nullptr;
    bool Load() {
        dll = LoadLibraryA("talvin-bridge.dll");
        if (dll == nullptr) return false;
        version = Find<VersionFn>(dll, "TalvinBridgeVersion");
        open = Find<OpenFn>(dll, "TalvinBridgeOpen");
        close = Find<CloseFn>(dll, "TalvinBridgeClose");
        step = Find<StepFn>(dll, "TalvinBridgeStep");
        return version && open && close && step;
    }
};

constexpr int64_t kChartA = 131924064213465127LL;   // ChartID() values are this large
constexpr int64_t kChartB = kChartA + 1;
constexpr int64_t kChartC = kChartA + 2;
int g_chartWindow = 0;

// An expert on a thread of its own that opens the bridge and ends without
// closing it (OnDeinit cut off), letting go of the DLL as the terminal does.
DWORD WINAPI CutOffExpert(LPVOID) {
    Exports e;
    if (!e.Load()) return 1;
    int64_t owner = 0;
    const int r = e.open(kChartC, g_chartWindow, L"*", &owner);
    FreeLibrary(e.dll);
    return r == 0 ? 0 : 2;
}

}  // namespace

int main() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.lpszClassName = "ProbeTerminal";
    RegisterClassA(&wc);
    HWND main = CreateWindowExA(0, "ProbeTerminal", "probe terminal", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                200, nullptr, nullptr, instance, nullptr);
    HWND chart = CreateWindowExA(0, "STATIC", "chart", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, main, nullptr,
                                 instance, nullptr);
    g_chartWindow = static_cast<int>(reinterpret_cast<intptr_t>(chart));

    Exports e;
    Check(e.Load(), "the DLL loads and its exports are found by their plain names");
    if (!e.version) {
        std::printf("%d passed, %d failed\n", g_passed, g_failed + 1);
        return 1;
    }
    const int v = e.version();
    Check(v >= 10000, "TalvinBridgeVersion " + std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) +
                          "." + std::to_string(v % 100));

    // One owner, whatever the key.
    int64_t owner = -1;
    Check(e.open(kChartA, g_chartWindow, L"*", &owner) == 0 && owner == 0, "the first chart owns the bridge");
    const struct {
        const char* what;
        int64_t chart;
    } others[] = {{"the owner's own chart again", kChartA}, {"another chart", kChartB}, {"a chart of id 0", 0}};
    for (const auto& o : others) {
        owner = 0;
        const int r = e.open(o.chart, g_chartWindow, L"*", &owner);
        Check(r == 1 && owner == kChartA, std::string("refused: ") + o.what + ", told the owning chart",
              "result " + std::to_string(r) + ", owner " + std::to_string(owner));
    }
    Check(e.step(kChartB, 0) == -1, "a refused chart cannot step");
    Check(Status() == 128 || Status() == 0, "the blocks are there", "status " + std::to_string(Status()));

    // The library's Finish reaches the terminal's main window.
    HWND bridge = FindWindowA("TalvinBridgeTerminal", nullptr);
    Check(bridge != nullptr, "the bridge's window is there");
    PostMessageA(bridge, WM_CLOSE, 0, 0);
    Check(PumpUntil(5000, [] { return g_closes >= 1; }), "WM_CLOSE passed on to the chart's top-level window");

    // Close while the window thread has WM_CLOSE to handle: it never waits
    // on a lock the thread needs, and ends well inside 2.5 s.
    for (int i = 0; i < 50; ++i) PostMessageA(bridge, WM_CLOSE, 0, 0);
    ULONGLONG t0 = GetTickCount64();
    const int closed = e.close(kChartA);
    ULONGLONG took = GetTickCount64() - t0;
    Check(closed == 0, "the owner closes");
    Check(took < 2000, "close with WM_CLOSE queued ends within 2 s", std::to_string(took) + " ms");
    Check(Status() == 128, "status 128 after the owner closed", "status " + std::to_string(Status()));
    Check(!IsWindow(bridge) || PumpUntil(3000, [&] { return !IsWindow(bridge); }), "the bridge's window is gone");
    owner = -1;
    Check(e.open(kChartB, 0, L"*", &owner) == 0, "another chart may open at once");
    Check(e.close(kChartB) == 0, "and close");

    // An expert whose thread ends without closing.
    HANDLE t = CreateThread(nullptr, 0, CutOffExpert, nullptr, 0, nullptr);
    Check(t != nullptr && WaitForSingleObject(t, 10000) == WAIT_OBJECT_0, "the cut-off expert's thread ran");
    DWORD code = 99;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    Check(code == 0, "the cut-off expert opened the bridge", "exit " + std::to_string(code));
    Check(PumpUntil(3000, [] { return Status() == 128; }), "its thread gone, the blocks say nobody serves them",
          "status " + std::to_string(Status()));
    Check(e.open(kChartA, g_chartWindow, L"*", &owner) == 0, "and another chart may own the bridge");

    // Unloaded right after closing: the window thread holds the DLL until
    // it is gone, and the blocks go with the DLL.
    Check(e.close(kChartA) == 0, "closed before unloading");
    FreeLibrary(e.dll);
    Check(PumpUntil(5000, [] { return Status() == -1; }), "the blocks are gone with the DLL",
          "status " + std::to_string(Status()));
    Check(GetModuleHandleA("talvin-bridge.dll") == nullptr, "the DLL is unloaded");

    // Loaded again by an expert that never closes and lets go of the DLL
    // on a thread that ends: nothing of it runs on in this process.
    t = CreateThread(nullptr, 0, CutOffExpert, nullptr, 0, nullptr);
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    Check(PumpUntil(5000, [] { return GetModuleHandleA("talvin-bridge.dll") == nullptr && Status() == -1; }),
          "an expert cut off and unloaded: the window thread ends, the DLL and its blocks go");
    Pump(300);
    Check(IsWindow(main) != FALSE, "the terminal process lives on");

    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
