// talvin-bridge.dll: the terminal side of TALVIN2.dll inside MetaTrader 4.
//
// One instance per terminal process: every chart's expert that imports it
// shares it, so the first expert to open it owns the six blocks and the
// others are refused (each expert runs on a thread of its own, hence the
// lock around every call). Besides the blocks it keeps a hidden top-level
// window whose title holds "MetaTrader": the library finds its terminal by
// such a title, which a broker's own title may lack, and the WM_CLOSE that
// the library's Finish sends there is passed on to the terminal's main
// window. The window lives on a thread of the DLL's own, since the
// expert's thread pumps no messages of ours.
//
// The window thread never takes the lock (so that closing, which waits for
// the thread, can never wait on it), and it holds a reference to this DLL
// until its last instruction (FreeLibraryAndExitThread): when the terminal
// unloads the DLL while the thread is still on its way out, the code stays
// until the thread is gone.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600   // GetTickCount64
#endif
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "mt4/bridge_core.h"
#include "mt4/talvin_bridge.h"

#if defined(__has_include)
#  if __has_include("talvin_version.h")
#    include "talvin_version.h"
#  endif
#endif
#ifndef TALVIN_VERSION_MAJOR
// Trees without the generated header take the project's version from the
// build (mt4/CMakeLists.txt).
#  define TALVIN_VERSION_MAJOR TALVIN_BRIDGE_VERSION_MAJOR
#  define TALVIN_VERSION_MINOR TALVIN_BRIDGE_VERSION_MINOR
#  define TALVIN_VERSION_PATCH TALVIN_BRIDGE_VERSION_PATCH
#endif

namespace {

using talvin::advisor::BlockSet;
using talvin::advisor::BlockSizes;
using talvin::advisor::ByteRange;
using talvin::mt4::OwnerSlot;
using talvin::mt4::Session;
using talvin::mt4::SymbolRule;
using talvin::mt4::Utf16To1251;

constexpr char kWindowClass[] = "TalvinBridgeTerminal";
constexpr char kWindowTitle[] = "TALVIN bridge - MetaTrader 4";
constexpr UINT kQuit = WM_APP + 1;
// The window thread's start and end. The terminal cuts OnDeinit off after
// about 2.5 s: closing waits for the thread at most this long.
constexpr DWORD kWindowStartMs = 5000;
constexpr DWORD kWindowStopMs = 1500;
// The library's exchange lock (src/platform/win32/platform_win32.cpp):
// held by a host from its request until it has read the answer.
constexpr char kExchangeLock[] = "Local\\TALVIN2.MMFSharedDataX1.Exchange";

// One named block of shared memory. The name and size come from the table in CreateBlocks; handle
// and view stay null until the block exists, and CloseBlocks relies on that to undo a
// half-finished creation.
struct Mapping {
    const char* name;
    size_t size;
    HANDLE handle = nullptr;
    void* view = nullptr;
};

// One start of the window thread, shared by the thread and the opener
// (each lets go of its reference when done with it).
struct WindowRun {
    std::atomic<LONG> refs{2};
    HANDLE thread = nullptr;
    HANDLE ready = nullptr;
    HMODULE module = nullptr;   // the thread's reference to this DLL
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> cancelled{false};
};

void Release(WindowRun* run) {
    if (run->refs.fetch_sub(1) != 1) return;
    if (run->ready) CloseHandle(run->ready);
    if (run->thread) CloseHandle(run->thread);
    delete run;
}

CRITICAL_SECTION g_lock;
HINSTANCE g_instance = nullptr;
Mapping g_blocks[6] = {};
bool g_haveBlocks = false;
std::unique_ptr<Session> g_session;
OwnerSlot g_owner;
std::atomic<HWND> g_terminal{nullptr};   // the terminal's main window; read by the window thread
WindowRun* g_window = nullptr;
ULONGLONG g_startTick = 0;
DWORD g_ownerThread = 0;   // the thread the owner last called from

// Holds g_lock for a scope, so that each early return in the exports releases it.
struct Lock {
    Lock() { EnterCriticalSection(&g_lock); }
    ~Lock() { LeaveCriticalSection(&g_lock); }
};

// The cast holds because wchar_t is 16 bits wide on Windows. Arguments that may be null are tested
// by the callers before they come here.
std::string Text(const wchar_t* s) { return Utf16To1251(reinterpret_cast<const uint16_t*>(s)); }
// Milliseconds since the DLL was loaded, the clock handed to Session::Step and Session::Answer.
// Both must read the same clock, since the session compares their times. The 64-bit tick count
// does not wrap after 49.7 days as the 32-bit one does.
uint64_t NowMs() { return GetTickCount64() - g_startTick; }

// The terminal's main window when the expert gave no chart window: the
// first visible, unowned top-level window of this process but ours.
BOOL CALLBACK FindMainWindow(HWND hwnd, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr) {
        return TRUE;
    }
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (lstrcmpA(name, kWindowClass) == 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: {
        // The library's Finish: the terminal is to close.
        HWND terminal = g_terminal.load();
        if (terminal == nullptr || !IsWindow(terminal)) {
            terminal = nullptr;
            EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&terminal));
        }
        if (terminal != nullptr) PostMessageA(terminal, WM_CLOSE, 0, 0);
        return 0;
    }
    case kQuit:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

