// The simulated machine that every other native test stands on: if it lies
// about time, sizes, leaks or the C library's text mode, those tests prove
// nothing.
#include "platform/sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace talvin {
namespace {

// The simulated machine is reached through free functions and keeps its state between calls, so
// each test starts from a reset one and leaves a reset one behind.
class SimPlatform : public ::testing::Test {
protected:
    void SetUp() override { sim::Reset(); }
    // Also drops a peer that still refers to local variables of the finished test.
    void TearDown() override { sim::Reset(); }
};

// Puts a bar after each piece that ReadLine returns, so the expected text shows where the reads
// were split. eofAfter gets the end-of-file state after each successful read; the final failed
// read adds no entry.
std::string ReadAll(os::File* f, int capacity, std::vector<bool>* eofAfter = nullptr) {
    std::string out;
    std::vector<char> buf(static_cast<size_t>(capacity));
    while (os::ReadLine(f, buf.data(), capacity)) {
        out += buf.data();
        out += '|';
        if (eofAfter) eofAfter->push_back(os::AtEnd(f));
    }
    return out;
}

// ---- clock and peer ---------------------------------------------------------

TEST_F(SimPlatform, SleepMovesClockThenLetsPeerActWithoutRecursion) {
    std::vector<uint64_t> seen;
    // The first Sleep brings the clock to 100 and the peer's own Sleep to 105; the second brings
    // it to 115 and then 120. The peer therefore sees 100 and 115, and four sleeps add up to 120
    // ms.
    sim::SetPeer([&](uint64_t now) {
        seen.push_back(now);
        os::Sleep(5);   // a peer that sleeps must not call itself again
        // now is the time at which the peer was called, before its own Sleep: 100 is too early,
        // 115 is not.
        if (now >= 110) sim::CreateBlock("late", 4);
    });
    os::Sleep(100);
    EXPECT_EQ(sim::BlockBytes("late"), nullptr);
    os::Sleep(10);
    ASSERT_EQ(seen, (std::vector<uint64_t>{100, 115}));
    EXPECT_EQ(sim::NowMs(), 120u);
    EXPECT_NE(sim::BlockBytes("late"), nullptr);
    EXPECT_EQ(sim::SleepCalls(), 4u);
    EXPECT_EQ(sim::SleptMs(), 120u);
    // With an argument, only sleeps of exactly that length are counted.
    EXPECT_EQ(sim::SleepCalls(5), 2u);
    EXPECT_EQ(sim::SleepCalls(100), 1u);
    EXPECT_EQ(sim::SleepCalls(7), 0u);
}

TEST_F(SimPlatform, PeerMayReplaceItselfAndResetClearsIt) {
    int first = 0, second = 0;
    sim::SetPeer([&](uint64_t) {
        ++first;
        // The peer is replaced while it is still running. The new one must wait for the next
        // Sleep, so each is called once.
        sim::SetPeer([&](uint64_t) { ++second; });
    });
    os::Sleep(1);
    os::Sleep(1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    sim::Reset();
    os::Sleep(1);
    EXPECT_EQ(second, 1);
    // Reset put the clock and the counters back to zero, so only the one Sleep after it shows.
    EXPECT_EQ(sim::NowMs(), 1u);
    EXPECT_EQ(sim::SleepCalls(), 1u);

    // A peer that resets the machine from inside a Sleep is gone afterwards.
    int calls = 0;
    // The first Sleep brings the clock to 1, the peer resets it to 0 and sleeps to 3, and the last
    // Sleep finds no peer and ends at 4.
    sim::SetPeer([&](uint64_t) {
        ++calls;
        sim::Reset();
        os::Sleep(3);
    });
    os::Sleep(1);
    os::Sleep(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sim::NowMs(), 4u);
}

TEST_F(SimPlatform, LocalTimeRunsOnWithCalendarCarry) {
    // zero is the local time when the clock stands at 0, ms the time slept, want the local time
    // expected then.
    struct Case { os::LocalTime zero; uint64_t ms; os::LocalTime want; };
    const Case cases[] = {
        {{2024, 1, 2, 10, 0, 0, 0}, 0, {2024, 1, 2, 10, 0, 0, 0}},
        {{2024, 1, 2, 10, 0, 0, 0}, 1234, {2024, 1, 2, 10, 0, 1, 234}},
        {{2024, 2, 28, 23, 59, 59, 999}, 1, {2024, 2, 29, 0, 0, 0, 0}},   // leap year
        {{2023, 2, 28, 23, 59, 59, 999}, 1, {2023, 3, 1, 0, 0, 0, 0}},
        {{2100, 2, 28, 12, 0, 0, 0}, 86400000, {2100, 3, 1, 12, 0, 0, 0}},  // not leap
        {{2023, 12, 31, 23, 0, 0, 0}, 3600000, {2024, 1, 1, 0, 0, 0, 0}},
        {{2024, 1, 2, 10, 0, 0, 0}, 366ull * 86400000, {2025, 1, 2, 10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Local time is counted from clock zero, so the time slept in the case before must be
        // cleared first.
        sim::Reset();
        sim::SetLocalTimeAtZero(c.zero);
        for (uint64_t left = c.ms; left > 0;) {   // Sleep takes 32 bits
            // 366 days are 31622400000 ms, far above the 4294967295 that 32 bits hold, so the wait
            // is made in steps of one day at most.
            const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(left, 86400000));
            os::Sleep(step);
            left -= step;
        }
        os::LocalTime t = os::CurrentLocalTime();
        // Comparing vectors of the fields makes a failure print every field of both times.
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds}),
                  std::vector<int>({c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute,
                                    c.want.second, c.want.milliseconds}))
            << "after " << c.ms << " ms";
    }
}

