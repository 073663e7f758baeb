#include "frame/start_finish.h"

#include <cstring>

#include "common/journal.h"
#include "common/messages.h"
#include "common/pause.h"
#include "frame/status.h"
#include "common/terminal_window.h"
#include "common/working_folder.h"
#include "platform/platform.h"
#include "talvin2.h"
#include "talvin2_protocol.h"

namespace talvin {

namespace {
constexpr int PATH_PROMPTS = 5;
constexpr int PASSES = 300;
constexpr int LAUNCH_SECONDS = 10;
constexpr int CLOSE_SECONDS = 5;

// The first line of terminal.dat without its line feed; false when the file
// cannot be opened.
bool ReadTerminalPath(char (&path)[TERMINAL_PATH_AREA]) {
    char file[LIBRARY_PATH_SIZE];
    LibraryFilePath(TALVIN_TERMINAL_DAT, file);
    os::File* f = os::OpenFile(file, os::FileMode::ReadText);
    if (!f) return false;
    path[0] = '\0';
    if (!os::ReadLine(f, path, sizeof path)) path[0] = '\0';
    os::CloseFile(f);
    size_t n = std::strlen(path);
    if (n > 0 && path[n - 1] == '\n') path[n - 1] = '\0';
    return true;
}
}  // namespace

bool LaunchTerminal(TerminalLaunch& launch) {
    // terminal.dat is read at every pass, whether or not a launch follows:
    // one that became unreadable ends the loop as it always did.
    char path[TERMINAL_PATH_AREA];
    if (!ReadTerminalPath(path)) return false;
    if (!launch.StillRunning()) launch.Watch(os::ShellOpen(path, os::SHOW_MINIMIZE));
    return true;
}

bool AskTerminalPath() {
    for (int prompts = 0;; ++prompts) {
        if (TerminalDatExists()) {
            char path[TERMINAL_PATH_AREA];
            if (!ReadTerminalPath(path)) return false;
            if (os::FileExists(path)) return true;
        }
        if (prompts == PATH_PROMPTS) {
            JournalAppend(MSG_NO_PATH, TALVIN_JOURNAL_NO_PATH);
            return false;
        }
        os::ShowMessageBox(PROMPT_TEXT, PROMPT_CAPTION, os::BOX_OK);
    }
}

bool StartLoop() {
    if (!TerminalDatExists() && !AskTerminalPath()) return false;
    // A terminal slow to show its window is not started a second time: a
    // pass launches only when the copy this call started has ended (or gave
    // nothing to watch), and waits as long as a launch would otherwise.
    TerminalLaunch launch;
    for (int pass = 0; pass < PASSES; ++pass) {
        if (!TerminalOpen()) {
            if (!LaunchTerminal(launch)) return false;
            PauseSeconds(LAUNCH_SECONDS);
            if (ReadStatus() == 0) break;
        }
        if (!TerminalOpen() &&
            os::ShowMessageBox(WINDOW_WARNING, CAPTION_ATTENTION, os::BOX_YESNO) == os::ANSWER_NO)
            return false;
        WarningOutcome outcome = AskStatusWarning(ReadStatus());
        if (outcome == WarningOutcome::No) return false;
        if (outcome == WarningOutcome::Yes) continue;   // next pass at once
        if (ReadStatus() == 0) break;
        PauseSeconds(1);
    }
    // A status of 0 counts only when a further read confirms it.
    return ReadStatus() == 0;
}

int StartTerminal() {
    RefreshWorkingFolder();
    if (!StartLoop()) {
        JournalAppend(MSG_START_FAILED, TALVIN_JOURNAL_START_FAILED);
        return TALVIN_START_FAILED;
    }
    if (!TerminalOpen()) {
        JournalAppend(MSG_NOT_STARTING, TALVIN_JOURNAL_NOT_STARTING);
        return TALVIN_START_FAILED;
    }
    return 0;
}

bool CloseTerminalWindow() {
    os::Window* window = FindTerminalWindow();
    if (!window) return false;
    os::SendCloseMessage(window);
    PauseSeconds(CLOSE_SECONDS);
    return true;
}

int FinishTerminal() {
    RefreshWorkingFolder();
    if (!TerminalOpen()) return 0;
    return CloseTerminalWindow() ? 0 : TALVIN_START_FAILED;
}

}  // namespace talvin
