// Start and Finish against the real reference advisor (talvin-advisor.exe)
// and the real message boxes, answered by a second program.
//
// A launch by Start costs its fixed 10-second pause and a Finish its 5
// seconds, so only the scenarios about launching launch; the warnings are
// shown by an advisor the scenario starts itself, whose status word it
// changes at run time.
#include <cstring>

#include "box_answerer.h"
#include "harness.h"

using namespace talvin::harness;
using boxes::AnswerBox;
using boxes::LibraryCall;
using boxes::SeenBox;

namespace {

// ---- what the user reads, in code page 1251 ----------------------------------

// "ВНИМАНИЕ !" (ATTENTION !)
const std::string ATTENTION = "\xC2\xCD\xC8\xCC\xC0\xCD\xC8\xC5 !";
// "Программа терминала не запускается! Продолжить?" (The terminal program
// does not start! Continue?)
const std::string WINDOW_WARNING =
    "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0 "
    "\xED\xE5 \xE7\xE0\xEF\xF3\xF1\xEA\xE0\xE5\xF2\xF1\xFF! \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "Определите путь к терминалу в файле TERMINAL.DAT и нажмите OK" (Set the
// path to the terminal in the file TERMINAL.DAT and press OK)
const std::string PROMPT_CAPTION =
    "\xCE\xEF\xF0\xE5\xE4\xE5\xEB\xE8\xF2\xE5 \xEF\xF3\xF2\xFC \xEA \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xF3 "
    "\xE2 \xF4\xE0\xE9\xEB\xE5 TERMINAL.DAT \xE8 \xED\xE0\xE6\xEC\xE8\xF2\xE5 OK";
// "Например C:\Program Files\MetaTRADER 4\terminal.exe" (For example ...)
const std::string PROMPT_TEXT =
    "\xCD\xE0\xEF\xF0\xE8\xEC\xE5\xF0 C:\\Program Files\\MetaTRADER 4\\terminal.exe";

// Journal: "Не определена программа терминала" (Terminal program not
// determined), code -2.
const std::string START_FAILED =
    "\xCD\xE5 \xEE\xEF\xF0\xE5\xE4\xE5\xEB\xE5\xED\xE0 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 "
    "\xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xE0";
// Journal: "Путь к терминалу не определен" (Path to the terminal not
// determined), code -5.
const std::string NO_PATH =
    "\xCF\xF3\xF2\xFC \xEA \xF2\xE5\xF0\xEC\xE8\xED\xE0\xEB\xF3 \xED\xE5 "
    "\xEE\xEF\xF0\xE5\xE4\xE5\xEB\xE5\xED";

// Status warnings.
// "Торговля запрещена! Продолжить?" (Trading is prohibited! Continue?)
const std::string WARN_TRADE =
    "\xD2\xEE\xF0\xE3\xEE\xE2\xEB\xFF \xE7\xE0\xEF\xF0\xE5\xF9\xE5\xED\xE0! "
    "\xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "Нет связи с сервером! Продолжить?" (No connection with the server! Continue?)
const std::string WARN_SERVER =
    "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8 \xF1 \xF1\xE5\xF0\xE2\xE5\xF0\xEE\xEC! "
    "\xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "Не разрешена работа с DLL-библиотеками! Продолжить?" (Working with DLL
// libraries is not allowed! Continue?)
const std::string WARN_DLL =
    "\xCD\xE5 \xF0\xE0\xE7\xF0\xE5\xF8\xE5\xED\xE0 \xF0\xE0\xE1\xEE\xF2\xE0 \xF1 "
    "DLL-\xE1\xE8\xE1\xEB\xE8\xEE\xF2\xE5\xEA\xE0\xEC\xE8! \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "На счете менее 1000! Продолжить?" (Less than 1000 on the account! Continue?)
const std::string WARN_BALANCE =
    "\xCD\xE0 \xF1\xF7\xE5\xF2\xE5 \xEC\xE5\xED\xE5\xE5 1000! \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "Не разрешен доступ к библиотеке! Продолжить?" (Access to the library is
// not allowed! Continue?)
const std::string WARN_LIBRARY =
    "\xCD\xE5 \xF0\xE0\xE7\xF0\xE5\xF8\xE5\xED \xE4\xEE\xF1\xF2\xF3\xEF \xEA "
    "\xE1\xE8\xE1\xEB\xE8\xEE\xF2\xE5\xEA\xE5! \xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";
// "Не подключен советник TALVIN! Продолжить?" (The TALVIN advisor is not
// attached! Continue?)
const std::string WARN_ADVISOR =
    "\xCD\xE5 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA TALVIN! "
    "\xCF\xF0\xEE\xE4\xEE\xEB\xE6\xE8\xF2\xFC?";

const std::vector<int> YES_NO = {IDYES, IDNO};
const std::vector<int> OK_ONLY = {IDOK};

// The reference advisor's window title: it names MetaTrader, so the library
// takes it for the terminal.
const std::string ADVISOR_TITLE = "TALVIN bridge advisor - MetaTrader 4 (reference)";

// Waits: a box the library shows at once is visible within this.
constexpr DWORD BOX_AT_ONCE_MS = 5000;
// Start pauses 10 s after a launch, Finish 5 s after WM_CLOSE; calls end
// well within these.
constexpr DWORD LAUNCH_CALL_MS = 30000;
constexpr DWORD QUICK_CALL_MS = 10000;

// ---- the advisor's program ----------------------------------------------------

// Built layout: build/X/bin/talvin-advisor.exe beside build/X/tests/wine/.
std::string AdvisorProgram() { return BuildProgram("bin\\talvin-advisor.exe"); }

// What a user types into terminal.dat: the path and a line break, CR LF
// from a Windows editor, LF alone from others.
void WriteTerminalDat(const std::string& program, const char* lineBreak = "\r\n") {
    REQUIRE_TRUE(WriteWholeFile(TerminalDatPath(), program + lineBreak));
}

DWORD ProcessOfWindow(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

// The window exists a moment before its WinMain shows it with the show
// command it was given; a busy machine stretches that moment.
bool BecomesIconic(HWND w, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!IsIconic(w)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

HWND WaitForWindow(const std::string& title, DWORD timeoutMs) {
    const double end = NowMs() + timeoutMs;
    for (;;) {
        std::vector<HWND> found = WindowsTitled(title);
        if (!found.empty()) return found.front();
        if (NowMs() >= end) return nullptr;
        ::Sleep(5);
    }
}

// A process the scenario did not start itself (Start launched it), held by
// its handle from the moment it is seen. Ended, if still running, when the
// object goes: WM_CLOSE to its windows, then TerminateProcess.
class SeenProcess {
public:
    SeenProcess() = default;
    explicit SeenProcess(DWORD pid)
        : pid_(pid),
          process_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE,
                               pid)) {}
    SeenProcess(SeenProcess&& o) noexcept : pid_(o.pid_), process_(o.process_) {
        o.process_ = nullptr;
    }
    SeenProcess& operator=(SeenProcess&& o) noexcept {
        if (this != &o) {
            End();
            pid_ = o.pid_;
            process_ = o.process_;
            o.process_ = nullptr;
        }
        return *this;
    }
    SeenProcess(const SeenProcess&) = delete;
    SeenProcess& operator=(const SeenProcess&) = delete;
    ~SeenProcess() { End(); }

    bool Held() const { return process_ != nullptr; }
    DWORD ProcessId() const { return pid_; }
    bool Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    // Its exit code once it ended within timeoutMs, else -1.
    int WaitForExit(DWORD timeoutMs) const {
        if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    void End() {
        if (!process_) return;
        if (Running()) {
            Log("ending process %lu, left running", static_cast<unsigned long>(pid_));
            for (HWND w : WindowsTitled(ADVISOR_TITLE))
                if (ProcessOfWindow(w) == pid_) PostMessageA(w, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process_, 3000) != WAIT_OBJECT_0) {
                TerminateProcess(process_, 99);
                WaitForSingleObject(process_, 5000);
            }
        }
        CloseHandle(process_);
        process_ = nullptr;
    }

private:
    DWORD pid_ = 0;
    HANDLE process_ = nullptr;
};

// Ends, when it goes, every advisor whose window appeared while it lived and
// still runs: those Start launched in a scenario that failed half-way.
// Advisors that ran before it are left alone.
class AdvisorSweep {
public:
    AdvisorSweep() {
        for (HWND w : WindowsTitled(ADVISOR_TITLE)) before_.push_back(ProcessOfWindow(w));
    }
    ~AdvisorSweep() {
        std::vector<DWORD> done;
        for (HWND w : WindowsTitled(ADVISOR_TITLE)) {
            DWORD pid = ProcessOfWindow(w);
            bool skip = false;
            for (DWORD p : before_) skip = skip || p == pid;
            for (DWORD p : done) skip = skip || p == pid;
            if (skip) continue;
            done.push_back(pid);
            SeenProcess(pid).End();
        }
    }
    AdvisorSweep(const AdvisorSweep&) = delete;
    AdvisorSweep& operator=(const AdvisorSweep&) = delete;

private:
    std::vector<DWORD> before_;
};

// An advisor the scenario starts itself, with the given status word.
Child StartAdvisor(int status) {
    std::string program = AdvisorProgram();
    REQUIRE_TRUE(FileExists(program));
    return StartHelper(program, {"--status", std::to_string(status)});
}

HWND WindowOf(const Child& advisor) {
    for (HWND w : WindowsTitled(ADVISOR_TITLE))
        if (ProcessOfWindow(w) == advisor.ProcessId()) return w;
    return nullptr;
}

// Changes the status word of a running advisor: WM_COPYDATA "--status N".
// It is in the control block after the advisor's next step (about 1 ms).
void SendStatus(const Child& advisor, int status) {
    HWND w = WindowOf(advisor);
    REQUIRE_TRUE(w != nullptr);
    std::string args = std::string("--status") + '\0' + std::to_string(status) + '\0';
    COPYDATASTRUCT data;
    data.dwData = 0x544C5646;  // "TLVF": the advisor's run-time change
    data.cbData = static_cast<DWORD>(args.size());
    data.lpData = &args[0];
    DWORD_PTR accepted = 0;
    REQUIRE_TRUE(SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                     SMTO_ABORTIFHUNG, 5000, &accepted) != 0);
    REQUIRE_TRUE(accepted == TRUE);
}