DWORD WINAPI WindowThread(LPVOID parameter) {
    WindowRun* run = static_cast<WindowRun*>(parameter);
    HMODULE module = run->module;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = g_instance;
    wc.lpszClassName = kWindowClass;
    // Registered still by a thread of an earlier start that is on its way
    // out: the class is ours all the same.
    RegisterClassA(&wc);
    // Top level, never shown: the library counts hidden windows too.
    HWND hwnd = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, g_instance, nullptr);
    run->window.store(hwnd);
    SetEvent(run->ready);
    // An opener that gave up waiting has gone on without this window.
    if (hwnd != nullptr && run->cancelled.load()) DestroyWindow(hwnd);
    if (hwnd != nullptr) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    UnregisterClassA(kWindowClass, g_instance);
    Release(run);
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

// The window on its thread, or null.
WindowRun* StartWindow() {
    WindowRun* run = new WindowRun;
    run->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (run->ready == nullptr ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&WindowProc),
                            &run->module)) {
        run->refs = 1;
        Release(run);
        return nullptr;
    }
    run->thread = CreateThread(nullptr, 0, WindowThread, run, 0, nullptr);
    if (run->thread == nullptr) {
        FreeLibrary(run->module);
        run->refs = 1;
        Release(run);
        return nullptr;
    }
    WaitForSingleObject(run->ready, kWindowStartMs);
    if (run->window.load() == nullptr) {
        // Failed, or not yet there: either way this start is over.
        run->cancelled.store(true);
        HWND late = run->window.load();
        if (late != nullptr) PostMessageA(late, kQuit, 0, 0);
        Release(run);
        return nullptr;
    }
    return run;
}

// Called without the lock: the thread's last steps need none, but the
// wait must not keep other experts' calls out.
void StopWindow(WindowRun* run) {
    if (run == nullptr) return;
    PostMessageA(run->window.load(), kQuit, 0, 0);
    WaitForSingleObject(run->thread, kWindowStopMs);
    Release(run);
}

// Can be called at any stage of creation and more than once: null handles and views are skipped,
// and those released are set to null.
void CloseBlocks() {
    for (Mapping& m : g_blocks) {
        if (m.view) UnmapViewOfFile(m.view);
        if (m.handle) CloseHandle(m.handle);
        m.view = nullptr;
        m.handle = nullptr;
    }
    g_haveBlocks = false;
}

// All or nothing: if one block cannot be had, those already made are released. A failure at the
// third, for instance, closes the first two and leaves the last three null.
int CreateBlocks() {
    BlockSizes sizes;
    const Mapping table[6] = {{TALVIN_BLOCK_CONTROL, sizes.control}, {TALVIN_BLOCK_BARS, sizes.bars},
                              {TALVIN_BLOCK_HISTORY, sizes.history}, {TALVIN_BLOCK_OPEN, sizes.open},
                              {TALVIN_BLOCK_ACCOUNT, sizes.account}, {TALVIN_BLOCK_QUOTES, sizes.quotes}};
    for (int i = 0; i < 6; ++i) {
        g_blocks[i] = table[i];
        Mapping& m = g_blocks[i];
        // INVALID_HANDLE_VALUE asks for memory backed by the paging file instead of a file on
        // disk. The high half of the size is 0, so a block's size must fit in 32 bits.
        m.handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(m.size), m.name);
        // Read at once, before another call can overwrite it: for a name already in use
        // CreateFileMapping still returns a valid handle, and the error code alone tells the two
        // cases apart.
        DWORD error = GetLastError();
        if (m.handle == nullptr) {
            CloseBlocks();
            return TALVIN_BRIDGE_NO_BLOCKS;
        }
        // Someone else already holds a block of this name. CloseBlocks gives up our handle to it;
        // the holder's own handle keeps the block alive.
        if (error == ERROR_ALREADY_EXISTS) {
            CloseBlocks();
            return TALVIN_BRIDGE_BLOCKS_EXIST;
        }
        // A length of 0 maps the whole block.
        m.view = MapViewOfFile(m.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (m.view == nullptr) {
            CloseBlocks();
            return TALVIN_BRIDGE_NO_BLOCKS;
        }
    }
    g_haveBlocks = true;
    return TALVIN_BRIDGE_OK;
}

