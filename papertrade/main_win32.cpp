// talvin-paper.exe: the paper terminal.
//
// To the library it is a terminal in every way it can see: a top-level
// window whose title holds a terminal keyword, and the six named blocks,
// served by the reference advisor core over a simulated market (the
// advisor's Windows host, advisor/host_win32.h, runs blocks, window and
// step loop). The window is repainted four times a second.
//
//   talvin-paper.exe [--config FILE] [--KEY VALUE ...]     (--help lists them)
//
// "ready" goes to standard output once the blocks and the window exist and
// the first step has filled status, time and quotes.
#include "advisor/host_win32.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "papertrade/live_blocks.h"
#include "papertrade/paper_handler.h"
#include "papertrade/settings.h"
#include "papertrade/view_text.h"
#include "talvin2_blocks.h"

namespace talvin::paper {
namespace {

// The timer only marks the window for repainting; the simulation advances in the host's steps, so
// changing this interval does not change the replay speed.
constexpr UINT_PTR REFRESH_TIMER = 1;
constexpr UINT REFRESH_MS = 250;

// The eight ids from MENU_STATUS_BIT0 on, 200 to 207, are decoded by subtraction in OnMessage, so
// no other command may take a number in that range.
enum MenuId : UINT {
    MENU_PAUSE = 100,
    MENU_FASTER,
    MENU_SLOWER,
    MENU_STATUS_CLEAR,
    MENU_STATUS_BIT0 = 200,   // + bit index 0..7
};

bool g_haveConsole = false;

// A program without a console has nowhere visible to print, so the text goes to a message box,
// which blocks until it is closed.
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
    // This fails when the parent has no console, for example when started from the desktop; the
    // flag then stays false. After a successful attach the C streams still have to be reopened on
    // CONOUT$ to reach the new console.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        g_haveConsole = true;
    }
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Cuts the program's full path at its last slash of either kind, and falls back to the current
// folder when there is none.
std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

advisor::Faults ToFaults(const FaultSettings& f) {
    advisor::Faults out;
    out.silent = f.silent;
    out.takeDelayMs = f.takeDelayMs;
    out.answerDelayMs = f.answerDelayMs;
    // The error outcome is set only when a code was configured; otherwise out.error keeps its
    // default and the error text is not used.
    if (f.errorCode) out.error = advisor::Outcome{*f.errorCode, f.errorText};
    out.doneValue = f.doneValue;
    out.leaveCommand = f.leaveCommand;
    out.abandon = f.abandon;
    out.onlyCommand = f.onlyCommand;
    return out;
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
    // Help is answered before any settings file is looked for, so a broken paper.ini cannot keep
    // the help from showing.
    if (cl.help) return true;
    std::string path;
    // A file named with --config must exist. The two default places are optional, the current
    // folder is tried before the program's own, and with neither present the path stays empty and
    // the defaults stand.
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
        if (!advisor::ReadWholeFile(path, text)) {
            Complain("cannot read " + path);
            return false;
        }
        // ApplyIni goes on after a bad line, so the user sees every faulty line in one message
        // instead of one per start.
        std::vector<std::string> errors;
        if (!ApplyIni(s, text, path, &errors)) {
            std::string all;
            for (const std::string& e : errors) all += e + "\n";
            Complain(all);
            return false;
        }
    }
    // Options run in the order they were given, so a repeated key ends with its last value. The
    // section is empty here, which lets a key such as EURUSD.spread name its own symbol.
    for (const auto& [key, value] : cl.options) {
        if (!ApplySetting(s, "", key, value, &why)) {
            Complain("--" + key + ": " + why);
            return false;
        }
    }
    return true;
}

COLORREF ToneColor(ViewLine::Tone t) {
    switch (t) {
        case ViewLine::Tone::Heading: return RGB(0, 0, 120);
        case ViewLine::Tone::Gain: return RGB(0, 110, 0);
        case ViewLine::Tone::Loss: return RGB(170, 0, 0);
        case ViewLine::Tone::Warning: return RGB(190, 80, 0);
        default: return RGB(0, 0, 0);
    }
}

const char* const STATUS_BIT_NAMES[8] = {"Trade disabled", "No server", "DLL calls disabled", "Balance below 1000",
                                         "Library denied", "(32)", "(64)", "Advisor not attached"};

