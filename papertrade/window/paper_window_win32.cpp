/*
 * Runs the paper terminal's window: its menu, keys, painting, pictures and reports. The host calls
 * OnStarted once the window exists, OnStep as it runs, OnMessage for window messages and OnClosing
 * at the end. Input changes the handler's speed or status, the chart choice or the scroll
 * position, and then asks for a repaint. Paint and Snapshot both go through Render, so a saved
 * picture is drawn by the same code as the screen. Render also stores the text's line and row
 * counts, which scrolling needs afterwards.
 */
#include "papertrade/window/paper_window_win32.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "papertrade/window/bitmap_file_win32.h"
#include "papertrade/chart/chart_layout.h"
#include "papertrade/engine/calendar.h"
#include "papertrade/window/chart_paint_win32.h"
#include "papertrade/engine/live_blocks.h"
#include "papertrade/chart/session_report.h"
#include "papertrade/chart/view_text.h"
#include "talvin2_blocks.h"

namespace talvin::paper {

namespace {

// The timer only marks the window for repainting, four times a second; the market's steps do not
// depend on it.
constexpr UINT_PTR REFRESH_TIMER = 1;
constexpr UINT REFRESH_MS = 250;

// A minimised window is pictured at about its restored client size.
constexpr int SNAPSHOT_WIDTH = 1084, SNAPSHOT_HEIGHT = 842;
// Symbol ids run from 300 to 399 at most, which keeps them clear of the timeframe ids from 500.
// Symbols past the limit have no menu item but can still be reached with Tab.
constexpr size_t MAX_MENU_SYMBOLS = 100;

// WM_COMMAND tells the groups apart by range and gets the index by subtracting the base, so the
// ranges must not overlap.
enum MenuId : UINT {
    MENU_PAUSE = 100,
    MENU_FASTER,
    MENU_SLOWER,
    MENU_STATUS_CLEAR,
    MENU_SNAPSHOT,
    MENU_REPORT,
    MENU_STATUS_BIT0 = 200,   // + bit index 0..7
    MENU_SYMBOL0 = 300,       // + symbol index
    MENU_TIMEFRAME0 = 500,    // + index in ChartTimeframes
};

COLORREF ToneColor(ViewLine::Tone t) {
    switch (t) {
        case ViewLine::Tone::Heading: return RGB(0, 0, 120);
        case ViewLine::Tone::Gain: return RGB(0, 110, 0);
        case ViewLine::Tone::Loss: return RGB(170, 0, 0);
        case ViewLine::Tone::Warning: return RGB(190, 80, 0);
        case ViewLine::Tone::Note: return RGB(90, 90, 170);
        default: return RGB(0, 0, 0);
    }
}

// Indexed by bit number, so the order must follow the status bits.
const char* const STATUS_BIT_NAMES[8] = {"Trade disabled", "No server", "DLL calls disabled", "Balance below 1000",
                                         "Library denied", "(32)", "(64)", "Advisor not attached"};

}  // namespace

// The popups belong to the bar once appended, and the bar to the window that takes it; Windows
// destroys them together. The ids are decoded in OnMessage, which must count symbols and
// timeframes in the same order as here.
HMENU BuildPaperMenu(const std::vector<std::string>& symbols) {
    HMENU bar = CreateMenu();
    HMENU replay = CreatePopupMenu();
    AppendMenuA(replay, MF_STRING, MENU_PAUSE, "&Pause / resume\tSpace");
    AppendMenuA(replay, MF_STRING, MENU_FASTER, "&Faster\t+");
    AppendMenuA(replay, MF_STRING, MENU_SLOWER, "&Slower\t-");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(replay), "&Replay");
    HMENU status = CreatePopupMenu();
    for (int bit = 0; bit < 8; ++bit) {
        // The library's own values, never stored by a terminal.
        const int32_t value = 1 << bit;
        // The other items keep the id of their own bit, so skipping one shifts nothing.
        if (value == TALVIN_STATUS_NO_CONTROL_BLOCK || value == TALVIN_STATUS_NO_TERMINAL) continue;
        AppendMenuA(status, MF_STRING, MENU_STATUS_BIT0 + bit, STATUS_BIT_NAMES[bit]);
    }
    AppendMenuA(status, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(status, MF_STRING, MENU_STATUS_CLEAR, "&All clear");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(status), "&Status");
    HMENU chart = CreatePopupMenu();
    for (size_t i = 0; i < symbols.size() && i < MAX_MENU_SYMBOLS; ++i)
        AppendMenuA(chart, MF_STRING, MENU_SYMBOL0 + static_cast<UINT>(i),
                    (symbols[i] + (i == 0 ? "\tTab" : "")).c_str());
    AppendMenuA(chart, MF_SEPARATOR, 0, nullptr);
    const std::vector<int>& frames = ChartTimeframes();
    // The digit shown is the key that OnMessage takes in WM_CHAR: index 0 is key 1.
    for (size_t i = 0; i < frames.size(); ++i)
        AppendMenuA(chart, MF_STRING, MENU_TIMEFRAME0 + static_cast<UINT>(i),
                    (TimeframeName(frames[i]) + "\t" + std::to_string(i + 1)).c_str());
    AppendMenuA(chart, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(chart, MF_STRING, MENU_SNAPSHOT, "Save &picture\tF12");
    AppendMenuA(chart, MF_STRING, MENU_REPORT, "Write &report\tF11");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(chart), "&Chart");
    return bar;
}

