/*
 * Turns texts and library results into output, messages and exit codes for the subcommand
 * handlers. MarkJournal has to run before an export call; afterwards the journal is compared with
 * that snapshot to find the lines the call added. RequestFailure builds on this: it words a result
 * by whether the journal shows its code, then Failure prints it and picks the exit code. The
 * library is loaded only when Api is first needed.
 */
#include "tool/command_context.h"

#include <algorithm>

#include "tool/results.h"
#include "tool/subcommand.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// Writes output that is UTF-8 already (the doctor's JSON): a console gets
// it as UTF-16, anything else the UTF-8 bytes.
void EmitUtf8(const Env& env, TextOutput mode, FILE* to, const std::string& s) {
    if (s.empty()) return;
    if (mode == TextOutput::Readable && env.console && env.console(to, Utf16FromUtf8(s))) return;
    std::fwrite(s.data(), 1, s.size(), to);
}

// The text of a journal line after its '*', as LastError gives it.
std::string AfterStar(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Only the first star splits the line: "a*b*c" gives "b*c". A line without a star comes back
    // whole.
    const size_t star = line.find('*');
    return star == std::string::npos ? line : line.substr(star + 1);
}

}  // namespace

// Writes one piece of output as `mode` asks.
void Emit(const Env& env, TextOutput mode, FILE* to, const std::string& s) {
    if (s.empty()) return;
    // Tested before the console, so a console too gets UTF-8 bytes in this mode. Bytes mode passes
    // both tests and writes the 1251 text unchanged.
    if (mode == TextOutput::Utf8) {
        const std::string utf8 = Utf8From1251(s);
        std::fwrite(utf8.data(), 1, utf8.size(), to);
        return;
    }
    if (mode == TextOutput::Readable && env.console && env.console(to, Utf16From1251(s))) return;
    std::fwrite(s.data(), 1, s.size(), to);
}

const Exports* Context::Api() {
    // A failed load is remembered, so the reason is printed once and later calls return null
    // without trying again.
    if (!api_ && !loadFailed_) {
        std::string error;
        api_ = env_.load ? env_.load(dllPath_, error) : nullptr;
        if (!api_) {
            Err("talvin: " + (error.empty() ? std::string("cannot load TALVIN2.dll") : error) + "\n");
            loadFailed_ = true;
        }
    }
    return api_;
}

void Context::OutUtf8(const std::string& s) const { EmitUtf8(env_, text_, env_.out, s); }

bool Context::ControlBlockExists() const {
    // Zero bytes are asked for because only the block's existence matters. Without a readBlock
    // hook the answer is false.
    return env_.readBlock && env_.readBlock(TALVIN_BLOCK_CONTROL, 0).exists;
}

void Context::MarkJournal() {
    before_.clear();
    watched_ = env_.readJournal != nullptr;
    // An unreadable journal leaves an empty snapshot, so a journal that the call creates counts as
    // new from its first byte.
    if (watched_ && !env_.readJournal(before_)) before_.clear();
}