// SendStatus, then waits until Diagnoz reads the word back.
void SetStatus(const Child& advisor, int status) {
    SendStatus(advisor, status);
    const double end = NowMs() + 2000;
    int seen = -1;
    while ((seen = Dll().Diagnoz()) != status && NowMs() < end) ::Sleep(2);
    REQUIRE_EQ(status, seen);
}

std::string JoinedJournal() {
    std::string all;
    for (const std::string& l : JournalLines()) all += l;
    return all;
}

// Before a scenario: no terminal of any kind, no advisor's blocks, no box.
void RequireQuietDesktop() {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    REQUIRE_TRUE(boxes::VisibleBoxes().empty());
    HANDLE control = OpenFileMappingA(FILE_MAP_READ, FALSE, "MMFSharedDataX1");
    if (control) CloseHandle(control);
    REQUIRE_TRUE(control == nullptr);
}

TimeSpan SpanFrom(const SYSTEMTIME& from) { return TimeSpan{from, LocalNow()}; }

}  // namespace

// ---- Start launches what terminal.dat names ----------------------------------

TALVIN_SCENARIO(start_launches_advisor,
                "terminal.dat names the advisor: Start launches it minimised and returns 0; "
                "Finish closes it") {
    RequireQuietDesktop();
    const std::string program = AdvisorProgram();
    REQUIRE_TRUE(FileExists(program));
    WriteTerminalDat(program);
    AdvisorSweep sweep;

    SeenProcess launched;
    {
        LibraryCall start(LibraryCall::What::Start);
        // The window comes while Start still waits.
        HWND w = WaitForWindow(ADVISOR_TITLE, 5000);
        REQUIRE_TRUE(w != nullptr);
        launched = SeenProcess(ProcessOfWindow(w));
        double windowMs = start.SinceCallMs();
        EXPECT_TRUE(launched.Held());
        // ShellExecute's show command reached the advisor's WinMain.
        EXPECT_TRUE(BecomesIconic(w, 3000));
        EXPECT_TRUE(!start.Returned());

        REQUIRE_TRUE(start.Wait(LAUNCH_CALL_MS));
        EXPECT_EQ(0, start.Result());
        // The fixed pause after a launch; Start returns no sooner.
        EXPECT_TRUE(start.ElapsedMs() >= 9900);
        Log("advisor window after %.0f ms, Start returned %d after %.0f ms", windowMs,
            start.Result(), start.ElapsedMs());
    }
    EXPECT_TRUE(launched.Running());
    EXPECT_EQ(1u, WindowsTitled(ADVISOR_TITLE).size());
    EXPECT_TRUE(boxes::VisibleBoxes().empty());
    EXPECT_TRUE(!FileExists(JournalPath()));
    EXPECT_EQ(0, Dll().Diagnoz());

    {
        LibraryCall finish(LibraryCall::What::Finish);
        REQUIRE_TRUE(finish.Wait(QUICK_CALL_MS + 5000));
        EXPECT_EQ(0, finish.Result());
        EXPECT_TRUE(finish.ElapsedMs() >= 4900);
        Log("Finish returned %d after %.0f ms", finish.Result(), finish.ElapsedMs());
    }
    // WM_CLOSE ends it with exit code 0 well within Finish's pause; its
    // blocks go with it.
    EXPECT_EQ(0, launched.WaitForExit(1000));
    EXPECT_EQ(0u, WindowsTitled(ADVISOR_TITLE).size());
    HANDLE control = OpenFileMappingA(FILE_MAP_READ, FALSE, "MMFSharedDataX1");
    EXPECT_TRUE(control == nullptr);
    if (control) CloseHandle(control);
    EXPECT_TRUE(!FileExists(JournalPath()));

    SYSTEMTIME from = LocalNow();
    EXPECT_EQ(999, Dll().Diagnoz());
    std::vector<std::string> journal = JournalLines();
    if (EXPECT_EQ(1u, journal.size()))
        EXPECT_JOURNAL_LINE(journal[0], TERMINAL_CLOSED_TEXT, 999, SpanFrom(from));
    // terminal.dat is the user's: read, never changed.
    EXPECT_EQ(program + "\r\n", ReadWholeFile(TerminalDatPath()));
}

