// The status word, Diagnoz, Start and Finish with their message boxes.
#include "common/messages.h"
#include "frame/status.h"
#include "library_fixture.h"

namespace talvin::test {
namespace {

constexpr char TERMINAL_EXE[] = "C:\\mt4\\terminal.exe";

class StartupTest : public LibraryTest {
protected:
    // What a launch does: the terminal's window and control block appear,
    // with the given status word.
    void LaunchStartsTerminal(int32_t status) {
        sim::SetLaunchHandler([status](const sim::Launch& launch) {
            if (launch.file != TERMINAL_EXE) return;
            sim::AddWindowBottom({"MetaTrader 4 - Demo", false});
            auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::CreateBlock(TALVIN_BLOCK_CONTROL, 4096));
            cb->status = status;
        });
    }
    static TalvinControlBlock* Control() {
        return reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
    }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const sim::Box& b : sim::BoxesShown()) texts.push_back(b.text);
        return texts;
    }
};

TEST_F(StartupTest, StatusWarningsInOrderFirstBitOnly) {
    const std::pair<int, const char*> warnings[] = {
        {TALVIN_STATUS_TRADE_DISABLED, WARN_TRADE},   {TALVIN_STATUS_NO_SERVER, WARN_SERVER},
        {TALVIN_STATUS_DLL_DISABLED, WARN_DLL},       {TALVIN_STATUS_LOW_BALANCE, WARN_BALANCE},
        {TALVIN_STATUS_LIBRARY_DENIED, WARN_LIBRARY}, {TALVIN_STATUS_NO_ADVISOR, WARN_ADVISOR},
    };
    int higher = 0;
    for (auto it = std::rbegin(warnings); it != std::rend(warnings); ++it) {
        SCOPED_TRACE(it->second);
        higher |= it->first;   // this bit and every later one
        sim::Reset();
        sim::QueueAnswers({os::ANSWER_YES, os::ANSWER_NO, 0});
        EXPECT_EQ(AskStatusWarning(higher), WarningOutcome::Yes);
        EXPECT_EQ(AskStatusWarning(it->first | 32 | 64), WarningOutcome::No);
        EXPECT_EQ(AskStatusWarning(it->first), WarningOutcome::Yes) << "any answer but No";
        ASSERT_EQ(sim::BoxesShown().size(), 3u);
        for (const sim::Box& b : sim::BoxesShown()) {
            EXPECT_EQ(b.text, it->second);
            EXPECT_EQ(b.caption, CAPTION_ATTENTION);
            EXPECT_EQ(b.type, os::BOX_YESNO);
        }
    }
    sim::Reset();
    for (int none : {0, 32, 64, 256, 0x40000000})
        EXPECT_EQ(AskStatusWarning(none), WarningOutcome::None) << none;
    EXPECT_TRUE(sim::BoxesShown().empty());
}

TEST_F(StartupTest, Diagnoz) {
    EXPECT_EQ(Diagnoz(), 999);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_TERMINAL_CLOSED, 999)});

    TerminalWindow();
    uint64_t start = sim::NowMs();
    EXPECT_EQ(Diagnoz(), 32);
    EXPECT_EQ(sim::NowMs() - start, 1000u) << "100 accesses of 10 ms";
    EXPECT_EQ(JournalEntries().size(), 1u);

    TalvinControlBlock* cb = ControlBlock();
    for (int32_t stored : {0, 1, 0x12345678, -1, 32, 64}) {
        cb->status = stored;
        EXPECT_EQ(Diagnoz(), stored);
    }
    EXPECT_EQ(JournalEntries().size(), 1u);
}