std::vector<std::string> Context::JournalledSinceMark() const {
    std::vector<std::string> lines;
    std::string now;
    // A journal that cannot be read now gives the same empty list as a call that wrote nothing.
    if (!watched_ || !env_.readJournal(now)) return lines;
    // A journal that shrank or changed was replaced: all of it is new.
    size_t from = now.size() >= before_.size() && now.compare(0, before_.size(), before_) == 0 ? before_.size() : 0;
    // Cuts the new bytes at each line feed. With "a\n" marked and "a\nb\r\n\nc" now, from starts
    // at 2 and the result is "b" and "c": the blank line is dropped, and the last piece needs no
    // line feed.
    while (from < now.size()) {
        size_t end = now.find('\n', from);
        if (end == std::string::npos) end = now.size();
        std::string line = now.substr(from, end - from);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

int Context::Journalled(int32_t r) const {
    if (!watched_) return -1;
    for (const std::string& line : JournalledSinceMark()) {
        protocol::JournalLine parsed;
        if (protocol::ParseJournalLine(line, &parsed) && parsed.code == r) return 1;
    }
    return 0;
}

// An unwatched journal gives -1, which counts as not the advisor's, so the result is then
// explained by CommonMeaning.
bool Context::AdvisorsResult(int32_t r) const { return !LibraryJournalsCode(r) && Journalled(r) == 1; }

void Context::ShowJournal(FILE* to, int32_t r) {
    std::vector<std::string> texts, all;
    if (watched_) {
        for (const std::string& line : JournalledSinceMark()) {
            protocol::JournalLine parsed;
            all.push_back(AfterStar(line));
            if (protocol::ParseJournalLine(line, &parsed) && parsed.code == r) texts.push_back(all.back());
        }
        // No line parsed with code r, so everything the call wrote is shown rather than nothing.
        if (texts.empty()) texts = all;
    } else {
        const Exports* api = Api();
        if (!api) return;
        const char* text = api->LastError();
        // The star put in front is the one AfterStar cuts at, so stars inside the message survive
        // and only its trailing line breaks go.
        std::string s = AfterStar(std::string("*") + (text ? text : ""));
        if (!s.empty()) texts.push_back(s);
    }
    // Each of HistoryKot's attempts may journal the same text.
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    for (const std::string& t : texts) Emit(env_, text_, to, "journal:" + t + "\n");
}

int Usage(const Context& c, const Subcommand& s, const std::string& why) {
    c.Err("talvin " + s.name + ": " + why + "\nusage: talvin " + s.name + " " + s.usage +
          "\n(talvin " + s.name + " --help for more)\n");
    return EXIT_USAGE;
}

bool IntArg(const Context& c, const Subcommand& s, const std::string& what, const std::string& text,
            int32_t& v, int& exit) {
    if (ParseInt(text, v)) return true;
    exit = Usage(c, s, what + " must be a whole number, not '" + text + "'");
    return false;
}

bool RealArg(const Context& c, const Subcommand& s, const std::string& what, const std::string& text,
             double& v, int& exit) {
    if (ParseReal(text, v)) return true;
    exit = Usage(c, s, what + " must be a number, not '" + text + "'");
    return false;
}

// The meaning of a failure result common to the request exports.
std::string CommonMeaning(int32_t r) {
    switch (r) {
    case TALVIN_TERMINAL_CLOSED:
        return "terminal closed: no top-level window whose title holds " TALVIN_TERMINAL_KEYWORDS_TEXT;
    case TALVIN_NOT_FINISHED:
        return "the advisor did not finish in time (or the control block could not be read)";
    case TALVIN_NOT_POSTED:
        return "not sent: no access reached the block, so nothing was posted or written; a retry is safe";
    default: {
        // A number unknown to the library's own list is taken for one the advisor returned.
        const std::string library = LibraryCodeMeaning(r);
        return library.empty() ? "the advisor's error code" : library;
    }
    }
}

int Failure(Context& c, const Subcommand& s, int32_t r, const std::string& meaning, bool journal,
            const std::string& label) {
    c.Err("talvin " + s.name + ": " + (label.empty() ? "" : label + ": ") + "result " + std::to_string(r) +
          ": " + meaning + "\n");
    if (journal) c.ShowJournal(c.env().err, r);
    return ExitCodeFor(r);
}

// A failure of a request export: the advisor's code when the call
// journalled it, else what the library's result of that number means.
int RequestFailure(Context& c, const Subcommand& s, int32_t r) {
    const std::string meaning = c.AdvisorsResult(r) ? "the advisor's error code" : CommonMeaning(r);
    return Failure(c, s, r, meaning, r != TALVIN_TERMINAL_CLOSED);
}

// Why a 0 may hide a block that was never reached.
std::string OlderLibrary() {
    return "a library older than the result " + std::to_string(TALVIN_NOT_POSTED) + " returns 0 then";
}

std::string Counted(int32_t n, const char* one, const char* many) {
    // Only 1 takes the singular; 0 and negative counts take the plural.
    return "(" + std::to_string(n) + " " + (n == 1 ? one : many) + ")\n";
}

}  // namespace talvin::tool
