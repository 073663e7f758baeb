/*
 * Puts the advisor on named shared memory and drives it from the thread that owns the window.
 * Start makes the blocks, the advisor over them and the window, then takes the first step; Run
 * empties the message queue and steps in turn until WM_QUIT. Window messages find their host
 * through a pointer kept in the window's user data. Run uses what Start made without checking, so
 * Start must have returned true. The handler and the view are not owned and must outlive their use
 * here.
 */
#include "advisor/host_win32.h"

#include <cstdio>
#include <utility>

namespace talvin::advisor {

// The order of the blocks matters: CreateBlocks hands them to BlockSet by index, 0 for control up
// to 5 for quotes.
Win32Host::Win32Host(Handler& handler, const BlockSizes& sizes, Options options)
    : handler_(handler),
      options_(std::move(options)),
      blocks_{{TALVIN_BLOCK_CONTROL, sizes.control}, {TALVIN_BLOCK_BARS, sizes.bars},
              {TALVIN_BLOCK_HISTORY, sizes.history}, {TALVIN_BLOCK_OPEN, sizes.open},
              {TALVIN_BLOCK_ACCOUNT, sizes.account}, {TALVIN_BLOCK_QUOTES, sizes.quotes}} {}

Win32Host::~Win32Host() {
    // The advisor goes before the memory it writes into.
    advisor_.reset();
    CloseBlocks();
}

// On failure the blocks made so far stay open; Start calls CloseBlocks to release them.
bool Win32Host::CreateBlocks(std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    for (Block& b : blocks_) {
        if (b.size == 0) continue;
        // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a file on
        // disk; such pages start as zeros.
        b.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       static_cast<DWORD>(b.size), b.name);
        if (!b.mapping) return fail(std::string("cannot create the block ") + b.name);
        // For a name in use the call still succeeds and returns a handle to the existing mapping;
        // only the last error tells, so it must be read before another API call can change it.
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            // Another terminal owns it; its size is not ours to know.
            return fail(std::string(b.name) + " exists already: is another terminal or advisor running?");
        }
        b.view = MapViewOfFile(b.mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
        if (!b.view) return fail(std::string("cannot map the block ") + b.name);
    }
    // A block left out has no view and becomes an empty range of null and 0.
    auto range = [&](int i) { return ByteRange{blocks_[i].view, blocks_[i].view ? blocks_[i].size : 0}; };
    ranges_ = BlockSet{range(0), range(1), range(2), range(3), range(4), range(5)};
    return true;
}

void Win32Host::CloseBlocks() {
    for (Block& b : blocks_) {
        if (b.view) UnmapViewOfFile(b.view);
        if (b.mapping) CloseHandle(b.mapping);
        // Cleared so that a second call does nothing: after a failed CreateBlocks, Start closes
        // the blocks and the destructor comes here again.
        b.view = nullptr;
        b.mapping = nullptr;
    }
    ranges_ = BlockSet{};
}

bool Win32Host::Start(HINSTANCE instance, const HostWindow& window, HostView& view, std::string* why) {
    if (!CreateBlocks(why)) {
        CloseBlocks();
        return false;
    }
    advisor_ = std::make_unique<BridgeAdvisor>(handler_, ranges_, options_);
    // Set before the window exists, because CreateWindowExA already sends messages to WindowProc,
    // which passes them to the view.
    view_ = &view;

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    // Windows takes a system colour number plus 1 in place of a brush; the 1 keeps colour 0 apart
    // from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = window.className.c_str();
    if (!RegisterClassA(&wc)) {
        if (why) *why = "cannot register the window class";
        return false;
    }
    // The last argument, this, comes back in WM_NCCREATE, where WindowProc stores it.
    window_ = CreateWindowExA(0, wc.lpszClassName, window.title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, window.width, window.height, nullptr, window.menu, instance, this);
    if (!window_) {
        if (why) *why = "cannot create the window (is there a display?)";
        return false;
    }
    // Zero of the clock that Run passes on, matching the Step(0) below.
    startTick_ = GetTickCount64();
    advisor_->Step(0);   // status, time and quotes are in place before "ready"
    view_->OnStarted(window_);
    return true;
}

int Win32Host::Run(int showCommand, uint32_t stepMs, const std::vector<std::string>& notes) {
    ShowWindow(window_, showCommand);
    for (const std::string& n : notes) std::printf("%s\n", n.c_str());
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a program waiting for "ready" might not
    // see it.
    std::fflush(stdout);
    for (;;) {
        MSG msg;
        // The queue is emptied before each wait because MsgWaitForMultipleObjects does not wake
        // for messages that an earlier peek has seen and left there.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const uint64_t now = GetTickCount64() - startTick_;
        advisor_->Step(now);
        view_->OnStep(now);
        // Wakes at once for a window message, else after the step's pause.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, stepMs, QS_ALLINPUT);
    }
}

LRESULT CALLBACK Win32Host::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A few messages come before this one and find no host yet, hence the null checks below. There
    // is no return here: the message goes on, and DefWindowProcA's answer lets the creation
    // continue.
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_CLOSE:
        if (host && host->view_) host->view_->OnClosing(hwnd);
        // Sends WM_DESTROY before it returns; that posts WM_QUIT, which ends Run before another
        // step.
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    LRESULT result = 0;
    // The view gets hwnd because window_ is still null for messages sent during creation.
    if (host && host->view_ && host->view_->OnMessage(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace talvin::advisor
