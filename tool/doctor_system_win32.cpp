// The doctor's readings of a live Windows system. Nothing here writes a
// block or keeps a handle: blocks go through ReadBlockReadOnly, the journal
// is opened for appending and closed at once, and the only library call is
// the bar request on a thread of its own.
#include "tool/doctor_system.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "tool/block_reader.h"
#include "tool/system_message_win32.h"
#include "tool/terminal_window_win32.h"

namespace talvin::tool {

namespace {

constexpr size_t TERMINAL_PATH_CHARS = 249;   // what the library reads of terminal.dat's first line
constexpr int BAR_SLACK = 16;                 // records beyond those asked for, as the tool always gives
constexpr double UNWRITTEN_BAR_TIME = -1.0;

// The doctor's lines say whose error it is.
std::string WindowsError(DWORD code) { return "Windows " + SystemMessage(code); }

bool IsFile(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The bar request's state, shared with its thread. Left allocated when the
// doctor stops watching before the library returns: the thread may still
// write into it until the process ends.
struct BarCall {
    TalvinHistoryKotFn historyKot = nullptr;
    std::string symbol;
    int32_t timeframe = 0, count = 0;
    TalvinBar* bars = nullptr;
    int capacity = 0;
    std::atomic<bool> finished{false};
    std::atomic<int32_t> result{0};
};

DWORD WINAPI BarThread(LPVOID parameter) {
    BarCall* call = static_cast<BarCall*>(parameter);
    const int32_t r = call->historyKot(call->symbol.c_str(), call->timeframe, call->count, call->bars);
    call->result.store(r);
    call->finished.store(true);
    return 0;
}

class Win32DoctorSystem : public DoctorSystem {
public:
    Win32DoctorSystem(std::string dllPath, std::function<const Exports*(const std::string&, std::string&)> load)
        : dllPath_(std::move(dllPath)), load_(std::move(load)) {
        QueryPerformanceFrequency(&frequency_);
    }

    ~Win32DoctorSystem() override {
        if (thread_) {
            if (call_ && call_->finished.load()) {
                WaitForSingleObject(thread_, INFINITE);
                delete[] call_->bars;
                delete call_;
            }
            CloseHandle(thread_);
        }
    }

    std::string WorkingFolder() override {
        char path[MAX_PATH + 1] = {};
        const DWORD n = GetCurrentDirectoryA(sizeof path, path);
        return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
    }

    FileSeen ReadFirstLine(const std::string& path) override {
        FileSeen seen;
        if (!IsFile(path)) return seen;
        // Text mode and one fgets of the library's size, so the line is
        // the one it reads: CR dropped, the line feed cut off.
        FILE* f = std::fopen(path.c_str(), "rt");
        if (!f) return seen;
        seen.exists = true;
        char line[TERMINAL_PATH_CHARS + 1] = {};
        if (std::fgets(line, sizeof line, f)) {
            seen.firstLine = line;
            if (!seen.firstLine.empty() && seen.firstLine.back() == '\n') seen.firstLine.pop_back();
        }
        std::fclose(f);
        return seen;
    }

    bool FileExists(const std::string& path) override { return IsFile(path); }

    AppendSeen TryAppend(const std::string& path) override {
        AppendSeen seen;
        seen.existed = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (seen.existed) {
            // As the library's "a+" opens it; nothing is written.
            HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                seen.error = WindowsError(GetLastError());
                return seen;
            }
            CloseHandle(h);
            seen.ok = true;
            return seen;
        }
        // No journal yet: whether the folder takes a new file, tried with a
        // name of the doctor's own that vanishes when closed, so that
        // protokol.dat is neither made nor touched.
        const size_t slash = path.find_last_of("\\/");
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        char probe[MAX_PATH + 64];
        std::snprintf(probe, sizeof probe, "%s\\talvin-doctor-%lu-%lu.tmp", folder.c_str(),
                      static_cast<unsigned long>(GetCurrentProcessId()), static_cast<unsigned long>(GetTickCount()));
        HANDLE h = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            seen.error = WindowsError(GetLastError());
            return seen;
        }
        CloseHandle(h);
        seen.ok = true;
        return seen;
    }

    WindowSeen TerminalWindow() override { return FindTerminalWindow(); }

    BlockCopy ReadBlock(const char* name, size_t wanted) override { return ReadBlockReadOnly(name, wanted); }

    uint64_t NowMs() override {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<uint64_t>(now.QuadPart * 1000 / frequency_.QuadPart);
    }

    void SleepMs(uint32_t ms) override { Sleep(ms); }

    bool StartBarRequest(const std::string& symbol, int32_t timeframe, int32_t count, std::string& why) override {
        const Exports* api = load_ ? load_(dllPath_, why) : nullptr;
        if (!api) {
            if (why.empty()) why = "cannot load TALVIN2.dll";
            return false;
        }
        call_ = new BarCall;
        call_->historyKot = api->HistoryKot;
        call_->symbol = symbol;
        call_->timeframe = timeframe;
        call_->count = count;
        call_->capacity = (count > 0 ? count : 1) + BAR_SLACK;
        call_->bars = new TalvinBar[call_->capacity];
        for (int k = 0; k < call_->capacity; ++k) {
            std::memset(&call_->bars[k], 0, sizeof(TalvinBar));
            call_->bars[k].barTime = UNWRITTEN_BAR_TIME;
        }
        thread_ = CreateThread(nullptr, 0, BarThread, call_, 0, nullptr);
        if (!thread_) {
            why = "cannot start a thread for the bar request: " + WindowsError(GetLastError());
            delete[] call_->bars;
            delete call_;
            call_ = nullptr;
            return false;
        }
        return true;
    }

    BarCallSeen BarRequest() override {
        BarCallSeen seen;
        if (!call_ || !call_->finished.load()) return seen;
        seen.finished = true;
        seen.result = call_->result.load();
        int written = 0;
        while (written < call_->capacity &&
               std::memcmp(&call_->bars[written].barTime, &UNWRITTEN_BAR_TIME, sizeof(double)) != 0) {
            ++written;
        }
        seen.written = written;
        return seen;
    }

private:
    std::string dllPath_;
    std::function<const Exports*(const std::string&, std::string&)> load_;
    LARGE_INTEGER frequency_{};
    BarCall* call_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace

std::unique_ptr<DoctorSystem> MakeDoctorSystem(
    const std::string& dllPath, std::function<const Exports*(const std::string&, std::string&)> load) {
    return std::make_unique<Win32DoctorSystem>(dllPath, std::move(load));
}

}  // namespace talvin::tool