// Pairs the views with the session's ranges by index, so the order here must be that of the table
// in CreateBlocks. Swapping two entries in one place would have the session write one list into
// another's block. The ranges point into the views, so the blocks must stay mapped while a session
// uses them.
BlockSet Ranges() {
    BlockSet b;
    ByteRange* r[6] = {&b.control, &b.bars, &b.history, &b.open, &b.account, &b.quotes};
    for (int i = 0; i < 6; ++i) *r[i] = ByteRange{g_blocks[i].view, g_blocks[i].size};
    return b;
}

// Blocks kept from an earlier owner say that nobody serves them now.
void PublishNoAdvisor() {
    if (!g_haveBlocks || g_blocks[0].view == nullptr) return;
    auto* control = static_cast<TalvinControlBlock*>(g_blocks[0].view);
    __atomic_store_n(&control->status, static_cast<int32_t>(TALVIN_STATUS_NO_ADVISOR), __ATOMIC_RELEASE);
}

// Whether no host is inside an exchange with the blocks at this moment
// (no lock at all: nobody has ever asked).
bool ExchangeFree() {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kExchangeLock);
    if (mutex == nullptr) return true;
    const DWORD r = WaitForSingleObject(mutex, 0);
    const bool free = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    if (free) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return free;
}

// The session of the owning expert, else null.
Session* Owned(int64_t chart) {
    if (!g_session || !g_owner.Owns(chart)) return nullptr;
    g_ownerThread = GetCurrentThreadId();
    return g_session.get();
}

// The owner lets go; the window is the caller's to stop, without the lock.
WindowRun* LetGo() {
    g_session->Leave(NowMs());
    g_session.reset();
    g_owner.Release(g_owner.Chart());
    g_terminal = nullptr;
    g_ownerThread = 0;
    WindowRun* window = g_window;
    g_window = nullptr;
    return window;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        InitializeCriticalSection(&g_lock);
        g_startTick = GetTickCount64();
    } else if (reason == DLL_THREAD_DETACH) {
        // The owner's thread ended and never closed (an expert cut off in
        // OnDeinit): let go as TalvinBridgeClose would, so that the blocks
        // say nobody serves them and the window thread, which keeps this
        // DLL loaded, ends. No waiting here: the loader's lock is held. A
        // lock held elsewhere is not waited for either.
        if (g_ownerThread == GetCurrentThreadId() && TryEnterCriticalSection(&g_lock)) {
            if (g_session && g_ownerThread == GetCurrentThreadId()) {
                WindowRun* window = LetGo();
                if (window) {
                    PostMessageA(window->window.load(), kQuit, 0, 0);
                    Release(window);
                }
            }
            LeaveCriticalSection(&g_lock);
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        // The blocks go with the DLL: the library then sees no control
        // block (status 32). At process exit (reserved set) the system
        // reclaims everything anyway.
        if (reserved == nullptr) {
            CloseBlocks();
            DeleteCriticalSection(&g_lock);
        }
    }
    return TRUE;
}

int TALVIN_BRIDGE_API TalvinBridgeVersion(void) {
    return TALVIN_VERSION_MAJOR * 10000 + TALVIN_VERSION_MINOR * 100 + TALVIN_VERSION_PATCH;
}

