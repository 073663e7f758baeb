// talvin_window_helper.exe: top-level windows with given titles, for tests
// of the library's terminal-window search and of WM_CLOSE handling.
//
//   talvin_window_helper.exe [options] TITLE [[options] TITLE ...]
//
// Options apply to the titles that follow them:
//   --hidden | --visible   create the windows hidden (default) or shown
//   --pad N                put N 'x' characters before the next title only
//   --ignore-close         windows that stay when sent WM_CLOSE
//   --close-delay MS       windows that go MS milliseconds after WM_CLOSE
// Titles may hold \xNN escapes for bytes of code page 1251.
//
// Without titles it stands in for a terminal started by a path: one visible
// window titled by the environment variable TALVIN_HELPER_TITLE, else
// "MetaTrader 4 (window helper)", shown with the show command its starter
// asked for (ShellExecuteA's), so that IsIconic tells whether SW_MINIMIZE
// arrived; TALVIN_HELPER_DELAY_MS holds the window back that many
// milliseconds, and TALVIN_HELPER_LOG names a file that gets "started <pid>".
//
// Prints "show <n>" (the starter's show command, -1 for none), "ready" once
// every window exists, then "close <n>" whenever window n (from 1) gets
// WM_CLOSE and "destroyed <n>" when it goes. Exits when its last window is
// gone, or when killed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "winkit/text_escape.h"

namespace {

struct WindowPlan {
    std::string title;
    bool visible = false;
    bool startupShow = false;
    bool ignoreClose = false;
    UINT closeDelayMs = 0;
};

std::vector<WindowPlan> g_plans;
std::vector<HWND> g_windows;
int g_alive = 0;

int IndexOf(HWND w) {
    for (size_t i = 0; i < g_windows.size(); ++i)
        if (g_windows[i] == w) return static_cast<int>(i);
    return -1;
}

LRESULT CALLBACK WindowProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    int i = IndexOf(w);
    switch (message) {
    case WM_CLOSE:
        if (i < 0) break;
        std::printf("close %d\n", i + 1);
        std::fflush(stdout);
        if (g_plans[i].ignoreClose) return 0;
        if (g_plans[i].closeDelayMs > 0) {
            SetTimer(w, 1, g_plans[i].closeDelayMs, nullptr);
            return 0;
        }
        DestroyWindow(w);
        return 0;
    case WM_TIMER:
        KillTimer(w, 1);
        DestroyWindow(w);
        return 0;
    case WM_DESTROY:
        if (i >= 0) {
            std::printf("destroyed %d\n", i + 1);
            std::fflush(stdout);
        }
        if (--g_alive == 0) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(w, message, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    WindowPlan current;
    size_t pad = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--hidden") {
            current.visible = false;
        } else if (a == "--visible") {
            current.visible = true;
        } else if (a == "--ignore-close") {
            current.ignoreClose = true;
        } else if (a == "--close-delay" && i + 1 < argc) {
            current.closeDelayMs = static_cast<UINT>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--pad" && i + 1 < argc) {
            pad = std::strtoul(argv[++i], nullptr, 10);
        } else {
            WindowPlan s = current;
            s.title = std::string(pad, 'x') + talvin::winkit::UnescapeHex(argv[i]);
            pad = 0;
            g_plans.push_back(s);
        }
    }
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;
    std::printf("show %d\n", show);
    if (g_plans.empty()) {
        // A terminal started by a path may be slow to show its window (a
        // slow disk, an update): TALVIN_HELPER_DELAY_MS holds it back, and
        // TALVIN_HELPER_LOG names a file that gets a line per start.
        if (const char* log = std::getenv("TALVIN_HELPER_LOG")) {
            if (FILE* f = std::fopen(log, "a")) {
                std::fprintf(f, "started %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
                std::fclose(f);
            }
        }
        if (const char* delay = std::getenv("TALVIN_HELPER_DELAY_MS")) Sleep(static_cast<DWORD>(std::atoi(delay)));
        WindowPlan s = current;
        const char* title = std::getenv("TALVIN_HELPER_TITLE");
        s.title = title && *title ? talvin::winkit::UnescapeHex(title) : "MetaTrader 4 (window helper)";
        s.visible = true;
        s.startupShow = true;
        g_plans.push_back(s);
    }

    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TalvinTestWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassA(&wc)) {
        std::printf("RegisterClassA failed: %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    for (const WindowPlan& s : g_plans) {
        // Created without a title, which is then set in full: some paths
        // through CreateWindowExA cut long titles.
        HWND w = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        if (!w) {
            std::printf("CreateWindowExA failed: %lu\n", static_cast<unsigned long>(GetLastError()));
            return 1;
        }
        g_windows.push_back(w);
        ++g_alive;
        SetWindowTextA(w, s.title.c_str());
        if (s.startupShow)
            ShowWindow(w, show >= 0 ? show : SW_SHOWNORMAL);
        else if (s.visible)
            ShowWindow(w, SW_SHOWNOACTIVATE);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}
