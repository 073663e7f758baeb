// The real bridge advisor (talvin-advisor.exe) beside a scenario, and what a
// scenario needs to look at the blocks and the clock values the way the
// library should see them.
//
// Header only: the scenario files include it and nothing else has to be
// built for it.
//
//     WriteTerminalDat();
//     AdvisorProcess advisor("quote EURUSD 1.1 1.1002 1704189600\n");
//     EXPECT_EQ(0, Dll().ClosePos(7));
//     EXPECT_TRUE(advisor.WaitForLog("answer 14 ", 1));
//
// The data text goes into advisor-data.txt and the advisor logs into
// advisor-log.txt, both in the scenario's own current folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "talvin2_blocks.h"

namespace talvin::harness::advisor_run {

// The built programs, relative to the host: build/<dir>/tests/wine/.
inline std::string AdvisorProgram() {
    return ProgramFolder() + "..\\..\\bin\\talvin-advisor.exe";
}
inline std::string PaperProgram() {
    return ProgramFolder() + "..\\..\\bin\\talvin-paper.exe";
}

// Trade commands and list requests wait for their answer only when
// terminal.dat is in the host's folder; its first line names the terminal.
inline void WriteTerminalDat(const std::string& program = AdvisorProgram()) {
    REQUIRE_TRUE(WriteWholeFile(TerminalDatPath(), program + "\r\n"));
}

// A text as the advisor's command line and WM_COPYDATA read it back
// (\xHH for control bytes and bytes above 0x7E, \\ for a backslash), so no
// code page conversion of the command line can touch a 1251 letter.
inline std::string EscapeForAdvisor(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c > 0x7E || c == '"') {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

class AdvisorProcess {
public:
    // Writes the data file (when `data` is not empty), starts the advisor with
    // it, its log and `options`, and waits for its "ready"; REQUIREs all.
    explicit AdvisorProcess(const std::string& data, const std::vector<std::string>& options = {}) {
        std::string folder = CurrentFolder();
        logPath_ = folder + "\\advisor-log.txt";
        std::vector<std::string> args;
        if (!data.empty()) {
            std::string dataPath = folder + "\\advisor-data.txt";
            REQUIRE_TRUE(WriteWholeFile(dataPath, data));
            args.push_back("--data");
            args.push_back(dataPath);
        }
        args.push_back("--log");
        args.push_back(logPath_);
        args.insert(args.end(), options.begin(), options.end());
        child_ = StartHelper(AdvisorProgram(), args);
    }

    Child& Process() { return child_; }
    bool Running() const { return child_.Running(); }

    // Its top-level window (the "terminal" the library finds), or null.
    HWND Window() const {
        const std::vector<HWND> windows = winkit::WindowsOfProcess(child_.ProcessId());
        return windows.empty() ? nullptr : windows.front();
    }

    // New faults while it runs (WM_COPYDATA "TLVF"): `args` as on its command
    // line; none clears every fault. True when it took them.
    bool SetFaults(const std::vector<std::string>& args) {
        std::string bytes;
        for (const std::string& a : args) {
            bytes += a;
            bytes += '\0';
        }
        HWND w = Window();
        if (!w) return false;
        COPYDATASTRUCT cds;
        cds.dwData = 0x544C5646;   // "TLVF"
        cds.cbData = static_cast<DWORD>(bytes.size());
        cds.lpData = bytes.empty() ? nullptr : &bytes[0];
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutA(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                 SMTO_ABORTIFHUNG, 3000, &answer))
            return false;
        return answer == TRUE;
    }

    // Ends it at once by its process handle, the way a crashing terminal goes:
    // its blocks vanish with it (the library holds none between calls).
    void Kill() {
        if (!child_.Running()) return;
        TerminateProcess(child_.Process(), 9);
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(child_.Process(), 5000));
    }

    // Its log lines, without line ends.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        for (const std::string& l : SplitLines(ReadWholeFile(logPath_))) lines.push_back(WithoutLineEnd(l));
        return lines;
    }
    // The log lines that begin with `prefix` ("take 6 ", "answer 14 ").
    std::vector<std::string> LogLines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : Log())
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    // Waits until at least `count` lines begin with `prefix`: the advisor
    // logs right after it answers, a moment after the library has seen it.
    bool WaitForLog(const std::string& prefix, size_t count, DWORD timeoutMs = 2000) const {
        const double start = NowMs();
        for (;;) {
            if (LogLines(prefix).size() >= count) return true;
            if (NowMs() - start >= timeoutMs) return false;
            Sleep(5);
        }
    }
    const std::string& LogPath() const { return logPath_; }

private:
    Child child_;
    std::string logPath_;
};

