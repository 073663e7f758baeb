// The real Windows calls behind platform.h.
//
// This is the only file of the library that sees <windows.h>; the handles
// cross the seam as the library's own opaque pointer types.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace talvin::os {

struct File {
    FILE* stream;
    bool appending;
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

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
    return MessageBoxA(nullptr, text, caption, type);
}

void ShellOpen(const char* file, int showCommand) {
    ShellExecuteA(nullptr, "open", file, nullptr, nullptr, showCommand);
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

bool ReadLine(File* file, char* buffer, int capacity) {
    if (file == nullptr || buffer == nullptr || capacity <= 0) return false;
    return std::fgets(buffer, capacity, file->stream) != nullptr;
}

bool AtEnd(File* file) {
    return file == nullptr || std::feof(file->stream) != 0;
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

    static const LCTYPE kMonths[12] = {
        LOCALE_SMONTHNAME1, LOCALE_SMONTHNAME2, LOCALE_SMONTHNAME3, LOCALE_SMONTHNAME4,
        LOCALE_SMONTHNAME5, LOCALE_SMONTHNAME6, LOCALE_SMONTHNAME7, LOCALE_SMONTHNAME8,
        LOCALE_SMONTHNAME9, LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12};
    static const LCTYPE kMonthAbbrevs[12] = {
        LOCALE_SABBREVMONTHNAME1, LOCALE_SABBREVMONTHNAME2, LOCALE_SABBREVMONTHNAME3,
        LOCALE_SABBREVMONTHNAME4, LOCALE_SABBREVMONTHNAME5, LOCALE_SABBREVMONTHNAME6,
        LOCALE_SABBREVMONTHNAME7, LOCALE_SABBREVMONTHNAME8, LOCALE_SABBREVMONTHNAME9,
        LOCALE_SABBREVMONTHNAME10, LOCALE_SABBREVMONTHNAME11, LOCALE_SABBREVMONTHNAME12};
    for (int i = 0; i < 12; ++i) {
        LocaleItem(kMonths[i], locale.monthNames[i], false);
        LocaleItem(kMonthAbbrevs[i], locale.monthAbbrev[i], false);
    }

    // Windows numbers the days from Monday; the locale record starts on Sunday.
    static const LCTYPE kDays[7] = {
        LOCALE_SDAYNAME7, LOCALE_SDAYNAME1, LOCALE_SDAYNAME2, LOCALE_SDAYNAME3,
        LOCALE_SDAYNAME4, LOCALE_SDAYNAME5, LOCALE_SDAYNAME6};
    static const LCTYPE kDayAbbrevs[7] = {
        LOCALE_SABBREVDAYNAME7, LOCALE_SABBREVDAYNAME1, LOCALE_SABBREVDAYNAME2,
        LOCALE_SABBREVDAYNAME3, LOCALE_SABBREVDAYNAME4, LOCALE_SABBREVDAYNAME5,
        LOCALE_SABBREVDAYNAME6};
    for (int i = 0; i < 7; ++i) {
        LocaleItem(kDays[i], locale.dayNames[i], false);
        LocaleItem(kDayAbbrevs[i], locale.dayAbbrev[i], false);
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
