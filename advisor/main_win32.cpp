// talvin-advisor.exe: the reference bridge advisor as a program of its own.
//
// It stands in for a terminal with the advisor inside (host_win32.h: the
// six named mappings, a window whose title holds a terminal keyword, the
// step loop). The data it serves is fixed (--data FILE); the options make
// it misbehave on purpose, and a WM_COPYDATA message changes the faults
// while it runs.
#include "advisor/host_win32.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "advisor/data_file.h"
#include "advisor/fixed_handler.h"
#include "advisor/program_options.h"
#include "advisor/whole_file.h"
#include "talvin_version.h"

namespace talvin::advisor {
namespace {

FILE* g_log = nullptr;
// The abandon fault's callback is made before the host; it finds the
// advisor here. One thread only.
BridgeAdvisor* g_advisor = nullptr;

void LogLine(const std::string& line) {
    if (!g_log) return;
    std::fputs(line.c_str(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "talvin-advisor: %s\n", text.c_str());
    std::fflush(stderr);
}

// The command log, the run-time fault changes and the lifetime.
class AdvisorView : public HostView {
public:
    AdvisorView(Win32Host& host, FixedHandler& handler, const ProgramOptions& options,
                std::function<void(int32_t)> onAbandon)
        : host_(host), handler_(handler), options_(options), onAbandon_(std::move(onAbandon)) {}

    bool OnMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        if (message != WM_COPYDATA) return false;
        *result = ChangeFaults(reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE : FALSE;
        return true;
    }

    void OnStarted(HWND) override {
        taken_ = host_.Advisor().CommandsTaken();
        answered_ = host_.Advisor().CommandsAnswered();
    }

    void OnStep(uint64_t now) override {
        BridgeAdvisor& advisor = host_.Advisor();
        if (advisor.CommandsTaken() != taken_) {
            taken_ = advisor.CommandsTaken();
            LogLine(FormatTaken(advisor.LastCommand()));
        }
        if (advisor.CommandsAnswered() != answered_) {
            answered_ = advisor.CommandsAnswered();
            LogLine(FormatAnswer(advisor.LastCommand().code, advisor.LastDoneValue(), advisor.LastOutcome(), now));
        }
        if (options_.lifetimeMs > 0 && now >= options_.lifetimeMs && !closing_) {
            closing_ = true;
            DestroyWindow(host_.Window());
        }
    }

private:
    // New faults (and status) from a test, without a restart.
    bool ChangeFaults(const COPYDATASTRUCT* cds) {
        if (!cds || cds->dwData != COPY_DATA_FAULTS) return false;
        std::vector<std::string> args = SplitNulArguments(static_cast<const char*>(cds->lpData), cds->cbData);
        Faults faults;
        bool hasStatus = false;
        int32_t status = 0;
        std::string why;
        if (!ParseRuntimeChange(args, faults, hasStatus, status, &why)) {
            LogLine("refused " + Escape(why));
            return false;
        }
        faults.onAbandon = onAbandon_;
        host_.Advisor().SetFaults(faults);
        if (hasStatus) handler_.status = status;
        std::string line = "faults";
        for (const std::string& a : args) line += " " + Escape(a);
        LogLine(line);
        return true;
    }

    Win32Host& host_;
    FixedHandler& handler_;
    const ProgramOptions& options_;
    std::function<void(int32_t)> onAbandon_;
    uint64_t taken_ = 0, answered_ = 0;
    bool closing_ = false;
};

}  // namespace
}  // namespace talvin::advisor

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    using namespace talvin::advisor;
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
    if (args.size() == 1 && args[0] == "--version") {
        // From a Windows console a windowed program has no standard output
        // of its own until it joins that console.
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
            std::freopen("CONOUT$", "w", stdout);
        std::printf("talvin-advisor %s\n", TALVIN_VERSION);
        std::fflush(stdout);
        return 0;
    }

    ProgramOptions opts;
    std::string why;
    if (!ParseProgramOptions(args, opts, &why)) {
        Complain(why);
        std::fputs(UsageText().c_str(), stderr);
        return EXIT_CANNOT_START;
    }
    if (opts.help) {
        std::fputs(UsageText().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }

    FixedHandler handler;
    handler.serverTime = static_cast<uint32_t>(std::time(nullptr));
    handler.serverTimeFollowsClock = true;
    if (!opts.dataFile.empty()) {
        std::string text;
        if (!ReadWholeFile(opts.dataFile, text)) {
            Complain("cannot read " + opts.dataFile);
            return EXIT_CANNOT_START;
        }
        if (!ParseDataFile(text, handler, static_cast<uint32_t>(std::time(nullptr)), &why)) {
            Complain(opts.dataFile + ": " + why);
            return EXIT_CANNOT_START;
        }
    }
    if (opts.hasStatus) handler.status = opts.status;

    if (opts.logFile == "-") {
        g_log = stdout;
    } else if (!opts.logFile.empty()) {
        g_log = std::fopen(opts.logFile.c_str(), "a");
        if (!g_log) {
            Complain("cannot open " + opts.logFile);
            return EXIT_CANNOT_START;
        }
    }

    // Exiting in the middle of a command: the blocks vanish with the process.
    auto onAbandon = [](int32_t code) {
        if (g_advisor) LogLine(FormatTaken(g_advisor->LastCommand()));
        LogLine("abandon " + std::to_string(code));
        std::fflush(stdout);
        ExitProcess(EXIT_ABANDONED);
    };
    opts.advisor.faults.onAbandon = onAbandon;
    Win32Host host(handler, opts.sizes, opts.advisor);
    AdvisorView view(host, handler, opts, onAbandon);
    HostWindow window;
    window.className = "TalvinBridgeAdvisor";
    window.title = opts.title;
    if (!host.Start(instance, window, view, &why)) {
        Complain(why);
        return EXIT_CANNOT_START;
    }
    g_advisor = &host.Advisor();
    const int code = host.Run(showCommand, opts.stepMs, {});
    g_advisor = nullptr;
    if (g_log && g_log != stdout) std::fclose(g_log);
    return code;
}
