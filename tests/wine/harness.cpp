/*
 * Holds what scenarios share: the list of registered scenarios, failure reports, printable values,
 * journal checks and the start of other programs. Registrar objects fill the list during static
 * initialization, before main looks names up in it. A failed check goes through NoteFailure, which
 * raises one global count and prints the Context texts alive at that moment; the runner compares
 * the count before and after a scenario. Journal checks build the expected bytes with the
 * protocol's formatter. The count and the context stack have no lock, so checks belong on one
 * thread.
 */
#include "harness.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "winkit/text_escape.h"

namespace talvin::harness {

// ---- scenarios ------------------------------------------------------------

std::vector<Scenario>& Scenarios() {
    // A local static is built at the first call, so a Registrar in another source file can add to
    // it whatever the order of static initialization.
    static std::vector<Scenario> all;
    return all;
}

Registrar::Registrar(const char* identifier, const char* summary, ScenarioFn body,
                     bool needsDll) {
    std::string name(identifier);
    // FindScenario makes the same change to the name it is asked for, which is why both spellings
    // match.
    for (char& c : name)
        if (c == '_') c = '-';
    Scenarios().push_back(Scenario{name, summary, body, needsDll});
}

// ---- checks ---------------------------------------------------------------

namespace {
int g_failures = 0;
std::vector<std::string> g_context;
}  // namespace

void NoteFailure(const char* file, int line, const std::string& message) {
    ++g_failures;
    // Cuts the path at the last forward slash; a path without one is printed whole.
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    std::printf("  FAILED %s:%d: %s\n", base, line, message.c_str());
    // Innermost context first, so the report reads from the failing case outwards.
    for (auto it = g_context.rbegin(); it != g_context.rend(); ++it)
        std::printf("    while %s\n", it->c_str());
    std::fflush(stdout);
}

int FailureCount() { return g_failures; }

Context::Context(std::string text) { g_context.push_back(std::move(text)); }
// Removes the newest entry, not a particular one, so Context objects must end in reverse order of
// creation, as locals do. A ScenarioAbort unwinds them too, leaving nothing behind for the next
// scenario.
Context::~Context() { g_context.pop_back(); }

void Log(const char* format, ...) {
    std::printf("  ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

std::string Show(const std::string& bytes) { return winkit::CLiteral(bytes); }

std::string Show(const char* text) { return text ? Show(std::string(text)) : "(null)"; }

std::string Show(double value) {
    char text[64];
    // 17 significant digits tell any two different doubles apart: 0.1 shows as
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// ---- files ----------------------------------------------------------------

std::string CurrentFolder() {
    char buffer[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // If the buffer is too small, the call returns the size it needs instead of a length, hence
    // the upper test. Failure gives an empty string.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- the journal ----------------------------------------------------------

std::string JournalPath() { return CurrentFolder() + "\\" TALVIN_PROTOKOL_DAT; }

std::string TerminalDatPath() { return CurrentFolder() + "\\" TALVIN_TERMINAL_DAT; }

std::vector<std::string> JournalLines() { return SplitLines(ReadWholeFile(JournalPath())); }

SYSTEMTIME LocalNow() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
}

std::vector<std::string> DateTimeTexts(const TimeSpan& span) {
    std::vector<std::string> texts;
    FILETIME from, to;
    SystemTimeToFileTime(&span.from, &from);
    SystemTimeToFileTime(&span.to, &to);
    ULARGE_INTEGER t, end;
    t.LowPart = from.dwLowDateTime;
    t.HighPart = from.dwHighDateTime;
    end.LowPart = to.dwLowDateTime;
    end.HighPart = to.dwHighDateTime;
    // FILETIME counts steps of 100 ns, so this many make one second.
    const uint64_t second = 10000000;
    // Rounds the start down to a whole second. Without it a span from 12:00:00.900 to 12:00:01.100
    // would give only 12:00:00, as the next step, 12:00:01.900, is past the end.
    t.QuadPart -= t.QuadPart % second;
    // The guard caps the list at 3600 texts, one hour. A span that ends before its rounded start
    // gives an empty list.
    for (int guard = 0; t.QuadPart <= end.QuadPart && guard < 3600; ++guard, t.QuadPart += second) {
        FILETIME ft{t.LowPart, t.HighPart};
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        char date[128] = "", time[128] = "";
        GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, date, sizeof date);
        std::string text = date;
        if (st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0) {
            GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, sizeof time);
            text += " ";
            text += time;
        }
        texts.push_back(text);
    }
    return texts;
}

namespace {

// The one writer's line as it stands on disk: text mode writes its break as CR LF.
std::string JournalLineOnDisk(const std::string& when, const std::string& message, int code) {
    std::string line = protocol::FormatJournalLine(when, message, code);
    if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
    return line;
}

}  // namespace

std::string JournalLineTail(const std::string& message, int code) { return JournalLineOnDisk("", message, code); }

std::string LastErrorAfter(const std::string& message, int code) {
    const std::string line = protocol::FormatJournalLine("", message, code);
    // The date-time is empty here, so the first asterisk is the separator and not part of the
    // message.
    return line.substr(line.find('*') + 1, 100);
}

bool ExpectJournalLine(const std::string& line, const std::string& message, int code,
                       const TimeSpan& span, const char* file, int lineNumber) {
    const std::string tail = JournalLineTail(message, code);
    // The size test must come first: with a shorter line the subtraction would wrap round to a
    // huge offset.
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        NoteFailure(file, lineNumber, "journal line " + Show(line) + " does not end with " + Show(tail));
        return false;
    }
    protocol::JournalLine parsed;
    // Reading back goes through the parser, so a line with the right bytes still fails if the
    // parser splits it differently.
    if (!protocol::ParseJournalLine(line, &parsed) || parsed.message != message || parsed.code != code) {
        NoteFailure(file, lineNumber, "journal line " + Show(line) + " is not read back as message " +
                                          Show(message) + " and code " + std::to_string(code));
        return false;
    }
    std::vector<std::string> texts = DateTimeTexts(span);
    // One match is enough, since the line may have been written in any second of the span.
    for (const std::string& t : texts)
        if (line == JournalLineOnDisk(t, message, code)) return true;
    std::string wanted;
    for (const std::string& t : texts) wanted += (wanted.empty() ? "" : " or ") + Show(t);
    NoteFailure(file, lineNumber, "journal line " + Show(line) + " begins with " + Show(parsed.when) +
                                      ", expected the date-time text " + wanted);
    return false;
}

std::vector<std::string> TerminalLikeTitles() {
    std::vector<std::string> titles;
    for (HWND w : winkit::TopLevelWindows()) {
        // The library reads no more of a title than this.
        const std::string title = winkit::WindowText(w, TALVIN_TITLE_CHARS);
        if (protocol::TitleNamesTerminal(title)) titles.push_back(title);
    }
    return titles;
}

// ---- other programs -------------------------------------------------------

std::string BuildProgram(const std::string& relative) {
    return winkit::FullPath(ProgramFolder() + "..\\..\\" + relative);
}

Child StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string path = program;
    // A bare name is looked for beside the host, not in the current folder, which run.sh makes
    // fresh and empty for each scenario.
    if (path.find_first_of("\\/:") == std::string::npos) path = ProgramFolder() + program;
    Child child;
    std::string why;
    if (!child.Start(path, arguments, &why)) {
        // Must come before the throw: the runner adds no failure for a ScenarioAbort, so the
        // scenario would otherwise pass.
        NoteFailure(__FILE__, __LINE__, why);
        throw ScenarioAbort{};
    }
    return child;
}

Child StartHelper(const std::string& program, const std::vector<std::string>& arguments) {
    Child child = StartProgram(program, arguments);
    // On a timeout the throw also destroys the child object, which ends the program.
    if (!child.WaitForLine("ready", 5000)) {
        NoteFailure(__FILE__, __LINE__,
                    program + " did not get ready; its output: " + Show(child.Output()));
        throw ScenarioAbort{};
    }
    return child;
}

}  // namespace talvin::harness