// ---- status warnings ------------------------------------------------------------

TALVIN_SCENARIO(start_warning_boxes,
                "each status warning: caption, 1251 text, Yes and No only; No gives -1 and "
                "the -2 journal line") {
    RequireQuietDesktop();
    struct WarningCase {
        int status;
        const std::string* text;
    };
    // Single bits, then mixtures: the first warning in the order trading,
    // server, DLL, balance, library, advisor is the one shown.
    const std::vector<WarningCase> cases = {
        {TALVIN_STATUS_TRADE_DISABLED, &WARN_TRADE},
        {TALVIN_STATUS_NO_SERVER, &WARN_SERVER},
        {TALVIN_STATUS_DLL_DISABLED, &WARN_DLL},
        {TALVIN_STATUS_LOW_BALANCE, &WARN_BALANCE},
        {TALVIN_STATUS_LIBRARY_DENIED, &WARN_LIBRARY},
        {TALVIN_STATUS_NO_ADVISOR, &WARN_ADVISOR},
        {TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_DLL_DISABLED, &WARN_TRADE},
        {TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_NO_ADVISOR, &WARN_SERVER},
        {TALVIN_STATUS_DLL_DISABLED | TALVIN_STATUS_LOW_BALANCE | TALVIN_STATUS_LIBRARY_DENIED,
         &WARN_DLL},
        {TALVIN_STATUS_LOW_BALANCE | TALVIN_STATUS_NO_ADVISOR, &WARN_BALANCE},
        {TALVIN_STATUS_LIBRARY_DENIED | TALVIN_STATUS_NO_ADVISOR, &WARN_LIBRARY},
        {0x9F, &WARN_TRADE},  // every warning bit at once
    };
    // The path is known and the terminal runs: no prompt, no launch.
    WriteTerminalDat(AdvisorProgram());
    Child advisor = StartAdvisor(cases.front().status);

    size_t lines = 0;
    for (const WarningCase& c : cases) {
        Context ctx("status " + std::to_string(c.status));
        SetStatus(advisor, c.status);
        SYSTEMTIME from = LocalNow();
        LibraryCall start(LibraryCall::What::Start);
        SeenBox box = AnswerBox(ATTENTION, IDNO, BOX_AT_ONCE_MS);
        EXPECT_BOX(box, ATTENTION, *c.text, YES_NO, IDNO, start);
        if (!EXPECT_TRUE(start.Wait(QUICK_CALL_MS))) continue;
        TimeSpan span = SpanFrom(from);
        EXPECT_EQ(-1, start.Result());
        // One box per No, and nothing after it.
        EXPECT_TRUE(boxes::VisibleBoxes().empty());
        std::vector<std::string> journal = JournalLines();
        if (EXPECT_EQ(lines + 1, journal.size()))
            EXPECT_JOURNAL_LINE(journal.back(), START_FAILED, -2, span);
        lines = journal.size();
        // A No leaves the terminal as it was.
        EXPECT_TRUE(advisor.Running());
        Log("status %3d: box answered %d, Start returned %d after %.0f ms", c.status, box.answered,
            start.Result(), start.ElapsedMs());
    }
}

