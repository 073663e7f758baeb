#include "tool/startup_commands.h"

#include <cstdio>
#include <memory>
#include <string>

#include "tool/command_context.h"
#include "tool/init_command.h"
#include "tool/init_system.h"
#include "tool/paths.h"
#include "tool/results.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

int RunStatus(Context& c, const Subcommand&, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const int32_t r = api->Diagnoz();
    if (r == TALVIN_TERMINAL_CLOSED) {
        c.Out(std::to_string(TALVIN_TERMINAL_CLOSED) + "  " + CommonMeaning(r) + "\n");
        return EXIT_TERMINAL_CLOSED;
    }
    if (r == 0) {
        c.Out("0  ready: nothing stands in the way\n");
        return EXIT_OK;
    }
    std::string out = std::to_string(r) + "\n";
    for (const std::string& line : DecodeStatus(r)) out += "  " + line + "\n";
    if (r & TALVIN_STATUS_NO_CONTROL_BLOCK) out += "  (talvin inspect tells whether the block exists)\n";
    c.Out(out);
    return ExitCodeFor(r);
}

namespace {

// Start's own bounds: the path prompts it shows at most, and what it reads
// of terminal.dat's first line.
constexpr int PATH_PROMPTS = 5;
constexpr size_t TERMINAL_PATH_CHARS = 249;

// What Start will ask of the user in a box, said on standard output before
// the call: a box of the library's may open where nobody expects one, and
// it waits.
std::string StartWillAsk(const Context& c) {
    if (!c.env().initSystem) return "";
    const std::unique_ptr<InitSystem> system = c.env().initSystem();
    if (!system) return "";
    const std::string folder = system->CurrentDirectory();
    const std::string dat = JoinPath(folder, TALVIN_TERMINAL_DAT);
    if (!system->IsFile(dat)) {
        return TALVIN_TERMINAL_DAT " is missing in " + protocol::ShowBytes(folder) +
               ": Start asks for the terminal's path in a message box (up to " +
               std::to_string(PATH_PROMPTS) + " times, each waiting for OK) and reads the file again after "
               "each; talvin init writes it\n";
    }
    // With a terminal window Start launches nothing, so the path is not read.
    if (c.env().terminalWindow && !c.env().terminalWindow().empty()) return "";
    std::string bytes;
    if (!system->ReadFile(dat, 4096, bytes)) return "";
    std::string path = bytes.substr(0, bytes.find('\n'));
    while (!path.empty() && path.back() == '\r') path.pop_back();
    if (path.size() > TERMINAL_PATH_CHARS) path.resize(TERMINAL_PATH_CHARS);
    if (!path.empty() && system->IsFile(path)) return "";
    return TALVIN_TERMINAL_DAT " names \"" + protocol::ShowBytes(path) +
           "\", which is no file: Start launches nothing and then asks in a message box whether to go on "
           "waiting; talvin init --force writes the file anew\n";
}

}  // namespace

int RunStart(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const std::string ask = StartWillAsk(c);
    if (!ask.empty()) {
        c.Out(ask);
        std::fflush(c.env().out);
    }
    c.MarkJournal();
    const int32_t r = api->Start();
    if (r == 0) {
        c.Out("terminal ready: a terminal window exists and the status word is 0\n");
        return EXIT_OK;
    }
    return Failure(c, s, r, "the terminal did not become ready", true);
}

int RunFinish(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const int32_t r = api->Finish();
    if (r == 0) {
        c.Out("done: the terminal window was sent WM_CLOSE, or no terminal window was open\n");
        return EXIT_OK;
    }
    return Failure(c, s, r, "the terminal window found first could not be found a second time", false);
}

int RunJournal(Context& c, const Subcommand&, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const char* text = api->LastError();
    std::string s = text ? text : "";
    if (s.empty()) {
        c.Err("(no journal message: " TALVIN_PROTOKOL_DAT " is missing, unreadable, or has no line with '*')\n");
        return EXIT_OK;
    }
    if (s.back() != '\n') s += '\n';
    c.Out(s);
    return EXIT_OK;
}

int RunInit(Context& c, const Subcommand& s, const ParsedArgs& a) {
    InitOptions options;
    int exit = 0;
    if (!a.positionals.empty()) options.path = a.positionals[0];
    if (a.Has("terminal") && !IntArg(c, s, "--terminal", a.options.at("terminal"), options.terminal, exit)) return exit;
    if (a.Has("terminal") && options.terminal < 1) return Usage(c, s, "--terminal takes the number of a terminal found, 1 or more");
    if (a.Has("copy-library")) {
        const std::string& w = a.options.at("copy-library");
        if (w != "32" && w != "64") return Usage(c, s, "--copy-library takes 32 or 64, not '" + w + "'");
        options.copyLibrary = w == "32" ? 32 : 64;
    }
    options.force = a.Has("force");
    if (!c.env().initSystem) return EXIT_NO_LIBRARY;
    const std::unique_ptr<InitSystem> system = c.env().initSystem();
    if (!system) return EXIT_NO_LIBRARY;
    return RunInitCommand(*system, options, [&](const std::string& t) { c.Out(t); }, [&](const std::string& t) { c.Err(t); });
}

}  // namespace talvin::tool
