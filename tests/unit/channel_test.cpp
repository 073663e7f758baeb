// The command mailbox: posting, completion wait, error report, ClearCash;
// and the bounds every block access keeps.
#include <chrono>

#include "channel/mailbox.h"
#include "common/messages.h"
#include "library_fixture.h"

namespace talvin::test {
namespace {

class ChannelTest : public LibraryTest {};

// Zeroes the whole field before copying, so nothing of an earlier, longer text survives and a
// shorter text ends in NUL. A text as long as the field or longer is cut to its size and leaves no
// NUL.
void SetErrorText(TalvinControlBlock* cb, const std::string& text) {
    std::memset(cb->errorText, 0, sizeof cb->errorText);
    std::memcpy(cb->errorText, text.data(), std::min(text.size(), sizeof cb->errorText));
}

TEST_F(ChannelTest, CompletionWaitResults) {
    struct Case {
        const char* name;
        bool terminalDat;
        int32_t done;         // what the advisor stores; 0: it never answers
        int32_t errorCode;
        std::string errorText;
        int expected;
        std::vector<std::string> journal;
        // Bounds on the simulated time the call may take, in milliseconds. Only the silent advisor
        // case runs long: its wait ends with 101 after 100 to 102 simulated seconds.
        uint64_t minMs, maxMs;
    };
    const Case cases[] = {
        {"finished", true, 1, 0, "", 0, {}, 0, 100},
        {"advisor error, trimmed", true, 1, 5, " \t\x01 no money \r\n\x1f ", 5, {Entry("no money", 5)}, 0, 100},
        {"done 2 without error", true, 2, 0, "ignored", 0, {}, 0, 100},
        {"done 2 with error", true, 2, 130, "invalid stops", 130, {Entry("invalid stops", 130)}, 0, 100},
        {"negative advisor code", true, 1, -77, "odd", -77, {Entry("odd", -77)}, 0, 100},
        {"silent advisor", true, 0, 0, "", 101, {}, 100000, 102000},
        {"terminal.dat missing", false, 1, 5, "x", 1, {}, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty simulation and fresh library state, or the journal and
        // clock of the case before would leak into its checks. The folder, window, terminal.dat
        // and control block are then set up again, because the reset clears them.
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        TerminalWindow();
        if (c.terminalDat) TerminalDat();
        TalvinControlBlock* cb = ControlBlock();
        // The error code and text are stored before the return value, which becomes done. The
        // library therefore finds both fields filled once it sees the command finished.
        ScriptedAdvisor advisor([&](TalvinControlBlock* b, int32_t) {
            b->errorCode = c.errorCode;
            SetErrorText(b, c.errorText);
            return c.done;
        });
        // Two clocks run here. The simulated one checks the waiting limits, while the real one
        // only guards against a wait that truly sleeps or spins, since 100 simulated seconds must
        // pass in under 20 real ones.
        auto realStart = std::chrono::steady_clock::now();
        uint64_t start = sim::NowMs();
        EXPECT_EQ(ClosePos(42), c.expected);
        uint64_t took = sim::NowMs() - start;
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_EQ(cb->posNumber, 42);
        // Without terminal.dat the call returns 1 and does not wait, so the advisor has had no
        // turn and the command still stands in the mailbox. In the other cases the advisor has
        // taken it exactly once.
        if (c.terminalDat) {
            EXPECT_EQ(advisor.taken, std::vector<int32_t>{TALVIN_CMD_CLOSE}) << "posted once";
        } else {
            EXPECT_EQ(cb->command, TALVIN_CMD_CLOSE) << "posted, not waited for";
        }
        EXPECT_EQ(JournalEntries(), c.journal);
        EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20));
    }
}

TEST_F(ChannelTest, CompletionWaitWithoutControlBlock) {
    TerminalWindow();
    TerminalDat();
    // No block at all: nothing is posted; 100 attempts, about a second.
    // The host learns that nothing reached the advisor, never a success.
    EXPECT_EQ(ClosePos(1), TALVIN_NOT_POSTED);
    // 100 sleeps of 10 ms make up the second of attempts.
    EXPECT_EQ(sim::SleepCalls(10), 100u);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED)});
    // The last error holds the same entry as the journal, with a space in front and a newline
    // behind.
    EXPECT_EQ(std::string(LastError()), " " + Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED) + "\n");

    // A block that opens but never maps is closed again in every attempt.
    ControlBlock();
    sim::SetMapFails(TALVIN_BLOCK_CONTROL, true);
    // The first half of the test has already raised these counters, so the checks below use
    // differences. Equal numbers of opens and closes show that a failed mapping leaves no handle
    // behind.
    uint64_t opens = sim::Calls(sim::Op::OpenMapping), closes = sim::Calls(sim::Op::CloseMapping);
    EXPECT_EQ(ClosePos(1), TALVIN_NOT_POSTED);
    EXPECT_EQ(sim::Calls(sim::Op::OpenMapping) - opens, 100u);
    EXPECT_EQ(sim::Calls(sim::Op::CloseMapping) - closes, 100u);
}

