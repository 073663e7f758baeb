// A fresh simulated machine and a freshly loaded library for each test,
// with small helpers to set up a terminal and read the journal.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/library_state.h"
#include "common/working_folder.h"
#include "platform/sim/sim.h"
#include "talvin2.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::test {

inline constexpr char FOLDER[] = "C:\\work";
inline constexpr char JOURNAL_PATH[] = "C:\\work\\protokol.dat";
inline constexpr char TERMINAL_DAT_PATH[] = "C:\\work\\terminal.dat";

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
    }
    void TearDown() override {
        sim::SetPeer(nullptr);
        EXPECT_EQ(sim::OpenMappings(), 0) << "a mapping handle leaked";
        EXPECT_EQ(sim::MappedViews(), 0) << "a view leaked";
        EXPECT_EQ(sim::OpenFiles(), 0) << "a file was left open";
        EXPECT_EQ(sim::LockDepth(), 0) << "the exchange lock was not released";
        EXPECT_EQ(sim::OpenProcesses(), 0) << "a process handle was kept";
    }

    static int TerminalWindow(const std::string& title = "MetaTrader 4 - Demo") {
        return sim::AddWindowTop({title, false});
    }
    static void TerminalDat(const std::string& content = "C:\\mt4\\terminal.exe\n") {
        sim::PutFile(TERMINAL_DAT_PATH, content);
    }
    static TalvinControlBlock* ControlBlock(size_t size = 4096) {
        return reinterpret_cast<TalvinControlBlock*>(sim::CreateBlock(TALVIN_BLOCK_CONTROL, size));
    }
    // A terminal window, terminal.dat and a control block: the state in
    // which commands can be posted.
    TalvinControlBlock* Terminal() {
        TerminalWindow();
        TerminalDat();
        return ControlBlock();
    }

    static std::string Journal() { return sim::FileBytes(JOURNAL_PATH); }
    // The lines of the journal without their CR LF.
    static std::vector<std::string> JournalLines() {
        std::vector<std::string> lines;
        std::string bytes = Journal();
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(bytes.substr(start));
                break;
            }
            lines.push_back(bytes.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    // "<message> (error: <code>)" of every journal line, date-time cut off.
    static std::vector<std::string> JournalEntries() {
        std::vector<std::string> out;
        const std::string star = TALVIN_JOURNAL_STAR;
        for (const std::string& line : JournalLines()) {
            size_t at = line.find(star);
            out.push_back(at == std::string::npos ? line : line.substr(at + star.size()));
        }
        return out;
    }
    // What the journal's one writer puts after the date-time and its star.
    static std::string Entry(const std::string& message, int code) {
        const std::string line = talvin::protocol::FormatJournalLine("", message, code);
        const size_t star = sizeof TALVIN_JOURNAL_STAR - 1;
        return line.substr(star, line.size() - star - 1);   // without the line break
    }
};

// The simulated advisor of the protocol tests: on every step it looks at
// `command`; when set, it clears it, lets `answer` fill in results and
// returns what `done` becomes (0 leaves it unanswered).
class ScriptedAdvisor {
public:
    using Answer = std::function<int32_t(TalvinControlBlock*, int32_t code)>;
    explicit ScriptedAdvisor(Answer answer, uint64_t delayMs = 0)
        : answer_(std::move(answer)), delayMs_(delayMs) {
        sim::SetPeer([this](uint64_t now) { Step(now); });
    }
    ~ScriptedAdvisor() { sim::SetPeer(nullptr); }
    std::vector<int32_t> taken;

private:
    void Step(uint64_t now) {
        auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
        if (!cb) return;
        if (pending_ == 0 && cb->command != 0) {
            pending_ = cb->command;
            takenAt_ = now;
            cb->command = 0;
            taken.push_back(pending_);
        }
        if (pending_ != 0 && now >= takenAt_ + delayMs_) {
            int32_t done = answer_(cb, pending_);
            if (done != 0) cb->done = done;
            pending_ = 0;
        }
    }
    Answer answer_;
    uint64_t delayMs_;
    int32_t pending_ = 0;
    uint64_t takenAt_ = 0;
};

}  // namespace talvin::test