// The popups belong to the bar once appended, and the bar to the window that receives it, so
// nothing here destroys them.
HMENU BuildMenu() {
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
        // The position of an item in this menu is therefore not its bit number; its id is what
        // carries the bit.
        if (value == TALVIN_STATUS_NO_CONTROL_BLOCK || value == TALVIN_STATUS_NO_TERMINAL) continue;
        AppendMenuA(status, MF_STRING, MENU_STATUS_BIT0 + bit, STATUS_BIT_NAMES[bit]);
    }
    AppendMenuA(status, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(status, MF_STRING, MENU_STATUS_CLEAR, "&All clear");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(status), "&Status");
    return bar;
}

// The paper terminal's window and what it does around each step.
class PaperView : public advisor::HostView {
public:
    // Host, handler, market and settings are kept as references and must outlive the view; WinMain
    // declares all four before it.
    PaperView(advisor::Win32Host& host, PaperHandler& handler, Market& market, const Settings& settings)
        : host_(host), handler_(handler), market_(market), settings_(settings),
          speedBeforePause_(settings.speed) {
        font_ = CreateFontA(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
    }
    ~PaperView() override {
        if (font_) DeleteObject(font_);
    }

    // Publishes once at the start, so that the blocks do not have to wait for the first OnStep to
    // hold account data.
    void OnStarted(HWND window) override {
        if (settings_.liveBlocks) {
            // The library takes a plausible balance and any count but -1 as
            // current and asks for nothing then; a terminal keeps them fresh.
            live_ = std::make_unique<LiveBlocks>(market_);
            live_->Publish(host_.Blocks());
        }
        SetTimer(window, REFRESH_TIMER, REFRESH_MS, nullptr);
    }

    // live_ is null when live blocks are switched off. After an abandon nothing more is published,
    // so the blocks keep their last contents.
    void OnStep(uint64_t) override {
        if (live_ && !host_.Advisor().Abandoned()) live_->Publish(host_.Blocks());
    }

    bool OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
        *result = 0;
        switch (message) {
        case WM_TIMER:
            // The FALSE leaves out the background erase, since Paint covers the whole client area
            // itself.
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        // Returning 1 tells Windows that the background is done; otherwise it would be cleared
        // before each paint and flicker.
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        case WM_PAINT:
            Paint(hwnd);
            return true;
        // Check marks are brought up to date just before a popup opens. Both popups come through
        // here, and CheckMenuItem ignores ids that the opened one does not contain.
        case WM_INITMENUPOPUP: {
            HMENU menu = reinterpret_cast<HMENU>(wParam);
            const int32_t status = handler_.LastStatus();
            for (int bit = 0; bit < 8; ++bit)
                CheckMenuItem(menu, MENU_STATUS_BIT0 + bit,
                              MF_BYCOMMAND | ((status >> bit) & 1 ? MF_CHECKED : MF_UNCHECKED));
            CheckMenuItem(menu, MENU_PAUSE, MF_BYCOMMAND | (paused_ ? MF_CHECKED : MF_UNCHECKED));
            return true;
        }
        case WM_COMMAND: {
            const UINT id = LOWORD(wParam);
            if (id == MENU_PAUSE) SetPaused(!paused_);
            if (id == MENU_FASTER) ChangeSpeed(2);
            if (id == MENU_SLOWER) ChangeSpeed(0.5);
            if (id == MENU_STATUS_CLEAR) handler_.SetStatusWord(0);
            if (id >= MENU_STATUS_BIT0 && id < MENU_STATUS_BIT0 + 8) {
                // The automatic low-balance bit is not part of what is set here.
                const int32_t bit = 1 << (id - MENU_STATUS_BIT0);
                handler_.SetStatusWord((handler_.LastStatus() & ~TALVIN_STATUS_LOW_BALANCE) ^ bit);
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        }
        case WM_CHAR:
            if (wParam == ' ') SetPaused(!paused_);
            // The = is accepted too because it shares a key with + on many keyboards, so Shift is
            // not needed.
            if (wParam == '+' || wParam == '=') ChangeSpeed(2);
            if (wParam == '-') ChangeSpeed(0.5);
            InvalidateRect(hwnd, nullptr, FALSE);
            return true;
        default:
            return false;
        }
    }

private:
    // Pausing is a speed of 0 with the former speed remembered. The early return matters: a second
    // pause would otherwise store 0 as the speed to go back to.
    void SetPaused(bool paused) {
        if (paused == paused_) return;
        paused_ = paused;
        if (paused) {
            speedBeforePause_ = handler_.Speed();
            handler_.SetSpeed(0);
        } else {
            handler_.SetSpeed(speedBeforePause_);
        }
    }

    // While paused, only the remembered speed changes, so the clock stays stopped and the new
    // speed applies on resume. The result is held between 0.25 and 100000: at 60, Faster gives 120
    // and Slower 30.
    void ChangeSpeed(double factor) {
        if (paused_) {
            speedBeforePause_ = std::max(0.25, std::min(1e5, speedBeforePause_ * factor));
            return;
        }
        double s = handler_.Speed();
        // A clock started with speed 0 could never be sped up by multiplying, so it counts as 1
        // here: Faster then gives 2.
        if (s <= 0) s = 1;
        handler_.SetSpeed(std::max(0.25, std::min(1e5, s * factor)));
    }

    void Paint(HWND hwnd) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Drawn off screen first, so four repaints a second do not flicker.
        HDC mem = CreateCompatibleDC(dc);
        // The bitmap is made from the window's DC, because a fresh memory DC holds a monochrome
        // bitmap and would yield one without colours. The size is at least 1 by 1, as a minimised
        // window has an empty client area.
        HBITMAP bmp = CreateCompatibleBitmap(dc, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom));
        HGDIOBJ oldBmp = SelectObject(mem, bmp);
        FillRect(mem, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        HGDIOBJ oldFont = SelectObject(mem, font_ ? font_ : GetStockObject(ANSI_FIXED_FONT));
        SetBkMode(mem, TRANSPARENT);
        TEXTMETRICA tm;
        GetTextMetricsA(mem, &tm);
        AdvisorView av;
        av.commandsTaken = host_.Advisor().CommandsTaken();
        av.commandsAnswered = host_.Advisor().CommandsAnswered();
        av.abandoned = host_.Advisor().Abandoned();
        av.paused = paused_;
        av.liveBlocks = settings_.liveBlocks;
        int y = 6;
        for (const ViewLine& line : BuildView(handler_, av)) {
            SetTextColor(mem, ToneColor(line.tone));
            TextOutA(mem, 8, y, line.text.c_str(), static_cast<int>(line.text.size()));
            y += tm.tmHeight + 1;
            // Lines below the bottom edge are not drawn; there is no scrolling.
            if (y > rc.bottom) break;
        }
        BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
        // The old font and bitmap go back in first, because a bitmap cannot be deleted while it is
        // selected into a DC. Skipping this would leak one bitmap per repaint.
        SelectObject(mem, oldFont);
        SelectObject(mem, oldBmp);
        DeleteObject(bmp);
        DeleteDC(mem);
        EndPaint(hwnd, &ps);
    }

