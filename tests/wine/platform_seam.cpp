// The real Windows side of the platform seam (src/platform/win32), called
// directly, for what the simulated platform of the unit tests takes on
// trust: page-rounded view sizes, title and directory truncation, text-mode
// files, the user's locale items, message boxes, launching and closing.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "harness.h"
#include "platform/platform.h"

using namespace talvin::harness;
namespace os = talvin::os;

namespace {

// A named mapping of `size` bytes that this process owns while it lives.
struct OwnedMapping {
    // Stays null when creation fails, and the destructor then has nothing to close.
    HANDLE handle = nullptr;
    unsigned char* view = nullptr;
    // The block is backed by the paging file, since no real file is given, and its size goes in
    // the low half of the 64-bit length. Failure is not reported here: `view` stays null, so a
    // user of this type has to check it before touching the bytes.
    OwnedMapping(const char* name, DWORD size) {
        handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
        // A length of 0 maps the block from its start to its end.
        if (handle)
            view = static_cast<unsigned char*>(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    // Windows drops a named block once its last handle and last view are gone. Both are released
    // here, so the name can no longer be opened after the scope ends, unless somebody else still
    // holds the block.
    ~OwnedMapping() {
        if (view) UnmapViewOfFile(view);
        if (handle) CloseHandle(handle);
    }
};

// Reads a locale item straight from Windows, as the yardstick for what the seam returns. The
// buffer starts empty, so a failed call gives an empty string.
std::string LocaleText(LCTYPE type) {
    char text[256] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof text);
    return text;
}

}  // namespace

// Each block is created here with plain Windows calls and opened by name through the seam, so the
// two sides check each other.
TALVIN_PLATFORM_SCENARIO(platform_mappings, "open, map, size bound, unmap, close of named blocks") {
    struct SizeCase {
        DWORD size;
        size_t bound;
    };
    // The bound is the size rounded up to whole pages of 4096 bytes. 416 bytes take one page, 4096
    // still fit in one, and 4097 need a second, hence 8192.
    const SizeCase sizes[] = {{1, 4096}, {416, 4096}, {4096, 4096}, {4097, 8192}, {5000, 8192},
                              {65536, 65536}};
    for (const SizeCase& c : sizes) {
        Context ctx("a block of " + std::to_string(c.size) + " bytes");
        std::string name = "TalvinPlatformTest" + std::to_string(c.size);
        OwnedMapping owner(name.c_str(), c.size);
        REQUIRE_TRUE(owner.view != nullptr);
        os::Mapping* m = os::OpenMapping(name.c_str());
        REQUIRE_TRUE(m != nullptr);
        auto* view = static_cast<unsigned char*>(os::MapWholeView(m));
        REQUIRE_TRUE(view != nullptr);
        // The exact size cannot be had from a view, only the extent of its pages, so the result is
        // an upper bound and not c.size.
        EXPECT_EQ(c.bound, os::ViewSizeBound(view));
        // One object seen through two views.
        owner.view[c.size - 1] = 0x5A;
        // The last byte shows that the view reaches the end of the block: for 4097 bytes it lies
        // on the second page.
        EXPECT_EQ(0x5A, view[c.size - 1]);
        // For the block of one byte this is the byte just tested, so the write has to come after
        // that check.
        view[0] = 0xA5;
        EXPECT_EQ(0xA5, owner.view[0]);
        os::UnmapView(view);
        os::CloseMapping(m);
    }
    {
        // "Local\" names the same object in a session.
        OwnedMapping owner("Local\\TalvinPlatformLocal", 64);
        REQUIRE_TRUE(owner.view != nullptr);
        owner.view[3] = 7;
        os::Mapping* m = os::OpenMapping("TalvinPlatformLocal");
        REQUIRE_TRUE(m != nullptr);
        auto* view = static_cast<unsigned char*>(os::MapWholeView(m));
        REQUIRE_TRUE(view != nullptr);
        EXPECT_EQ(7, view[3]);
        os::UnmapView(view);
        os::CloseMapping(m);
    }
    // Opening must not create: a name nobody owns gives null.
    EXPECT_TRUE(os::OpenMapping("TalvinPlatformAbsent") == nullptr);
    // Null passes through the whole chain without a crash, so a failed open can be followed by the
    // map, size, unmap and close calls.
    EXPECT_TRUE(os::MapWholeView(nullptr) == nullptr);
    EXPECT_EQ(0u, os::ViewSizeBound(nullptr));
    os::UnmapView(nullptr);
    os::CloseMapping(nullptr);

    // A block that is gone once its owner closed it.
    { OwnedMapping owner("TalvinPlatformGone", 64); }
    EXPECT_TRUE(os::OpenMapping("TalvinPlatformGone") == nullptr);

    // Cost of one access as the library makes it, for the record.
    OwnedMapping owner("TalvinPlatformTiming", 416);
    const int n = 2000;
    double t0 = NowMs();
    for (int i = 0; i < n; ++i) {
        os::Mapping* m = os::OpenMapping("TalvinPlatformTiming");
        void* v = os::MapWholeView(m);
        // The volatile write cannot be optimised away, so the page is really touched and its first
        // fault is part of the measured cost.
        static_cast<volatile unsigned char*>(v)[0] = 1;
        os::UnmapView(v);
        os::CloseMapping(m);
    }
    // Milliseconds times 1000 are microseconds, shared among the n rounds: 50 ms in total would be
    // 25 us each.
    Log("open+map+touch+unmap+close: %.1f us each", (NowMs() - t0) * 1000.0 / n);
}

// The title is longer than 255 characters, so that a buffer of 256 has to cut it.
TALVIN_PLATFORM_SCENARIO(platform_window_titles, "Z-order walk and title reads of long titles") {
    std::string longTitle(300, 'y');
    // Seven characters replace seven, so the length stays 300, which the table of capacities below
    // counts on.
    longTitle.replace(0, 7, "Walked ");
    Child helper = StartHelper("talvin_window_helper.exe", {"--hidden", longTitle});
    // Exactly one match is needed, or front() might name a different window from the one this
    // helper made.
    REQUIRE_EQ(1u, WindowsTitled(longTitle).size());
    HWND expected = WindowsTitled(longTitle).front();

    // The walk reaches the helper's hidden window.
    int walked = 0;
    // The walk goes on after the match so that the log can tell how many windows there are. The
    // limit of 10000 steps ends it even if windows change their order meanwhile and the walk
    // starts going round in circles.
    os::Window* found = nullptr;
    for (os::Window* w = os::TopWindow(); w && walked < 10000; w = os::NextWindow(w), ++walked)
        if (reinterpret_cast<HWND>(w) == expected) found = w;
    REQUIRE_TRUE(found != nullptr);
    Log("%d top-level windows walked", walked);
    EXPECT_TRUE(os::NextWindow(nullptr) == nullptr);

    // One place of the capacity is for the terminator, so `copied` is the smaller of capacity - 1
    // and 300: 256 gives 255, 301 just holds the whole title, and 1 leaves room for the terminator
    // alone.
    struct TitleCase {
        int capacity;
        int copied;
    };
    for (TitleCase c : {TitleCase{256, 255}, TitleCase{301, 300}, TitleCase{400, 300},
                        TitleCase{2, 1}, TitleCase{1, 0}}) {
        Context ctx("capacity " + std::to_string(c.capacity));
        // Eight extra '#' bytes behind the stated capacity show any write beyond it.
        std::vector<char> buffer(static_cast<size_t>(c.capacity) + 8, '#');
        int got = os::WindowTitle(found, buffer.data(), c.capacity);
        EXPECT_EQ(c.copied, got);
        EXPECT_EQ(longTitle.substr(0, static_cast<size_t>(c.copied)), std::string(buffer.data()));
        // Nothing past the capacity is touched.
        for (size_t i = static_cast<size_t>(c.capacity); i < buffer.size(); ++i)
            EXPECT_EQ('#', buffer[i]);
    }
    char buffer[8] = "zzzz";
    // A null window counts as an empty title. The buffer is filled beforehand so that the next
    // check can tell a written terminator from an untouched buffer.
    EXPECT_EQ(0, os::WindowTitle(nullptr, buffer, sizeof buffer));
    EXPECT_EQ(std::string(), std::string(buffer));
}

TALVIN_PLATFORM_SCENARIO(platform_close_message, "WM_CLOSE to another program's window") {
    Child helper = StartHelper("talvin_window_helper.exe", {"--visible", "Close me"});
    REQUIRE_EQ(1u, WindowsTitled("Close me").size());
    // The seam's window pointer is the window handle itself under another type, so a cast is
    // enough in both directions.
    auto* w = reinterpret_cast<os::Window*>(WindowsTitled("Close me").front());
    double t0 = NowMs();
    os::SendCloseMessage(w);
    double sent = NowMs() - t0;
    // The exit is awaited before the output and the window list are checked, so neither is looked
    // at while the helper is still shutting down.
    EXPECT_EQ(0, helper.WaitForExit(5000));
    Log("SendMessage(WM_CLOSE) returned after %.1f ms, program ended after %.1f ms", sent,
        NowMs() - t0);
    EXPECT_TRUE(helper.WaitForLine("close 1", 100));
    EXPECT_EQ(0u, WindowsTitled("Close me").size());
    os::SendCloseMessage(nullptr);
}

// On success the result is the length without the terminator; when the buffer is too small it is
// the size needed, with the terminator. A caller therefore has to compare the result with its
// capacity.
TALVIN_PLATFORM_SCENARIO(platform_current_directory, "GetCurrentDirectoryA's length rules") {
    std::string dir = CurrentFolder();
    REQUIRE_TRUE(!dir.empty());
    const size_t n = dir.size();
    struct DirCase {
        size_t capacity;
        size_t result;
        bool copied;
    };
    // For a folder of 20 characters, capacity 21 gives 20 and a copy, while capacity 20 is one
    // short and gives 21.
    for (DirCase c : {DirCase{n + 1, n, true}, DirCase{n + 50, n, true}, DirCase{n, n + 1, false},
                      DirCase{1, n + 1, false}}) {
        Context ctx("capacity " + std::to_string(c.capacity) + " for " + Show(dir));
        std::vector<char> buffer(c.capacity + 8, '#');
        EXPECT_EQ(c.result, os::CurrentDirectory(buffer.data(), c.capacity));
        // The text is compared only when it fitted; after a refusal just the guard bytes behind
        // the capacity are checked.
        if (c.copied) EXPECT_EQ(dir, std::string(buffer.data()));
        for (size_t i = c.capacity; i < buffer.size(); ++i) EXPECT_EQ('#', buffer[i]);
    }
    EXPECT_EQ(0u, os::CurrentDirectory(nullptr, 10));

    // A drive root has its backslash.
    char saved[MAX_PATH];
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end.
    GetCurrentDirectoryA(sizeof saved, saved);
    REQUIRE_TRUE(SetCurrentDirectoryA("C:\\"));
    char root[16];
    // Other folders come without a closing backslash, so code that joins a file name to the result
    // must treat the root differently.
    EXPECT_EQ(3u, os::CurrentDirectory(root, sizeof root));
    EXPECT_EQ(std::string("C:\\"), std::string(root));
    SetCurrentDirectoryA(saved);
}

TALVIN_PLATFORM_SCENARIO(platform_text_files, "text mode CR LF, append after read, short reads") {
    const std::string path = CurrentFolder() + "\\text.dat";
    EXPECT_TRUE(!os::FileExists(path.c_str()));
    EXPECT_TRUE(!os::FileExists(CurrentFolder().c_str()));  // a folder is no file
    // Opening for reading fails on a missing file, while the append mode below creates it.
    EXPECT_TRUE(os::OpenFile(path.c_str(), os::FileMode::ReadText) == nullptr);

    os::File* f = os::OpenFile(path.c_str(), os::FileMode::AppendText);
    REQUIRE_TRUE(f != nullptr);
    EXPECT_TRUE(os::WriteText(f, "first line\n"));
    EXPECT_TRUE(os::CloseFile(f));
    EXPECT_TRUE(os::FileExists(path.c_str()));
    // The raw bytes show the translation: the single \n written above is stored as \r\n.
    EXPECT_EQ(std::string("first line\r\n"), ReadWholeFile(path));

    // A read first, then a write: the write must still land at the end.
    f = os::OpenFile(path.c_str(), os::FileMode::AppendText);
    REQUIRE_TRUE(f != nullptr);
    char line[64];
    EXPECT_TRUE(os::ReadLine(f, line, sizeof line));
    EXPECT_EQ(std::string("first line\n"), std::string(line));
    // A C stream opened for both reading and writing needs a reposition between the two, yet the
    // caller makes no such call here. The Cyrillic bytes must pass unchanged; only the line end is
    // expanded.
    EXPECT_TRUE(os::WriteText(f, "second \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB\n"));
    EXPECT_TRUE(os::CloseFile(f));
    EXPECT_EQ(std::string("first line\r\nsecond \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB\r\n"), ReadWholeFile(path));

    // Reading in pieces of capacity-1 characters, CR LF read as LF.
    f = os::OpenFile(path.c_str(), os::FileMode::ReadText);
    REQUIRE_TRUE(f != nullptr);
    std::vector<std::string> pieces;
    // Room for four characters and the terminator.
    char piece[5];
    std::memset(piece, '#', sizeof piece);
    while (!os::AtEnd(f) && os::ReadLine(f, piece, 5)) pieces.push_back(piece);
    // The last piece filled its area without meeting the end, so it was one more read, which found
    // nothing, that set this and stopped the loop.
    EXPECT_TRUE(os::AtEnd(f));
    // A piece ends after four characters or after a line end, whichever comes first. "first
    // line\n" gives 4 + 4 + 3 characters, and the second line gives four pieces of 4, the last
    // filled exactly by its \n.
    const std::vector<std::string> expected = {"firs", "t li", "ne\n", "seco", "nd \xD2",
                                               "\xE5\xF0\xEC\xE8", "\xED\xE0\xEB\n"};
    EXPECT_EQ(expected.size(), pieces.size());
    // Both lengths limit the loop, so a wrong number of pieces is reported by the check above and
    // not by a read outside a vector.
    for (size_t i = 0; i < pieces.size() && i < expected.size(); ++i) EXPECT_EQ(expected[i], pieces[i]);
    EXPECT_TRUE(!os::ReadLine(f, piece, 5));
    EXPECT_TRUE(!os::WriteText(f, "x\n"));  // opened for reading only
    os::CloseFile(f);  // may report the refused write as a failed flush
    EXPECT_EQ(std::string("first line\r\nsecond \xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB\r\n"), ReadWholeFile(path));

    // The end of the file as fgets and feof see it: a piece that ran out of
    // characters sets it; a piece that filled its area exactly at the end
    // does not, and the next read finds nothing.
    struct EndCase { const char* bytes; std::vector<std::string> pieces; std::vector<bool> atEnd; };
    // atEnd[i] is the state right after piece i. In the first case "ab\n" stops at its line end,
    // so the end is not yet seen, while "cd" runs out of characters and sets it. The last case has
    // the byte 0x1A, which text mode takes as the end of the file, so "y" is never read.
    const EndCase ends[] = {
        {"ab\r\ncd", {"ab\n", "cd"}, {false, true}},
        {"abcd", {"abcd"}, {false}},
        {"abcdef\r\n", {"abcd", "ef\n"}, {false, false}},
        {"", {}, {}},
        {"x\x1Ay\r\n", {"x"}, {true}},
    };
    for (const EndCase& e : ends) {
        Context context(std::string("ending ") + Show(std::string(e.bytes)));
        REQUIRE_TRUE(WriteWholeFile(path, e.bytes));
        f = os::OpenFile(path.c_str(), os::FileMode::ReadText);
        REQUIRE_TRUE(f != nullptr);
        for (size_t i = 0; i < e.pieces.size(); ++i) {
            EXPECT_TRUE(os::ReadLine(f, piece, 5));
            EXPECT_EQ(e.pieces[i], std::string(piece));
            EXPECT_EQ(e.atEnd[i], os::AtEnd(f));
        }
        // Whatever the flag was after the last piece, one further read must fail and leave it set.
        // For the empty file this is the first read.
        EXPECT_TRUE(!os::ReadLine(f, piece, 5));
        EXPECT_TRUE(os::AtEnd(f));
        os::CloseFile(f);
    }

    // A file that could not be opened makes each of these calls report failure.
    EXPECT_TRUE(!os::CloseFile(nullptr));
    EXPECT_TRUE(!os::ReadLine(nullptr, piece, 5));
    EXPECT_TRUE(!os::WriteText(nullptr, "x"));
}

// The seam's time is taken between two direct readings and must lie between them.
TALVIN_PLATFORM_SCENARIO(platform_local_time, "CurrentLocalTime agrees with GetLocalTime") {
    SYSTEMTIME before = LocalNow();
    os::LocalTime t = os::CurrentLocalTime();
    SYSTEMTIME after = LocalNow();
    // Either year will do, since the readings may stand on both sides of New Year.
    EXPECT_TRUE(t.year == before.wYear || t.year == after.wYear);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60);
    EXPECT_TRUE(t.second >= 0 && t.second < 60 && t.milliseconds >= 0 && t.milliseconds < 1000);
    // Milliseconds since midnight: 01:02:03.004 gives 3723004. The largest value, 86399999, fits
    // an int.
    auto ms = [](int h, int m, int s, int milli) { return ((h * 60 + m) * 60 + s) * 1000 + milli; };
    int at = ms(t.hour, t.minute, t.second, t.milliseconds);
    int from = ms(before.wHour, before.wMinute, before.wSecond, before.wMilliseconds);
    int to = ms(after.wHour, after.wMinute, after.wSecond, after.wMilliseconds);
    // If midnight falls between the readings, `from` is larger than `to`, for example 86399990 and
    // 5. The time is then right if it is late on the old day or early on the new one.
    EXPECT_TRUE(from <= to ? (at >= from && at <= to) : (at >= from || at <= to));
}

