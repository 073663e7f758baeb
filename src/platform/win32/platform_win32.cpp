// The real Windows calls behind platform.h.
//
// This is the only file of the library that sees <windows.h>; the handles
// cross the seam as the library's own opaque pointer types.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace talvin::os {

struct File {
    FILE* stream;
    bool appending;
    // A file read for text comes in blocks of the C library's text stream
    // (CR LF already read as LF, Ctrl-Z ending it) and is cut into pieces
    // here exactly as fgets cuts it: the C library's fgets takes one
    // character at a time, which cost more than all the journal's other
    // work put together.
    char* block = nullptr;
    size_t position = 0, length = 0;
    bool atEnd = false;    // a piece wanted a character past the end (feof)
    bool failed = false;   // a read failed (ferror)
};

namespace {

HANDLE AsHandle(Mapping* m) { return reinterpret_cast<HANDLE>(m); }
HWND AsWindow(Window* w) { return reinterpret_cast<HWND>(w); }
Window* FromWindow(HWND h) { return reinterpret_cast<Window*>(h); }

// Copies a NUL-terminated text into a fixed field only when it fits whole;
// a cut picture or name would be worse than the fallback's.
template <size_t N>
bool CopyWhole(char (&field)[N], const char* text) {
    size_t n = std::strlen(text);
    if (n >= N) return false;
    std::memcpy(field, text, n + 1);
    return true;
}

// One locale item into `field`. An empty answer counts only where an empty
// text is meaningful (AM/PM designators of 24-hour locales).
template <size_t N>
void LocaleItem(LCTYPE type, char (&field)[N], bool emptyAllowed) {
    char value[256];
    int got = GetLocaleInfoA(LOCALE_USER_DEFAULT, type, value, static_cast<int>(sizeof value));
    if (got <= 0) return;
    value[sizeof value - 1] = '\0';
    if (value[0] == '\0' && !emptyAllowed) return;
    CopyWhole(field, value);
}

}  // namespace

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

size_t EnvironmentVariable(const char* name, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    const DWORD size = capacity > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(capacity);
    const DWORD n = GetEnvironmentVariableA(name, buffer, size);
    if (n == 0 || n >= size) return 0;
    return n;
}

uint64_t MonotonicMicroseconds() {
    LARGE_INTEGER frequency, now;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&now) || frequency.QuadPart <= 0)
        return static_cast<uint64_t>(GetTickCount()) * 1000u;
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    return ticks / f * 1000000u + ticks % f * 1000000u / f;
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

namespace {
// The system calls a slot's callback as WINAPI (stdcall on 32 bits) and
// gives it the value alone: the library's function is called from here.
// The library makes one slot, so one function is kept.
void (*g_atThreadEnd)(void*) = nullptr;
VOID WINAPI ThreadSlotEnded(PVOID value) {
    if (value != nullptr && g_atThreadEnd != nullptr) g_atThreadEnd(value);
}
DWORD SlotIndex(ThreadSlot* slot) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(slot) - 1); }
}  // namespace

// The slot's number is the pointer's value less one (0 is a valid index).
ThreadSlot* CreateThreadSlot(void (*atThreadEnd)(void* value)) {
    g_atThreadEnd = atThreadEnd;
    const DWORD index = FlsAlloc(ThreadSlotEnded);
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    return reinterpret_cast<ThreadSlot*>(static_cast<uintptr_t>(index) + 1);
}

void* ThreadSlotValue(ThreadSlot* slot) { return slot ? FlsGetValue(SlotIndex(slot)) : nullptr; }

bool SetThreadSlotValue(ThreadSlot* slot, void* value) {
    return slot != nullptr && FlsSetValue(SlotIndex(slot), value) != FALSE;
}

void DeleteThreadSlot(ThreadSlot* slot) {
    if (slot) FlsFree(SlotIndex(slot));
}

namespace {
HANDLE OpenOrCreateSessionMutex(const char* name);
// Appends of every process of the session, one at a time.
constexpr char APPEND_LOCK_NAME[] = "Local\\TALVIN2.Append";
// Longer than any one append takes; a holder stuck beyond it is not waited for.
constexpr DWORD APPEND_LOCK_WAIT_MS = 2000;
}  // namespace

