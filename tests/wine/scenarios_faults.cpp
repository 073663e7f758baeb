// Faults around the library that only a real system produces: the advisor
// program gone in the middle of a command and started again, a journal that
// cannot be opened, a current directory too long for the library, a drive
// root as the working folder.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "advisor_process.h"
#include "harness.h"

using namespace talvin::harness;
using advisor_run::AdvisorProcess;
using advisor_run::BlockView;

namespace {

std::vector<std::string> LinesOf(const std::string& path) { return SplitLines(ReadWholeFile(path)); }

// A terminal whose ClosePos answer is a refusal: the result then shows that
// terminal.dat was found (1 without it) and the refusal is journalled.
const char REFUSING_TERMINAL[] =
    "status 0\n"
    "servertime 1704189600\n"
    "quote EURUSD 1.1000 1.1002 1704189600\n"
    "outcome 14 4108 \"  invalid ticket \"\n";

// ---- advisor-killed-mid-command ------------------------------------------

// ClosePos on a thread of its own, so that the scenario can start the
// advisor again while the call waits. Static: a scenario stopped by a
// failed requirement leaves the thread writing here, not into a dead frame.
struct PendingClose {
    int result;
    double ms;
};
PendingClose g_pending;

DWORD WINAPI ClosePosWaiting(void*) {
    double t0 = NowMs();
    g_pending.result = Dll().ClosePos(5);
    g_pending.ms = NowMs() - t0;
    return 0;
}

// Until no process holds the control block any more (the library's own
// access may hold it for a moment after its owner died).
bool ControlBlockGone(DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        {
            BlockView control(TALVIN_BLOCK_CONTROL);
            if (!control.Mapped()) return true;
        }
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(5);
    }
}

}  // namespace

