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
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600   // GetTickCount64
#endif
#include <windows.h>

#include <memory>
#include <string>

#include "mt4/bridge_core.h"
#include "mt4/talvin_bridge.h"

namespace {

using talvin::advisor::BlockSet;
using talvin::advisor::BlockSizes;
using talvin::advisor::ByteRange;
using talvin::mt4::Session;
using talvin::mt4::SymbolRule;
using talvin::mt4::Utf16To1251;

constexpr char kWindowClass[] = "TalvinBridgeTerminal";
constexpr char kWindowTitle[] = "TALVIN bridge - MetaTrader 4";
// Sent by StopWindow to end the window's thread. It lies above WM_APP, clear of the system's own
// messages, so WindowProc can tell our shutdown from a WM_CLOSE sent by the library.
constexpr UINT kQuit = WM_APP + 1;

// One named block of shared memory. The name and size come from the table in CreateBlocks; handle
// and view stay null until the block exists, and CloseBlocks relies on that to undo a
// half-finished creation.
struct Mapping {
    const char* name;
    size_t size;
    HANDLE handle = nullptr;
    void* view = nullptr;
};

// Guards the globals below for the exports and for WindowProc's read of g_terminal. The window
// thread writes g_window without it and hands it over through the event g_windowReady.
CRITICAL_SECTION g_lock;
HINSTANCE g_instance = nullptr;
Mapping g_blocks[6] = {};
// True once all six blocks are mapped. It outlives a session: TalvinBridgeClose leaves the blocks
// standing, and the next TalvinBridgeOpen takes them over without creating them again.
bool g_haveBlocks = false;
std::unique_ptr<Session> g_session;
// The chart whose expert holds the session. It has meaning while g_session is set; Owned tests the
// session first, so chart 0 does not pass as owner when nobody is.
int g_owner = 0;
HWND g_terminal = nullptr;     // the terminal's main window
HWND g_window = nullptr;       // ours
HANDLE g_thread = nullptr;
HANDLE g_windowReady = nullptr;
ULONGLONG g_startTick = 0;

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

// Runs on the window thread. WM_CLOSE is passed on and swallowed, so it leaves our own window
// standing; the window goes down by kQuit, then WM_DESTROY, then the WM_QUIT that ends the message
// loop.
LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: {
        // The library's Finish: the terminal is to close.
        HWND terminal;
        {
            // The handle is copied under the lock and used after its release, so the post does not
            // hold up the expert's calls.
            Lock lock;
            terminal = g_terminal;
        }
        // Posted, not sent: this thread does not wait while the terminal closes. IsWindow drops a
        // handle whose window has gone since the expert opened the bridge.
        if (terminal != nullptr && IsWindow(terminal)) PostMessageA(terminal, WM_CLOSE, 0, 0);
        return 0;
    }
    case kQuit:
        // A window can be destroyed by the thread that created it and no other, which is why
        // StopWindow posts a message here instead of calling DestroyWindow itself.
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

DWORD WINAPI WindowThread(LPVOID) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = g_instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    // Top level, never shown: the library counts hidden windows too.
    HWND hwnd = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, g_instance, nullptr);
    // Stored before the event is set, so StartWindow sees the result once its wait ends. The event
    // is set for a failed creation too; otherwise StartWindow would sit out its full 10 seconds
    // before reporting it.
    g_window = hwnd;
    SetEvent(g_windowReady);
    if (hwnd == nullptr) return 1;
    MSG msg;
    // GetMessage gives 0 for WM_QUIT and -1 for an error; the test for > 0 ends the loop on both.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The class name is free again for the next StartWindow, as when one expert closes the bridge
    // and another opens it.
    UnregisterClassA(kWindowClass, g_instance);
    return 0;
}

// Starts the window thread and waits for it to report. True means the window exists; after false
// the caller runs StopWindow to collect the thread.
bool StartWindow() {
    g_window = nullptr;
    g_windowReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_thread = CreateThread(nullptr, 0, WindowThread, nullptr, 0, nullptr);
    if (g_thread == nullptr) return false;
    WaitForSingleObject(g_windowReady, 10000);
    CloseHandle(g_windowReady);
    g_windowReady = nullptr;
    return g_window != nullptr;
}