namespace {
constexpr char CTRL_Z = '\x1A';

// What the C library's text-mode append ("a+t") does on opening: a Ctrl-Z
// as the file's last byte (left by an editor or a tool of DOS manners)
// is cut off, so that new lines do not land behind it, where every
// text-mode read stops. `file` may append and read; the cut takes a second
// handle that may write anywhere, made only when there is a Ctrl-Z.
void CutTrailingCtrlZ(const char* path, HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return;
    OVERLAPPED at = {};
    const uint64_t last = static_cast<uint64_t>(size.QuadPart) - 1;
    at.Offset = static_cast<DWORD>(last);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(file, &c, 1, &got, &at) || got != 1 || c != CTRL_Z) return;
    HANDLE cut = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (cut == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(last);
    if (SetFilePointerEx(cut, end, nullptr, FILE_BEGIN)) SetEndOfFile(cut);
    CloseHandle(cut);
}

bool AppendBytes(const char* path, const char* bytes, size_t n, bool textMode) {
    // FILE_APPEND_DATA alone: on Windows every write goes to the end as one
    // piece. Wine writes at the end it last saw, so two processes appending
    // at once overwrite each other's lines (measured: 2 to 4 of 200 lost,
    // some torn); appends are taken one at a time across the session, and
    // one that cannot have the lock in time is written all the same.
    HANDLE lock = OpenOrCreateSessionMutex(APPEND_LOCK_NAME);
    bool held = false;
    if (lock != nullptr) {
        const DWORD r = WaitForSingleObject(lock, APPEND_LOCK_WAIT_MS);
        held = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    // Reading does not change where the writes go: still to the end.
    const DWORD access = FILE_APPEND_DATA | (textMode ? FILE_READ_DATA : 0);
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = false;
    if (file != INVALID_HANDLE_VALUE) {
        if (textMode) CutTrailingCtrlZ(path, file);
        DWORD written = 0;
        ok = WriteFile(file, bytes, static_cast<DWORD>(n), &written, nullptr) && written == n;
        CloseHandle(file);
    }
    if (held) ReleaseMutex(lock);
    if (lock != nullptr) CloseHandle(lock);
    return ok;
}
}  // namespace

bool AppendToFile(const char* path, const char* bytes, size_t n) { return AppendBytes(path, bytes, n, false); }

bool AppendTextLine(const char* path, const char* text) {
    // The journal's lines are short (its line area is 1 KB); CR LF doubles
    // at most every byte.
    char bytes[2 * 1024 + 2];
    size_t n = 0;
    for (const char* p = text; *p && n + 2 < sizeof bytes; ++p) {
        if (*p == '\n') bytes[n++] = '\r';
        bytes[n++] = *p;
    }
    return AppendBytes(path, bytes, n, true);
}

// Session-local: host programs of one desktop share one terminal's blocks.
constexpr char EXCHANGE_LOCK_NAME[] = "Local\\TALVIN2.MMFSharedDataX1.Exchange";
// What an exchange does with the lock: wait for it and release it. Asking
// for more (CreateMutexA asks for all rights) fails on a mutex that a host
// with higher rights made, and the exchange would then go unprotected.
constexpr DWORD EXCHANGE_LOCK_RIGHTS = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// The access list of a mutex made here: those two rights for everyone, so
// that a later caller of lower rights in the session can take it too.
constexpr char EXCHANGE_LOCK_ACCESS[] = "D:(A;;0x00100001;;;WD)";

namespace {
HANDLE OpenOrCreateSessionMutex(const char* name) {
    HANDLE mutex = OpenMutexA(EXCHANGE_LOCK_RIGHTS, FALSE, name);
    if (mutex != nullptr) return mutex;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = FALSE;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(EXCHANGE_LOCK_ACCESS, SDDL_REVISION_1, &descriptor,
                                                             nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    mutex = CreateMutexA(&attributes, FALSE, name);
    if (descriptor != nullptr) LocalFree(descriptor);
    // Made by another caller between the two calls (CreateMutexA then opens
    // it with all rights, which its access list may refuse): open it again
    // for the rights an exchange needs.
    if (mutex == nullptr) mutex = OpenMutexA(EXCHANGE_LOCK_RIGHTS, FALSE, name);
    return mutex;
}
}  // namespace

Lock* AcquireExchangeLock(uint32_t timeoutMs, LockRefusal* refusal) {
    *refusal = LockRefusal::None;
    HANDLE mutex = OpenOrCreateSessionMutex(EXCHANGE_LOCK_NAME);
    if (mutex == nullptr) {
        *refusal = LockRefusal::Unavailable;
        return nullptr;
    }
    const DWORD r = WaitForSingleObject(mutex, timeoutMs);
    // WAIT_ABANDONED: the holder died inside a call; the lock is ours now.
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return reinterpret_cast<Lock*>(mutex);
    CloseHandle(mutex);
    *refusal = r == WAIT_TIMEOUT ? LockRefusal::TimedOut : LockRefusal::Unavailable;
    return nullptr;
}

void ReleaseExchangeLock(Lock* lock) {
    if (lock == nullptr) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// Windows orders the stores by itself (they are release stores); nothing to log.
void NoteSharedStore(const void*, size_t) {}

Mapping* OpenMapping(const char* name) {
    HANDLE h = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    return reinterpret_cast<Mapping*>(h);
}

void* MapWholeView(Mapping* mapping) {
    if (mapping == nullptr) return nullptr;
    return MapViewOfFile(AsHandle(mapping), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
}

size_t ViewSizeBound(const void* view) {
    if (view == nullptr) return 0;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(view, &info, sizeof info) != sizeof info) return 0;
    if (info.State != MEM_COMMIT) return 0;
    auto start = reinterpret_cast<uintptr_t>(info.BaseAddress);
    auto at = reinterpret_cast<uintptr_t>(view);
    if (at < start || at - start >= info.RegionSize) return 0;
    return info.RegionSize - (at - start);
}

void UnmapView(void* view) {
    if (view != nullptr) UnmapViewOfFile(view);
}

void CloseMapping(Mapping* mapping) {
    if (mapping != nullptr) CloseHandle(AsHandle(mapping));
}

Window* TopWindow() { return FromWindow(GetTopWindow(nullptr)); }

Window* NextWindow(Window* window) {
    if (window == nullptr) return nullptr;
    return FromWindow(GetWindow(AsWindow(window), GW_HWNDNEXT));
}

int WindowTitle(Window* window, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = '\0';
    if (window == nullptr) return 0;
    int got = GetWindowTextA(AsWindow(window), buffer, capacity);
    if (got <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (got > capacity - 1) got = capacity - 1;
    buffer[got] = '\0';
    return got;
}

void SendCloseMessage(Window* window) {
    if (window != nullptr) SendMessageA(AsWindow(window), WM_CLOSE, 0, 0);
}

namespace {
// The library's texts are code page 1251 bytes. MessageBoxA would take them
// in the system's code page and show them rightly on a 1251 system only;
// turned into UTF-16 as 1251 they read the same on every system, and a
// 1251 system's ANSI window functions still give the very bytes back.
// Null when the text cannot be converted (or no memory): the caller then
// shows the bytes as they are.
wchar_t* WideFrom1251(const char* text) {
    const int chars = MultiByteToWideChar(1251, 0, text, -1, nullptr, 0);
    if (chars <= 0) return nullptr;
    wchar_t* wide = new (std::nothrow) wchar_t[chars];
    if (wide && MultiByteToWideChar(1251, 0, text, -1, wide, chars) != chars) {
        delete[] wide;
        wide = nullptr;
    }
    return wide;
}
}  // namespace

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
    wchar_t* wideText = WideFrom1251(text ? text : "");
    wchar_t* wideCaption = WideFrom1251(caption ? caption : "");
    const int answer = wideText && wideCaption ? MessageBoxW(nullptr, wideText, wideCaption, type)
                                               : MessageBoxA(nullptr, text, caption, type);
    delete[] wideText;
    delete[] wideCaption;
    return answer;
}

Process* ShellOpen(const char* file, int showCommand) {
    // ShellExecuteA(NULL, "open", file, NULL, NULL, show) as a
    // SHELLEXECUTEINFO: no owner window, the same verb, file, parameters,
    // directory and show command, and the process handle kept
    // (SEE_MASK_NOCLOSEPROCESS). Microsoft Learn ("ShellExecuteA function
    // (shellapi.h)", remarks: "To obtain information about the application
    // that is launched as a result of calling ShellExecute, use
    // ShellExecuteEx"; "SHELLEXECUTEINFOA structure (shellapi.h)", fMask)
    // names no mask for that equivalence. SEE_MASK_FLAG_NO_UI ("Do not
    // display an error message box if an error occurs") is what the plain
    // call does, measured under Wine on a path that is no program:
    // ShellExecuteA shows no box and returns 2; ShellExecuteEx with the
    // default mask shows an "Error" box; with SEE_MASK_FLAG_NO_UI none. So
    // a launch that fails shows what the plain ShellExecuteA showed.
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = file;
    info.nShow = showCommand;
    if (!ShellExecuteExA(&info) || info.hProcess == nullptr) return nullptr;
    return reinterpret_cast<Process*>(info.hProcess);
}

bool ProcessRunning(Process* process) {
    if (process == nullptr) return false;
    return WaitForSingleObject(reinterpret_cast<HANDLE>(process), 0) == WAIT_TIMEOUT;
}

void CloseProcess(Process* process) {
    if (process != nullptr) CloseHandle(reinterpret_cast<HANDLE>(process));
}

size_t CurrentDirectory(char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    // The size is a DWORD; anything beyond MAX_PATH-style lengths is plenty.
    DWORD size = capacity > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(capacity);
    DWORD got = GetCurrentDirectoryA(size, buffer);
    return got;
}

bool FileExists(const char* path) {
    if (path == nullptr) return false;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

File* OpenFile(const char* path, FileMode mode) {
    if (path == nullptr) return nullptr;
    bool appending = mode == FileMode::AppendText;
    FILE* stream = std::fopen(path, appending ? "a+t" : "rt");
    if (stream == nullptr) return nullptr;
    File* file = new (std::nothrow) File{stream, appending};
    if (file == nullptr) std::fclose(stream);
    return file;
}

namespace {
constexpr size_t READ_BLOCK = 64 * 1024;

bool RefillBlock(File* file) {
    if (file->block == nullptr) {
        file->block = new (std::nothrow) char[READ_BLOCK];
        if (file->block == nullptr) {
            file->failed = true;
            return false;
        }
    }
    file->position = 0;
    file->length = std::fread(file->block, 1, READ_BLOCK, file->stream);
    if (file->length > 0) return true;
    if (std::ferror(file->stream)) file->failed = true;
    else file->atEnd = true;
    return false;
}
}  // namespace

bool ReadLine(File* file, char* buffer, int capacity) {
    if (file == nullptr || buffer == nullptr || capacity <= 0) return false;
    if (file->appending) return std::fgets(buffer, capacity, file->stream) != nullptr;
    if (file->failed) return false;
    const size_t room = static_cast<size_t>(capacity) - 1;
    size_t n = 0;
    while (n < room) {
        if (file->position == file->length && !RefillBlock(file)) {
            if (file->failed) return false;
            break;
        }
        const char* start = file->block + file->position;
        size_t available = file->length - file->position;
        size_t want = room - n < available ? room - n : available;
        const void* lineFeed = std::memchr(start, '\n', want);
        size_t take = lineFeed ? static_cast<size_t>(static_cast<const char*>(lineFeed) - start) + 1 : want;
        std::memcpy(buffer + n, start, take);
        n += take;
        file->position += take;
        if (lineFeed) break;
    }
    buffer[n] = '\0';
    return n > 0 || capacity == 1;
}

bool AtEnd(File* file) {
    if (file == nullptr) return true;
    if (file->appending) return std::feof(file->stream) != 0;
    return file->atEnd;
}

bool WriteText(File* file, const char* text) {
    if (file == nullptr || text == nullptr) return false;
    // The C library drops a write that follows a read on an "a+" stream
    // unless the position is set in between.
    if (file->appending && std::fseek(file->stream, 0, SEEK_END) != 0) return false;
    return std::fputs(text, file->stream) >= 0;
}

bool CloseFile(File* file) {
    if (file == nullptr) return false;
    bool ok = std::fclose(file->stream) == 0;
    delete[] file->block;
    delete file;
    return ok;
}

LocalTime CurrentLocalTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                     st.wMilliseconds};
}

DateTimeLocale UserDateTimeLocale() {
    DateTimeLocale locale = DefaultDateTimeLocale();

    LocaleItem(LOCALE_SSHORTDATE, locale.shortDate, false);
    LocaleItem(LOCALE_STIMEFORMAT, locale.longTime, false);
    LocaleItem(LOCALE_S1159, locale.am, true);
    LocaleItem(LOCALE_S2359, locale.pm, true);

    // The names cost 38 more look-ups on every export call that converts a
    // time; they are read only when a picture can show one.
    const bool pictureNamesMonths = std::strstr(locale.shortDate, "MMM") || std::strstr(locale.longTime, "MMM");
    const bool pictureNamesDays = std::strstr(locale.shortDate, "ddd") || std::strstr(locale.longTime, "ddd");

    static const LCTYPE MONTHS[12] = {
        LOCALE_SMONTHNAME1, LOCALE_SMONTHNAME2, LOCALE_SMONTHNAME3, LOCALE_SMONTHNAME4,
        LOCALE_SMONTHNAME5, LOCALE_SMONTHNAME6, LOCALE_SMONTHNAME7, LOCALE_SMONTHNAME8,
        LOCALE_SMONTHNAME9, LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12};
    static const LCTYPE MONTH_ABBREVS[12] = {
        LOCALE_SABBREVMONTHNAME1, LOCALE_SABBREVMONTHNAME2, LOCALE_SABBREVMONTHNAME3,
        LOCALE_SABBREVMONTHNAME4, LOCALE_SABBREVMONTHNAME5, LOCALE_SABBREVMONTHNAME6,
        LOCALE_SABBREVMONTHNAME7, LOCALE_SABBREVMONTHNAME8, LOCALE_SABBREVMONTHNAME9,
        LOCALE_SABBREVMONTHNAME10, LOCALE_SABBREVMONTHNAME11, LOCALE_SABBREVMONTHNAME12};
    for (int i = 0; pictureNamesMonths && i < 12; ++i) {
        LocaleItem(MONTHS[i], locale.monthNames[i], false);
        LocaleItem(MONTH_ABBREVS[i], locale.monthAbbrev[i], false);
    }

    // Windows numbers the days from Monday; the locale record starts on Sunday.
    static const LCTYPE DAYS[7] = {
        LOCALE_SDAYNAME7, LOCALE_SDAYNAME1, LOCALE_SDAYNAME2, LOCALE_SDAYNAME3,
        LOCALE_SDAYNAME4, LOCALE_SDAYNAME5, LOCALE_SDAYNAME6};
    static const LCTYPE DAY_ABBREVS[7] = {
        LOCALE_SABBREVDAYNAME7, LOCALE_SABBREVDAYNAME1, LOCALE_SABBREVDAYNAME2,
        LOCALE_SABBREVDAYNAME3, LOCALE_SABBREVDAYNAME4, LOCALE_SABBREVDAYNAME5,
        LOCALE_SABBREVDAYNAME6};
    for (int i = 0; pictureNamesDays && i < 7; ++i) {
        LocaleItem(DAYS[i], locale.dayNames[i], false);
        LocaleItem(DAY_ABBREVS[i], locale.dayAbbrev[i], false);
    }

    // The two-digit year window belongs to the user's calendar, Gregorian
    // unless the locale names another one.
    CALID calendar = CAL_GREGORIAN;
    DWORD calendarType = 0;
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICALENDARTYPE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPSTR>(&calendarType), sizeof calendarType / sizeof(char)) > 0 &&
        calendarType != 0) {
        calendar = calendarType;
    }
    DWORD yearMax = 0;
    locale.twoDigitYearMax = 2049;
    if (GetCalendarInfoA(LOCALE_USER_DEFAULT, calendar, CAL_ITWODIGITYEARMAX | CAL_RETURN_NUMBER,
                         nullptr, 0, &yearMax) > 0 &&
        yearMax >= 99 && yearMax <= 9999) {
        locale.twoDigitYearMax = static_cast<int>(yearMax);
    }
    return locale;
}

}  // namespace talvin::os