int TALVIN_BRIDGE_API TalvinBridgeOpen(int64_t chart, int chartWindow, const wchar_t* rule, int64_t* owner) {
    Lock lock;
    if (owner) *owner = 0;
    if (g_owner.Held()) {
        if (owner) *owner = g_owner.Chart();
        return TALVIN_BRIDGE_OWNED;
    }
    SymbolRule symbolRule(rule ? Text(rule) : std::string("*"));
    if (!symbolRule.Valid()) return TALVIN_BRIDGE_BAD_RULE;
    const bool madeBlocks = !g_haveBlocks;
    if (madeBlocks) {
        int r = CreateBlocks();
        if (r != TALVIN_BRIDGE_OK) return r;
    }
    HWND chartHandle = reinterpret_cast<HWND>(static_cast<intptr_t>(chartWindow));
    g_terminal = chartHandle != nullptr && IsWindow(chartHandle) ? GetAncestor(chartHandle, GA_ROOT) : nullptr;
    WindowRun* window = StartWindow();
    if (window == nullptr) {
        // No session behind them: blocks made now go again, blocks kept
        // from an earlier owner keep saying that nobody serves them.
        g_terminal = nullptr;
        if (madeBlocks) {
            CloseBlocks();
        } else {
            PublishNoAdvisor();
        }
        return TALVIN_BRIDGE_NO_WINDOW;
    }
    g_window = window;
    g_session = std::make_unique<Session>(Ranges(), symbolRule);
    g_session->SetExchangeProbe(ExchangeFree);
    g_owner.Claim(chart, nullptr);
    g_ownerThread = GetCurrentThreadId();
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeClose(int64_t chart) {
    WindowRun* window = nullptr;
    {
        Lock lock;
        if (Owned(chart) == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
        window = LetGo();
    }
    StopWindow(window);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeState(int64_t chart, int terminalTradeAllowed, int programTradeAllowed,
                                        int expertEnabled, int connected, int dllsAllowed,
                                        int librariesAllowed, int64_t serverTime) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    talvin::mt4::TerminalState state;
    state.terminalTradeAllowed = terminalTradeAllowed != 0;
    state.programTradeAllowed = programTradeAllowed != 0;
    state.expertEnabled = expertEnabled != 0;
    state.connected = connected != 0;
    state.dllsAllowed = dllsAllowed != 0;
    state.librariesAllowed = librariesAllowed != 0;
    s->SetState(state, serverTime);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeAccount(int64_t chart, double balance, double equity, double margin,
                                          double freeMargin) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->SetAccount(balance, equity, margin, freeMargin);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeQuote(int64_t chart, int index, const wchar_t* name, double bid, double ask,
                                        int64_t time) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->SetQuote(index, Text(name), bid, ask, time) ? 1 : 0;
}

int TALVIN_BRIDGE_API TalvinBridgePoolOrder(int64_t chart, int ticket, int type, double lots, double openPrice,
                                            double stopLoss, double takeProfit) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->PoolOrder(ticket, type, lots, openPrice, stopLoss, takeProfit);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgePool(int64_t chart, int historyTotal, int lastHistoryTicket) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->Pool(historyTotal, lastHistoryTicket);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeStep(int64_t chart, int quoteCount) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->Step(quoteCount, NowMs());
}

int TALVIN_BRIDGE_API TalvinBridgeSymbolIs(int64_t chart, const wchar_t* name) {
    Lock lock;
    Session* s = Owned(chart);
    return s != nullptr && s->SymbolIs(Text(name)) ? 1 : 0;
}

int TALVIN_BRIDGE_API TalvinBridgeInt(int64_t chart, int field) {
    Lock lock;
    Session* s = Owned(chart);
    return s ? s->Int(field) : 0;
}

double TALVIN_BRIDGE_API TalvinBridgeReal(int64_t chart, int index) {
    Lock lock;
    Session* s = Owned(chart);
    return s ? s->Real(index) : 0.0;
}

int TALVIN_BRIDGE_API TalvinBridgePosition(int64_t chart, int ticket, const wchar_t* symbol, int type, int tag,
                                           int64_t openTime, double lots, int64_t closeTime, double openPrice,
                                           double stopLoss, double takeProfit, double price, double profit,
                                           double swap, double commission, const wchar_t* comment) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    talvin::mt4::TerminalOrder o;
    o.ticket = ticket;
    o.symbol = Text(symbol);
    o.type = type;
    o.tag = tag;
    o.openTime = openTime;
    o.closeTime = closeTime;
    o.lots = lots;
    o.openPrice = openPrice;
    o.stopLoss = stopLoss;
    o.takeProfit = takeProfit;
    o.price = price;
    o.profit = profit;
    o.swap = swap;
    o.commission = commission;
    o.comment = comment ? Text(comment) : std::string();
    return s->AddPosition(o) ? 1 : 0;
}

int TALVIN_BRIDGE_API TalvinBridgeBar(int64_t chart, int64_t time, double open, double high, double low,
                                      double close, int volume) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->AddBar(time, open, high, low, close, volume) ? 1 : 0;
}

int TALVIN_BRIDGE_API TalvinBridgeAnswer(int64_t chart, int errorCode, const wchar_t* note) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->Answer(errorCode, note ? Text(note) : std::string(), NowMs()) ? 1 : 0;
}

}  // extern "C"