TEST_F(ChannelTest, ControlBlockGoneDuringTheWait) {
    Terminal();
    // The advisor takes the command and dies with its blocks.
    sim::SetPeer([](uint64_t) {
        // The block is looked up on each turn instead of being kept as a pointer, because removing
        // it ends the life of its bytes. The null check covers the turns after the removal.
        auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
        if (cb && cb->command != 0) sim::RemoveBlock(TALVIN_BLOCK_CONTROL);
    });
    // A block that vanishes during the wait gives the same 101 as an advisor that never answers,
    // and nothing goes into the journal.
    EXPECT_EQ(DeletePos(3), 101);
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(ChannelTest, BusyMailboxIsOverwrittenAfter30Seconds) {
    TalvinControlBlock* cb = Terminal();
    cb->command = 9;   // a code no advisor took
    uint64_t start = sim::NowMs();
    // Nobody answers: the post waits 30 s, overwrites, then the wait runs out.
    EXPECT_EQ(ClosePos(5), 101);
    EXPECT_EQ(cb->command, TALVIN_CMD_CLOSE);
    // 300 sleeps of 100 ms are the 30 seconds spent waiting for the mailbox to become free. The
    // 100 second completion wait follows, hence at least 130000 ms in all.
    EXPECT_EQ(sim::SleepCalls(100), 300u) << "30 one-second waits";
    EXPECT_GE(sim::NowMs() - start, 130000u);

    // Freed during the twelfth second: the post goes on as soon as it sees 0.
    sim::Reset();
    ResetLibraryState();
    sim::SetCurrentDirectory(FOLDER);
    cb = Terminal();
    cb->command = 9;
    // This peer plays two parts: it frees the mailbox at 12000 ms on the restarted clock, then
    // answers the close command once that is posted. Looking for 9 and for the close command
    // separately keeps it from wiping the new command.
    sim::SetPeer([cb](uint64_t now) {
        if (now >= 12000 && cb->command == 9) cb->command = 0;
        if (cb->command == TALVIN_CMD_CLOSE) {
            cb->command = 0;
            cb->done = 1;
        }
    });
    EXPECT_EQ(ClosePos(5), 0);
    EXPECT_EQ(sim::SleepCalls(100), 120u) << "12 waits of a second";
}

TEST_F(ChannelTest, ParametersThenDoneThenCodeAsThePeerSeesThem) {
    Terminal();
    // Lists the control block offsets in the order they were stored. The peer writes through a
    // plain pointer, so its own changes do not show up in the list.
    auto offsets = [] {
        std::vector<size_t> v;
        for (const sim::Store& s : sim::Stores())
            if (s.block == TALVIN_BLOCK_CONTROL) v.push_back(s.offset);
        return v;
    };
    // The peer checks, when it sees the code, that done is already 0.
    int32_t doneWhenCodeSeen = -1;
    sim::SetPeer([&](uint64_t) {
        auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
        if (cb->command != 0) {
            doneWhenCodeSeen = cb->done;
            cb->command = 0;
            cb->done = 1;
        }
    });
    struct Case {
        const char* name;
        std::function<int()> call;
        // Offsets are in bytes. In the posting calls the parameters come first, then done at 40,
        // then the command code at 0. The code must be last, because a peer that sees it may act
        // at once on whatever the other fields hold.
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"NewPos", [] { return NewPos("eur/usd", 1, 3, 1.5, 2, 3); }, {4, 60, 104, 72, 80, 88, 40, 0}},
        {"ClosePos", [] { return ClosePos(1); }, {64, 40, 0}},
        {"ClosePosParam", [] { return ClosePosParam(1, 2, 0.5); }, {64, 60, 72, 40, 0}},
        {"ModifyOrder", [] { return ModifyOrder(1, 1, 2, 3); }, {64, 72, 80, 88, 40, 0}},
        {"DeletePos", [] { return DeletePos(1); }, {64, 40, 0}},
        {"ClearCash", [] { return ClearCash(); }, {0, 64, 60, 40, 44, 48, 56, 52, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
        // A leftover 1 in done makes the check meaningful: the peer can see 0 only if the post
        // cleared it before storing the code. The -1 below stands for a peer that never saw a
        // code.
        cb->done = 1;
        doneWhenCodeSeen = -1;
        sim::ClearStores();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(offsets(), c.order);
        // ClearCash stores 0 as the code, so the peer finds no command and the marker stays at -1.
        if (std::string(c.name) != "ClearCash") {
            EXPECT_EQ(doneWhenCodeSeen, 0);
        }
    }
}

TEST_F(ChannelTest, ClearCashResetsExactlyItsFields) {
    TalvinControlBlock* cb = Terminal();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(cb);
    // Fills the block with bytes that differ from their neighbours: 1, 8, 15, 22 and so on. No
    // four bytes in a row then read as 0 or -1, so a field that was not reset cannot pass for one
    // that was.
    for (size_t i = 0; i < 4096; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> before(bytes, bytes + 4096);
    EXPECT_EQ(ClearCash(), 0);

    struct Reset { size_t offset; int32_t value; };
    const Reset resets[] = {{0, 0}, {64, 0}, {60, 0}, {40, 0}, {44, 0},
                            {48, -1}, {56, -1}, {52, -1}, {112, 0}};
    std::vector<bool> reset(4096, false);
    for (const Reset& r : resets) {
        int32_t v;
        std::memcpy(&v, bytes + r.offset, 4);
        EXPECT_EQ(v, r.value) << "offset " << r.offset;
        // Marks the four bytes of each reset field. The nine fields cover 36 of the 4096 bytes,
        // and the loop below demands that the other 4060 kept their old values.
        for (size_t i = 0; i < 4; ++i) reset[r.offset + i] = true;
    }
    for (size_t i = 0; i < 4096; ++i)
        if (!reset[i]) {
            ASSERT_EQ(bytes[i], before[i]) << "byte " << i << " changed";
        }
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(ChannelTest, ClearCashWithoutControlBlockOrTerminal) {
    TerminalWindow();
    EXPECT_EQ(ClearCash(), TALVIN_NOT_POSTED);   // no reset happened: not a success
    EXPECT_EQ(sim::SleepCalls(10), 100u);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED)});
    // Removes the entry written so far, so that the journal check at the end sees only what the
    // second half adds.
    sim::DeleteFile(JOURNAL_PATH);

    // With no window left the terminal counts as closed. The call gives 999 and leaves the block
    // alone although it could be reached, which the unchanged openCount shows.
    sim::SetWindows({});
    TalvinControlBlock* cb = ControlBlock();
    cb->openCount = 12;
    EXPECT_EQ(ClearCash(), 999);
    EXPECT_EQ(cb->openCount, 12);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_TERMINAL_CLOSED, 999)});
}