// The library's completion wait is 10000 accesses of 10 ms each, whatever
// happens to the block: with no `done` ever set it lasts about 100 s, and
// nothing outside the library can end it early without answering the
// command. So the scenario pays that once, and uses the time: the terminal
// comes back while the call still waits.
TALVIN_SCENARIO(fault_advisor_killed_mid_command,
                "advisor gone with ClosePos's command, started again during the wait: 101 after "
                "the wait; then Diagnoz, TikKot work, ClosePos after giving the lost command up; no handle "
                "left, one journal line") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();
    const std::string data =
        "status 0\nservertime 1704189600\nquote EURUSD 1.1000 1.1002 1704189600\n";
    double bid = 0, ask = 0, when = 0;

    auto first = std::make_unique<AdvisorProcess>(
        data, std::vector<std::string>{"--abandon", "--only-command", "14"});
    // Once before counting: what the library or Wine opens for good on first use.
    EXPECT_EQ(0, d.Diagnoz());
    EXPECT_EQ(0, d.TikKot("EUR/USD", &bid, &ask, &when));
    d.LastError();
    const unsigned handlesBefore = advisor_run::OpenHandleCount();

    g_pending = PendingClose{-12345, 0};
    const double callStart = NowMs();
    HANDLE thread = CreateThread(nullptr, 0, ClosePosWaiting, nullptr, 0, nullptr);
    REQUIRE_TRUE(thread != nullptr);

    // The advisor takes the code and exits without an answer; its blocks
    // and its window go with it.
    EXPECT_EQ(3, first->Process().WaitForExit(5000));
    EXPECT_EQ(1u, first->LogLines("take 14 posNumber=5 ").size());
    EXPECT_EQ(1u, first->LogLines("abandon 14").size());
    EXPECT_EQ(0u, first->LogLines("answer ").size());
    const std::string log = first->LogPath();
    first.reset();
    {
        // A handle the library kept would hold the dead terminal's block,
        // and the new advisor could not make its own.
        Context ctx("waiting for the dead advisor's control block to vanish");
        REQUIRE_TRUE(ControlBlockGone(2000));
    }
    DeleteFileA(log.c_str());   // the second advisor logs afresh

    // Back while ClosePos still waits: its fresh control block holds no
    // command and done 0, so the wait goes on to its end.
    AdvisorProcess second(data);
    const double backAt = NowMs() - callStart;
    DWORD joined = WaitForSingleObject(thread, 150000);
    REQUIRE_EQ(static_cast<DWORD>(WAIT_OBJECT_0), joined);
    CloseHandle(thread);
    EXPECT_EQ(101, g_pending.result);
    // The wait ran its course, it was not cut short.
    EXPECT_TRUE(g_pending.ms > 0.9 * TALVIN_COMPLETION_ACCESSES * TALVIN_ACCESS_PAUSE_MS);
    // The command died with the first advisor; none reached the second.
    EXPECT_EQ(0u, second.LogLines("take ").size());
    EXPECT_EQ(handlesBefore, advisor_run::OpenHandleCount());

    // The next calls find the new terminal as if nothing had happened.
    EXPECT_EQ(0, d.Diagnoz());
    bid = ask = 0;
    EXPECT_EQ(0, d.TikKot("EUR/USD", &bid, &ask, &when));
    EXPECT_EQ(1.1, bid);
    EXPECT_EQ(1.1002, ask);
    // The command that died is still owed its answer: the next post waits
    // 30 s for it, gives it up with one journal line (-12), then goes.
    EXPECT_EQ(0, d.ClosePos(5));
    EXPECT_TRUE(second.WaitForLog("answer 14 done=1 error=0 ", 1));
    EXPECT_EQ(1u, second.LogLines("take 14 posNumber=5 ").size());
    EXPECT_EQ(handlesBefore, advisor_run::OpenHandleCount());
    // "The previous command to the advisor remained unanswered", code -12.
    EXPECT_EQ(1u, JournalLines().size());
    EXPECT_EQ(LastErrorAfter("\xCF\xF0\xE5\xE6\xED\xFF\xFF \xEA\xEE\xEC\xE0\xED\xE4\xE0 \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xF3 "
                             "\xEE\xF1\xF2\xE0\xEB\xE0\xF1\xFC \xE1\xE5\xE7 \xEE\xF2\xE2\xE5\xF2\xE0", -12),
              std::string(d.LastError()));

    // Nothing else so far had anything to journal (101 is not journalled).
    EXPECT_EQ(-1, d.TikKot("GBP/USD", &bid, &ask, &when));
    std::vector<std::string> lines = JournalLines();
    // "Could not get the quote", code -6.
    const std::string noQuote =
        "\xCA\xEE\xF2\xE8\xF0\xEE\xE2\xEA\xF3 \xEF\xEE\xEB\xF3\xF7\xE8\xF2\xFC \xED\xE5 "
        "\xF3\xE4\xE0\xEB\xEE\xF1\xFC";
    EXPECT_EQ(LastErrorAfter(noQuote, -6), std::string(d.LastError()));
    EXPECT_EQ(2u, lines.size());
    Log("ClosePos took %.0f ms; the advisor was back %.0f ms into it; %u handles throughout",
        g_pending.ms, backAt, handlesBefore);
}

namespace {

// ---- journal-unwritable --------------------------------------------------

// " Terminal closed (error: 999) \n" in code page 1251: LastError after a 999 line.
const std::string CLOSED_LAST_ERROR = LastErrorAfter(TERMINAL_CLOSED_TEXT, 999);

// Something that keeps the library from opening protokol.dat for appending.
// The run is root, for whom Unix permissions and the read-only attribute
// stop no write under Wine; a folder in the file's place fails the open the
// way a read-only folder does, a handle without sharing the way a file
// locked by another program does.
struct JournalBlocker {
    const char* what;
    bool journalBefore;   // a line written before the block, which must stay the only one
    std::function<bool(const std::string&)> block;
    std::function<void()> release;
};

}  // namespace

