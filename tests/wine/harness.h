// A small framework for scenarios that run the real TALVIN2.dll under Wine.
//
// A scenario is a function registered under a name; the host program
// (talvin_host.exe) loads the library once, resolves every export by name and
// by ordinal, and runs the scenarios named on its command line. run.sh starts
// the host once per scenario, each time in a fresh empty current folder,
// because the library keeps its journal there.
//
// Adding a scenario: in any tests/wine/scenarios_*.cpp (picked up by the glob
// in CMakeLists.txt) write
//
//     TALVIN_SCENARIO(window_top_found, "a terminal window on top of the Z-order is found") {
//         auto helper = StartHelper("talvin_window_helper.exe", {"MetaTrader 4"});
//         EXPECT_EQ(32, Dll().Diagnoz());
//     }
//
// EXPECT_* note a failure and go on; REQUIRE_* end the scenario at once.
// Names are written with underscores and shown with dashes
// ("window-top-found"); either form selects it on the command line.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "talvin2_loader.h"
#include "talvin2_protocol.h"
#include "winkit/child_process_win32.h"
#include "winkit/clock_win32.h"
#include "winkit/program_paths_win32.h"
#include "winkit/text_lines.h"
#include "winkit/whole_file.h"
#include "winkit/windows_win32.h"

namespace talvin::harness {

// ---- the library --------------------------------------------------------

// The exports, each resolved by name (the host checks that its ordinal
// gives the same address).
const TalvinExports& Dll();
HMODULE DllModule();
// Address of an export by its row in TalvinExportInfoTable().
void* ExportAddress(int row);
// The row of TalvinExportInfoTable() with this name, -1 for none.
int ExportRow(const char* name);
// Where the host loaded the library from.
const std::string& DllPath();

// ---- scenarios ----------------------------------------------------------

using ScenarioFn = void (*)();
struct Scenario {
    std::string name;  // dashed form
    const char* summary;
    ScenarioFn body;
    bool needsDll;
};
std::vector<Scenario>& Scenarios();

struct Registrar {
    Registrar(const char* identifier, const char* summary, ScenarioFn body, bool needsDll);
};

#define TALVIN_SCENARIO_(identifier, summary, needsDll)                              \
    static void identifier##_scenario();                                             \
    static ::talvin::harness::Registrar identifier##_registrar(#identifier, summary, \
                                                       &identifier##_scenario,       \
                                                       needsDll);                    \
    static void identifier##_scenario()
// A scenario against TALVIN2.dll: the host loads it before running.
#define TALVIN_SCENARIO(identifier, summary) TALVIN_SCENARIO_(identifier, summary, true)
// A scenario of the platform layer alone (talvin_platform_host.exe, which
// links src/platform/win32 directly); no DLL is loaded for it.
#define TALVIN_PLATFORM_SCENARIO(identifier, summary) TALVIN_SCENARIO_(identifier, summary, false)

// ---- checks -------------------------------------------------------------

struct ScenarioAbort {};  // thrown by REQUIRE_*, caught by the runner

void NoteFailure(const char* file, int line, const std::string& message);
int FailureCount();