TEST_F(ChannelTest, ErrorTextWithoutNulIsCutAt299) {
    TalvinControlBlock* cb = Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock* b, int32_t) {
        std::memset(b->errorText, 'E', sizeof b->errorText);   // no NUL in 300 bytes
        // The errorText field ends at offset 416. The F bytes right behind it would turn up in the
        // journal entry if the reader ran past the field in search of a NUL.
        std::memset(reinterpret_cast<uint8_t*>(b) + 416, 'F', 64);  // beyond the field
        b->errorCode = 3;
        return 1;
    });
    EXPECT_EQ(DeletePos(9), 3);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(std::string(299, 'E'), 3)});
    (void)cb;
}

TEST_F(ChannelTest, ErrorReportAloneAndItsBounds) {
    TalvinControlBlock* cb = Terminal();
    RefreshWorkingFolder();
    cb->done = 0;
    EXPECT_EQ(ReportAdvisorError(), 101);
    cb->done = 1;
    cb->errorCode = 0;
    EXPECT_EQ(ReportAdvisorError(), 0);
    cb->errorCode = 8;
    // A text of blanks is trimmed to nothing, but the code is still returned and journaled with an
    // empty text.
    SetErrorText(cb, "   ");
    EXPECT_EQ(ReportAdvisorError(), 8);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry("", 8)});

    // One open is enough: a block that opens but does not map ends the
    // report at once, with nothing read.
    sim::SetMapFails(TALVIN_BLOCK_CONTROL, true);
    // The block still holds done 1 and error code 8 from above, so a result of 101 instead of 8
    // shows that none of it was read.
    uint64_t opens = sim::Calls(sim::Op::OpenMapping);
    EXPECT_EQ(ReportAdvisorError(), 101);
    EXPECT_EQ(sim::Calls(sim::Op::OpenMapping) - opens, 1u);

    // Mapping still fails here, so 0 instead of 101 shows that the missing terminal.dat decides
    // before the block is tried.
    sim::DeleteFile(TERMINAL_DAT_PATH);
    EXPECT_EQ(ReportAdvisorError(), 0);
}

