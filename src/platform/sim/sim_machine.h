// The simulated machine's state, shared by its two halves: the control
// panel that tests steer it with (sim.h, sim_control_panel.cpp) and the seam
// the library calls (platform.h, sim_seam.cpp). Nothing else includes it.
//
// Everything lives in one process-wide state that Reset() rebuilds. The
// simulation is single-threaded: the library, the scripted peer and the
// test all run on the thread that calls Sleep.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim.h"

namespace talvin::os {
// The handles are our own objects; the library only ever sees pointers.
struct Mapping {
    std::shared_ptr<struct SimBlock> block;
};
// A watched process: which launch it came from.
struct Process {
    size_t launch;
};
}  // namespace talvin::os

namespace talvin::sim::machine {

[[noreturn]] inline void LibraryBug(const char* format, ...) {
    std::fprintf(stderr, "simulated platform: library bug: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace talvin::sim::machine

namespace talvin::os {

// A named block's bytes. Handles and views share ownership, so a block
// removed while mapped stays readable until its last view goes, as a
// Windows section does.
struct SimBlock {
    std::string name;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    SimBlock(std::string n, size_t s) : name(std::move(n)), bytes(new uint8_t[s]()), size(s) {}
    ~SimBlock() { delete[] bytes; }
    SimBlock(const SimBlock&) = delete;
    SimBlock& operator=(const SimBlock&) = delete;
};

struct SimFileData {
    std::string bytes;
};

struct File {
    std::shared_ptr<SimFileData> data;
    FileMode mode;
    size_t pos = 0;     // read position in the bytes as on disk
    bool eof = false;
    bool error = false;
};

}  // namespace talvin::os

namespace talvin::sim::machine {

using os::File;
using os::Mapping;
using os::SimBlock;
using os::SimFileData;

struct Fault {
    uint64_t nth;
    bool fromThenOn;
    uint64_t seen;
};

struct WindowEntry {
    int id;
    std::string title;
    bool hidden;
};

struct ViewEntry {
    std::shared_ptr<SimBlock> block;
    int count = 0;   // several views of one block share its bytes
};

struct State {
    // clock
    uint64_t nowMs = 0;
    uint64_t sleepCalls = 0;
    uint64_t sleptMs = 0;
    std::map<uint32_t, uint64_t> sleepsOf;
    Peer peer;
    bool inPeer = false;
    os::LocalTime atZero{2024, 1, 2, 10, 0, 0, 0};

    // blocks
    std::map<std::string, std::shared_ptr<SimBlock>> blocks;
    std::set<std::string> mapFails;
    std::set<Mapping*> mappings;
    std::map<void*, ViewEntry> views;
    std::vector<Store> stores;

    // windows
    std::vector<WindowEntry> windows;   // front is the top of the Z-order
    int nextWindowId = 1;
    std::vector<int> closeMessages;
    std::function<void(int)> closeHandler;

    // boxes and launches
    std::vector<Box> boxes;
    std::vector<int> answers;
    size_t nextAnswer = 0;
    std::function<int(const Box&)> boxHandler;
    std::vector<Launch> launches;
    std::function<void(Launch&)> launchHandler;
    std::set<os::Process*> processes;

    // the exchange lock
    int lockDepth = 0;
    uint64_t lockElsewhereUntilMs = 0;   // 0: nobody else holds it
    bool lockElsewhereAbandoned = false;
    uint64_t lockAcquisitions = 0;
    uint64_t lockWaitMs = 0;

    // directory and files
    std::string currentDirectory = "C:\\work";
    std::map<std::string, std::shared_ptr<SimFileData>> files;
    std::set<std::string> lockedFiles;
    std::set<std::string> readOnlyFolders;
    std::set<File*> openFiles;

    DateTimeLocale locale{};
    std::map<std::string, std::string> environment;

    // faults and counters
    std::vector<Fault> faults[static_cast<size_t>(Op::Count_)];
    uint64_t calls[static_cast<size_t>(Op::Count_)] = {};

    ~State() {
        for (Mapping* m : mappings) delete m;
        for (File* f : openFiles) delete f;
    }
};

inline State& S() {
    static State* state = [] {
        auto* s = new State;
        s->locale = EnglishLocale();
        return s;
    }();
    return *state;
}

// Counts the call and says whether an injected fault makes it fail.
inline bool Enter(Op op) {
    State& s = S();
    const size_t i = static_cast<size_t>(op);
    ++s.calls[i];
    bool fail = false;
    for (Fault& f : s.faults[i]) {
        ++f.seen;
        if (f.seen == f.nth || (f.fromThenOn && f.seen > f.nth)) fail = true;
    }
    return fail;
}

// Object names: "Local\X" is the same object as "X" in a desktop session.
inline std::string BlockKey(const std::string& name) {
    static const char LOCAL[] = "Local\\";
    if (name.compare(0, sizeof LOCAL - 1, LOCAL) == 0) return name.substr(sizeof LOCAL - 1);
    return name;
}

// ---- paths ------------------------------------------------------------------

inline char FoldCase(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    // Cyrillic in code page 1251: lower case 0xE0..0xFF, yo 0xB8.
    if (u >= 0xE0) return static_cast<char>(u - 32);
    if (u == 0xB8) return static_cast<char>(0xA8);
    return c;
}

// The one spelling a path is stored under: absolute (relative paths are
// taken from the current directory), upper case, single backslashes,
// "." and ".." resolved, no trailing backslash.
inline std::string PathKey(const std::string& path) {
    std::string full = path;
    for (char& c : full)
        if (c == '/') c = '\\';
    const bool hasDrive = full.size() >= 2 && full[1] == ':';
    const std::string& cwd = S().currentDirectory;
    if (!hasDrive) {
        if (!full.empty() && full[0] == '\\') {
            // "\x" is rooted at the current drive; "\\server\x" stands alone.
            if (!(full.size() >= 2 && full[1] == '\\') && cwd.size() >= 2 && cwd[1] == ':')
                full = cwd.substr(0, 2) + full;
        } else if (!cwd.empty()) {
            full = cwd + "\\" + full;
        }
    }
    std::string prefix;
    size_t i = 0;
    if (full.size() >= 2 && full[1] == ':') {
        prefix = std::string(1, FoldCase(full[0])) + ":";
        i = 2;
    }
    std::vector<std::string> parts;
    while (i <= full.size()) {
        size_t j = full.find('\\', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            for (char& c : part) c = FoldCase(c);
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string key = prefix;
    for (const std::string& p : parts) key += "\\" + p;
    if (key.empty() || key == prefix) key += "\\";
    return key;
}

inline bool UnderReadOnlyFolder(const std::string& key) {
    for (const std::string& folder : S().readOnlyFolders) {
        if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
            (folder.back() == '\\' || key[folder.size()] == '\\'))
            return true;
    }
    return false;
}

// ---- windows ----------------------------------------------------------------

// Handles are made-up addresses: never dereferenced, never null.
inline constexpr uintptr_t WINDOW_BASE = 0x10000;

inline os::Window* HandleOf(int id) {
    return reinterpret_cast<os::Window*>(WINDOW_BASE + static_cast<uintptr_t>(id) * 4);
}

inline int IndexOf(int id) {
    const auto& w = S().windows;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i].id == id) return static_cast<int>(i);
    return -1;
}

inline int NewWindowId() { return S().nextWindowId++; }

// After the clock moved: the scripted peer acts at the new time, unless it
// is the one running (a peer that sleeps does not call itself again).
inline void LetPeerAct() {
    State& s = S();
    if (s.inPeer || !s.peer) return;
    // A copy: the peer may replace itself (SetPeer, Reset) while it runs.
    Peer peer = s.peer;
    s.inPeer = true;
    peer(s.nowMs);
    S().inPeer = false;
}

}  // namespace talvin::sim::machine
