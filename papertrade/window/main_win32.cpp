// talvin-paper.exe: the paper terminal.
//
// To the library it is a terminal in every way it can see: a top-level
// window whose title holds a terminal keyword, and the six named blocks,
// served by the reference advisor core over a simulated market (the
// advisor's Windows host, advisor/host_win32.h, runs blocks, window and
// step loop); its window is paper_window_win32's.
//
//   talvin-paper.exe [--config FILE] [--KEY VALUE ...]     (--help lists them)
//
// "ready" goes to standard output once the blocks and the window exist and
// the first step has filled status, time and quotes.
#include "advisor/host_win32.h"
#include "advisor/program_console_win32.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "advisor/whole_file.h"
#include "papertrade/engine/paper_handler.h"
#include "papertrade/window/paper_window_win32.h"
#include "papertrade/engine/settings.h"
#include "talvin_version.h"

namespace talvin::paper {
namespace {

using advisor::FileExists;
using advisor::FindConsole;
using advisor::ProgramFolder;

void Complain(const std::string& text) { advisor::Complain("talvin-paper", "Paper terminal", text); }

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
        if (!advisor::ReadWholeFile(path, text)) {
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

}  // namespace
}  // namespace talvin::paper

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    using namespace talvin;
    using namespace talvin::paper;
    FindConsole();
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("talvin-paper %s\n", TALVIN_VERSION);
        std::fflush(stdout);
        return 0;
    }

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
    options.faults = settings.faults;
    options.faults.onAbandon = [](int32_t code) {
        std::printf("abandon %d\n", static_cast<int>(code));
        std::fflush(stdout);
        ExitProcess(advisor::EXIT_ABANDONED);
    };
    options.invalidateListsOnTrade = !settings.liveBlocks;
    advisor::Win32Host host(handler, advisor::BlockSizes{}, options);
    std::unique_ptr<advisor::HostView> view = MakePaperWindow(host, handler, *market, settings);

    advisor::HostWindow window;
    window.className = "TalvinPaperTerminal";
    window.title = settings.title;
    window.width = settings.windowWidth;
    window.height = settings.windowHeight;
    window.menu = BuildPaperMenu(market->SymbolNames());
    if (!host.Start(instance, window, *view, &why)) {
        Complain(why);
        return advisor::EXIT_CANNOT_START;
    }
    return host.Run(showCommand, 1, notes);
}