namespace {

// Holds references to the host, handler, market and settings, which must outlive it; it owns its
// two fonts and the live block writer.
class PaperWindow : public advisor::HostView {
public:
    PaperWindow(advisor::Win32Host& host, PaperHandler& handler, Market& market, const Settings& settings)
        : host_(host), handler_(handler), market_(market), settings_(settings),
          speedBeforePause_(settings.speed), symbols_(market.SymbolNames()) {
        font_ = CreateFontA(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
        chartFont_ = MakeChartFont();
        // front() needs a market with at least one symbol. The first one stays chosen when the
        // configured symbol is not in the list.
        choice_.symbol = symbols_.front();
        for (const std::string& s : symbols_)
            if (s == settings.chartSymbol) choice_.symbol = s;
        // Must come after the symbol is settled, because the default timeframe depends on it.
        choice_.timeframe = settings.chartTimeframe ? *settings.chartTimeframe
                                                    : DefaultTimeframe(market_, choice_.symbol);
        snapshotPath_ = settings.snapshot;
    }
    ~PaperWindow() override {
        if (font_) DeleteObject(font_);
        if (chartFont_) DeleteObject(chartFont_);
    }

    // Chooses how lists and account reach the library: in tester mode they are marked stale at
    // each command, with live blocks they are published at each step, and otherwise nothing is set
    // up here. The tester mode wins when both are on.
    void OnStarted(HWND window) override {
        if (handler_.Testing()) {
            // The clock moves only when a command of the host is taken;
            // between two commands nothing in the blocks changes, so what
            // the host sees depends on its commands alone, not on timing.
            host_.Advisor().MutableOptions().onTake = [this](int32_t) { TestStep(); };
            MarkListsAndAccountStale(host_.Blocks());
        } else if (settings_.liveBlocks) {
            // The library takes a plausible balance and any count but -1 as
            // current and asks for nothing then; a terminal keeps them fresh.
            live_ = std::make_unique<LiveBlocks>(market_);
            live_->Publish(host_.Blocks());
        }
        // Gives the curve a starting point before the first step.
        curve_.Record(market_.NowMs(), market_.Account());
        SetTimer(window, REFRESH_TIMER, REFRESH_MS, nullptr);
    }

    void OnStep(uint64_t) override {
        // live_ is null in tester mode and without live blocks. Publishing stops once the advisor
        // is abandoned.
        if (live_ && !host_.Advisor().Abandoned()) live_->Publish(host_.Blocks());
        // A sample is taken when the clock or the market's revision has moved, so a change at an
        // unchanged time is recorded too, while idle steps add nothing.
        if (market_.NowMs() != lastCurveMs_ || market_.Revision() != lastCurveRevision_) {
            lastCurveMs_ = market_.NowMs();
            lastCurveRevision_ = market_.Revision();
            curve_.Record(market_.NowMs(), market_.Account());
        }
    }

    // Tester mode: the step a command makes, before it is carried out.
    void TestStep() {
        const bool ended = handler_.TakeTestStep();
        MarkListsAndAccountStale(host_.Blocks());
        if (!ended) return;
        std::printf("test over: %s to %s, %llu steps\n", FormatServerTime(handler_.TestFromMs() / 1000).c_str(),
                    FormatServerTime(handler_.TestToMs() / 1000).c_str(),
                    static_cast<unsigned long long>(handler_.TestSteps()));
        WriteReport();
    }

    // On closing, files are written only if the settings name them; the menu and keys fall back to
    // default names instead.
    void OnClosing(HWND hwnd) override {
        if (!settings_.snapshot.empty()) Snapshot(hwnd);
        if (!settings_.report.empty()) WriteReport();
    }

    // Returns true when the message is dealt with, with *result as the answer to Windows; false
    // leaves it to the host.
    bool OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
        *result = 0;
        switch (message) {
        case WM_TIMER:
        case WM_SIZE:
            // FALSE asks for no erasing, as the paint covers the whole client area.
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        // The answer 1 says the background is done. Letting Windows erase it would bring back the
        // flicker that off-screen drawing avoids.
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        case WM_PAINT:
            Paint(hwnd);
            return true;
        // Check marks are set just before a popup opens, so they show the state of that moment
        // however it was changed. The same code runs for each popup; ids that a popup lacks are
        // passed over.
        case WM_INITMENUPOPUP: {
            HMENU menu = reinterpret_cast<HMENU>(wParam);
            const int32_t status = handler_.LastStatus();
            for (int bit = 0; bit < 8; ++bit)
                CheckMenuItem(menu, MENU_STATUS_BIT0 + bit,
                              MF_BYCOMMAND | ((status >> bit) & 1 ? MF_CHECKED : MF_UNCHECKED));
            CheckMenuItem(menu, MENU_PAUSE, MF_BYCOMMAND | (paused_ ? MF_CHECKED : MF_UNCHECKED));
            for (size_t i = 0; i < symbols_.size() && i < MAX_MENU_SYMBOLS; ++i)
                CheckMenuItem(menu, MENU_SYMBOL0 + static_cast<UINT>(i),
                              MF_BYCOMMAND | (symbols_[i] == choice_.symbol ? MF_CHECKED : MF_UNCHECKED));
            const std::vector<int>& frames = ChartTimeframes();
            for (size_t i = 0; i < frames.size(); ++i)
                CheckMenuItem(menu, MENU_TIMEFRAME0 + static_cast<UINT>(i),
                              MF_BYCOMMAND | (frames[i] == choice_.timeframe ? MF_CHECKED : MF_UNCHECKED));
            return true;
        }
        case WM_COMMAND: {
            // The low word holds the item's id. At most one of the tests below matches, since the
            // ids and ranges are distinct.
            const UINT id = LOWORD(wParam);
            if (id == MENU_PAUSE) SetPaused(!paused_);
            if (id == MENU_FASTER) ChangeSpeed(2);
            if (id == MENU_SLOWER) ChangeSpeed(0.5);
            if (id == MENU_STATUS_CLEAR) handler_.SetStatusWord(0);
            if (id >= MENU_STATUS_BIT0 && id < MENU_STATUS_BIT0 + 8) {
                // The automatic low-balance bit is not part of what is set here.
                const int32_t bit = 1 << (id - MENU_STATUS_BIT0);
                // XOR flips the chosen bit and keeps the rest: with status 2, choosing bit 0 gives
                // 3, and choosing bit 0 again gives 2.
                handler_.SetStatusWord((handler_.LastStatus() & ~TALVIN_STATUS_LOW_BALANCE) ^ bit);
            }
            // The upper bound is the number of items the menu really has, so the index stays
            // inside symbols_: id 302 is symbols_[2].
            if (id >= MENU_SYMBOL0 && id < MENU_SYMBOL0 + std::min<size_t>(symbols_.size(), MAX_MENU_SYMBOLS))
                choice_.symbol = symbols_[id - MENU_SYMBOL0];
            if (id >= MENU_TIMEFRAME0 && id < MENU_TIMEFRAME0 + ChartTimeframes().size())
                choice_.timeframe = ChartTimeframes()[id - MENU_TIMEFRAME0];
            if (id == MENU_SNAPSHOT) Snapshot(hwnd);
            if (id == MENU_REPORT) WriteReport();
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        }
        // Character keys repeat the menu's commands. "=" counts as "+" because on many keyboards
        // they share a key, so Shift is not needed.
        case WM_CHAR:
            if (wParam == ' ') SetPaused(!paused_);
            if (wParam == '+' || wParam == '=') ChangeSpeed(2);
            if (wParam == '-') ChangeSpeed(0.5);
            // GetKeyState is negative while the key is down, so Shift with Tab steps backwards.
            if (wParam == '\t') NextSymbol(GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
            // Key 3 gives index 2. Digits beyond the number of timeframes change nothing.
            if (wParam >= '1' && wParam < '1' + ChartTimeframes().size())
                choice_.timeframe = ChartTimeframes()[wParam - '1'];
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        // These keys produce no character and so never arrive as WM_CHAR. Keys not listed return
        // false and keep their usual handling.
        case WM_KEYDOWN:
            if (wParam == VK_F12) Snapshot(hwnd);
            else if (wParam == VK_F11) WriteReport();
            else if (wParam == VK_PRIOR) ScrollText(hwnd, TextScroll::PageUp);
            else if (wParam == VK_NEXT) ScrollText(hwnd, TextScroll::PageDown);
            else if (wParam == VK_HOME) ScrollText(hwnd, TextScroll::Home);
            else if (wParam == VK_END) ScrollText(hwnd, TextScroll::End);
            else if (wParam == VK_UP) ScrollText(hwnd, TextScroll::LineUp);
            else if (wParam == VK_DOWN) ScrollText(hwnd, TextScroll::LineDown);
            else return false;
            return true;
        case WM_MOUSEWHEEL: {
            // Three lines a notch is the fallback when the user's setting cannot be read.
            UINT perNotch = 3;
            if (!SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0)) perNotch = 3;
            // WHEEL_PAGESCROLL is a marker for a page at a time, not a count, and would turn
            // negative as an int; 0 is passed to WheelLines in its place.
            const int notchLines = perNotch == WHEEL_PAGESCROLL ? 0 : static_cast<int>(perNotch);
            const int lines = WheelLines(&wheelRemainder_, GET_WHEEL_DELTA_WPARAM(wParam), notchLines, textRows_);
            if (lines != 0) {
                textFirst_ = ScrollTextViewBy(textFirst_, lines, textLines_, textRows_);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    void SetPaused(bool paused) {
        // Without this return a second pause would save the speed 0 it finds, and resuming would
        // leave the clock stopped.
        if (paused == paused_) return;
        paused_ = paused;
        if (paused) {
            speedBeforePause_ = handler_.Speed();
            handler_.SetSpeed(0);
        } else {
            handler_.SetSpeed(speedBeforePause_);
        }
    }

    // The speed stays between 0.25 and 100000: doubling 80000 gives 100000, and halving 0.25
    // leaves it. While paused, only the remembered speed changes, and it takes effect on resuming.
    void ChangeSpeed(double factor) {
        if (paused_) {
            speedBeforePause_ = std::max(0.25, std::min(1e5, speedBeforePause_ * factor));
            return;
        }
        double s = handler_.Speed();
        // A speed of zero could not be multiplied up, so it counts as 1: "faster" then gives 2.
        if (s <= 0) s = 1;
        handler_.SetSpeed(std::max(0.25, std::min(1e5, s * factor)));
    }

    // Lines and rows as last painted: what a key scrolls through.
    void ScrollText(HWND hwnd, TextScroll how) {
        textFirst_ = ScrollTextView(textFirst_, how, textLines_, textRows_);
        InvalidateRect(hwnd, nullptr, FALSE);
    }

    void NextSymbol(int step) {
        const int n = static_cast<int>(symbols_.size());
        int at = 0;
        for (int i = 0; i < n; ++i)
            if (symbols_[i] == choice_.symbol) at = i;
        // Adding n before the second remainder handles a negative step, since % keeps the sign in
        // C++. With 3 symbols, from index 0 back by 1: -1 % 3 is -1, plus 3 is 2, the last symbol.
        choice_.symbol = symbols_[((at + step) % n + n) % n];
    }

    // Everything the window shows, into `dc` of that size.
    ChartScene Render(HDC dc, int width, int height, WindowLayout* layoutOut, AccountStrip* stripOut = nullptr) {
        RECT all{0, 0, width, height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // The text font must be selected before it is measured, as line height and characters per
        // line come from its metrics.
        HGDIOBJ oldFont = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(ANSI_FIXED_FONT));
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        const int lineHeight = tm.tmHeight + 1;
        AdvisorView av;
        av.commandsTaken = host_.Advisor().CommandsTaken();
        av.commandsAnswered = host_.Advisor().CommandsAnswered();
        av.abandoned = host_.Advisor().Abandoned();
        av.paused = paused_;
        av.liveBlocks = settings_.liveBlocks;
        // The text stands from x 8 with as much room on the right.
        const int chars = std::max(1, (width - 16) / std::max<int>(1, tm.tmAveCharWidth));
        const std::vector<ViewLine> lines = BuildView(handler_, av, chars);
        const WindowLayout layout = LayoutWindow(width, height, static_cast<int>(lines.size()), lineHeight);
        if (layoutOut) *layoutOut = layout;

        // The chart's layout sets how many bars are collected, so the layout has to be ready
        // before the data.
        const ChartData data = CollectChartData(market_, choice_, VisibleBarCount(layout.chart));
        ChartScene scene = BuildChart(data, layout.chart);
        PaintPrimitives(dc, scene.items, chartFont_);
        AccountStrip strip = LayoutAccountStrip(curve_.Samples(), layout.strip);
        PaintPrimitives(dc, strip.items, chartFont_);
        // Moved out only after painting; strip must not be read after this line.
        if (stripOut) *stripOut = std::move(strip);

        SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(ANSI_FIXED_FONT));
        // PaintPrimitives puts back the background mode it found, so transparent text has to be
        // asked for again here.
        SetBkMode(dc, TRANSPARENT);
        HPEN rule = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        HGDIOBJ oldPen = SelectObject(dc, rule);
        MoveToEx(dc, 0, layout.text.top, nullptr);
        LineTo(dc, width, layout.text.top);
        SelectObject(dc, oldPen);
        DeleteObject(rule);
        int y = layout.text.top + 6;
        const TextViewport view =
            FitTextView(lines, TextViewRows(layout.text.bottom - y, lineHeight), textFirst_);
        // Takes over the position FitTextView settled on, so the next key or wheel turn starts
        // from what is really shown. A window size or line count that has changed is thus taken in
        // at each paint.
        textFirst_ = view.first;
        textLines_ = static_cast<int>(lines.size());
        textRows_ = TextViewRows(layout.text.bottom - y, lineHeight);
        for (const ViewLine& line : view.rows) {
            SetTextColor(dc, ToneColor(line.tone));
            TextOutA(dc, 8, y, line.text.c_str(), static_cast<int>(line.text.size()));
            y += lineHeight;
        }
        SelectObject(dc, oldFont);
        return scene;
    }

    // BeginPaint and EndPaint must both run, since they clear the region to be painted; otherwise
    // Windows would keep sending WM_PAINT.
    void Paint(HWND hwnd) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // A client area without width or height is drawn as one pixel, so the bitmap always has a
        // real size.
        const int w = std::max<LONG>(1, rc.right), h = std::max<LONG>(1, rc.bottom);
        // Drawn off screen first, so four repaints a second do not flicker.
        HDC mem = CreateCompatibleDC(dc);
        // Made from the window's DC, not from mem: a new memory DC holds a monochrome bitmap, and
        // one compatible with it would have no colours.
        HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldBmp = SelectObject(mem, bmp);
        Render(mem, w, h, nullptr);
        BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        // The bitmap has to leave the DC before it can be deleted.
        SelectObject(mem, oldBmp);
        DeleteObject(bmp);
        DeleteDC(mem);
        EndPaint(hwnd, &ps);
    }

    // The client area as it is painted now, into a BMP file, with the
    // chart's scales beside it in FILE.txt.
    void Snapshot(HWND hwnd) {
        const std::string path = snapshotPath_.empty() ? std::string("talvin-paper.bmp") : snapshotPath_;
        RECT rc;
        GetClientRect(hwnd, &rc);
        int w = rc.right, h = rc.bottom;
        if (w <= 0 || h <= 0 || IsIconic(hwnd)) {
            // Minimised: the picture of the window as it is when restored.
            w = SNAPSHOT_WIDTH;
            h = SNAPSHOT_HEIGHT;
        }
        HDC dc = GetDC(hwnd);
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ oldBmp = SelectObject(mem, bmp);
        WindowLayout layout;
        AccountStrip strip;
        const ChartScene scene = Render(mem, w, h, &layout, &strip);
        // WriteBitmapFile needs the bitmap out of any DC, so it is deselected between drawing and
        // writing.
        SelectObject(mem, oldBmp);
        const bool ok = WriteBitmapFile(mem, bmp, w, h, path);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(hwnd, dc);
        const SymbolInfo* info = market_.Info(choice_.symbol);
        char head[200];
        std::snprintf(head, sizeof head, "client %d %d\nsymbol %s\ntimeframe %d\nstrip %d %d %d %d\n", w, h,
                      choice_.symbol.c_str(), choice_.timeframe, layout.strip.left, layout.strip.top,
                      layout.strip.right, layout.strip.bottom);
        // The digits set how prices in the description are written; 5 is used when the symbol has
        // no info.
        const std::string text = head + DescribeScene(scene, info ? info->digits : 5) + DescribeStrip(strip);
        // No description is written when the picture failed. Success is reported only if both
        // files were written in full.
        FILE* f = ok ? std::fopen((path + ".txt").c_str(), "wb") : nullptr;
        const bool described = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (f) std::fclose(f);
        std::printf("%s %s\n", ok && described ? "snapshot" : "snapshot failed:", path.c_str());
        std::fflush(stdout);
    }

    // The session's report, with the account as it stands now as the
    // curve's last sample.
    void WriteReport() {
        curve_.Record(market_.NowMs(), market_.Account());
        const std::string path = settings_.report.empty() ? std::string("talvin-paper-report.html") : settings_.report;
        std::string why;
        SYSTEMTIME now;
        GetLocalTime(&now);
        char writtenAt[64];
        // The time of writing is the computer's local time and says so, as market times are in
        // server time.
        std::snprintf(writtenAt, sizeof writtenAt, "%04u.%02u.%02u %02u:%02u:%02u local time", now.wYear, now.wMonth,
                      now.wDay, now.wHour, now.wMinute, now.wSecond);
        if (WriteSessionReport(path, market_, settings_, curve_.Samples(), writtenAt, &why))
            std::printf("report %s\n", path.c_str());
        else
            std::printf("report failed: %s\n", why.c_str());
        std::fflush(stdout);
    }

    advisor::Win32Host& host_;
    PaperHandler& handler_;
    Market& market_;
    const Settings& settings_;
    bool paused_ = false;
    // The speed that resuming restores; while paused it is also what the speed keys change.
    double speedBeforePause_;
    HFONT font_ = nullptr;
    HFONT chartFont_ = nullptr;
    std::unique_ptr<LiveBlocks> live_;
    std::vector<std::string> symbols_;
    ChartChoice choice_;
    AccountCurve curve_;
    // No market time from 0 up equals -1, so the first step records a sample.
    int64_t lastCurveMs_ = -1;
    uint64_t lastCurveRevision_ = 0;
    std::string snapshotPath_;
    int textFirst_ = 0;          // the text view's scroll position
    // Both are 0 until the first Render, and afterwards describe the last one, be it a paint or a
    // snapshot.
    int textLines_ = 0, textRows_ = 0;
    // Kept between wheel messages and handed to WheelLines by address.
    int wheelRemainder_ = 0;
};

}  // namespace

// The caller owns the window object and must keep the four arguments alive as long as it. The
// class itself stays private to this source, reached only through HostView.
std::unique_ptr<advisor::HostView> MakePaperWindow(advisor::Win32Host& host, PaperHandler& handler, Market& market,
                                                   const Settings& settings) {
    return std::make_unique<PaperWindow>(host, handler, market, settings);
}

}  // namespace talvin::paper