// ---- blocks -----------------------------------------------------------------

TEST_F(SimPlatform, BlocksOpenAtExactSizeAndCountHandlesAndViews) {
    uint8_t* bytes = sim::CreateBlock("MMFSharedDataX1", 416);
    bytes[415] = 7;
    EXPECT_EQ(sim::BlockSize("MMFSharedDataX1"), 416u);
    EXPECT_EQ(os::OpenMapping("MMFSharedDataX2"), nullptr);

    os::Mapping* a = os::OpenMapping("MMFSharedDataX1");
    // Opening the same name twice gives two handles, and each needs its own close.
    os::Mapping* b = os::OpenMapping("MMFSharedDataX1");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(sim::OpenMappings(), 2);
    auto* view = static_cast<uint8_t*>(os::MapWholeView(a));
    // The view is the block's own memory, not a copy, so the test and the code it drives see each
    // other's writes at once.
    ASSERT_EQ(view, bytes);
    EXPECT_EQ(view[415], 7);
    EXPECT_EQ(os::ViewSizeBound(view), 416u);
    EXPECT_EQ(sim::MappedViews(), 1);

    sim::NoteSharedStore(view + 8, 4);
    sim::NoteSharedStore(&view[415], 1);
    int outside = 0;
    // An address outside every block is ignored, so the list keeps two entries, each turned into a
    // block name and an offset.
    sim::NoteSharedStore(&outside, 4);
    ASSERT_EQ(sim::Stores().size(), 2u);
    EXPECT_EQ(sim::Stores()[0].block, "MMFSharedDataX1");
    EXPECT_EQ(sim::Stores()[0].offset, 8u);
    EXPECT_EQ(sim::Stores()[0].size, 4u);
    EXPECT_EQ(sim::Stores()[1].offset, 415u);

    os::UnmapView(view);
    os::CloseMapping(a);
    os::CloseMapping(b);
    EXPECT_EQ(sim::MappedViews(), 0);
    EXPECT_EQ(sim::OpenMappings(), 0);

    // Only the mapping step fails: the handle is still given out and must still be closed.
    sim::SetMapFails("MMFSharedDataX1", true);
    os::Mapping* c = os::OpenMapping("MMFSharedDataX1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(os::MapWholeView(c), nullptr);
    EXPECT_EQ(sim::MappedViews(), 0);
    os::CloseMapping(c);
}

TEST_F(SimPlatform, RemovedBlockStaysMappedButNoLongerOpens) {
    sim::CreateBlock("X", 16);
    os::Mapping* m = os::OpenMapping("X");
    auto* view = static_cast<uint8_t*>(os::MapWholeView(m));
    // The name goes at once, but the memory stays as long as the open handle and view need it.
    sim::RemoveBlock("X");
    EXPECT_EQ(os::OpenMapping("X"), nullptr);
    EXPECT_EQ(sim::BlockBytes("X"), nullptr);
    view[15] = 1;   // still ours: ASan would report a use after free
    // A store through the old view is still recorded under the removed block's name.
    sim::NoteSharedStore(view + 15, 1);
    ASSERT_EQ(sim::Stores().size(), 1u);
    EXPECT_EQ(sim::Stores()[0].block, "X");
    EXPECT_EQ(os::ViewSizeBound(view), 16u);
    os::UnmapView(view);
    os::CloseMapping(m);
    EXPECT_EQ(sim::OpenMappings() + sim::MappedViews(), 0);
}

TEST_F(SimPlatform, EmptyBlockIsAllowed) {
    sim::CreateBlock("Z", 0);
    os::Mapping* m = os::OpenMapping("Z");
    void* v = os::MapWholeView(m);
    // A view of no bytes is still not null, because null is how a failed mapping is reported.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(os::ViewSizeBound(v), 0u);
    os::UnmapView(v);
    os::CloseMapping(m);
}

TEST_F(SimPlatform, LibraryBugsWithHandlesAbort) {
    sim::CreateBlock("X", 8);
    os::Mapping* m = os::OpenMapping("X");
    void* v = os::MapWholeView(m);
    os::UnmapView(v);
    // EXPECT_DEATH runs the call in a child process and looks for the text in its error output.
    // The abort leaves this process and its handles as they were, so the test can go on.
    EXPECT_DEATH(os::UnmapView(v), "UnmapView of an unknown view");
    os::CloseMapping(m);
    EXPECT_DEATH(os::CloseMapping(m), "CloseMapping of an unknown handle");
    os::File* f = os::OpenFile("C:\\a.txt", os::FileMode::AppendText);
    os::CloseFile(f);
    EXPECT_DEATH(os::CloseFile(f), "CloseFile of an unknown file");
}

// ---- faults -----------------------------------------------------------------

TEST_F(SimPlatform, FaultsCountFromWhenSetOnceOrFromThenOn) {
    sim::CreateBlock("X", 8);
    for (int i = 0; i < 3; ++i) os::CloseMapping(os::OpenMapping("X"));   // before: not counted

    // The number counts calls from this line on, so the three opens above do not use it up.
    // Without the third argument one call fails; with true, that call and all later ones do.
    sim::FailCall(sim::Op::OpenMapping, 2);
    sim::FailCall(sim::Op::FileExists, 3, true);
    sim::PutFile("C:\\f", "x");
    std::vector<bool> opened, exists;
    for (int i = 0; i < 5; ++i) {
        os::Mapping* m = os::OpenMapping("X");
        opened.push_back(m != nullptr);
        // Only a successful open has a handle to give back; the count of open mappings below must
        // come out at zero.
        if (m) os::CloseMapping(m);
        exists.push_back(os::FileExists("C:\\f"));
    }
    EXPECT_EQ(opened, (std::vector<bool>{true, false, true, true, true}));
    EXPECT_EQ(exists, (std::vector<bool>{true, true, false, false, false}));
    // Calls counts from the last reset and includes failed calls: 3 before the fault and 5 in the
    // loop.
    EXPECT_EQ(sim::Calls(sim::Op::OpenMapping), 8u);
    EXPECT_EQ(sim::Calls(sim::Op::FileExists), 5u);
    EXPECT_EQ(sim::OpenMappings(), 0);

    // Lifts the lasting fault but leaves the call counts, which the Reset below sets to zero.
    sim::ClearFaults();
    EXPECT_TRUE(os::FileExists("C:\\f"));
    sim::Reset();
    EXPECT_EQ(sim::Calls(sim::Op::FileExists), 0u);
}

TEST_F(SimPlatform, FailedCallsBehaveAsTheirRealFailure) {
    sim::PutFile("C:\\r.txt", "a\r\nb\r\n");
    os::File* f = os::OpenFile("C:\\r.txt", os::FileMode::ReadText);
    char buf[16];
    // The fault is used up by one read, so the next succeeds. A caller can tell an error from the
    // end only by AtEnd.
    sim::FailCall(sim::Op::ReadLine, 1);
    EXPECT_FALSE(os::ReadLine(f, buf, sizeof buf));
    EXPECT_FALSE(os::AtEnd(f));   // an error, not the end
    EXPECT_TRUE(os::ReadLine(f, buf, sizeof buf));
    os::CloseFile(f);

    os::File* w = os::OpenFile("C:\\w.txt", os::FileMode::AppendText);
    sim::FailCall(sim::Op::WriteText, 1);
    EXPECT_FALSE(os::WriteText(w, "lost\n"));
    EXPECT_TRUE(os::WriteText(w, "kept\n"));
    sim::FailCall(sim::Op::CloseFile, 1);
    // The close reports failure, yet the file is released and must not be closed again. The text
    // written before it is kept, while the failed write has left nothing.
    EXPECT_FALSE(os::CloseFile(w));
    EXPECT_EQ(sim::OpenFiles(), 0);
    EXPECT_EQ(sim::FileBytes("C:\\w.txt"), "kept\r\n");

    sim::FailCall(sim::Op::CurrentDirectory, 1);
    EXPECT_EQ(os::CurrentDirectory(buf, sizeof buf), 0u);
    sim::FailCall(sim::Op::OpenFile, 1);
    EXPECT_EQ(os::OpenFile("C:\\r.txt", os::FileMode::ReadText), nullptr);
    EXPECT_EQ(sim::OpenFiles(), 0);
}

// ---- files ------------------------------------------------------------------

TEST_F(SimPlatform, ReadLineHasFgetsAndFeofSemantics) {
    // Last line without a line break: its text comes with end-of-file set.
    sim::PutFile("C:\\t.txt", "one\r\ntwo\rx\r\n\r\nlast");
    os::File* f = os::OpenFile("C:\\t.txt", os::FileMode::ReadText);
    ASSERT_NE(f, nullptr);
    std::vector<bool> eof;
    // CR LF is read as one \n, a CR alone stays in the text, and an empty line still comes back as
    // a piece of its own.
    EXPECT_EQ(ReadAll(f, 64, &eof), "one\n|two\rx\n|\n|last|");
    EXPECT_EQ(eof, (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(os::AtEnd(f));
    os::CloseFile(f);

    // A line longer than the buffer comes in pieces of capacity-1 chars.
    sim::PutFile("C:\\t.txt", "abcdefg\r\nhi\r\n");
    f = os::OpenFile("C:\\t.txt", os::FileMode::ReadText);
    eof.clear();
    // With room for 4, a piece holds 3 characters and the terminator. The line break counts as one
    // of them, so "g\n" is the rest of the first line.
    EXPECT_EQ(ReadAll(f, 4, &eof), "abc|def|g\n|hi\n|");
    EXPECT_EQ(eof, (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(os::AtEnd(f));   // set by the read that found nothing
    os::CloseFile(f);

    // Exactly filling the buffer at the end does not hit the end yet.
    sim::PutFile("C:\\t.txt", "abc");
    f = os::OpenFile("C:\\t.txt", os::FileMode::ReadText);
    char buf[4];
    // The read stops when its 3 characters are in and looks no further, so only the next read
    // meets the end.
    EXPECT_TRUE(os::ReadLine(f, buf, 4));
    EXPECT_STREQ(buf, "abc");
    EXPECT_FALSE(os::AtEnd(f));
    EXPECT_FALSE(os::ReadLine(f, buf, 4));
    EXPECT_TRUE(os::AtEnd(f));
    os::CloseFile(f);

    sim::PutFile("C:\\empty.txt", "");
    f = os::OpenFile("C:\\empty.txt", os::FileMode::ReadText);
    // Opening alone does not set end-of-file, even for an empty file; a read has to fail first.
    EXPECT_FALSE(os::AtEnd(f));
    EXPECT_FALSE(os::ReadLine(f, buf, 4));
    EXPECT_TRUE(os::AtEnd(f));
    os::CloseFile(f);
    EXPECT_EQ(sim::OpenFiles(), 0);
}

TEST_F(SimPlatform, AppendWritesCrLfAtTheEndAndCreatesMissingFiles) {
    // Reading a missing file fails, while the append below creates it.
    EXPECT_EQ(os::OpenFile("C:\\log\\j.txt", os::FileMode::ReadText), nullptr);
    os::File* f = os::OpenFile("C:\\log\\j.txt", os::FileMode::AppendText);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(os::WriteText(f, "a\nb"));
    EXPECT_TRUE(os::WriteText(f, "\n"));
    EXPECT_TRUE(os::CloseFile(f));
    // PutFile replaces the whole content, so the old bytes are passed in again. The added text has
    // no line break, which shows that an append goes on directly behind the last byte.
    sim::PutFile("C:\\log\\j.txt", sim::FileBytes("C:\\log\\j.txt") + "old");
    f = os::OpenFile("C:\\log\\j.txt", os::FileMode::AppendText);
    EXPECT_TRUE(os::WriteText(f, "\nc\n"));
    EXPECT_TRUE(os::CloseFile(f));
    EXPECT_EQ(sim::FileBytes("c:\\LOG\\J.TXT"), "a\r\nb\r\nold\r\nc\r\n");

    f = os::OpenFile("C:\\log\\j.txt", os::FileMode::ReadText);
    EXPECT_FALSE(os::WriteText(f, "x"));   // read-only stream
    os::CloseFile(f);

    sim::SetFileLocked("C:\\log\\j.txt", true);
    EXPECT_EQ(os::OpenFile("C:\\log\\j.txt", os::FileMode::ReadText), nullptr);
    EXPECT_EQ(os::OpenFile("C:\\log\\j.txt", os::FileMode::AppendText), nullptr);
    // A locked file still exists, so a caller can tell it from a missing one.
    EXPECT_TRUE(os::FileExists("C:\\log\\j.txt"));

    sim::SetFolderReadOnly("C:\\ro", true);
    // The ban reaches into subfolders, but C:\rox only begins with the same letters and stays
    // writable. Names have to match by whole path parts.
    EXPECT_EQ(os::OpenFile("C:\\ro\\sub\\n.txt", os::FileMode::AppendText), nullptr);
    EXPECT_FALSE(sim::HasFile("C:\\ro\\sub\\n.txt"));
    EXPECT_NE(os::OpenFile("C:\\rox\\n.txt", os::FileMode::AppendText), nullptr);
    // Only the file opened on the line above counts; the refused opens left nothing to close.
    EXPECT_EQ(sim::OpenFiles(), 1);
}

TEST_F(SimPlatform, PathsFoldCaseAndBackslashRuns) {
    sim::PutFile("C:\\protokol.dat", "p");
    // Doubled backslashes, letter case, forward slashes, a step up with .. and a path without a
    // drive must all lead to one file.
    const char* same[] = {"C:\\\\protokol.dat", "c:\\PROTOKOL.DAT", "C:/protokol.dat",
                          "C:\\work\\..\\protokol.dat", "\\protokol.dat"};
    for (const char* p : same) EXPECT_TRUE(os::FileExists(p)) << p;
    EXPECT_FALSE(os::FileExists("C:\\protokol.da"));
    EXPECT_FALSE(os::FileExists("D:\\protokol.dat"));

    // Relative names are taken from the current directory.
    sim::PutFile("C:\\work\\TALVIN\\a.txt", "a");
    // The current directory after a reset is C:\work, so the name resolves beneath it.
    EXPECT_TRUE(os::FileExists("talvin\\A.TXT"));
    // Cyrillic names fold too (1251: "ЖУРНАЛ" / "журнал", journal).
    sim::PutFile("C:\\\xC6\xD3\xD0\xCD\xC0\xCB.txt", "j");
    EXPECT_TRUE(os::FileExists("C:\\\xE6\xF3\xF0\xED\xE0\xEB.txt"));
    // Deleting folds names in the same way as looking them up.
    sim::DeleteFile("c:\\\\PROTOKOL.dat");
    EXPECT_FALSE(sim::HasFile("C:\\protokol.dat"));
}

TEST_F(SimPlatform, CurrentDirectoryFollowsGetCurrentDirectoryA) {
    char buf[16];
    EXPECT_EQ(os::CurrentDirectory(buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "C:\\work");
    // Eight bytes are exactly enough for seven characters and the terminator. A fit returns the
    // length without the terminator; a buffer too small returns the size needed with it.
    EXPECT_EQ(os::CurrentDirectory(buf, 8), 7u);
    EXPECT_EQ(os::CurrentDirectory(buf, 7), 8u);   // does not fit: size needed
    EXPECT_EQ(os::CurrentDirectory(nullptr, 0), 8u);
    sim::SetCurrentDirectory("");
    EXPECT_EQ(os::CurrentDirectory(buf, sizeof buf), 0u);
}

// ---- windows, boxes, launches -----------------------------------------------

TEST_F(SimPlatform, WindowWalkFollowsZOrderWithTitles) {
    // The list runs from top to bottom, and the ids come back in the same order.
    std::vector<int> ids = sim::SetWindows({{"first", false}, {"", true}, {"hidden terminal", true}});
    int top = sim::AddWindowTop({"top"});
    int bottom = sim::AddWindowBottom({"bottom"});
    std::vector<int> walk;
    std::vector<std::string> titles;
    for (os::Window* w = os::TopWindow(); w; w = os::NextWindow(w)) {
        walk.push_back(sim::WindowId(w));
        char buf[64];
        int n = os::WindowTitle(w, buf, sizeof buf);
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
        titles.push_back(buf);
    }
    EXPECT_EQ(walk, (std::vector<int>{top, ids[0], ids[1], ids[2], bottom}));
    EXPECT_EQ(titles, (std::vector<std::string>{"top", "first", "", "hidden terminal", "bottom"}));
    EXPECT_EQ(sim::WindowId(nullptr), 0);

    os::Window* t = os::TopWindow();
    // The filling shows that the calls really write the buffer. "first" is cut to three
    // characters, and with room for one only the terminator is written.
    char small[4] = "zzz";
    EXPECT_EQ(os::WindowTitle(os::NextWindow(t), small, 4), 3);
    EXPECT_STREQ(small, "fir");
    EXPECT_EQ(os::WindowTitle(t, small, 1), 0);
    EXPECT_STREQ(small, "");

    // With no close handler set, the message removes the window at once. The old handle can still
    // be asked for a title and gives length 0.
    os::SendCloseMessage(t);
    EXPECT_FALSE(sim::WindowExists(top));
    EXPECT_EQ(os::WindowTitle(t, small, 4), 0);   // gone
    int again = sim::AddWindowTop({"top"});
    EXPECT_NE(again, top);   // ids are not reused

    std::vector<int> handled;
    // Once a handler is set it decides what happens. This one only notes the id, so the window
    // stays, though the message is still recorded.
    sim::SetCloseHandler([&](int id) { handled.push_back(id); });
    os::SendCloseMessage(os::TopWindow());
    EXPECT_TRUE(sim::WindowExists(again));
    EXPECT_EQ(handled, (std::vector<int>{again}));
    EXPECT_EQ(sim::CloseMessages(), (std::vector<int>{top, again}));
}

TEST_F(SimPlatform, BoxAnswersComeFromQueueThenHandlerThenDefaults) {
    os::Sleep(30);
    EXPECT_EQ(os::ShowMessageBox("t", "c", os::BOX_YESNO), os::ANSWER_YES);
    EXPECT_EQ(os::ShowMessageBox("t", "c", os::BOX_OK), os::ANSWER_OK);
    // Queued answers are used first and in order, whatever the handler would say. When they run
    // out the handler's result is returned unchanged, even 99.
    sim::QueueAnswers({os::ANSWER_NO, os::ANSWER_CANCEL});
    sim::SetBoxHandler([](const sim::Box& b) { return b.caption == "ask" ? 7 : 99; });
    EXPECT_EQ(os::ShowMessageBox("q", "x", os::BOX_YESNO), os::ANSWER_NO);
    EXPECT_EQ(os::ShowMessageBox("q", "x", os::BOX_OK), os::ANSWER_CANCEL);
    EXPECT_EQ(os::ShowMessageBox("q", "ask", os::BOX_YESNO), 7);
    EXPECT_EQ(os::ShowMessageBox("q", "x", os::BOX_YESNO), 99);
    ASSERT_EQ(sim::BoxesShown().size(), 6u);
    EXPECT_EQ(sim::BoxesShown()[0].text, "t");
    EXPECT_EQ(sim::BoxesShown()[0].caption, "c");
    EXPECT_EQ(sim::BoxesShown()[0].type, os::BOX_YESNO);
    // The time is the clock when the box was shown, here after the Sleep of 30.
    EXPECT_EQ(sim::BoxesShown()[0].atMs, 30u);
}

TEST_F(SimPlatform, LaunchHandlerCanStartATerminalLater) {
    sim::SetLaunchHandler([](const sim::Launch& l) {
        sim::AddWindowTop({"terminal " + l.file, true});
        // Copied into the peer by value, because the peer runs in later sleeps, when this
        // handler's locals are gone.
        const uint64_t started = l.atMs;
        sim::SetPeer([started](uint64_t now) {
            // The second condition keeps the peer from creating the block again at each later
            // Sleep.
            if (now >= started + 200 && !sim::BlockBytes("MMFSharedDataX1")) sim::CreateBlock("MMFSharedDataX1", 64);
        });
    });
    os::Sleep(10);
    os::ShellOpen("C:\\T\\terminal.exe", os::SHOW_MINIMIZE);
    ASSERT_EQ(sim::Launches().size(), 1u);
    EXPECT_EQ(sim::Launches()[0].show, os::SHOW_MINIMIZE);
    EXPECT_EQ(sim::Launches()[0].atMs, 10u);
    char buf[64];
    os::WindowTitle(os::TopWindow(), buf, sizeof buf);
    EXPECT_STREQ(buf, "terminal C:\\T\\terminal.exe");
    int sleeps = 0;
    // The launch was at 10, so the block appears at 210: the check after the first Sleep, at 110,
    // finds nothing and the one after the second succeeds. The limit of 100 ends the loop if it
    // never comes.
    while (!os::OpenMapping("MMFSharedDataX1") && sleeps < 100) {
        os::Sleep(100);
        ++sleeps;
    }
    EXPECT_EQ(sleeps, 2);
}

// ---- locale -----------------------------------------------------------------

TEST_F(SimPlatform, LocalesAndTheirFallback) {
    DateTimeLocale en = os::UserDateTimeLocale();
    EXPECT_STREQ(en.shortDate, "M/d/yyyy");
    EXPECT_STREQ(en.longTime, "h:mm:ss tt");
    EXPECT_STREQ(en.pm, "PM");
    // Months count from 0, so 8 is September; days also start at 0, with Sunday.
    EXPECT_STREQ(en.monthAbbrev[8], "Sep");
    EXPECT_STREQ(en.dayNames[0], "Sunday");

    sim::SetLocale(sim::RussianLocale());
    DateTimeLocale ru = os::UserDateTimeLocale();
    EXPECT_STREQ(ru.shortDate, "dd.MM.yyyy");
    EXPECT_STREQ(ru.longTime, "HH:mm:ss");
    EXPECT_STREQ(ru.am, "");
    EXPECT_STREQ(ru.monthNames[0], "\xFF\xED\xE2\xE0\xF0\xFC");   // January
    EXPECT_STREQ(ru.dayAbbrev[1], "\xCF\xED");                    // Mo
    EXPECT_EQ(ru.twoDigitYearMax, 2049);

    // Only the first query fails and gets the default; the second reads the Russian locale again,
    // so the fallback has not replaced it.
    sim::FailCall(sim::Op::Locale, 1);
    EXPECT_STREQ(os::UserDateTimeLocale().shortDate, DefaultDateTimeLocale().shortDate);
    EXPECT_STREQ(os::UserDateTimeLocale().shortDate, "dd.MM.yyyy");
}

}  // namespace
}  // namespace talvin