// Ends the window thread and waits for it. It also serves after a failed StartWindow: with no
// thread there is nothing to do, and with a thread but no window no message is posted, since
// WindowThread returns by itself.
void StopWindow() {
    if (g_thread == nullptr) return;
    if (g_window != nullptr) PostMessageA(g_window, kQuit, 0, 0);
    WaitForSingleObject(g_thread, 10000);
    CloseHandle(g_thread);
    g_thread = nullptr;
    g_window = nullptr;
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

// The session of the owning expert, else null.
Session* Owned(int chart) { return g_session && g_owner == chart ? g_session.get() : nullptr; }

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        // The exports take this lock first thing, so it must exist before the first of them can be
        // called. The window and its thread are left to TalvinBridgeOpen: waiting for a new thread
        // inside DllMain would deadlock on the loader lock.
        InitializeCriticalSection(&g_lock);
        g_startTick = GetTickCount64();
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

// Makes the calling chart the owner. The steps run from the cheapest refusal to the costliest
// resource: another owner, a bad rule, then blocks, window and session. g_owner is set last, so a
// failed attempt leaves no owner behind.
int TALVIN_BRIDGE_API TalvinBridgeOpen(int chart, const wchar_t* rule, int* owner) {
    Lock lock;
    if (owner) *owner = 0;
    if (g_session && g_owner != chart) {
        if (owner) *owner = g_owner;
        return TALVIN_BRIDGE_OWNED;
    }
    SymbolRule symbolRule(rule ? Text(rule) : std::string("*"));
    if (!symbolRule.Valid()) return TALVIN_BRIDGE_BAD_RULE;
    // The owner opening again gets OK and keeps its running session; the rule just passed is
    // checked but does not replace the session's.
    if (g_session) return TALVIN_BRIDGE_OK;
    // Blocks left by an earlier session, or by an attempt that failed at the window, are used
    // again.
    if (!g_haveBlocks) {
        int r = CreateBlocks();
        if (r != TALVIN_BRIDGE_OK) return r;
    }
    HWND chartWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(chart));
    // The chart is a child window deep inside the terminal; its root ancestor is the main window
    // that should receive WM_CLOSE. Without a live chart window g_terminal is null and WindowProc
    // forwards nothing.
    g_terminal = chartWindow != nullptr && IsWindow(chartWindow) ? GetAncestor(chartWindow, GA_ROOT) : nullptr;
    if (!StartWindow()) {
        StopWindow();
        return TALVIN_BRIDGE_NO_WINDOW;
    }
    g_session = std::make_unique<Session>(Ranges(), symbolRule);
    g_owner = chart;
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeClose(int chart) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    // Must come before the reset: the session publishes that the expert is gone, and the blocks,
    // which stay mapped, keep that status readable for the library.
    s->Leave();
    g_session.reset();
    g_owner = 0;
    g_terminal = nullptr;
    StopWindow();
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeState(int chart, int tradeAllowed, int connected, int dllsAllowed,
                                        int librariesAllowed, int64_t serverTime) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->SetState(tradeAllowed != 0, connected != 0, dllsAllowed != 0, librariesAllowed != 0, serverTime);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgeAccount(int chart, double balance, double equity, double margin,
                                          double freeMargin) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->SetAccount(balance, equity, margin, freeMargin);
    return TALVIN_BRIDGE_OK;
}

// Gives 1 or 0 for the session's verdict on the quote, or TALVIN_BRIDGE_NOT_OWNER. The quote is
// staged under its index; Step is then told how many there are.
int TALVIN_BRIDGE_API TalvinBridgeQuote(int chart, int index, const wchar_t* name, double bid, double ask,
                                        int64_t time) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->SetQuote(index, Text(name), bid, ask, time) ? 1 : 0;
}

// One call per open or pending order, in pool order, since the session's hash depends on the
// order. TalvinBridgePool closes the walk.
int TALVIN_BRIDGE_API TalvinBridgePoolOrder(int chart, int ticket, int type, double lots, double openPrice,
                                            double stopLoss, double takeProfit) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->PoolOrder(ticket, type, lots, openPrice, stopLoss, takeProfit);
    return TALVIN_BRIDGE_OK;
}

int TALVIN_BRIDGE_API TalvinBridgePool(int chart, int historyTotal, int lastHistoryTicket) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    s->Pool(historyTotal, lastHistoryTicket);
    return TALVIN_BRIDGE_OK;
}

// The return value carries either the code of a command the expert must carry out, 0 for none, or
// TALVIN_BRIDGE_NOT_OWNER.
int TALVIN_BRIDGE_API TalvinBridgeStep(int chart, int quoteCount) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->Step(quoteCount, NowMs());
}

// A caller that is not the owner gets 0, the same as for a symbol that does not match.
int TALVIN_BRIDGE_API TalvinBridgeSymbolIs(int chart, const wchar_t* name) {
    Lock lock;
    Session* s = Owned(chart);
    return s != nullptr && s->SymbolIs(Text(name)) ? 1 : 0;
}

// Reads a field of the waiting command. A caller that is not the owner gets 0, which cannot be
// told from a field holding 0.
int TALVIN_BRIDGE_API TalvinBridgeInt(int chart, int field) {
    Lock lock;
    Session* s = Owned(chart);
    return s ? s->Int(field) : 0;
}

double TALVIN_BRIDGE_API TalvinBridgeReal(int chart, int index) {
    Lock lock;
    Session* s = Owned(chart);
    return s ? s->Real(index) : 0.0;
}

// Adds one record to the list being answered; TalvinBridgeAnswer ends the list. The arguments are
// gathered into a TerminalOrder by name because their order here differs from the struct's: lots,
// for one, stands between the two times.
int TALVIN_BRIDGE_API TalvinBridgePosition(int chart, int ticket, const wchar_t* symbol, int type, int tag,
                                           int64_t openTime, double lots, int64_t closeTime, double openPrice,
                                           double stopLoss, double takeProfit, double price, double profit,
                                           const wchar_t* comment) {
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
    o.comment = comment ? Text(comment) : std::string();
    return s->AddPosition(o) ? 1 : 0;
}

int TALVIN_BRIDGE_API TalvinBridgeBar(int chart, int64_t time, double open, double high, double low,
                                      double close, int volume) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->AddBar(time, open, high, low, close, volume) ? 1 : 0;
}

// Ends the waiting command. The time passed on is the one from which the session counts its grace
// period for a list just written.
int TALVIN_BRIDGE_API TalvinBridgeAnswer(int chart, int errorCode, const wchar_t* note) {
    Lock lock;
    Session* s = Owned(chart);
    if (s == nullptr) return TALVIN_BRIDGE_NOT_OWNER;
    return s->Answer(errorCode, note ? Text(note) : std::string(), NowMs()) ? 1 : 0;
}

}  // extern "C"