TALVIN_SCENARIO(start_warning_yes,
                "Yes asks again at once (the same box three times, then No: -1); Yes once "
                "the status is 0 gives 0") {
    RequireQuietDesktop();
    WriteTerminalDat(AdvisorProgram());
    Child advisor = StartAdvisor(TALVIN_STATUS_LOW_BALANCE);
    SetStatus(advisor, TALVIN_STATUS_LOW_BALANCE);

    {
        Context ctx("Yes, Yes, No on the balance warning");
        SYSTEMTIME from = LocalNow();
        LibraryCall start(LibraryCall::What::Start);
        const int answers[] = {IDYES, IDYES, IDNO};
        int shown = 0;
        for (int answer : answers) {
            Context nth("box " + std::to_string(shown + 1));
            SeenBox box = AnswerBox(ATTENTION, answer, BOX_AT_ONCE_MS);
            if (!EXPECT_BOX(box, ATTENTION, WARN_BALANCE, YES_NO, answer, start)) break;
            ++shown;
            if (answer == IDYES) EXPECT_TRUE(!start.Wait(0));  // still asking
        }
        EXPECT_EQ(3, shown);
        REQUIRE_TRUE(start.Wait(QUICK_CALL_MS));
        EXPECT_EQ(-1, start.Result());
        EXPECT_TRUE(boxes::VisibleBoxes().empty());
        std::vector<std::string> journal = JournalLines();
        if (EXPECT_EQ(1u, journal.size()))
            EXPECT_JOURNAL_LINE(journal.back(), START_FAILED, -2, SpanFrom(from));
        Log("three boxes, Start returned %d after %.0f ms", start.Result(), start.ElapsedMs());
    }
    {
        Context ctx("the server comes back while its warning is shown; Yes");
        SetStatus(advisor, TALVIN_STATUS_NO_SERVER);
        LibraryCall start(LibraryCall::What::Start);
        HWND shown = boxes::WaitForVisibleBox(ATTENTION, BOX_AT_ONCE_MS);
        REQUIRE_TRUE(shown != nullptr);
        // Diagnoz would be a second call into the library while Start runs,
        // so the status is changed without reading it back.
        SendStatus(advisor, 0);
        ::Sleep(50);  // many steps of the advisor: the word is 0 in the block
        SeenBox box = AnswerBox(ATTENTION, IDYES, BOX_AT_ONCE_MS);
        EXPECT_BOX(box, ATTENTION, WARN_SERVER, YES_NO, IDYES, start);
        REQUIRE_TRUE(start.Wait(QUICK_CALL_MS));
        EXPECT_EQ(0, start.Result());
        EXPECT_TRUE(boxes::VisibleBoxes().empty());
        EXPECT_EQ(1u, JournalLines().size());  // nothing new
        EXPECT_EQ(0, Dll().Diagnoz());
        Log("Yes with status 0: Start returned %d after %.0f ms", start.Result(), start.ElapsedMs());
    }
}