    advisor::Win32Host& host_;
    PaperHandler& handler_;
    Market& market_;
    const Settings& settings_;
    bool paused_ = false;
    double speedBeforePause_;
    HFONT font_ = nullptr;
    std::unique_ptr<LiveBlocks> live_;
};

}  // namespace
}  // namespace talvin::paper

// Builds market, handler, host and view in that order, each using the ones before it. As locals
// they are destroyed in reverse, so no reference outlives its target.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    using namespace talvin;
    using namespace talvin::paper;
    FindConsole();
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);

    Settings settings;
    bool help = false;
    if (!LoadSettings(args, settings, &help)) return advisor::EXIT_CANNOT_START;
    if (help) {
        std::fputs(SettingsHelp().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }

    std::string why;
    std::vector<std::string> notes;
    std::unique_ptr<Market> market = BuildMarket(settings, &why, &notes);
    if (!market) {
        Complain(why);
        return advisor::EXIT_CANNOT_START;
    }
    PaperHandler handler(*market, HandlerOptionsFrom(settings));

    advisor::Options options;
    options.faults = ToFaults(settings.faults);
    // ExitProcess ends the program without returning to WinMain, so the line is flushed first for
    // whoever reads the output.
    options.faults.onAbandon = [](int32_t code) {
        std::printf("abandon %d\n", static_cast<int>(code));
        std::fflush(stdout);
        ExitProcess(advisor::EXIT_ABANDONED);
    };
    // With live blocks the view writes the lists again after each step, so a trade need not
    // invalidate them; without, they have to be marked stale.
    options.invalidateListsOnTrade = !settings.liveBlocks;
    advisor::Win32Host host(handler, advisor::BlockSizes{}, options);
    PaperView view(host, handler, *market, settings);

    advisor::HostWindow window;
    window.className = "TalvinPaperTerminal";
    window.title = settings.title;
    window.width = 900;
    window.height = 560;
    window.menu = BuildMenu();
    if (!host.Start(instance, window, view, &why)) {
        Complain(why);
        return advisor::EXIT_CANNOT_START;
    }
    return host.Run(showCommand, 1, notes);
}