TALVIN_PLATFORM_SCENARIO(platform_locale, "the user's date and time items, days from Sunday") {
    talvin::DateTimeLocale l = os::UserDateTimeLocale();
    Log("code page %u, LCID 0x%04lX: \"%s\" \"%s\" am %s pm %s, 2-digit years up to %d", GetACP(),
        static_cast<unsigned long>(GetUserDefaultLCID()), l.shortDate, l.longTime,
        Show(l.am).c_str(), Show(l.pm).c_str(), l.twoDigitYearMax);
    EXPECT_EQ(LocaleText(LOCALE_SSHORTDATE), std::string(l.shortDate));
    EXPECT_EQ(LocaleText(LOCALE_STIMEFORMAT), std::string(l.longTime));
    EXPECT_EQ(LocaleText(LOCALE_S1159), std::string(l.am));
    EXPECT_EQ(LocaleText(LOCALE_S2359), std::string(l.pm));
    // Names are looked up only when a picture can show them; otherwise they
    // stay the defaults, which nothing then reads.
    const std::string pictures = std::string(l.shortDate) + " " + l.longTime;
    // Three letters find the short and the full names alike, as "MMMM" contains "MMM". Numeric
    // parts such as "MM" or "dd" do not match.
    const bool months = pictures.find("MMM") != std::string::npos;
    const bool days = pictures.find("ddd") != std::string::npos;
    const talvin::DateTimeLocale d = talvin::DefaultDateTimeLocale();
    // Index 0 is January, whereas Windows numbers its items from 1; index 11 therefore goes with
    // item 12, and index 4 below with item 5.
    EXPECT_EQ(months ? LocaleText(LOCALE_SMONTHNAME1) : std::string(d.monthNames[0]), std::string(l.monthNames[0]));
    EXPECT_EQ(months ? LocaleText(LOCALE_SMONTHNAME12) : std::string(d.monthNames[11]), std::string(l.monthNames[11]));
    EXPECT_EQ(months ? LocaleText(LOCALE_SABBREVMONTHNAME5) : std::string(d.monthAbbrev[4]), std::string(l.monthAbbrev[4]));
    // Windows counts days from Monday as 1 to Sunday as 7, but the array starts with Sunday. Item
    // 7 thus belongs at index 0, and items 1 to 6 keep their number as index.
    EXPECT_EQ(days ? LocaleText(LOCALE_SDAYNAME7) : std::string(d.dayNames[0]), std::string(l.dayNames[0]));  // Sunday
    EXPECT_EQ(days ? LocaleText(LOCALE_SDAYNAME1) : std::string(d.dayNames[1]), std::string(l.dayNames[1]));  // Monday
    EXPECT_EQ(days ? LocaleText(LOCALE_SDAYNAME6) : std::string(d.dayNames[6]), std::string(l.dayNames[6]));  // Saturday
    EXPECT_EQ(days ? LocaleText(LOCALE_SABBREVDAYNAME7) : std::string(d.dayAbbrev[0]), std::string(l.dayAbbrev[0]));
    EXPECT_EQ(days ? LocaleText(LOCALE_SABBREVDAYNAME3) : std::string(d.dayAbbrev[3]), std::string(l.dayAbbrev[3]));
    // A range of a hundred years cannot end before the year 99, and years have at most four
    // digits.
    EXPECT_TRUE(l.twoDigitYearMax >= 99 && l.twoDigitYearMax <= 9999);

    // What the names must be in the two settings the suite runs under.
    if (GetUserDefaultLCID() == 0x409) {
        EXPECT_EQ(std::string("M/d/yyyy"), std::string(l.shortDate));
        EXPECT_EQ(std::string("h:mm:ss tt"), std::string(l.longTime));
        // The two pictures above hold neither "MMM" nor "ddd", so in this setting the names come
        // from the defaults, and these lines fix the defaults as English.
        EXPECT_EQ(std::string("Sunday"), std::string(l.dayNames[0]));
        EXPECT_EQ(std::string("Sat"), std::string(l.dayAbbrev[6]));
        EXPECT_EQ(std::string("January"), std::string(l.monthNames[0]));
    } else if (GetUserDefaultLCID() == 0x419) {
        // The name below is compared byte by byte, which only makes sense under this code page.
        EXPECT_EQ(1251u, GetACP());
        EXPECT_EQ(std::string("dd.MM.yyyy"), std::string(l.shortDate));
        EXPECT_EQ(std::string("HH:mm:ss"), std::string(l.longTime));
        // Sunday, written in lower case, in code page 1251: what the locale
        // has, though its pictures show no names.
        EXPECT_EQ(std::string("\xE2\xEE\xF1\xEA\xF0\xE5\xF1\xE5\xED\xFC\xE5"),
                  LocaleText(LOCALE_SDAYNAME7));
    }
}