TEST_F(StartupTest, ReadyTerminalCostsThreeStatusReads) {
    Terminal();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(sim::Calls(sim::Op::OpenMapping), 3u);
    EXPECT_EQ(sim::SleepCalls(), 3u);
    EXPECT_EQ(sim::NowMs(), 30u);
    EXPECT_TRUE(sim::Launches().empty());
    EXPECT_TRUE(sim::BoxesShown().empty());
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(StartupTest, StartPaths) {
    enum class Dat { Missing, Valid, NoSuchFile, Locked };
    struct Case {
        const char* name;
        Dat dat;
        bool terminalRunning;
        int32_t status;              // of the running or launched terminal
        int createDatAfterPrompt;    // 0: never
        std::vector<int> answers;    // for yes/no boxes, in order
        int result;
        std::vector<std::string> boxes;
        size_t launches;
        std::vector<std::string> journal;
    };
    const std::string prompt = PROMPT_TEXT;
    const std::vector<std::string> fivePrompts(5, prompt);
    const auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"launch brings a ready terminal", Dat::Valid, false, 0, 0, {}, 0, {}, 1, {}},
        {"path file made after the third prompt", Dat::Missing, false, 0, 3, {}, 0,
         {prompt, prompt, prompt}, 1, {}},
        {"path file made after the fifth prompt", Dat::Missing, false, 0, 5, {}, 0, fivePrompts, 1, {}},
        {"no path file after five prompts", Dat::Missing, false, 0, 0, {}, -1, fivePrompts, 0,
         {Entry(MSG_NO_PATH, -5), Entry(MSG_START_FAILED, -2)}},
        {"path file that cannot be opened", Dat::Locked, false, 0, 0, {}, -1, {}, 0,
         {Entry(MSG_START_FAILED, -2)}},
        {"path naming no file, No at once", Dat::NoSuchFile, false, 0, 0, {os::ANSWER_NO}, -1,
         {WINDOW_WARNING}, 1, {Entry(MSG_START_FAILED, -2)}},
        {"path naming no file, Yes twice then No", Dat::NoSuchFile, false, 0, 0,
         {os::ANSWER_YES, os::ANSWER_YES, os::ANSWER_NO}, -1,
         {WINDOW_WARNING, WINDOW_WARNING, WINDOW_WARNING}, 3, {Entry(MSG_START_FAILED, -2)}},
        {"trading disabled with another bit, No", Dat::Valid, true, 1 | 8, 0,
         {os::ANSWER_YES, os::ANSWER_YES, os::ANSWER_NO}, -1, {WARN_TRADE, WARN_TRADE, WARN_TRADE}, 0,
         {Entry(MSG_START_FAILED, -2)}},
        {"advisor missing, No", Dat::Valid, true, TALVIN_STATUS_NO_ADVISOR, 0, {os::ANSWER_NO}, -1,
         {WARN_ADVISOR}, 0, {Entry(MSG_START_FAILED, -2)}},
        {"a bit no warning names: 300 passes", Dat::Valid, true, 256, 0, {}, -1, {}, 0,
         {Entry(MSG_START_FAILED, -2)}},
        {"path prompts then a launch with a warning", Dat::Missing, false, TALVIN_STATUS_NO_SERVER, 1,
         {os::ANSWER_NO}, -1, concat({prompt}, {WARN_SERVER}), 1, {Entry(MSG_START_FAILED, -2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        sim::PutFile(TERMINAL_EXE, "MZ");
        switch (c.dat) {
            case Dat::Missing: break;
            case Dat::Valid: TerminalDat(std::string(TERMINAL_EXE) + "\n"); break;
            case Dat::NoSuchFile: TerminalDat("C:\\nowhere\\terminal.exe\n"); break;
            case Dat::Locked:
                TerminalDat(std::string(TERMINAL_EXE) + "\n");
                sim::SetFileLocked(TERMINAL_DAT_PATH, true);
                break;
        }
        if (c.terminalRunning) {
            TerminalWindow();
            ControlBlock()->status = c.status;
        }
        LaunchStartsTerminal(c.status);
        int prompts = 0;
        std::vector<int> answers = c.answers;
        sim::SetBoxHandler([&](const sim::Box& box) -> int {
            if (box.type == os::BOX_OK) {
                if (++prompts == c.createDatAfterPrompt) TerminalDat(std::string(TERMINAL_EXE) + "\r\n");
                return os::ANSWER_OK;
            }
            if (answers.empty()) return os::ANSWER_YES;
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        EXPECT_EQ(Start(), c.result);
        if (c.name == std::string("a bit no warning names: 300 passes")) {
            EXPECT_EQ(BoxTexts().size(), 0u);
            EXPECT_EQ(sim::SleepCalls(100), 3000u) << "300 one-second pauses";
        } else {
            EXPECT_EQ(BoxTexts(), c.boxes);
        }
        EXPECT_EQ(sim::Launches().size(), c.launches);
        for (const sim::Launch& l : sim::Launches()) {
            EXPECT_EQ(l.show, os::SHOW_MINIMIZE);
            EXPECT_TRUE(l.file == TERMINAL_EXE || l.file == "C:\\nowhere\\terminal.exe") << l.file;
        }
        EXPECT_EQ(JournalEntries(), c.journal);
        for (const sim::Box& b : sim::BoxesShown()) {
            EXPECT_EQ(b.caption, b.type == os::BOX_OK ? PROMPT_CAPTION : CAPTION_ATTENTION);
        }
    }
}

TEST_F(StartupTest, LaunchWaitsTenSecondsAndUsesTheFirstLine) {
    TerminalDat(std::string(TERMINAL_EXE) + "\nsecond line\n");
    sim::PutFile(TERMINAL_EXE, "MZ");
    LaunchStartsTerminal(0);
    EXPECT_EQ(Start(), 0);
    ASSERT_EQ(sim::Launches().size(), 1u);
    EXPECT_EQ(sim::Launches()[0].file, TERMINAL_EXE);
    EXPECT_EQ(sim::SleepCalls(100), 100u) << "ten seconds after the launch";
}

// A terminal whose window takes 25 s to appear: the copy launched first is
// still running at every later pass, so it is not launched again; the
// pauses and the window warnings come where they come for any slow start.
TEST_F(StartupTest, SlowTerminalIsLaunchedOnce) {
    TerminalDat();
    sim::PutFile(TERMINAL_EXE, "MZ");
    uint64_t windowAt = 0;
    sim::SetLaunchHandler([&](sim::Launch& launch) {
        launch.runsUntilMs = sim::RUNS_ON;
        if (windowAt == 0) windowAt = launch.atMs + 25000;
    });
    sim::SetPeer([&](uint64_t now) {
        if (windowAt != 0 && now >= windowAt && !sim::BlockBytes(TALVIN_BLOCK_CONTROL)) {
            sim::AddWindowBottom({"MetaTrader 4 - Demo", false});
            sim::CreateBlock(TALVIN_BLOCK_CONTROL, 4096);
        }
    });
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(sim::Launches().size(), 1u);
    // Passes at 0 s and 11 s found no window after their 10 s: two warnings.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{WINDOW_WARNING, WINDOW_WARNING}));
    EXPECT_EQ(sim::SleepCalls(100), 320u) << "3 x 10 s after launches, 2 x 1 s at the ends of passes";
    EXPECT_TRUE(JournalEntries().empty());
}

// While the copy launched first still starts, every pass reads terminal.dat
// as before: one that became unreadable ends Start with -1 and its line,
// and the only change is that nothing is launched twice.
TEST_F(StartupTest, EveryPassReadsTerminalDatWhileTheLaunchedCopyRuns) {
    TerminalDat();
    sim::PutFile(TERMINAL_EXE, "MZ");
    sim::SetLaunchHandler([](sim::Launch& launch) { launch.runsUntilMs = sim::RUNS_ON; });   // no window ever
    uint64_t lockedAt = 0;
    sim::SetPeer([&](uint64_t now) {
        if (lockedAt == 0 && now >= 5000) {
            sim::SetFileLocked(TERMINAL_DAT_PATH, true);   // still there, no longer readable
            lockedAt = now;
        }
    });
    const uint64_t readsBefore = sim::Calls(sim::Op::OpenFile);
    EXPECT_EQ(Start(), TALVIN_START_FAILED);
    EXPECT_EQ(sim::Launches().size(), 1u);
    // The first pass read it and launched; the second read it and stopped.
    EXPECT_GE(sim::Calls(sim::Op::OpenFile) - readsBefore, 2u);
    EXPECT_LT(sim::NowMs(), 20000u) << "the second pass ended it";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{WINDOW_WARNING});
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_START_FAILED, TALVIN_JOURNAL_START_FAILED)});
}