TEST_F(ChannelTest, ControlBlockSmallerThanItsLayoutIsNeverTouched) {
    TerminalWindow();
    TerminalDat();
    // The errorText field alone reaches to offset 416, so 100 bytes cannot hold the layout.
    // Posting and ClearCash then report the same result as with no block at all.
    ControlBlock(100);   // too small for the fields: treated as not mappable
    EXPECT_EQ(ClosePos(1), TALVIN_NOT_POSTED);
    EXPECT_EQ(Diagnoz(), 32);
    EXPECT_EQ(ClearCash(), TALVIN_NOT_POSTED);
}

// Every bounded try to reach a block: attempt() runs until it says done,
// never more than TALVIN_ACCESS_ATTEMPTS times, and the result says whether
// it was.
TEST(AccessAttempts, StopAtTheFirstSuccessAndNeverPassTheBound) {
    struct Case {
        const char* name;
        int succeedsAt;   // 1-based call that returns true; 0: none does
        int expectedCalls;
        bool expected;
    };
    const Case cases[] = {
        {"first", 1, 1, true},
        {"fifth", 5, 5, true},
        {"last allowed", TALVIN_ACCESS_ATTEMPTS, TALVIN_ACCESS_ATTEMPTS, true},
        {"one past the bound", TALVIN_ACCESS_ATTEMPTS + 1, TALVIN_ACCESS_ATTEMPTS, false},
        {"never", 0, TALVIN_ACCESS_ATTEMPTS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        // The counter is raised before the comparison, so the first call sees 1 and a succeedsAt
        // of 0 never matches. With one past the bound, the call that would succeed is never made.
        EXPECT_EQ(WithinAccessAttempts([&] { return ++calls == c.succeedsAt; }), c.expected);
        EXPECT_EQ(calls, c.expectedCalls);
    }
}

// A record copy takes the first access that copies any record, cut to what
// the view holds; a count of 0 or below copies none and so tries them all.
TEST_F(ChannelTest, BlockRecordCopyCutsToTheViewAndRetriesWhileNothingCopied) {
    struct Record { uint32_t value; };
    struct Case {
        const char* name;
        size_t blockRecords;   // records the block holds
        int count;             // records asked for
        int expected;
        uint64_t accesses;
    };
    const Case cases[] = {
        {"all of them", 4, 4, 4, 1},
        {"fewer than the block holds", 4, 2, 2, 1},
        {"more than the view holds", 3, 10, 3, 1},
        {"none asked", 4, 0, 0, TALVIN_ACCESS_ATTEMPTS},
        {"a negative count", 4, -5, 0, TALVIN_ACCESS_ATTEMPTS},
        {"an empty block", 0, 3, 0, TALVIN_ACCESS_ATTEMPTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        // The block is exactly as large as its records, four bytes each, so the view itself sets
        // the limit: 3 records make 12 bytes, and a request for 10 is cut to 3.
        uint8_t* bytes = sim::CreateBlock("Scratch", c.blockRecords * sizeof(Record));
        for (size_t k = 0; k < c.blockRecords; ++k) {
            const uint32_t v = 100 + static_cast<uint32_t>(k);
            std::memcpy(bytes + k * sizeof(Record), &v, sizeof v);
        }
        std::vector<uint32_t> copied;
        const uint64_t before = sim::Calls(sim::Op::OpenMapping);
        const int n = CopyBlockRecords<Record>("Scratch", c.count, [&](int k, const uint8_t* record) {
            // Records must arrive in order from index 0 without gaps. The number copied so far is
            // therefore the index expected next.
            EXPECT_EQ(k, static_cast<int>(copied.size()));
            uint32_t v;
            std::memcpy(&v, record, sizeof v);
            copied.push_back(v);
        });
        EXPECT_EQ(n, c.expected);
        EXPECT_EQ(copied.size(), static_cast<size_t>(c.expected));
        for (size_t k = 0; k < copied.size(); ++k) EXPECT_EQ(copied[k], 100 + k);
        // Each access opens the mapping once, so the number of opens is the number of tries. The
        // two checks below require that handles and views are released on the successful and the
        // fruitless path alike.
        EXPECT_EQ(sim::Calls(sim::Op::OpenMapping) - before, c.accesses);
        EXPECT_EQ(sim::OpenMappings(), 0);
        EXPECT_EQ(sim::MappedViews(), 0);
    }
}

}  // namespace
}  // namespace talvin::test