TALVIN_PLATFORM_SCENARIO(platform_message_box, "a 1251 message box answered by another program") {
    struct BoxCase {
        unsigned type;
        int button;
        std::vector<int> buttons;
    };
    // "ВНИМАНИЕ !" and a 1251 text, as the library's boxes have them.
    const std::string caption = "\xC2\xCD\xC8\xCC\xC0\xCD\xC8\xC5 !";
    const std::string text = "\xD2\xEE\xF0\xE3\xEE\xE2\xEB\xFF? line 2";
    // The numbers are the ids of Yes (6), No (7) and OK (1). Both answers to the Yes/No box are
    // tried, so that a fixed result cannot pass.
    const std::vector<BoxCase> cases = {{os::BOX_YESNO, os::ANSWER_NO, {6, 7}},
                                        {os::BOX_YESNO, os::ANSWER_YES, {6, 7}},
                                        {os::BOX_OK, os::ANSWER_OK, {1}}};
    for (const BoxCase& c : cases) {
        Context ctx("type " + std::to_string(c.type) + ", pressing " + std::to_string(c.button));
        // The answering program has to start first, because showing the box blocks this thread
        // until somebody presses a button. It polls for the box for up to 5 seconds. The caption
        // is passed as \xNN escapes, which keeps the command line ASCII under any code page.
        Child answerer = StartProgram("talvin_msgbox_answer.exe",
                                      {"--caption", "\\xC2\\xCD\\xC8\\xCC\\xC0\\xCD\\xC8\\xC5 !",
                                       "--button", std::to_string(c.button), "--timeout", "5000"});
        double t0 = NowMs();
        int answer = os::ShowMessageBox(text.c_str(), caption.c_str(), c.type);
        double ms = NowMs() - t0;
        EXPECT_EQ(c.button, answer);
        // Code 0 means that the button existed and the box went away. Waiting for the exit also
        // means that the printed lines are complete before they are searched.
        EXPECT_EQ(0, answerer.WaitForExit(5000));
        EXPECT_TRUE(answerer.Output().find("text: " + Show(text)) != std::string::npos);
        // Read back as UTF-16, under any code page: "Торговля? line 2".
        EXPECT_TRUE(answerer.Output().find("utext: \\u0422\\u043E\\u0440\\u0433\\u043E\\u0432\\u043B\\u044F? line 2") !=
                    std::string::npos);
        EXPECT_TRUE(answerer.Output().find("ucaption: \\u0412\\u041D\\u0418\\u041C\\u0410\\u041D\\u0418\\u0415 !") !=
                    std::string::npos);
        // The button texts follow the user's language; their ids do not.
        std::string buttons;
        for (const std::string& l : SplitLines(answerer.Output()))
            if (l.compare(0, 8, "buttons:") == 0) buttons = l;
        std::vector<int> ids;
        // Starts behind the 8 characters of "buttons:" and takes an id and a quoted text in turn:
        // 6 "&Yes" 7 "&No" gives 6 and 7. A malformed line ends the loop early, so the list comes
        // out short and the comparison fails.
        for (size_t at = 8; at < buttons.size();) {
            while (at < buttons.size() && buttons[at] == ' ') ++at;
            if (at >= buttons.size() || !isdigit(static_cast<unsigned char>(buttons[at]))) break;
            ids.push_back(std::atoi(buttons.c_str() + at));
            size_t open = buttons.find('"', at), close = buttons.find('"', open + 1);
            // A quote after a backslash belongs to the button's text, so the search goes on to the
            // next one.
            while (close != std::string::npos && buttons[close - 1] == '\\')
                close = buttons.find('"', close + 1);
            if (close == std::string::npos) break;
            at = close + 1;
        }
        EXPECT_TRUE(ids == c.buttons);
        if (FailureCount()) Log("answerer said: %s", Show(answerer.Output()).c_str());
        Log("box answered %d after %.0f ms", answer, ms);
    }
}