// ---- no terminal.dat: the path prompt --------------------------------------------

TALVIN_SCENARIO(start_path_prompt,
                "no terminal.dat: the prompt (OK only) until the user writes the path; then "
                "Start launches it and returns 0") {
    RequireQuietDesktop();
    const std::string program = AdvisorProgram();
    REQUIRE_TRUE(FileExists(program));
    REQUIRE_TRUE(!FileExists(TerminalDatPath()));
    AdvisorSweep sweep;

    SeenProcess launched;
    {
        LibraryCall start(LibraryCall::What::Start);
        {
            Context ctx("first prompt");
            SeenBox box = AnswerBox(PROMPT_CAPTION, IDOK, BOX_AT_ONCE_MS);
            REQUIRE_TRUE(EXPECT_BOX(box, PROMPT_CAPTION, PROMPT_TEXT, OK_ONLY, IDOK, start));
        }
        {
            Context ctx("second prompt: the path written before OK, ended by LF alone");
            HWND shown = boxes::WaitForVisibleBox(PROMPT_CAPTION, BOX_AT_ONCE_MS);
            REQUIRE_TRUE(shown != nullptr);
            WriteTerminalDat(program, "\n");
            SeenBox box = AnswerBox(PROMPT_CAPTION, IDOK, BOX_AT_ONCE_MS);
            REQUIRE_TRUE(EXPECT_BOX(box, PROMPT_CAPTION, PROMPT_TEXT, OK_ONLY, IDOK, start));
        }
        HWND w = WaitForWindow(ADVISOR_TITLE, 5000);
        REQUIRE_TRUE(w != nullptr);
        launched = SeenProcess(ProcessOfWindow(w));
        EXPECT_TRUE(BecomesIconic(w, 3000));
        REQUIRE_TRUE(start.Wait(LAUNCH_CALL_MS));
        EXPECT_EQ(0, start.Result());
        EXPECT_TRUE(start.ElapsedMs() >= 9900);
        Log("two prompts, then the launch: Start returned %d after %.0f ms", start.Result(),
            start.ElapsedMs());
    }
    EXPECT_TRUE(boxes::VisibleBoxes().empty());
    EXPECT_TRUE(!FileExists(JournalPath()));
    EXPECT_EQ(0, Dll().Diagnoz());

    LibraryCall finish(LibraryCall::What::Finish);
    REQUIRE_TRUE(finish.Wait(QUICK_CALL_MS + 5000));
    EXPECT_EQ(0, finish.Result());
    EXPECT_EQ(0, launched.WaitForExit(1000));
    EXPECT_EQ(0u, WindowsTitled(ADVISOR_TITLE).size());
}

