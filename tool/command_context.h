// What every subcommand's handler shares: the output streams in the mode
// the command line asked for, the library loaded on first use, the journal
// watched across a call, and the usage and failure messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/text_page.h"

namespace talvin::tool {

struct Subcommand;

// Writes one piece of output as `mode` asks: a console gets 1251 texts as
// UTF-16, anything else their bytes (or UTF-8 with --utf8).
void Emit(const Env& env, TextOutput mode, FILE* to, const std::string& s);

class Context {
public:
    Context(const Env& env, std::string dllPath, TextOutput text = TextOutput::Readable)
        : env_(env), dllPath_(std::move(dllPath)), text_(text) {}
    const Env& env() const { return env_; }
    const std::string& dllPath() const { return dllPath_; }

    // The library, loaded on first use; null after printing why not.
    const Exports* Api();
    void Out(const std::string& s) const { Emit(env_, text_, env_.out, s); }
    void Err(const std::string& s) const { Emit(env_, text_, env_.err, s); }
    // Output that is UTF-8 already (the doctor's JSON).
    void OutUtf8(const std::string& s) const;
    bool ControlBlockExists() const;

    // Marks the journal before an export call, so that what the call
    // journalled can be told afterwards.
    void MarkJournal();
    // The lines journalled since MarkJournal, whole (with their breaks cut).
    std::vector<std::string> JournalledSinceMark() const;
    // Whether the call since MarkJournal journalled a line of code `r`:
    // -1 unknown (no journal to look at), 0 no, 1 yes.
    int Journalled(int32_t r) const;
    // A nonzero result the advisor gave: the call journalled it, and it is
    // none of the codes the library journals itself.
    bool AdvisorsResult(int32_t r) const;
    // The journal's lines for result r: those the call wrote with code r
    // (or, with none of that code, all it wrote) when the journal was
    // watched, else LastError's last message.
    void ShowJournal(FILE* to, int32_t r);

private:
    const Env& env_;
    std::string dllPath_;
    TextOutput text_;
    const Exports* api_ = nullptr;
    bool loadFailed_ = false;
    bool watched_ = false;
    std::string before_;
};

// A refused command line: why, the usage line, exit 252.
int Usage(const Context& c, const Subcommand& s, const std::string& why);
// An argument read as a number; on a bad text, false with exit set by Usage.
bool IntArg(const Context& c, const Subcommand& s, const std::string& what, const std::string& text,
            int32_t& v, int& exit);
bool RealArg(const Context& c, const Subcommand& s, const std::string& what, const std::string& text,
             double& v, int& exit);

// The meaning of a failure result common to the request exports.
std::string CommonMeaning(int32_t r);
// Prints a failure result with its meaning (and the journal when asked);
// returns its exit code.
int Failure(Context& c, const Subcommand& s, int32_t r, const std::string& meaning, bool journal,
            const std::string& label = "");
// A failure of a request export: the advisor's code when the call
// journalled it, else what the library's result of that number means.
int RequestFailure(Context& c, const Subcommand& s, int32_t r);
// Why a 0 may hide a block that was never reached.
std::string OlderLibrary();
// "(3 bars)\n".
std::string Counted(int32_t n, const char* one, const char* many);

}  // namespace talvin::tool