TALVIN_PLATFORM_SCENARIO(platform_shell_open, "ShellExecuteA starts a program minimized") {
    const std::string title = "Launched by ShellOpen";
    // ShellOpen takes no arguments for the program, so the title travels in the environment, which
    // the started process inherits.
    SetEnvironmentVariableA("TALVIN_HELPER_TITLE", title.c_str());
    std::string program = ProgramFolder() + "talvin_window_helper.exe";
    double t0 = NowMs();
    os::ShellOpen(program.c_str(), os::SHOW_MINIMIZE);
    double returned = NowMs() - t0;
    // The call gives back no window or process, so the new window is looked for by its title, for
    // up to 5 seconds.
    HWND w = nullptr;
    while (!w && NowMs() - t0 < 5000) {
        std::vector<HWND> found = WindowsTitled(title);
        if (!found.empty()) w = found.front();
        else ::Sleep(5);
    }
    REQUIRE_TRUE(w != nullptr);
    Log("ShellOpen returned after %.0f ms, window after %.0f ms", returned, NowMs() - t0);
    EXPECT_TRUE(IsIconic(w));
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // The process is opened before its window is closed: afterwards it may have ended, and its id
    // could lead nowhere or to another process.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    os::SendCloseMessage(reinterpret_cast<os::Window*>(w));
    if (process) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 5000));
        // Ends a helper that ignored the close message, so that it does not outlive the test; one
        // that has already exited is not affected.
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    EXPECT_EQ(0u, WindowsTitled(title).size());
    // A null value removes the variable, so programs started later do not inherit the title.
    SetEnvironmentVariableA("TALVIN_HELPER_TITLE", nullptr);
}