// Printable form of a value: texts as C literals with \xNN escapes.
std::string Show(const std::string& bytes);
std::string Show(const char* text);
inline std::string Show(char* text) { return Show(static_cast<const char*>(text)); }
std::string Show(double value);
template <typename T>
std::string Show(const T& value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

template <typename A, typename B>
bool CheckEqual(const A& expected, const B& actual, const char* expectedText, const char* actualText,
                const char* file, int line) {
    if (expected == actual) return true;
    NoteFailure(file, line,
                std::string(actualText) + " is " + Show(actual) + ", expected " + expectedText +
                    " = " + Show(expected));
    return false;
}
template <typename A, typename B>
bool CheckNotEqual(const A& unexpected, const B& actual, const char* unexpectedText,
                   const char* actualText, const char* file, int line) {
    if (!(unexpected == actual)) return true;
    NoteFailure(file, line,
                std::string(actualText) + " is " + Show(actual) + ", must not be " + unexpectedText);
    return false;
}

#define EXPECT_TRUE(cond) \
    ((cond) ? true : (::talvin::harness::NoteFailure(__FILE__, __LINE__, "not true: " #cond), false))
#define EXPECT_EQ(expected, actual) \
    ::talvin::harness::CheckEqual((expected), (actual), #expected, #actual, __FILE__, __LINE__)
#define EXPECT_NE(unexpected, actual) \
    ::talvin::harness::CheckNotEqual((unexpected), (actual), #unexpected, #actual, __FILE__, __LINE__)
#define REQUIRE_TRUE(cond) \
    do { if (!EXPECT_TRUE(cond)) throw ::talvin::harness::ScenarioAbort{}; } while (0)
#define REQUIRE_EQ(expected, actual) \
    do { if (!EXPECT_EQ(expected, actual)) throw ::talvin::harness::ScenarioAbort{}; } while (0)

// Context added to every failure noted while it lives (e.g. the case of a
// table being run).
class Context {
public:
    explicit Context(std::string text);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- files of the current folder ----------------------------------------

std::string CurrentFolder();
// ReadWholeFile gives "" for a file that is absent (see FileExists).
using winkit::ReadWholeFile;
using winkit::WriteWholeFile;
bool FileExists(const std::string& path);
// Lines of a file split at LF, each keeping its CR LF or LF ending.
using winkit::SplitLines;
using winkit::WithoutLineEnd;

// ---- the journal --------------------------------------------------------

// TALVIN_PROTOKOL_DAT of the current folder.
std::string JournalPath();
// TALVIN_TERMINAL_DAT of the current folder.
std::string TerminalDatPath();
std::vector<std::string> JournalLines();

// The journal's Russian "terminal closed" in code page 1251.
inline const char TERMINAL_CLOSED_TEXT[] =
    "\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB \xE7\xE0\xEA\xF0\xFB\xF2";

// A span of local time around a call, for the date-time text its journal
// line must begin with.
struct TimeSpan {
    SYSTEMTIME from, to;
};
SYSTEMTIME LocalNow();
// The texts a journal line written between span.from and span.to may begin
// with: user's short date, a blank and long time (the date alone at
// midnight), one per second of the span.
std::vector<std::string> DateTimeTexts(const TimeSpan& span);
// Checks one line on disk: the protocol's journal line (TalvinFormatJournalLine)
// for one of the span's date-time texts, its break CR LF as a text-mode
// write leaves it; TalvinParseJournalLine must read it back.
bool ExpectJournalLine(const std::string& line, const std::string& message, int code,
                       const TimeSpan& span, const char* file, int lineNumber);
#define EXPECT_JOURNAL_LINE(line, message, code, span) \
    ::talvin::harness::ExpectJournalLine((line), (message), (code), (span), __FILE__, __LINE__)
// What such a line holds after its date-time on disk: " * ", the message,
// the code part and CR LF.
std::string JournalLineTail(const std::string& message, int code);
// What LastError hands back after such a line: the text after the
// asterisk, the CR LF read back as LF, cut to 100 characters.
std::string LastErrorAfter(const std::string& message, int code);

// Titles of top-level windows that the library would take for a terminal
// (by the protocol's title rule, TalvinTitleNamesTerminal: the first
// TALVIN_TITLE_CHARS characters, upper-cased, hold a terminal keyword).
std::vector<std::string> TerminalLikeTitles();

// ---- other programs -----------------------------------------------------

// A program started by a scenario; it is ended (WM_CLOSE to its windows,
// then TerminateProcess) when the object goes away. All children are in one
// job that ends with the host, so none outlives a crashed scenario.
using Child = winkit::ChildProcess;

// Starts a program beside the host (or a full path) with the arguments
// quoted the Windows way; REQUIREs that it starts.
Child StartProgram(const std::string& program, const std::vector<std::string>& arguments);
// Starts it and waits (5 s) for its "ready" line; REQUIREs both.
Child StartHelper(const std::string& program, const std::vector<std::string>& arguments);

// Folder that holds the host program, with a trailing backslash.
using winkit::ProgramFolder;
// Full path of a program of the same cross build tree, given relative to its
// top (e.g. "bin\\talvin-advisor.exe"); the host sits in tests\\wine.
std::string BuildProgram(const std::string& relative);

// Top-level windows whose title is exactly `title`.
using winkit::WindowsTitled;

// Milliseconds since an arbitrary start, for measurements printed by
// scenarios (never for pass/fail decisions on speed).
using winkit::NowMs;

}  // namespace talvin::harness
