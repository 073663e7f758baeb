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
//         auto helper = harness::StartHelper("talvin_window_helper.exe", {"MetaTrader 4"});
//         EXPECT_EQ(32, harness::Dll().Diagnoz());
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

#include "talvin2.h"

namespace harness {

// ---- the library --------------------------------------------------------

struct Exports {
    TalvinStartFn Start;
    TalvinFinishFn Finish;
    TalvinHistoryKotFn HistoryKot;
    TalvinHistoryPosFn HistoryPos;
    TalvinAccountFn Account;
    TalvinTikKotFn TikKot;
    TalvinOpenPosFn OpenPos;
    TalvinNewPosFn NewPos;
    TalvinClosePosFn ClosePos;
    TalvinClosePosParamFn ClosePosParam;
    TalvinClearCashFn ClearCash;
    TalvinModifyOrderFn ModifyOrder;
    TalvinLastErrorFn LastError;
    TalvinDeletePosFn DeletePos;
    TalvinDiagnozFn Diagnoz;
    TalvinLastTimeFn LastTime;
};

// One row per export: name, ordinal, and the bytes of arguments a stdcall
// callee removes. Row i is ordinal i+1 and the i-th member of Exports.
struct ExportInfo {
    const char* name;
    int ordinal;
    int argumentBytes;
};
extern const ExportInfo kExportTable[16];

const Exports& Dll();
HMODULE DllModule();
// Address of an export by its row in kExportTable.
void* ExportAddress(int row);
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

#define TALVIN_SCENARIO_(identifier, summary, needsDll)                             \
    static void identifier##_scenario();                                            \
    static ::harness::Registrar identifier##_registrar(#identifier, summary,         \
                                                       &identifier##_scenario,      \
                                                       needsDll);                   \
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
    ((cond) ? true : (::harness::NoteFailure(__FILE__, __LINE__, "not true: " #cond), false))
#define EXPECT_EQ(expected, actual) \
    ::harness::CheckEqual((expected), (actual), #expected, #actual, __FILE__, __LINE__)
#define EXPECT_NE(unexpected, actual) \
    ::harness::CheckNotEqual((unexpected), (actual), #unexpected, #actual, __FILE__, __LINE__)
#define REQUIRE_TRUE(cond) \
    do { if (!EXPECT_TRUE(cond)) throw ::harness::ScenarioAbort{}; } while (0)
#define REQUIRE_EQ(expected, actual) \
    do { if (!EXPECT_EQ(expected, actual)) throw ::harness::ScenarioAbort{}; } while (0)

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
// Whole file as bytes; "" when absent (see FileExists).
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
bool WriteBytes(const std::string& path, const std::string& bytes);
// Lines of a file split at LF, each keeping its CR LF or LF ending.
std::vector<std::string> SplitLines(const std::string& bytes);

// ---- the journal --------------------------------------------------------

// protokol.dat of the current folder.
std::string JournalPath();
std::vector<std::string> JournalLines();

// "Терминал закрыт" in code page 1251.
inline const char kTerminalClosed[] =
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
// Checks one line on disk: "<date-time> * <message> (ошибка: <code>) \r\n".
bool ExpectJournalLine(const std::string& line, const std::string& message, int code,
                       const TimeSpan& span, const char* file, int lineNumber);
#define EXPECT_JOURNAL_LINE(line, message, code, span) \
    ::harness::ExpectJournalLine((line), (message), (code), (span), __FILE__, __LINE__)

// Titles of top-level windows that the library would take for a terminal
// (upper-cased first 255 characters hold METATRADER, TELETRADER or
// STRAIGHTHOLD).
std::vector<std::string> TerminalLikeTitles();

// ---- other programs -----------------------------------------------------

// A program started by a scenario; it is ended (WM_CLOSE to its windows,
// then TerminateProcess) when the object goes away. All children are in one
// job that ends with the host, so none outlives a crashed scenario.
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    bool Running() const;
    DWORD ProcessId() const { return pid_; }
    HANDLE Process() const { return process_; }
    // Reads its standard output until a line equal to `line` appears or the
    // time runs out. Everything read is kept in Output().
    bool WaitForLine(const std::string& line, DWORD timeoutMs);
    // Waits for the end of the program; its exit code, or -1 on timeout.
    int WaitForExit(DWORD timeoutMs);
    const std::string& Output() const { return output_; }
    // Sends WM_CLOSE to its top-level windows, waits up to timeoutMs, then
    // terminates it.
    void Stop(DWORD timeoutMs = 3000);

private:
    friend Child StartProgram(const std::string&, const std::vector<std::string>&);
    void Pump();
    HANDLE process_ = nullptr;
    HANDLE readPipe_ = nullptr;
    DWORD pid_ = 0;
    std::string output_;
};

// Starts a program beside the host (or a full path) with the arguments
// quoted the Windows way; REQUIREs that it starts.
Child StartProgram(const std::string& program, const std::vector<std::string>& arguments);
// Starts it and waits (5 s) for its "ready" line; REQUIREs both.
Child StartHelper(const std::string& program, const std::vector<std::string>& arguments);

// Folder that holds the host program, with a trailing backslash.
std::string HostFolder();
// Full path of a program of the same cross build tree, given relative to its
// top (e.g. "advisor\\talvin-advisor.exe"); the host sits in tests\\wine.
std::string BuildProgram(const std::string& relative);

// Top-level windows whose title is exactly `title`.
std::vector<HWND> WindowsTitled(const std::string& title);

// Milliseconds since an arbitrary start, for measurements printed by
// scenarios (never for pass/fail decisions on speed).
double NowMs();

}  // namespace harness