// The log line "take ..." without its " at=MS" tail, which is the advisor's
// clock.
inline std::string WithoutAt(const std::string& line) {
    size_t at = line.rfind(" at=");
    return at == std::string::npos ? line : line.substr(0, at);
}

// %.17g, as the advisor logs a real.
inline std::string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A shared block seen through a view of the scenario's own. Keep it only
// as long as needed: while it lives the mapping outlives its advisor.
class BlockView {
public:
    explicit BlockView(const char* name) {
        mapping_ = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
        if (mapping_) view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
        if (view_) {
            MEMORY_BASIC_INFORMATION info;
            if (VirtualQuery(view_, &info, sizeof info) == sizeof info) size_ = info.RegionSize;
        }
    }
    ~BlockView() {
        if (view_) UnmapViewOfFile(view_);
        if (mapping_) CloseHandle(mapping_);
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;

    bool Mapped() const { return view_ != nullptr; }
    uint8_t* Bytes() { return view_; }
    // Page-rounded: an upper bound of the block's size.
    size_t Size() const { return size_; }
    TalvinControlBlock* Control() { return reinterpret_cast<TalvinControlBlock*>(view_); }
    std::string Copy(size_t n) const {
        if (!view_) return std::string();
        if (n > size_) n = size_;
        std::string out(n, '\0');
        auto src = reinterpret_cast<const volatile uint8_t*>(view_);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(src[i]);
        return out;
    }

private:
    HANDLE mapping_ = nullptr;
    uint8_t* view_ = nullptr;
    size_t size_ = 0;
};

// ---- date-time values ---------------------------------------------------

// A Unix time as a date-time, worked out apart from the library: the
// calendar date from Windows (FileTimeToSystemTime), the days since
// 1899-12-30 counted year by year and month by month, and the time of day
// as seconds / 86400.
inline double ExpectedDateTime(uint32_t unixTime) {
    ULARGE_INTEGER t;
    t.QuadPart = static_cast<uint64_t>(unixTime) * 10000000ULL + 116444736000000000ULL;
    FILETIME ft{t.LowPart, t.HighPart};
    SYSTEMTIME st;
    FileTimeToSystemTime(&ft, &st);
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    static const int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long days = 2;   // 1899-12-30 -> 1900-01-01
    for (int y = 1900; y < st.wYear; ++y) days += leap(y) ? 366 : 365;
    for (int m = 1; m < st.wMonth; ++m) days += MONTH_DAYS[m - 1] + (m == 2 && leap(st.wYear) ? 1 : 0);
    days += st.wDay - 1;
    double seconds = st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond;
    return static_cast<double>(days) + seconds / 86400.0;
}

inline uint64_t Bits(double value) {
    uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

inline std::string ShowBits(double value) {
    char text[96];
    std::snprintf(text, sizeof text, "%.17g (0x%016llX)", value,
                  static_cast<unsigned long long>(Bits(value)));
    return text;
}

// Equal bit for bit (so -0 is not 0 and a NaN equals only itself).
inline bool ExpectSameBits(double expected, double actual, const char* what, const char* file,
                           int line) {
    if (Bits(expected) == Bits(actual)) return true;
    NoteFailure(file, line, std::string(what) + " is " + ShowBits(actual) + ", expected " +
                                         ShowBits(expected));
    return false;
}
#define EXPECT_SAME_BITS(expected, actual) \
    ::talvin::harness::advisor_run::ExpectSameBits((expected), (actual), #actual, __FILE__, __LINE__)

// Whether the user's formats show four-digit years and seconds: then every
// whole second reads back exactly and the expectations above hold in any
// such locale. Logs the settings.
inline bool LocaleShowsYearsAndSeconds() {
    char date[80] = "", time[80] = "";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, date, sizeof date);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, time, sizeof time);
    Log("user locale 0x%04lX, ANSI code page %u, short date %s, long time %s",
                 static_cast<unsigned long>(GetUserDefaultLCID()), GetACP(), date, time);
    return std::strstr(date, "yyyy") != nullptr && std::strchr(time, 's') != nullptr;
}

// ---- handles --------------------------------------------------------------

// Handles open in this process. GetProcessHandleCount when it answers
// (Windows); Wine 8 reports 0 there, so the handle values are probed one by
// one instead (Wine hands out the lowest free slot, so they lie dense).
inline unsigned OpenHandleCount() {
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0) return n;
    unsigned count = 0, misses = 0;
    for (uintptr_t h = 4; misses < 1024; h += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) {
            ++count;
            misses = 0;
        } else {
            ++misses;
        }
    }
    return count;
}

}  // namespace talvin::harness::advisor_run
