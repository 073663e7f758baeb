// What `talvin doctor` asks of the machine, as plain operations: the
// Windows program implements them (doctor_system_win32.cpp), the native
// tests script them on a virtual clock. Every block look is read only and
// holds no handle after it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tool/seam.h"

namespace talvin::tool {

struct FileSeen {
    bool exists = false;      // a file (not a folder) that could be opened for reading
    std::string firstLine;    // as the library reads it: at most 249 characters, no line end
};

struct AppendSeen {
    bool ok = false;          // could be opened for appending (nothing written)
    bool existed = false;     // false: the file is not there; ok then says the folder takes a new file
    std::string error;        // why not, when !ok
};

struct WindowSeen {
    bool found = false;       // a top-level window whose title holds a terminal keyword
    std::string title;
    bool visible = false;
    bool minimised = false;
};

struct BarCallSeen {
    bool finished = false;    // HistoryKot has returned
    int32_t result = 0;
    int32_t written = 0;      // bar records it wrote into the tool's buffer
};

class DoctorSystem {
public:
    virtual ~DoctorSystem() = default;
    virtual std::string WorkingFolder() = 0;
    virtual FileSeen ReadFirstLine(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual AppendSeen TryAppend(const std::string& path) = 0;
    virtual WindowSeen TerminalWindow() = 0;
    // BlockCopy::size the mapping's own size when the system tells it.
    virtual BlockCopy ReadBlock(const char* name, size_t wanted) = 0;
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // HistoryKot(symbol, timeframe, count, buffer) on a thread of its own,
    // so that the doctor watches the blocks meanwhile. False, with the
    // reason, when TALVIN2.dll cannot be loaded.
    virtual bool StartBarRequest(const std::string& symbol, int32_t timeframe, int32_t count,
                                 std::string& why) = 0;
    virtual BarCallSeen BarRequest() = 0;
};

// The Windows program's system (doctor_system_win32.cpp): the library is
// loaded with `load` (the tool's search order) when the bar request starts.
std::unique_ptr<DoctorSystem> MakeDoctorSystem(
    const std::string& dllPath, std::function<const Exports*(const std::string&, std::string&)> load);

}  // namespace talvin::tool