TALVIN_SCENARIO(start_path_prompt_in_vain,
                "five prompts answered without a usable path: -1, journal -5 then -2") {
    RequireQuietDesktop();
    REQUIRE_TRUE(!FileExists(TerminalDatPath()));
    // A terminal.dat that names nothing on disk is no answer either.
    const std::string missing = CurrentFolder() + "\\MetaTrader 4\\terminal.exe";
    REQUIRE_TRUE(!FileExists(missing));
    AdvisorSweep sweep;

    SYSTEMTIME from = LocalNow();
    LibraryCall start(LibraryCall::What::Start);
    int shown = 0;
    for (int n = 1; n <= 5; ++n) {
        Context ctx("prompt " + std::to_string(n));
        if (n == 3) {
            HWND box = boxes::WaitForVisibleBox(PROMPT_CAPTION, BOX_AT_ONCE_MS);
            REQUIRE_TRUE(box != nullptr);
            WriteTerminalDat(missing);
        }
        SeenBox box = AnswerBox(PROMPT_CAPTION, IDOK, BOX_AT_ONCE_MS);
        if (!EXPECT_BOX(box, PROMPT_CAPTION, PROMPT_TEXT, OK_ONLY, IDOK, start)) break;
        ++shown;
    }
    EXPECT_EQ(5, shown);
    REQUIRE_TRUE(start.Wait(QUICK_CALL_MS));
    EXPECT_EQ(-1, start.Result());
    TimeSpan span = SpanFrom(from);
    // No sixth prompt, no launch.
    EXPECT_TRUE(boxes::VisibleBoxes().empty());
    EXPECT_TRUE(TerminalLikeTitles().empty());
    std::vector<std::string> journal = JournalLines();
    if (EXPECT_EQ(2u, journal.size())) {
        EXPECT_JOURNAL_LINE(journal[0], NO_PATH, -5, span);
        EXPECT_JOURNAL_LINE(journal[1], START_FAILED, -2, span);
    } else {
        Log("journal: %s", Show(JoinedJournal()).c_str());
    }
    EXPECT_EQ(missing + "\r\n", ReadWholeFile(TerminalDatPath()));
    Log("five prompts, Start returned %d after %.0f ms", start.Result(), start.ElapsedMs());
}

