// The one Windows host of the bridge advisor, for every program that is a
// terminal to the library (talvin-advisor.exe, talvin-paper.exe).
//
// It creates the six named mappings from one size table, puts the advisor
// on them, opens a top-level window whose title holds a terminal keyword
// (the library takes it for the terminal), and steps the advisor about once
// a millisecond while it pumps the window's messages. WM_CLOSE, which the
// library's Finish sends, ends it cleanly. What the window shows and what
// else happens around each step is the program's: it hands in a HostView.
//
//   Win32Host host(handler, sizes, options);
//   if (!host.Start(instance, window, view, &why)) { complain; return 2; }
//   return host.Run(showCommand, stepMs, notes);   // prints "ready" first
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600   // GetTickCount64
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"

namespace talvin::advisor {

// Exit codes shared by the programs: bad settings or no blocks or window;
// the abandon test fault struck.
constexpr int EXIT_CANNOT_START = 2;
constexpr int EXIT_ABANDONED = 3;

struct HostWindow {
    std::string className;
    std::string title;
    int width = 480, height = 200;
    HMENU menu = nullptr;   // the window owns it once created
};

// The program's part of the window and of the loop. One thread only: every
// call comes from inside Start or Run.
class HostView {
public:
    virtual ~HostView() = default;
    // A window message; true when handled, with *result its answer.
    // WM_CLOSE and WM_DESTROY are the host's and never arrive here.
    virtual bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        (void)window, (void)message, (void)wParam, (void)lParam, (void)result;
        return false;
    }
    // After the first step, before the window is shown and "ready" printed.
    virtual void OnStarted(HWND window) { (void)window; }
    // After every step; nowMs counts from the first step.
    virtual void OnStep(uint64_t nowMs) { (void)nowMs; }
    // WM_CLOSE arrived (the library's Finish sends it): the window still
    // stands and is destroyed right after.
    virtual void OnClosing(HWND window) { (void)window; }
};

class Win32Host {
public:
    // A size of 0 leaves that block out.
    Win32Host(Handler& handler, const BlockSizes& sizes, Options options);
    ~Win32Host();
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    // Blocks, advisor, window, first step, view.OnStarted. False with the
    // reason when a block exists already or cannot be made, or the window
    // cannot (no display).
    bool Start(HINSTANCE instance, const HostWindow& window, HostView& view, std::string* why);

    // Shows the window, prints the notes and "ready" on standard output,
    // then steps and pumps until the window is gone. Returns 0.
    int Run(int showCommand, uint32_t stepMs, const std::vector<std::string>& notes);

    BridgeAdvisor& Advisor() { return *advisor_; }
    const BlockSet& Blocks() const { return ranges_; }
    HWND Window() const { return window_; }

private:
    struct Block {
        const char* name;
        size_t size;
        HANDLE mapping = nullptr;
        void* view = nullptr;
    };
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateBlocks(std::string* why);
    void CloseBlocks();

    Handler& handler_;
    Options options_;
    Block blocks_[6];
    BlockSet ranges_;
    std::unique_ptr<BridgeAdvisor> advisor_;
    HostView* view_ = nullptr;
    HWND window_ = nullptr;
    ULONGLONG startTick_ = 0;
};

}  // namespace talvin::advisor