// The copy launched first ends without a window (it crashed, or the user
// closed it): the next pass that finds no window launches again.
TEST_F(StartupTest, EndedLaunchIsLaunchedAgain) {
    TerminalDat();
    sim::PutFile(TERMINAL_EXE, "MZ");
    sim::SetLaunchHandler([](sim::Launch& launch) {
        if (sim::Launches().size() == 1) {
            launch.runsUntilMs = launch.atMs + 3000;   // gone before the pause ends
            return;
        }
        launch.runsUntilMs = sim::RUNS_ON;
        sim::AddWindowBottom({"MetaTrader 4 - Demo", false});
        sim::CreateBlock(TALVIN_BLOCK_CONTROL, 4096);
    });
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(sim::Launches().size(), 2u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{WINDOW_WARNING});

    // The user closes the copy by hand while it still waits: launched again.
    sim::Reset();
    ResetLibraryState();
    sim::SetCurrentDirectory(FOLDER);
    TerminalDat();
    sim::PutFile(TERMINAL_EXE, "MZ");
    sim::SetLaunchHandler([](sim::Launch& launch) {
        launch.runsUntilMs = sim::RUNS_ON;
        if (sim::Launches().size() == 2) {
            sim::AddWindowBottom({"MetaTrader 4 - Demo", false});
            sim::CreateBlock(TALVIN_BLOCK_CONTROL, 4096);
        }
    });
    sim::SetBoxHandler([](const sim::Box&) {
        sim::EndProcess(0);
        return os::ANSWER_YES;
    });
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(sim::Launches().size(), 2u);
}