// ---- a launch in vain: the window warning --------------------------------------

TALVIN_SCENARIO(start_window_warning,
                "terminal.dat names no program: 10 s after the launch the window warning "
                "(Yes and No); No gives -1 and the -2 line") {
    RequireQuietDesktop();
    const std::string missing = CurrentFolder() + "\\nowhere\\terminal.exe";
    REQUIRE_TRUE(!FileExists(missing));
    WriteTerminalDat(missing);
    AdvisorSweep sweep;

    SYSTEMTIME from = LocalNow();
    LibraryCall start(LibraryCall::What::Start);
    // A launch that fails shows nothing of its own (an unexpected box is a
    // failure of WaitForVisibleBox); the warning comes after the pause.
    HWND shown = boxes::WaitForVisibleBox(ATTENTION, LAUNCH_CALL_MS);
    double shownMs = start.SinceCallMs();
    REQUIRE_TRUE(shown != nullptr);
    EXPECT_TRUE(shownMs >= 9900);
    SeenBox box = AnswerBox(ATTENTION, IDNO, BOX_AT_ONCE_MS);
    EXPECT_BOX(box, ATTENTION, WINDOW_WARNING, YES_NO, IDNO, start);
    REQUIRE_TRUE(start.Wait(QUICK_CALL_MS));
    EXPECT_EQ(-1, start.Result());
    EXPECT_TRUE(boxes::VisibleBoxes().empty());
    std::vector<std::string> journal = JournalLines();
    if (EXPECT_EQ(1u, journal.size()))
        EXPECT_JOURNAL_LINE(journal[0], START_FAILED, -2, SpanFrom(from));
    else
        Log("journal: %s", Show(JoinedJournal()).c_str());
    Log("window warning after %.0f ms, Start returned %d after %.0f ms", shownMs, start.Result(),
        start.ElapsedMs());
}
