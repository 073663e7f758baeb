// talvin-advisor.exe: the reference bridge advisor as a program of its own.
//
// It stands in for a terminal with the advisor inside: it creates the six
// named mappings, shows a top-level window whose title holds a terminal
// keyword (so the library takes it for the terminal), and steps the advisor
// about once a millisecond while it pumps the window's messages. WM_CLOSE,
// which the library's Finish sends, ends it cleanly. The data it serves is
// fixed (--data FILE); the options make it misbehave on purpose, and a
// WM_COPYDATA message changes the faults while it runs.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600   // GetTickCount64
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "advisor/data_file.h"
#include "advisor/fixed_handler.h"
#include "advisor/program_options.h"

namespace {

using namespace talvin::advisor;

struct Block {
    const char* name;
    size_t size;
    HANDLE mapping = nullptr;
    void* view = nullptr;
};

FILE* g_log = nullptr;
// The window procedure changes them on WM_COPYDATA; one thread only.
BridgeAdvisor* g_advisor = nullptr;
FixedHandler* g_handler = nullptr;
std::function<void(int32_t)> g_onAbandon;

void LogLine(const std::string& line) {
    if (!g_log) return;
    std::fputs(line.c_str(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "talvin-advisor: %s\n", text.c_str());
    std::fflush(stderr);
}

bool CreateBlock(Block& b) {
    if (b.size == 0) return true;
    b.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   static_cast<DWORD>(b.size), b.name);
    if (!b.mapping) {
        Complain(std::string("cannot create ") + b.name);
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another advisor owns it; its size is not ours to know.
        Complain(std::string(b.name) + " exists already: is another advisor running?");
        return false;
    }
    b.view = MapViewOfFile(b.mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!b.view) {
        Complain(std::string("cannot map ") + b.name);
        return false;
    }
    return true;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_COPYDATA: {
        // New faults (and status) from a test, without a restart.
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!cds || cds->dwData != kCopyDataFaults || !g_advisor) return FALSE;
        std::vector<std::string> args =
            SplitNulArguments(static_cast<const char*>(cds->lpData), cds->cbData);
        Faults faults;
        bool hasStatus = false;
        int32_t status = 0;
        std::string why;
        if (!ParseRuntimeChange(args, faults, hasStatus, status, &why)) {
            LogLine("refused " + Escape(why));
            return FALSE;
        }
        faults.onAbandon = g_onAbandon;
        g_advisor->SetFaults(faults);
        if (hasStatus && g_handler) g_handler->status = status;
        std::string line = "faults";
        for (const std::string& a : args) line += " " + Escape(a);
        LogLine(line);
        return TRUE;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);

    ProgramOptions opts;
    std::string why;
    if (!ParseProgramOptions(args, opts, &why)) {
        Complain(why);
        std::fputs(UsageText().c_str(), stderr);
        return 2;
    }
    if (opts.help) {
        std::fputs(UsageText().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }

    FixedHandler handler;
    handler.serverTime = static_cast<uint32_t>(std::time(nullptr));
    handler.serverTimeFollowsClock = true;
    if (!opts.dataFile.empty()) {
        std::string text;
        if (!ReadWholeFile(opts.dataFile, text)) {
            Complain("cannot read " + opts.dataFile);
            return 2;
        }
        if (!ParseDataFile(text, handler, static_cast<uint32_t>(std::time(nullptr)), &why)) {
            Complain(opts.dataFile + ": " + why);
            return 2;
        }
    }
    if (opts.hasStatus) handler.status = opts.status;

    if (opts.logFile == "-") {
        g_log = stdout;
    } else if (!opts.logFile.empty()) {
        g_log = std::fopen(opts.logFile.c_str(), "a");
        if (!g_log) {
            Complain("cannot open " + opts.logFile);
            return 2;
        }
    }

    Block blocks[6] = {
        {TALVIN_BLOCK_CONTROL, opts.sizes.control}, {TALVIN_BLOCK_BARS, opts.sizes.bars},
        {TALVIN_BLOCK_HISTORY, opts.sizes.history}, {TALVIN_BLOCK_OPEN, opts.sizes.open},
        {TALVIN_BLOCK_ACCOUNT, opts.sizes.account}, {TALVIN_BLOCK_QUOTES, opts.sizes.quotes},
    };
    for (Block& b : blocks) {
        if (!CreateBlock(b)) return 2;
    }
    auto range = [&](int i) { return ByteRange{blocks[i].view, blocks[i].view ? blocks[i].size : 0}; };
    BlockSet set{range(0), range(1), range(2), range(3), range(4), range(5)};

    // Exiting in the middle of a command: the blocks vanish with the process.
    g_onAbandon = [](int32_t code) {
        if (g_advisor) LogLine(FormatTaken(g_advisor->LastCommand()));
        LogLine("abandon " + std::to_string(code));
        std::fflush(stdout);
        ExitProcess(kAbandonExitCode);
    };
    opts.advisor.faults.onAbandon = g_onAbandon;
    BridgeAdvisor advisor(handler, set, opts.advisor);
    g_advisor = &advisor;
    g_handler = &handler;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "TalvinBridgeAdvisor";
    if (!RegisterClassA(&wc)) {
        Complain("cannot register the window class");
        return 2;
    }
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, opts.title.c_str(), WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 480, 200, nullptr, nullptr,
                                instance, nullptr);
    if (!hwnd) {
        Complain("cannot create the window (is there a display?)");
        return 2;
    }
    ShowWindow(hwnd, showCommand);

    const ULONGLONG start = GetTickCount64();
    advisor.Step(0);   // status, time and quotes are there before "ready"
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    uint64_t taken = advisor.CommandsTaken(), answered = advisor.CommandsAnswered();
    bool closing = false;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) goto finished;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const uint64_t now = GetTickCount64() - start;
        advisor.Step(now);
        if (advisor.CommandsTaken() != taken) {
            taken = advisor.CommandsTaken();
            LogLine(FormatTaken(advisor.LastCommand()));
        }
        if (advisor.CommandsAnswered() != answered) {
            answered = advisor.CommandsAnswered();
            LogLine(FormatAnswer(advisor.LastCommand().code, advisor.LastDoneValue(),
                                 advisor.LastOutcome(), now));
        }
        if (opts.lifetimeMs > 0 && now >= opts.lifetimeMs && !closing) {
            closing = true;
            DestroyWindow(hwnd);
            continue;
        }
        Sleep(opts.stepMs);
    }
finished:
    g_advisor = nullptr;
    for (Block& b : blocks) {
        if (b.view) UnmapViewOfFile(b.view);
        if (b.mapping) CloseHandle(b.mapping);
    }
    if (g_log && g_log != stdout) std::fclose(g_log);
    return 0;
}
