// talvin_mql4_terminal.exe: TalvinBridge.mq4, compiled as C++ over the
// paper market (mql4_paper.h), run as a MetaTrader 4 terminal to
// TALVIN2.dll, with the real talvin-bridge.dll beside it in
// build/win32/bin/. A user runs it to try a change of the expert before a
// real terminal; the tests run it as the expert's terminal.
//
//   talvin_mql4_terminal.exe [--config FILE] [--KEY VALUE ...]   (--help lists them)
//
// The market: the paper terminal's settings (paper.ini in the current
// folder, then beside the program, or --config), then its options on the
// command line. The terminal's own keys (--help lists them) come from
// talvin_mql4_terminal.txt in the current folder (`key value` lines: the
// library starts the terminal from terminal.dat without arguments), then
// from the command line.
//
// The main window is titled the way a broker's terminal may be, without
// any keyword the library looks for; the charts are its children. WM_CLOSE
// (passed on by the bridge's own window from the library's Finish) ends
// it: OnDeinit of every expert, each cut off after deinit_limit_ms as
// MetaTrader 4 does, then exit code 0. INIT_FAILED of the first chart's
// expert: exit code 2. "ready" goes to standard output once the first
// chart's expert has started.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "advisor/host_win32.h"
#include "advisor/program_console_win32.h"
#include "advisor/whole_file.h"
#include "mt4-test-terminal/mql4_expert.h"
#include "mt4-test-terminal/mql4_paper_terminal.h"
#include "mt4/talvin_bridge.h"
#include "papertrade/engine/settings.h"

