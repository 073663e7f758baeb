// talvin_mql4_terminal.exe: TalvinBridge.mq4, compiled as C++ over the
// paper market (mql4_paper.h), run as a MetaTrader 4 terminal to
// TALVIN2.dll. The expert's #import is the real talvin-bridge.dll beside
// the program.
//
// The terminal's main window is titled the way a broker's terminal may be,
// without any keyword the library looks for; the chart is a child of it.
// WM_CLOSE (passed on by the bridge's own window from the library's
// Finish) ends it: OnDeinit, then exit code 0. INIT_FAILED: exit code 2.
//
// Settings, as `--key value` on the command line or `key value` lines of
// talvin_mql4_terminal.txt in the current folder (the library starts the
// terminal from terminal.dat without arguments):
//   config FILE          the paper market's settings (default paper.ini)
//   suffix TEXT          the broker's symbol suffix (EURUSD.pro)
//   unquoted NAME        one more Market Watch symbol, without quotes
//   trade_disabled_flag FILE  trading is forbidden while FILE exists
//   clock_flag FILE      a still market (speed 0) runs at 60 while FILE exists
//   log FILE             what the terminal did, one line each
//   second_owner 1       after OnInit a second chart tries to open the DLL
//   TimerMs / Slippage / PublishSymbols / SymbolRule VALUE   the inputs
#include <cstdlib>
#include <fstream>
#include <map>

#include "advisor/host_win32.h"
#include "advisor/whole_file.h"
#include "mt4-test-terminal/mql4_expert.h"
#include "mt4-test-terminal/mql4_paper_terminal.h"
#include "mt4/talvin_bridge.h"
#include "papertrade/engine/settings.h"

uint64_t PaperTickMs() { return GetTickCount64(); }

namespace {

bool g_closing = false;

LRESULT CALLBACK TerminalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        Paper().Log("WM_CLOSE");
        g_closing = true;
        DestroyWindow(hwnd);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::map<std::string, std::string> ReadArguments() {
    std::map<std::string, std::string> args;
    std::ifstream file("talvin_mql4_terminal.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t gap = line.find(' ');
        args[line.substr(0, gap)] = gap == std::string::npos ? "" : line.substr(gap + 1);
    }
    for (int i = 1; i + 1 < __argc; i += 2) {
        std::string key = __argv[i];
        if (key.rfind("--", 0) == 0) key = key.substr(2);
        args[key] = __argv[i + 1];
    }
    return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace talvin;
    std::map<std::string, std::string> args = ReadArguments();
    PaperTerminal& t = Paper();
    if (args.count("log")) t.log = std::fopen(args["log"].c_str(), "w");

    paper::Settings settings;
    settings.speed = 0;
    std::string config = args.count("config") ? args["config"] : "paper.ini";
    std::string text;
    if (advisor::ReadWholeFile(config, text)) {
        std::vector<std::string> errors;
        if (!paper::ApplyIni(settings, text, config, &errors)) {
            t.Log("bad settings " + config + ": " + (errors.empty() ? "" : errors[0]));
            return 2;
        }
    }
    std::string why;
    std::vector<std::string> notes;
    t.market = paper::BuildMarket(settings, &why, &notes);
    if (!t.market) {
        t.Log("no market: " + why);
        return 2;
    }
    t.speed = settings.speed;
    t.startMs = t.market->NowMs();
    t.startTick = PaperTickMs();
    t.suffix = args["suffix"];
    t.unquoted = args["unquoted"];
    t.tradeDisabledFlag = args["trade_disabled_flag"];
    t.clockFlag = args["clock_flag"];
    t.chartSymbol = t.market->SymbolNames().empty() ? "EURUSD" : t.market->SymbolNames()[0];

    // The expert's inputs, as the terminal's input dialog would set them.
    for (const char* name : {"TimerMs", "Slippage", "PublishSymbols", "SymbolRule"}) {
        if (args.count(name)) PaperExpertInput(name, args[name]);
    }

    WNDCLASSA wc = {};
    wc.lpfnWndProc = TerminalProc;
    wc.hInstance = instance;
    wc.lpszClassName = "TalvinMql4Terminal";
    RegisterClassA(&wc);
    WNDCLASSA cc = {};
    cc.lpfnWndProc = DefWindowProcA;
    cc.hInstance = instance;
    cc.lpszClassName = "TalvinMql4Chart";
    RegisterClassA(&cc);
    std::string title = "80012345: Paper Broker Ltd. - Demo Account - [" + t.chartSymbol + t.suffix + ",H1]";
    HWND main = CreateWindowExA(0, "TalvinMql4Terminal", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                nullptr, nullptr, instance, nullptr);
    if (main == nullptr) {
        t.Log("no window");
        return 2;
    }
    HWND chart = CreateWindowExA(0, "TalvinMql4Chart", "chart", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, main, nullptr,
                              instance, nullptr);
    t.chart = chart;
    HWND secondChart = CreateWindowExA(0, "TalvinMql4Chart", "chart 2", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400,
                                       main, nullptr, instance, nullptr);

    if (PaperExpertInit() != 0) {
        t.Log("INIT_FAILED");
        return 2;
    }
    t.Log("init chart " + std::to_string(reinterpret_cast<intptr_t>(chart)));
    if (args["second_owner"] == "1") {
        // A second chart's expert: the DLL is the same instance.
        int owner = 0;
        int r = TalvinBridgeOpen(static_cast<int>(reinterpret_cast<intptr_t>(secondChart)), L"*", &owner);
        int step = TalvinBridgeStep(static_cast<int>(reinterpret_cast<intptr_t>(secondChart)), 0);
        t.Log("second owner result " + std::to_string(r) + " owner " + std::to_string(owner) + " step " +
              std::to_string(step));
    }

    ULONGLONG next = GetTickCount64();
    MSG msg;
    for (;;) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) goto done;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        ULONGLONG now = GetTickCount64();
        if (t.timerMs > 0 && now >= next) {
            PaperExpertTimer();
            next = now + t.timerMs;
        }
        DWORD wait = t.timerMs > 0 && next > now ? static_cast<DWORD>(next - now) : 10;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
done:
    PaperExpertDeinit(0);
    t.Log("deinit");
    return 0;
}