TEST_F(StartupTest, StatusComesToZeroAfterSomePasses) {
    TerminalDat();
    TerminalWindow();
    TalvinControlBlock* cb = ControlBlock();
    cb->status = TALVIN_STATUS_NO_SERVER;
    sim::SetPeer([cb](uint64_t now) {
        if (now >= 5000) cb->status = 0;
    });
    sim::QueueAnswers({os::ANSWER_YES, os::ANSWER_YES});
    // The Yes passes end at once; the clock moves only by status reads,
    // so the status stays set and every pass asks again until the answers
    // run out and the default (Yes) goes on.
    sim::SetBoxHandler([](const sim::Box&) -> int {
        os::Sleep(100);   // a user who takes a moment
        return os::ANSWER_YES;
    });
    EXPECT_EQ(Start(), 0);
    EXPECT_FALSE(sim::BoxesShown().empty());
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(StartupTest, WindowGoneAtTheFinalTest) {
    Terminal();
    // The window closes while the final status read is under way.
    sim::SetPeer([](uint64_t) {
        if (sim::SleepCalls(10) == 3) sim::SetWindows({});
    });
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NOT_STARTING, -3)});
}

TEST_F(StartupTest, Finish) {
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(sim::CloseMessages().empty());

    sim::AddWindowTop({"notepad"});
    int first = sim::AddWindowBottom({"MetaTrader 4"});
    int second = sim::AddWindowBottom({"MetaTrader 4 (2)"});
    uint64_t start = sim::NowMs();
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(sim::CloseMessages(), std::vector<int>{first});
    EXPECT_EQ(sim::NowMs() - start, 5000u);
    EXPECT_TRUE(sim::WindowExists(second));

    // The window found first cannot be found a second time.
    sim::FailCall(sim::Op::TopWindow, 2);
    EXPECT_EQ(Finish(), -1);
    EXPECT_EQ(sim::CloseMessages().size(), 1u);
    EXPECT_TRUE(JournalEntries().empty());
}

}  // namespace
}  // namespace talvin::test