uint64_t PaperTickMs() { return GetTickCount64(); }
void PaperSleep(int ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

namespace {

struct TerminalKey {
    const char* key;
    const char* value;
    const char* help;
};
// The test terminal's own keys; every other one is the paper terminal's.
const TerminalKey TERMINAL_KEYS[] = {
    {"suffix", "TEXT", "the broker's symbol suffix (EURUSD.pro)"},
    {"unquoted", "NAME", "one more Market Watch symbol, without quotes"},
    {"market_watch", "LIST", "the Market Watch: these symbols (comma separated) of the\nmarket's; the others only through SymbolSelect (default: all)"},
    {"experts", "N", "charts of the first symbol, H1, each with the expert (1 or 2)"},
    {"busy", "N", "every trade request finds the trade context busy (146) N times first"},
    {"requotes", "N", "every market order and close is requoted (138) N times first"},
    {"off_quotes", "N", "every market order and close is off quotes (136) N times first"},
    {"history_loading", "N", "the first N requests of a series no chart shows find its\nhistory still loading (4066)"},
    {"max_bars", "N", "Max bars in chart: series hold no more (default: no cap)"},
    {"timer_fails", "1", "EventSetMillisecondTimer fails"},
    {"deinit_limit_ms", "MS", "OnDeinit is cut off after this long (default 2500)"},
    {"tick_time", "1", "TimeCurrent is the last tick's time (stands still without ticks)"},
    {"comment_rewrite", "TEXT", "the server replaces every order's comment by TEXT"},
    {"commission_per_lot", "MONEY", "commission of a position, per lot, when it opens"},
    {"swap_per_lot_day", "MONEY", "swap of a position, per lot, for each day held (the first\nday included)"},
    {"trade_disabled_flag", "FILE", "trading is forbidden in the terminal while FILE exists"},
    {"clock_flag", "FILE", "a still market (speed 0) runs at 60 while FILE exists"},
    {"remove_expert_flag", "FILE", "the first chart's expert is removed (OnDeinit) once FILE exists;\nthe terminal runs on"},
    {"log", "FILE", "what the terminal did, one line each"},
    {"second_owner", "1", "after OnInit a second chart's expert tries to open the DLL"},
    {"TimerMs", "MS", "the expert's input TimerMs"},
    {"Slippage", "POINTS", "the expert's input Slippage"},
    {"PublishSymbols", "LIST", "the expert's input PublishSymbols"},
    {"SymbolRule", "RULE", "the expert's input SymbolRule"},
};

bool IsTerminalKey(const std::string& key) {
    for (const TerminalKey& k : TERMINAL_KEYS)
        if (key == k.key) return true;
    return false;
}

std::string Help() {
    std::string out =
        "talvin_mql4_terminal: TalvinBridge.mq4 (compiled as C++) on a paper market, a\n"
        "MetaTrader 4 terminal to TALVIN2.dll with talvin-bridge.dll beside it\n\n"
        "The test terminal's own options (also as `key value` lines of\n"
        "talvin_mql4_terminal.txt in the current folder, with _ for -):\n";
    for (const TerminalKey& k : TERMINAL_KEYS) {
        std::string name = k.key;
        for (char& c : name) c = c == '_' ? '-' : c;
        std::string left = "  --" + name + " " + k.value;
        std::string help = k.help;
        std::string pad(left.size() < 30 ? 30 - left.size() : 1, ' ');
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(30, ' '));
        out += left + pad + help + "\n";
    }
    out += "\nThe market, as the paper terminal takes it:\n\n";
    return out + talvin::paper::SettingsHelp();
}

using talvin::advisor::FileExists;
using talvin::advisor::FindConsole;
using talvin::advisor::ProgramFolder;
void Complain(const std::string& text) {
    talvin::advisor::Complain("talvin_mql4_terminal", "MQL4 test terminal", text);
}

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

// The terminal's keys from talvin_mql4_terminal.txt, then the command line.
std::map<std::string, std::string> TerminalFile() {
    std::map<std::string, std::string> args;
    std::ifstream file("talvin_mql4_terminal.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t gap = line.find(' ');
        args[line.substr(0, gap)] = gap == std::string::npos ? "" : line.substr(gap + 1);
    }
    return args;
}

int Number(const std::map<std::string, std::string>& args, const char* key, int otherwise) {
    auto it = args.find(key);
    return it == args.end() ? otherwise : std::atoi(it->second.c_str());
}
double Real(const std::map<std::string, std::string>& args, const char* key) {
    auto it = args.find(key);
    return it == args.end() ? 0 : std::atof(it->second.c_str());
}

struct DeinitCall {
    size_t chart;
};
DWORD WINAPI DeinitThread(LPVOID p) {
    PaperExpertDeinit(static_cast<DeinitCall*>(p)->chart, 0);
    return 0;
}
// OnDeinit with the terminal's limit: past it the terminal goes on without
// the expert (the thread is left to the process's end, as the terminal
// leaves it).
void DeinitWithin(size_t chart, int limitMs) {
    static DeinitCall calls[PAPER_EXPERTS];
    calls[chart].chart = chart;
    ULONGLONG from = GetTickCount64();
    HANDLE thread = CreateThread(nullptr, 0, DeinitThread, &calls[chart], 0, nullptr);
    if (thread == nullptr) {
        PaperExpertDeinit(chart, 0);
        return;
    }
    bool done = WaitForSingleObject(thread, static_cast<DWORD>(limitMs)) == WAIT_OBJECT_0;
    CloseHandle(thread);
    Paper().Log("deinit chart " + std::to_string(chart) + (done ? " in " : " cut off after ") +
                std::to_string(GetTickCount64() - from) + " ms");
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace talvin;
    FindConsole();
    std::map<std::string, std::string> args = TerminalFile();
    std::vector<std::string> marketArgs;
    for (int i = 1; i < __argc; ++i) {
        std::string a = __argv[i];
        std::string key = a.rfind("--", 0) == 0 ? a.substr(2) : std::string();
        std::string value;
        size_t eq = key.find('=');
        bool inl = eq != std::string::npos;
        if (inl) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
        }
        for (char& c : key) c = c == '-' ? '_' : c;   // --market-watch is market_watch
        if (IsTerminalKey(key)) {
            if (!inl) {
                if (i + 1 >= __argc) {
                    Complain("--" + key + " wants a value\n\n" + Help());
                    return advisor::EXIT_CANNOT_START;
                }
                value = __argv[++i];
            }
            args[key] = value;
        } else {
            marketArgs.push_back(a);
        }
    }
    paper::CommandLine cl;
    std::string why;
    if (!paper::ParseCommandLine(marketArgs, &cl, &why)) {
        Complain(why + "\n\n" + Help());
        return advisor::EXIT_CANNOT_START;
    }
    if (cl.help) {
        std::fputs(Help().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    PaperTerminal& t = Paper();
    if (args.count("log")) t.log = std::fopen(args["log"].c_str(), "w");

    paper::Settings settings;
    settings.speed = 0;
    std::string config = cl.config ? *cl.config
                         : FileExists("paper.ini") ? std::string("paper.ini")
                         : FileExists(ProgramFolder() + "\\paper.ini") ? ProgramFolder() + "\\paper.ini"
                                                                        : std::string();
    if (cl.config && !FileExists(config)) {
        Complain("settings file " + config + " not found");
        return advisor::EXIT_CANNOT_START;
    }
    std::string text;
    if (!config.empty() && advisor::ReadWholeFile(config, text)) {
        std::vector<std::string> errors;
        if (!paper::ApplyIni(settings, text, config, &errors)) {
            Complain("bad settings " + config + ": " + (errors.empty() ? "" : errors[0]));
            t.Log("bad settings " + config + ": " + (errors.empty() ? "" : errors[0]));
            return advisor::EXIT_CANNOT_START;
        }
    }
    for (const auto& [key, value] : cl.options) {
        if (!paper::ApplySetting(settings, "", key, value, &why)) {
            Complain("--" + key + ": " + why);
            return advisor::EXIT_CANNOT_START;
        }
    }
    std::vector<std::string> notes;
    t.market = paper::BuildMarket(settings, &why, &notes);
    if (!t.market) {
        Complain(why);
        t.Log("no market: " + why);
        return advisor::EXIT_CANNOT_START;
    }
    t.speed = settings.speed;
    t.startMs = t.market->NowMs();
    t.startTick = PaperTickMs();
    t.suffix = args["suffix"];
    t.unquoted = args["unquoted"];
    t.tradeDisabledFlag = args["trade_disabled_flag"];
    t.clockFlag = args["clock_flag"];
    t.chartSymbol = t.market->SymbolNames().empty() ? "EURUSD" : t.market->SymbolNames()[0];
    if (args.count("market_watch")) {
        t.watchAll = false;
        std::string list = args["market_watch"] + ",";
        for (size_t from = 0, comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
            std::string name = list.substr(from, comma - from);
            if (name.size() > t.suffix.size() && name.compare(name.size() - t.suffix.size(), t.suffix.size(), t.suffix) == 0)
                name = name.substr(0, name.size() - t.suffix.size());
            if (!name.empty()) t.watch.insert(name);
        }
        t.watch.insert(t.chartSymbol);   // a chart's symbol is always in the Market Watch
    }
    t.busyTimes = Number(args, "busy", 0);
    t.requoteTimes = Number(args, "requotes", 0);
    t.offQuotesTimes = Number(args, "off_quotes", 0);
    t.busyLeft = t.busyTimes;
    t.requoteLeft = t.requoteTimes;
    t.offQuotesLeft = t.offQuotesTimes;
    t.historyLoadingTimes = Number(args, "history_loading", 0);
    t.maxBars = Number(args, "max_bars", 0);
    t.timerFails = Number(args, "timer_fails", 0) != 0;
    t.deinitLimitMs = Number(args, "deinit_limit_ms", 2500);
    t.tickTime = Number(args, "tick_time", 0) != 0;
    t.commentRewrite = args["comment_rewrite"];
    t.commissionPerLot = Real(args, "commission_per_lot");
    t.swapPerLotDay = Real(args, "swap_per_lot_day");
    size_t experts = static_cast<size_t>(Number(args, "experts", 1));
    if (experts < 1 || experts > PAPER_EXPERTS) {
        Complain("--experts: 1 or 2");
        return advisor::EXIT_CANNOT_START;
    }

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
        return advisor::EXIT_CANNOT_START;
    }
    // Charts of one symbol and period, each its own window and id (the
    // terminal's ids are large numbers).
    t.charts.assign(experts, PaperChart());
    for (size_t i = 0; i < experts; ++i) {
        PaperChart& c = t.charts[i];
        c.symbol = t.chartSymbol;
        c.period = 60;
        c.window = CreateWindowExA(0, "TalvinMql4Chart", ("chart " + std::to_string(i + 1)).c_str(),
                                   WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, main, nullptr, instance, nullptr);
        c.id = 131924064213465000LL + static_cast<int64_t>(i) * 1000 + 17;
    }
    t.chart = t.charts[0].window;
    HWND secondChart = CreateWindowExA(0, "TalvinMql4Chart", "chart without expert", WS_CHILD | WS_VISIBLE, 0, 0,
                                       600, 400, main, nullptr, instance, nullptr);

    std::vector<bool> running(experts, false);
    for (size_t i = 0; i < experts; ++i) {
        int r = PaperExpertInit(i);
        t.Log("init chart " + std::to_string(i) + " id " + std::to_string(t.charts[i].id) +
              (r == 0 ? " succeeded" : " failed"));
        if (r != 0 && i == 0) {
            t.Log("INIT_FAILED");
            return advisor::EXIT_CANNOT_START;
        }
        running[i] = r == 0;
        t.charts[i].nextTimer = GetTickCount64();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (args["second_owner"] == "1") {
        // A second chart's expert: the DLL is the same instance.
        int64_t owner = 0;
        int64_t other = 131924064213465000LL + 999;
        int r = TalvinBridgeOpen(other, static_cast<int>(reinterpret_cast<intptr_t>(secondChart)), L"*", &owner);
        int step = TalvinBridgeStep(other, 0);
        t.Log("second owner result " + std::to_string(r) + " owner " + std::to_string(owner) + " step " +
              std::to_string(step));
    }

    const std::string removeFlag = args["remove_expert_flag"];
    MSG msg;
    for (;;) {
        if (running[0] && PaperTerminal::Exists(removeFlag)) {
            // The user removes the expert from its chart: the terminal
            // goes on, its window without the bridge's.
            t.Log("expert removed from chart 0");
            DeinitWithin(0, t.deinitLimitMs);
            running[0] = false;
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) goto done;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        ULONGLONG now = GetTickCount64();
        DWORD wait = 10;
        for (size_t i = 0; i < experts; ++i) {
            PaperChart& c = t.charts[i];
            if (!running[i] || c.timerMs == 0) continue;
            if (now >= c.nextTimer) {
                PaperExpertTimer(i);
                c.nextTimer = now + c.timerMs;
            }
            ULONGLONG left = c.nextTimer > now ? c.nextTimer - now : 0;
            if (left < wait) wait = static_cast<DWORD>(left);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
done:
    for (size_t i = experts; i-- > 0;)
        if (running[i]) DeinitWithin(i, t.deinitLimitMs);
    // The terminal's own account history, for comparing what the host
    // reports with it.
    for (const paper::Order& o : t.market->History()) {
        char line[200];
        std::snprintf(line, sizeof line, "statement %d %d %.2f %.2f %.2f", static_cast<int>(o.ticket), o.type,
                      o.profitCents / 100.0, t.Swap(o, true), t.Commission(o));
        t.Log(line);
    }
    t.Log("deinit");
    return 0;
}
