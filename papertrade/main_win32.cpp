// talvin-paper.exe: the paper terminal.
//
// To the library it is a terminal in every way it can see: a top-level
// window whose title holds a terminal keyword, and the six named blocks,
// served by the reference advisor core over a simulated market. It steps
// the advisor about once a millisecond while it pumps the window's
// messages, repaints the window four times a second, and ends cleanly on
// WM_CLOSE (which the library's Finish sends).
//
//   talvin-paper.exe [--config FILE] [--KEY VALUE ...]     (--help lists them)
//
// "ready" goes to standard output once the blocks and the window exist and
// the first step has filled status, time and quotes.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600   // GetTickCount64
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "papertrade/live_blocks.h"
#include "papertrade/paper_handler.h"
#include "papertrade/settings.h"
#include "papertrade/view_text.h"
#include "talvin2_blocks.h"

namespace {

using namespace talvin;
using namespace talvin::paper;

// Room for 100000 bars and 10000 positions in each list, as the reference
// advisor program makes them.
struct Block {
    const char* name;
    size_t size;
    HANDLE mapping = nullptr;
    void* view = nullptr;
};

constexpr int kExitBadSettings = 2;
constexpr int kExitAbandoned = 3;

enum MenuId : UINT {
    kMenuPause = 100,
    kMenuFaster,
    kMenuSlower,
    kMenuStatusClear,
    kMenuStatusBit0 = 200,   // + bit index 0..7
};

bool g_haveConsole = false;

void Complain(const std::string& text) {
    if (g_haveConsole) {
        std::fprintf(stderr, "talvin-paper: %s\n", text.c_str());
        std::fflush(stderr);
    } else {
        MessageBoxA(nullptr, text.c_str(), "Paper terminal", MB_OK | MB_ICONERROR);
    }
}

// Standard handles come with a shell's redirection (and always under
// Wine); a program started from a Windows console gets none, so it joins
// that console to print its help and its complaints there.
void FindConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if ((out && out != INVALID_HANDLE_VALUE) || (err && err != INVALID_HANDLE_VALUE)) {
        g_haveConsole = true;
        return;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        g_haveConsole = true;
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

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

bool CreateBlock(Block& b) {
    b.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(b.size),
                                   b.name);
    if (!b.mapping) {
        Complain(std::string("cannot create the block ") + b.name);
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        Complain(std::string(b.name) + " exists already: is another terminal or advisor running?");
        return false;
    }
    b.view = MapViewOfFile(b.mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!b.view) {
        Complain(std::string("cannot map the block ") + b.name);
        return false;
    }
    return true;
}

advisor::Faults ToFaults(const FaultSettings& f) {
    advisor::Faults out;
    out.silent = f.silent;
    out.takeDelayMs = f.takeDelayMs;
    out.answerDelayMs = f.answerDelayMs;
    if (f.errorCode) out.error = advisor::Outcome{*f.errorCode, f.errorText};
    out.doneValue = f.doneValue;
    out.leaveCommand = f.leaveCommand;
    out.abandon = f.abandon;
    out.onlyCommand = f.onlyCommand;
    return out;
}

// ---- the running terminal -------------------------------------------------

struct App {
    Settings settings;
    std::unique_ptr<Market> market;
    std::unique_ptr<PaperHandler> handler;
    std::unique_ptr<advisor::BridgeAdvisor> advisor;
    Block blocks[6] = {
        {TALVIN_BLOCK_CONTROL, 4096},          {TALVIN_BLOCK_BARS, 48u * 100000u},
        {TALVIN_BLOCK_HISTORY, 144u * 10000u}, {TALVIN_BLOCK_OPEN, 144u * 10000u},
        {TALVIN_BLOCK_ACCOUNT, 4096},          {TALVIN_BLOCK_QUOTES, 48u * TALVIN_QUOTE_RECORDS},
    };
    bool paused = false;
    double speedBeforePause = 60;
    HFONT font = nullptr;
    std::unique_ptr<LiveBlocks> live;
};

App* g_app = nullptr;

void SetPaused(App& app, bool paused) {
    if (paused == app.paused) return;
    app.paused = paused;
    if (paused) {
        app.speedBeforePause = app.handler->Speed();
        app.handler->SetSpeed(0);
    } else {
        app.handler->SetSpeed(app.speedBeforePause);
    }
}

void ChangeSpeed(App& app, double factor) {
    if (app.paused) {
        app.speedBeforePause = std::max(0.25, std::min(1e5, app.speedBeforePause * factor));
        return;
    }
    double s = app.handler->Speed();
    if (s <= 0) s = 1;
    app.handler->SetSpeed(std::max(0.25, std::min(1e5, s * factor)));
}

COLORREF ToneColor(ViewLine::Tone t) {
    switch (t) {
        case ViewLine::kHeading: return RGB(0, 0, 120);
        case ViewLine::kGain: return RGB(0, 110, 0);
        case ViewLine::kLoss: return RGB(170, 0, 0);
        case ViewLine::kWarning: return RGB(190, 80, 0);
        default: return RGB(0, 0, 0);
    }
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Drawn off screen first, so four repaints a second do not flicker.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    FillRect(mem, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(mem, g_app->font ? g_app->font : GetStockObject(ANSI_FIXED_FONT));
    SetBkMode(mem, TRANSPARENT);
    TEXTMETRICA tm;
    GetTextMetricsA(mem, &tm);
    AdvisorView av;
    av.commandsTaken = g_app->advisor->CommandsTaken();
    av.commandsAnswered = g_app->advisor->CommandsAnswered();
    av.abandoned = g_app->advisor->Abandoned();
    av.paused = g_app->paused;
    av.liveBlocks = g_app->settings.liveBlocks;
    int y = 6;
    for (const ViewLine& line : BuildView(*g_app->handler, av)) {
        SetTextColor(mem, ToneColor(line.tone));
        TextOutA(mem, 8, y, line.text.c_str(), static_cast<int>(line.text.size()));
        y += tm.tmHeight + 1;
        if (y > rc.bottom) break;
    }
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
}

const char* const kBitNames[8] = {"Trade disabled", "No server", "DLL calls disabled", "Balance below 1000",
                                  "Library denied", "(32)", "(64)", "Advisor not attached"};

HMENU BuildMenu() {
    HMENU bar = CreateMenu();
    HMENU replay = CreatePopupMenu();
    AppendMenuA(replay, MF_STRING, kMenuPause, "&Pause / resume\tSpace");
    AppendMenuA(replay, MF_STRING, kMenuFaster, "&Faster\t+");
    AppendMenuA(replay, MF_STRING, kMenuSlower, "&Slower\t-");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(replay), "&Replay");
    HMENU status = CreatePopupMenu();
    for (int bit = 0; bit < 8; ++bit) {
        if (bit == 5 || bit == 6) continue;   // the library's own values, never stored
        AppendMenuA(status, MF_STRING, kMenuStatusBit0 + bit, kBitNames[bit]);
    }
    AppendMenuA(status, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(status, MF_STRING, kMenuStatusClear, "&All clear");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(status), "&Status");
    return bar;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, 1);
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    case WM_INITMENUPOPUP: {
        HMENU menu = reinterpret_cast<HMENU>(wParam);
        const int32_t status = g_app->handler->LastStatus();
        for (int bit = 0; bit < 8; ++bit)
            CheckMenuItem(menu, kMenuStatusBit0 + bit, MF_BYCOMMAND | ((status >> bit) & 1 ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(menu, kMenuPause, MF_BYCOMMAND | (g_app->paused ? MF_CHECKED : MF_UNCHECKED));
        return 0;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        if (id == kMenuPause) SetPaused(*g_app, !g_app->paused);
        if (id == kMenuFaster) ChangeSpeed(*g_app, 2);
        if (id == kMenuSlower) ChangeSpeed(*g_app, 0.5);
        if (id == kMenuStatusClear) g_app->handler->SetStatusWord(0);
        if (id >= kMenuStatusBit0 && id < kMenuStatusBit0 + 8) {
            // The automatic low-balance bit is not part of what is set here.
            const int32_t bit = 1 << (id - kMenuStatusBit0);
            g_app->handler->SetStatusWord((g_app->handler->LastStatus() & ~TALVIN_STATUS_LOW_BALANCE) ^ bit);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_CHAR:
        if (wParam == ' ') SetPaused(*g_app, !g_app->paused);
        if (wParam == '+' || wParam == '=') ChangeSpeed(*g_app, 2);
        if (wParam == '-') ChangeSpeed(*g_app, 0.5);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Settings: defaults, then the file, then the command line.
bool LoadSettings(const std::vector<std::string>& args, Settings& s, bool* help) {
    CommandLine cl;
    std::string why;
    if (!ParseCommandLine(args, &cl, &why)) {
        Complain(why + "\n\n" + SettingsHelp());
        return false;
    }
    *help = cl.help;
    if (cl.help) return true;
    std::string path;
    if (cl.config) {
        path = *cl.config;
        if (!FileExists(path)) {
            Complain("settings file " + path + " not found");
            return false;
        }
    } else if (FileExists("paper.ini")) {
        path = "paper.ini";
    } else if (FileExists(ProgramFolder() + "\\paper.ini")) {
        path = ProgramFolder() + "\\paper.ini";
    }
    if (!path.empty()) {
        std::string text;
        if (!ReadWholeFile(path, text)) {
            Complain("cannot read " + path);
            return false;
        }
        std::vector<std::string> errors;
        if (!ApplyIni(s, text, path, &errors)) {
            std::string all;
            for (const std::string& e : errors) all += e + "\n";
            Complain(all);
            return false;
        }
    }
    for (const auto& [key, value] : cl.options) {
        if (!ApplySetting(s, "", key, value, &why)) {
            Complain("--" + key + ": " + why);
            return false;
        }
    }
    return true;
}

void CloseBlocks(App& app) {
    for (Block& b : app.blocks) {
        if (b.view) UnmapViewOfFile(b.view);
        if (b.mapping) CloseHandle(b.mapping);
        b.view = nullptr;
        b.mapping = nullptr;
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    FindConsole();
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);

    App app;
    g_app = &app;
    bool help = false;
    if (!LoadSettings(args, app.settings, &help)) return kExitBadSettings;
    if (help) {
        std::fputs(SettingsHelp().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }

    std::string why;
    std::vector<std::string> notes;
    app.market = BuildMarket(app.settings, &why, &notes);
    if (!app.market) {
        Complain(why);
        return kExitBadSettings;
    }
    app.handler = std::make_unique<PaperHandler>(*app.market, HandlerOptionsFrom(app.settings));
    app.speedBeforePause = app.settings.speed;

    for (Block& b : app.blocks)
        if (!CreateBlock(b)) {
            CloseBlocks(app);
            return kExitBadSettings;
        }
    auto range = [&](int i) { return advisor::ByteRange{app.blocks[i].view, app.blocks[i].size}; };
    advisor::BlockSet set{range(0), range(1), range(2), range(3), range(4), range(5)};
    advisor::Options options;
    options.faults = ToFaults(app.settings.faults);
    options.faults.onAbandon = [](int32_t code) {
        std::printf("abandon %d\n", static_cast<int>(code));
        std::fflush(stdout);
        ExitProcess(kExitAbandoned);
    };
    options.invalidateListsOnTrade = !app.settings.liveBlocks;
    app.advisor = std::make_unique<advisor::BridgeAdvisor>(*app.handler, set, options);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.lpszClassName = "TalvinPaperTerminal";
    if (!RegisterClassA(&wc)) {
        Complain("cannot register the window class");
        CloseBlocks(app);
        return kExitBadSettings;
    }
    app.font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, app.settings.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 900, 560, nullptr, BuildMenu(), instance, nullptr);
    if (!hwnd) {
        Complain("cannot create the window (is there a display?)");
        CloseBlocks(app);
        return kExitBadSettings;
    }

    const ULONGLONG start = GetTickCount64();
    app.advisor->Step(0);   // status, time and quotes are in place before "ready"
    if (app.settings.liveBlocks) {
        // The library takes a plausible balance and any count but -1 as
        // current and asks for nothing then; a terminal keeps them fresh.
        app.live = std::make_unique<LiveBlocks>(*app.market);
        app.live->Publish(set);
    }
    ShowWindow(hwnd, showCommand);
    SetTimer(hwnd, 1, 250, nullptr);
    for (const std::string& n : notes) std::printf("%s\n", n.c_str());
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) goto finished;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        app.advisor->Step(GetTickCount64() - start);
        if (app.live && !app.advisor->Abandoned()) app.live->Publish(set);
        // Wakes at once for a window message, else after a millisecond.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
finished:
    CloseBlocks(app);
    if (app.font) DeleteObject(app.font);
    g_app = nullptr;
    return 0;
}