TALVIN_SCENARIO(fault_journal_unwritable,
                "protokol.dat that cannot be opened (a folder, a locked file): 999 all the same, "
                "LastError empty; a normal file again works") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    const TalvinExports& d = Dll();
    const std::string journal = JournalPath();
    HANDLE lock = INVALID_HANDLE_VALUE;

    const std::vector<JournalBlocker> blockers = {
        {"a folder named protokol.dat", false,
         [](const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; },
         [&] { RemoveDirectoryA(journal.c_str()); }},
        {"protokol.dat open elsewhere without sharing", true,
         [&](const std::string& path) {
             lock = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             return lock != INVALID_HANDLE_VALUE;
         },
         [&] {
             if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
             lock = INVALID_HANDLE_VALUE;
         }},
    };

    for (const JournalBlocker& b : blockers) {
        Context ctx(std::string("journal blocked by ") + b.what);
        DeleteFileA(journal.c_str());
        if (b.journalBefore) EXPECT_EQ(999, d.Diagnoz());
        const std::string before = ReadWholeFile(journal);
        if (!EXPECT_TRUE(b.block(journal))) continue;

        EXPECT_EQ(999, d.Diagnoz());
        EXPECT_EQ(999, d.ClosePos(7));
        EXPECT_EQ(999.0, d.LastTime());
        const char* text = d.LastError();
        if (EXPECT_TRUE(text != nullptr)) EXPECT_EQ(std::string(), std::string(text));
        b.release();

        // Nothing went in while it was blocked; now the next line does.
        EXPECT_EQ(before, ReadWholeFile(journal));
        TimeSpan span;
        span.from = LocalNow();
        EXPECT_EQ(999, d.Diagnoz());
        span.to = LocalNow();
        std::vector<std::string> lines = JournalLines();
        if (EXPECT_EQ(SplitLines(before).size() + 1, lines.size()))
            EXPECT_JOURNAL_LINE(lines.back(), TERMINAL_CLOSED_TEXT, 999, span);
        EXPECT_EQ(CLOSED_LAST_ERROR, std::string(d.LastError()));
    }
    DeleteFileA(journal.c_str());
}

