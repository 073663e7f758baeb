// Message boxes of the library answered the way a user answers them.
//
// Start and Finish block the thread that calls them, so a scenario runs them
// on a thread of their own (LibraryCall) and stays free to watch the desktop.
// Every box is then found, read and answered by a second program,
// talvin_msgbox_answer.exe, which sees it from outside as a user does: its
// caption, its text, its buttons and what pressing one of them does.
//
// The scenario waits for each box to be visible before it starts the
// answerer for it: it then knows which box is up, may change things on the
// desktop before the answer (as a user does who edits a file first), and
// checks which thread shows it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "wide_text.h"
#include "winkit/text_escape.h"

namespace talvin::harness::boxes {

// ---- a blocking export on a thread of its own ------------------------------

// Runs Start or Finish on a new thread. A call that is still blocked when the
// object goes away (a failed scenario) is talked out of its boxes: No where
// there is a No, else OK, until it returns, so that nothing it would still
// launch outlives the scenario unseen.
class LibraryCall {
public:
    enum class What { Start, Finish };

    explicit LibraryCall(What what) : what_(what) {
        t0_ = NowMs();
        thread_ = CreateThread(nullptr, 0, &LibraryCall::Run, this, 0, &threadId_);
        if (!thread_) {
            NoteFailure(__FILE__, __LINE__, "cannot start a thread for the call");
            throw ScenarioAbort{};
        }
    }
    ~LibraryCall() {
        if (!thread_) return;
        if (!Returned()) Rescue();
        CloseHandle(thread_);
    }
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    // True once the export has returned, waiting up to timeoutMs for it.
    bool Wait(DWORD timeoutMs) { return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }
    bool Returned() { return Wait(0); }
    // Valid once Returned().
    int Result() const { return result_; }
    // From the call to its return, in milliseconds.
    double ElapsedMs() const { return t1_ - t0_; }
    // Since the call began.
    double SinceCallMs() const { return NowMs() - t0_; }
    DWORD ThreadId() const { return threadId_; }

private:
    static DWORD WINAPI Run(void* self) {
        auto* call = static_cast<LibraryCall*>(self);
        const TalvinExports& d = Dll();
        call->result_ = call->what_ == What::Start ? d.Start() : d.Finish();
        call->t1_ = NowMs();
        return 0;
    }

    // Message boxes of this process that are up.
    static std::vector<HWND> OwnBoxes() {
        std::vector<HWND> found;
        for (HWND w : winkit::TopLevelWindows()) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (winkit::ClassName(w) == "#32770" && pid == GetCurrentProcessId() && IsWindowVisible(w))
                found.push_back(w);
        }
        return found;
    }

    void Rescue() {
        Log("the call is still blocked: answering its boxes to end it");
        const double giveUpMs = NowMs() + 60000;
        while (!Wait(50)) {
            if (NowMs() > giveUpMs) {
                Log("the call did not end within a minute");
                return;
            }
            for (HWND box : OwnBoxes()) {
                Log("answering a box left up: %s", Show(winkit::WindowText(box)).c_str());
                int id = GetDlgItem(box, IDNO) ? IDNO : IDOK;
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
            }
        }
    }

    What what_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    int result_ = 0;
    double t0_ = 0, t1_ = 0;
};

// ---- boxes on the desktop --------------------------------------------------

// Visible message boxes of every process.
inline std::vector<HWND> VisibleBoxes() {
    std::vector<HWND> found;
    for (HWND w : winkit::TopLevelWindows())
        if (winkit::ClassName(w) == "#32770" && IsWindowVisible(w)) found.push_back(w);
    return found;
}

// The first visible box with this caption, waiting up to timeoutMs; null when
// none came. Boxes with other captions are noted as failures: the library
// must show nothing else meanwhile.
inline HWND WaitForVisibleBox(const std::string& caption, DWORD timeoutMs) {
    const double end = NowMs() + timeoutMs;
    std::vector<HWND> strangers;
    for (;;) {
        for (HWND box : VisibleBoxes()) {
            if (wide::WindowTextW(box) == wide::From1251(caption)) return box;
            bool known = false;
            for (HWND s : strangers) known = known || s == box;
            if (!known) {
                strangers.push_back(box);
                NoteFailure(__FILE__, __LINE__,
                                     "an unexpected box " + Show(winkit::WindowText(box)) + " appeared");
            }
        }
        if (NowMs() >= end) return nullptr;
        ::Sleep(5);
    }
}

// What the answerer saw and did with one box.
struct SeenBox {
    bool found = false;     // a box with the caption became visible in time
    DWORD ownerThread = 0;  // thread that shows it
    std::string caption;    // as the answerer printed them: C literals
    std::string text;
    std::string ucaption;   // as UTF-16, \uXXXX beyond printable ASCII
    std::string utext;
    std::vector<int> buttons;
    int answered = -1;
    int exitCode = -1;      // of the answerer; 0 when it answered and the box went
    std::string output;     // everything the answerer printed
};

// Ids of the answerer's line `buttons: 6 "&Yes" 7 "&No"`; texts follow the
// user's language, ids do not.
inline std::vector<int> ButtonIds(const std::string& line) {
    std::vector<int> ids;
    size_t at = line.find(':');
    if (at == std::string::npos) return ids;
    for (++at; at < line.size();) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size() || line[at] < '0' || line[at] > '9') break;
        ids.push_back(std::atoi(line.c_str() + at));
        size_t open = line.find('"', at);
        if (open == std::string::npos) break;
        size_t close = open + 1;
        while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
        at = close + 1;
    }
    return ids;
}

inline std::string AfterPrefix(const std::string& line, const char* prefix) {
    const std::string bare = WithoutLineEnd(line);
    size_t n = std::strlen(prefix);
    return bare.compare(0, n, prefix) == 0 ? bare.substr(n) : std::string();
}

// Waits up to waitMs for a visible box with this caption, then has
// talvin_msgbox_answer.exe find it by caption, read it and press `button`.
// Returns once the answerer is done (the box has gone) or gave up.
inline SeenBox AnswerBox(const std::string& caption, int button, DWORD waitMs) {
    SeenBox seen;
    HWND box = WaitForVisibleBox(caption, waitMs);
    if (!box) return seen;
    seen.found = true;
    seen.ownerThread = GetWindowThreadProcessId(box, nullptr);
    Child answerer = StartProgram(
        "talvin_msgbox_answer.exe", {"--caption", winkit::EscapeHex(caption), "--button",
                                     std::to_string(button), "--timeout", "5000"});
    seen.exitCode = answerer.WaitForExit(15000);
    seen.output = answerer.Output();
    for (const std::string& line : SplitLines(seen.output)) {
        std::string rest;
        if (!(rest = AfterPrefix(line, "caption: ")).empty()) seen.caption = rest;
        else if (!(rest = AfterPrefix(line, "text: ")).empty()) seen.text = rest;
        else if (!(rest = AfterPrefix(line, "ucaption: ")).empty()) seen.ucaption = rest;
        else if (!(rest = AfterPrefix(line, "utext: ")).empty()) seen.utext = rest;
        else if (!AfterPrefix(line, "buttons:").empty()) seen.buttons = ButtonIds(line);
        else if (!(rest = AfterPrefix(line, "answered ")).empty()) seen.answered = std::atoi(rest.c_str());
    }
    return seen;
}

// Checks one box as the user saw it: caption, text and the ids of all its
// buttons, answered with `button`, shown by the thread of `call`.
inline bool ExpectBox(const SeenBox& seen, const std::string& caption, const std::string& text,
                      const std::vector<int>& buttons, int button, const LibraryCall& call,
                      const char* file, int line) {
    int before = FailureCount();
    if (!seen.found) {
        NoteFailure(file, line, "no visible box " + Show(caption) + " came");
        return false;
    }
    // The answerer prints texts as C literals, in the form Show gives.
    if (seen.caption != Show(caption))
        NoteFailure(file, line, "the box's caption is " + seen.caption + ", expected " +
                                             Show(caption));
    if (seen.text != Show(text))
        NoteFailure(file, line,
                             "the box's text is " + seen.text + ", expected " + Show(text));
    // Read as UTF-16: the 1251 texts as 1251, whatever the system's code page.
    const std::string ucaption = wide::Escaped(wide::From1251(caption));
    const std::string utext = wide::Escaped(wide::From1251(text));
    if (seen.ucaption != ucaption)
        NoteFailure(file, line, "the box's caption reads " + seen.ucaption + ", expected " + ucaption);
    if (seen.utext != utext)
        NoteFailure(file, line, "the box's text reads " + seen.utext + ", expected " + utext);
    if (seen.buttons != buttons) {
        std::string want, got;
        for (int id : buttons) want += " " + std::to_string(id);
        for (int id : seen.buttons) got += " " + std::to_string(id);
        NoteFailure(file, line, "the box's buttons are" + got + ", expected" + want);
    }
    CheckEqual(button, seen.answered, "button", "the button pressed", file, line);
    CheckEqual(0, seen.exitCode, "0", "the answerer's exit code", file, line);
    CheckEqual(call.ThreadId(), seen.ownerThread, "the calling thread",
                        "the thread that shows the box", file, line);
    if (FailureCount() != before) {
        Log("answerer said: %s", Show(seen.output).c_str());
        return false;
    }
    return true;
}
#define EXPECT_BOX(seen, caption, text, buttons, button, call) \
    ::talvin::harness::boxes::ExpectBox((seen), (caption), (text), (buttons), (button), (call), __FILE__, __LINE__)

}  // namespace talvin::harness::boxes