namespace {

// ---- long-current-directory ----------------------------------------------

// A chain of folders below `base` whose full path is longer than
// `minLength` characters, made and entered through the wide calls (the ANSI
// ones stop at MAX_PATH); removed, and `base` made current again, at the end.
class DeepFolder {
public:
    DeepFolder(const std::string& base, size_t minLength) : base_(base) {
        std::wstring path(base.begin(), base.end());   // the test folders are ASCII
        for (int i = 0; path.size() <= minLength; ++i) {
            path += L"\\a-folder-name-of-forty-characters-" + std::to_wstring(100 + i);
            if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) return;
            made_.push_back(path);
        }
        path_ = path;
    }
    ~DeepFolder() {
        SetCurrentDirectoryA(base_.c_str());
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::wstring& Path() const { return path_; }
    bool Holds(const char* name) const {
        std::wstring full = L"\\\\?\\" + path_ + L"\\" + std::wstring(name, name + std::strlen(name));
        return GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

private:
    std::string base_;
    std::wstring path_;
    std::vector<std::wstring> made_;
};

}  // namespace

TALVIN_SCENARIO(fault_long_current_directory,
                "a current directory over 299 characters: the library keeps the folder it had, "
                "terminal.dat and protokol.dat included; results unchanged") {
    const std::string home = CurrentFolder();
    REQUIRE_TRUE(!home.empty());
    advisor_run::WriteTerminalDat();
    AdvisorProcess advisor(REFUSING_TERMINAL);
    const TalvinExports& d = Dll();
    const std::string journal = home + "\\" TALVIN_PROTOKOL_DAT;
    const std::string refusal = LastErrorAfter("invalid ticket", 4108);

    // Results in the folder the library was loaded in.
    EXPECT_EQ(0, d.Diagnoz());
    EXPECT_EQ(4108, d.ClosePos(7));
    EXPECT_EQ(1u, LinesOf(journal).size());
    EXPECT_EQ(refusal, std::string(d.LastError()));

    DeepFolder deep(home, 320);
    REQUIRE_TRUE(deep.Made());
    REQUIRE_TRUE(SetCurrentDirectoryW(deep.Path().c_str()));
    WCHAR wide[1024];
    DWORD wideLength = GetCurrentDirectoryW(1024, wide);
    char narrow[300];
    DWORD narrowLength = GetCurrentDirectoryA(sizeof narrow, narrow);
    // Windows reports the size it would need; Wine's ANSI call gives 0 past
    // MAX_PATH. Either way the library cannot take it.
    Log("current directory: %lu wide characters, GetCurrentDirectoryA(300) gives %lu",
        static_cast<unsigned long>(wideLength), static_cast<unsigned long>(narrowLength));
    REQUIRE_TRUE(wideLength > 299 && wideLength < 1024);

    // The same results: terminal.dat is still found (1 without it), the
    // refusal is journalled in the old folder, LastError reads it there.
    EXPECT_EQ(0, d.Diagnoz());
    TimeSpan span;
    span.from = LocalNow();
    EXPECT_EQ(4108, d.ClosePos(7));
    span.to = LocalNow();
    std::vector<std::string> lines = LinesOf(journal);
    if (EXPECT_EQ(2u, lines.size())) EXPECT_JOURNAL_LINE(lines.back(), "invalid ticket", 4108, span);
    EXPECT_EQ(refusal, std::string(d.LastError()));
    EXPECT_TRUE(!deep.Holds(TALVIN_PROTOKOL_DAT));
    EXPECT_TRUE(advisor.WaitForLog("answer 14 done=1 error=4108 ", 2));
}

namespace {

// ---- drive-root-working-folder -------------------------------------------

// A drive letter for a folder, for as long as the object lives. Under Wine
// through its mount manager, as winecfg does it (the drive becomes a link in
// the prefix's dosdevices folder); on Windows with DefineDosDevice, which
// Wine accepts but does not resolve for file names.
class MappedDrive {
public:
    explicit MappedDrive(const std::string& folder) {
        DWORD used = GetLogicalDrives();
        for (char c = 'Y'; c >= 'M' && !letter_; --c)
            if (!(used & (1u << (c - 'A')))) letter_ = c;
        if (!letter_) return;
        using ToUnix = char*(CDECL*)(LPCWSTR);
        auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        if (toUnix) {
            std::wstring wide(folder.begin(), folder.end());   // the test folders are ASCII
            char* unixPath = toUnix(wide.c_str());
            if (!unixPath) return;
            defined_ = Define(unixPath);
            HeapFree(GetProcessHeap(), 0, unixPath);
            wine_ = true;
        } else {
            defined_ = DefineDosDeviceA(0, Name().c_str(), folder.c_str()) != 0;
        }
        if (!defined_) Log("drive %s not defined (error %lu)", Name().c_str(),
                           static_cast<unsigned long>(GetLastError()));
    }
    ~MappedDrive() {
        if (!defined_) return;
        if (wine_)
            Define(nullptr);
        else
            DefineDosDeviceA(DDD_REMOVE_DEFINITION, Name().c_str(), nullptr);
    }
    MappedDrive(const MappedDrive&) = delete;
    MappedDrive& operator=(const MappedDrive&) = delete;

    bool Defined() const { return defined_; }
    std::string Name() const { return std::string(1, letter_) + ":"; }

private:
    // The request of Wine's mount manager (layout of Wine 6 and later); a
    // null path removes the drive.
    struct UnixDrive {
        ULONG size;
        ULONG type;
        ULONG fsType;
        DWORD serial;
        ULONGLONG unixDevice;
        WCHAR letter;
        USHORT mountPointOffset;
        USHORT deviceOffset;
        USHORT labelOffset;
    };
    bool Define(const char* unixPath) {
        HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (manager == INVALID_HANDLE_VALUE) return false;
        std::string request(sizeof(UnixDrive), '\0');
        if (unixPath) request.append(unixPath, std::strlen(unixPath) + 1);
        UnixDrive drive;
        std::memset(&drive, 0, sizeof drive);
        drive.size = static_cast<ULONG>(request.size());
        drive.type = unixPath ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
        drive.letter = static_cast<WCHAR>(letter_);
        drive.mountPointOffset = unixPath ? sizeof(UnixDrive) : 0;
        std::memcpy(&request[0], &drive, sizeof drive);
        DWORD got = 0;
        const DWORD DEFINE_UNIX_DRIVE =
            CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
        BOOL ok = DeviceIoControl(manager, DEFINE_UNIX_DRIVE, &request[0],
                                  static_cast<DWORD>(request.size()), nullptr, 0, &got, nullptr);
        DWORD error = GetLastError();
        CloseHandle(manager);
        SetLastError(error);
        return ok != 0;
    }

    char letter_ = 0;
    bool defined_ = false;
    bool wine_ = false;
};

// Makes `folder` current for as long as it lives, then the old one again.
class CurrentFolderChange {
public:
    explicit CurrentFolderChange(const std::string& folder)
        : old_(CurrentFolder()), changed_(SetCurrentDirectoryA(folder.c_str()) != 0) {}
    ~CurrentFolderChange() { SetCurrentDirectoryA(old_.c_str()); }
    CurrentFolderChange(const CurrentFolderChange&) = delete;
    CurrentFolderChange& operator=(const CurrentFolderChange&) = delete;
    bool Changed() const { return changed_; }

private:
    std::string old_;
    bool changed_;
};

}  // namespace

TALVIN_SCENARIO(fault_drive_root_working_folder,
                "a drive root as the current directory: terminal.dat and protokol.dat at X:\\\\, "
                "LastError reads the journal back") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    const TalvinExports& d = Dll();
    const std::string home = CurrentFolder();
    const std::string folder = home + "\\drive-root";
    REQUIRE_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string journal = folder + "\\" TALVIN_PROTOKOL_DAT;
    {
        MappedDrive drive(folder);
        REQUIRE_TRUE(drive.Defined());
        CurrentFolderChange root(drive.Name() + "\\");
        REQUIRE_TRUE(root.Changed());
        // The library will join it and a file name with a second backslash.
        REQUIRE_EQ(drive.Name() + "\\", CurrentFolder());
        Log("drive %s is %s", drive.Name().c_str(), folder.c_str());

        // No terminal: 999, journalled in the root.
        TimeSpan span;
        span.from = LocalNow();
        EXPECT_EQ(999, d.Diagnoz());
        span.to = LocalNow();
        std::vector<std::string> lines = LinesOf(journal);
        if (EXPECT_EQ(1u, lines.size())) EXPECT_JOURNAL_LINE(lines[0], TERMINAL_CLOSED_TEXT, 999, span);
        EXPECT_EQ(CLOSED_LAST_ERROR, std::string(d.LastError()));

        // With a terminal: terminal.dat is found in the root (ClosePos would
        // give 1 without it) and the refusal goes to the same journal.
        REQUIRE_TRUE(WriteWholeFile(folder + "\\" TALVIN_TERMINAL_DAT, advisor_run::AdvisorProgram() + "\r\n"));
        {
            AdvisorProcess advisor(REFUSING_TERMINAL);
            EXPECT_EQ(0, d.Diagnoz());
            span.from = LocalNow();
            EXPECT_EQ(4108, d.ClosePos(7));
            span.to = LocalNow();
            lines = LinesOf(journal);
            if (EXPECT_EQ(2u, lines.size()))
                EXPECT_JOURNAL_LINE(lines[1], "invalid ticket", 4108, span);
            EXPECT_EQ(LastErrorAfter("invalid ticket", 4108), std::string(d.LastError()));
        }
    }
    // Nothing went to the folder the library was loaded in.
    EXPECT_TRUE(!FileExists(home + "\\" TALVIN_PROTOKOL_DAT));
    for (const char* name : {TALVIN_PROTOKOL_DAT, TALVIN_TERMINAL_DAT, "advisor-data.txt", "advisor-log.txt"})
        DeleteFileA((folder + "\\" + name).c_str());
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
}
