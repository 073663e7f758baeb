// The simulated machine behind platform.h, steered through sim.h.
//
// Everything lives in one process-wide state that Reset() rebuilds. The
// simulation is single-threaded: the library, the scripted peer and the
// test all run on the thread that calls Sleep.
//
// Where sim.h leaves a failing call open, the choice follows what the real
// call does when it fails (see FailCall below in this file).
#include "platform/sim/sim.h"
#include "talvin2_civil_date.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>

namespace talvin::os {
// The handles are our own objects; the library only ever sees pointers.
struct Mapping {
    // This share keeps the block alive after RemoveBlock, so a handle opened earlier can still be
    // mapped. The elaborated name declares SimBlock ahead of its definition below, which
    // shared_ptr permits.
    std::shared_ptr<struct SimBlock> block;
};
// A watched process: which launch it came from.
struct Process {
    // Index into State::launches. An index stays right when the vector grows and moves its
    // elements, where a pointer would not.
    size_t launch;
};
}  // namespace talvin::os

namespace talvin::sim {
namespace {

// Ends the test run when the library breaks a rule of the seam, such as using a handle it has
// closed. Since it does not return, callers may use their iterator or pointer right after the
// check.
[[noreturn]] void LibraryBug(const char* format, ...) {
    std::fprintf(stderr, "simulated platform: library bug: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    // Flushed by hand because abort need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace
}  // namespace talvin::sim

namespace talvin::os {

// A named block's bytes. Handles and views share ownership, so a block
// removed while mapped stays readable until its last view goes, as a
// Windows section does.
struct SimBlock {
    std::string name;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    // The empty parentheses after new[] zero the bytes. The array has exactly the requested
    // length, with no padding that would hide a read past its end.
    SimBlock(std::string n, size_t s) : name(std::move(n)), bytes(new uint8_t[s]()), size(s) {}
    ~SimBlock() { delete[] bytes; }
    // A copy would hold the same pointer and delete the array a second time.
    SimBlock(const SimBlock&) = delete;
    SimBlock& operator=(const SimBlock&) = delete;
};

// Kept apart from File so that the file table and every open handle can share one set of bytes.
struct SimFileData {
    std::string bytes;
};

struct File {
    std::shared_ptr<SimFileData> data;
    FileMode mode;
    size_t pos = 0;     // read position in the bytes as on disk
    // Set when ReadLine tries to read beyond the last byte, not when it takes the last byte. No
    // call here clears it again.
    bool eof = false;
    bool error = false;
};

}  // namespace talvin::os

namespace talvin::sim {
namespace {

using os::File;
using os::Mapping;
using os::SimBlock;
using os::SimFileData;

// One injected failure. The seen field counts calls of the operation since FailCall added the
// fault, and Enter compares it with nth.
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

// One entry per mapped address. It owns the block, so the bytes outlive both the name and the
// handle they were mapped from.
struct ViewEntry {
    std::shared_ptr<SimBlock> block;
    int count = 0;   // several views of one block share its bytes
};

struct State {
    // clock
    uint64_t nowMs = 0;
    uint64_t sleepCalls = 0;
    uint64_t sleptMs = 0;
    // Sleep length in milliseconds to the number of calls with exactly that length.
    std::map<uint32_t, uint64_t> sleepsOf;
    Peer peer;
    bool inPeer = false;
    os::LocalTime atZero{2024, 1, 2, 10, 0, 0, 0};

    // blocks
    std::map<std::string, std::shared_ptr<SimBlock>> blocks;
    std::set<std::string> mapFails;
    // The live handles. A pointer is accepted only while it is in this set, which is how a second
    // close or a use after close is caught; openFiles and processes serve the same purpose.
    std::set<Mapping*> mappings;
    // Keyed by the address of the block's bytes, the same pointer the library gets from
    // MapWholeView.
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
    // Index of the first answer not yet given. Those before it are spent and stay in the vector
    // until QueueAnswers drops them.
    size_t nextAnswer = 0;
    std::function<int(const Box&)> boxHandler;
    std::vector<Launch> launches;
    std::function<void(Launch&)> launchHandler;
    std::set<os::Process*> processes;

    // the exchange lock
    int lockDepth = 0;
    uint64_t lockElsewhereUntilMs = 0;   // 0: nobody else holds it
    // Set together with an endless hold. It turns that hold into one the next take gets past
    // without waiting.
    bool lockElsewhereAbandoned = false;
    uint64_t lockAcquisitions = 0;
    uint64_t lockWaitMs = 0;

    // directory and files
    std::string currentDirectory = "C:\\work";
    std::map<std::string, std::shared_ptr<SimFileData>> files;
    std::set<std::string> lockedFiles;
    std::set<std::string> readOnlyFolders;
    std::set<File*> openFiles;

    // Empty in a bare State, so both S() and Reset fill it with EnglishLocale straight after
    // construction.
    DateTimeLocale locale{};
    std::map<std::string, std::string> environment;

    // faults and counters
    std::vector<Fault> faults[static_cast<size_t>(Op::Count_)];
    uint64_t calls[static_cast<size_t>(Op::Count_)] = {};

    // Frees the handles still open when Reset rebuilds the state. Blocks and file bytes go with
    // their shared_ptrs; process handles are not covered, so Reset deletes them beforehand.
    ~State() {
        for (Mapping* m : mappings) delete m;
        for (File* f : openFiles) delete f;
    }
};

State& S() {
    // Built on first use and not destroyed at exit, so destructors of other static objects can
    // still call in. EnglishLocale must not use S(), because it runs while this static is being
    // initialised.
    static State* state = [] {
        auto* s = new State;
        s->locale = EnglishLocale();
        return s;
    }();
    return *state;
}

// Counts the call and says whether an injected fault makes it fail.
bool Enter(Op op) {
    State& s = S();
    const size_t i = static_cast<size_t>(op);
    ++s.calls[i];
    bool fail = false;
    // The loop goes on after a hit, because every fault has to count this call or its later nth
    // would be off. With nth 3, the third call fails; with fromThenOn the fourth and later ones
    // fail too.
    for (Fault& f : s.faults[i]) {
        ++f.seen;
        if (f.seen == f.nth || (f.fromThenOn && f.seen > f.nth)) fail = true;
    }
    return fail;
}

// Object names: "Local\X" is the same object as "X" in a desktop session.
std::string BlockKey(const std::string& name) {
    static const char LOCAL[] = "Local\\";
    // sizeof counts the terminator, so sizeof LOCAL - 1 is 6, the length of the prefix. The match
    // is case-sensitive, and a name with some other prefix is kept whole.
    if (name.compare(0, sizeof LOCAL - 1, LOCAL) == 0) return name.substr(sizeof LOCAL - 1);
    return name;
}

// ---- paths ------------------------------------------------------------------

char FoldCase(char c) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the range
    // tests below.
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
std::string PathKey(const std::string& path) {
    // With the current directory "C:\work", the path "..\a.txt" becomes "C:\work\..\a.txt", then
    // the parts WORK, "..", A.TXT, and in the end "C:\A.TXT". The result depends on the directory
    // at the time of the call, so a stored key does not move when the directory changes later.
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
    // Takes one part per round. For the last part j is the length of the string, so i = j + 1
    // passes the end and stops the loop. Doubled and trailing backslashes give empty parts, which
    // are dropped.
    while (i <= full.size()) {
        size_t j = full.find('\\', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to remove, so a surplus ".." is ignored: "C:\..\a" is
            // the same file as "C:\a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            for (char& c : part) c = FoldCase(c);
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string key = prefix;
    for (const std::string& p : parts) key += "\\" + p;
    // A bare root keeps its backslash, as in "C:\", and is the one kind of key that ends in one.
    // UnderReadOnlyFolder allows for that.
    if (key.empty() || key == prefix) key += "\\";
    return key;
}

bool UnderReadOnlyFolder(const std::string& key) {
    for (const std::string& folder : S().readOnlyFolders) {
        // A separator must follow the folder's name, so "C:\WORK" covers "C:\WORK\A.TXT" but not
        // "C:\WORKER\A.TXT". A root already ends in its separator. The folder's own key does not
        // count as being under it.
        if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
            (folder.back() == '\\' || key[folder.size()] == '\\'))
            return true;
    }
    return false;
}

// ---- windows ----------------------------------------------------------------

// Handles are made-up addresses: never dereferenced, never null.
constexpr uintptr_t WINDOW_BASE = 0x10000;

// Id 1 becomes 0x10004 and id 2 becomes 0x10008. The step of 4 lets WindowId turn down addresses
// that cannot be handles.
os::Window* HandleOf(int id) {
    return reinterpret_cast<os::Window*>(WINDOW_BASE + static_cast<uintptr_t>(id) * 4);
}

// Gives the current place in the Z-order, or -1. Any insertion or removal shifts it, so look it up
// again after a handler or a peer has run.
int IndexOf(int id) {
    const auto& w = S().windows;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i].id == id) return static_cast<int>(i);
    return -1;
}

// Ids begin at 1, which leaves 0 free for the null handle, and are not reused before a Reset.
int NewWindowId() { return S().nextWindowId++; }

// ---- calendar ---------------------------------------------------------------

void CopyText(char* dst, size_t capacity, const char* src) {
    std::snprintf(dst, capacity, "%s", src);
}

}  // namespace

// ============================================================================
// control panel

void Reset() {
    State& s = S();
    // Handlers may be what is running right now (a peer calling Reset):
    // keep them alive until this call returns to them.
    Peer oldPeer = std::move(s.peer);
    auto oldClose = std::move(s.closeHandler);
    auto oldBox = std::move(s.boxHandler);
    auto oldLaunch = std::move(s.launchHandler);
    // A peer may reset the machine and then sleep. LetPeerAct must still find the flag set at that
    // point, or it would start a newly set peer inside the running one.
    const bool inPeer = s.inPeer;
    // Has to come before the destructor, which does not free process handles and takes the set
    // away.
    for (os::Process* p : s.processes) delete p;
    // Destroying and rebuilding in place keeps the address, which S() holds in a static set just
    // once. Handles the library kept from before are no longer in the new sets.
    s.~State();
    new (&s) State;
    s.locale = EnglishLocale();
    s.inPeer = inPeer;
}

uint64_t NowMs() { return S().nowMs; }

namespace {
// After the clock moved: the scripted peer acts at the new time, unless it
// is the one running (a peer that sleeps does not call itself again).
void LetPeerAct() {
    State& s = S();
    if (s.inPeer || !s.peer) return;
    // A copy: the peer may replace itself (SetPeer, Reset) while it runs.
    Peer peer = s.peer;
    s.inPeer = true;
    peer(s.nowMs);
    // Cleared once the peer has returned. Until then, a Sleep or a lock wait made by the peer
    // moves the clock but is turned back by the check at the top.
    S().inPeer = false;
}
}  // namespace
void SetPeer(Peer peer) { S().peer = std::move(peer); }
void SetLocalTimeAtZero(const os::LocalTime& t) { S().atZero = t; }
uint64_t SleepCalls() { return S().sleepCalls; }
uint64_t SleptMs() { return S().sleptMs; }
uint64_t SleepCalls(uint32_t ms) {
    auto it = S().sleepsOf.find(ms);
    return it == S().sleepsOf.end() ? 0 : it->second;
}

// An existing block under the same key is replaced, not resized. Its bytes live on for whoever has
// it open or mapped, so the two can be in use side by side.
uint8_t* CreateBlock(const std::string& name, size_t size) {
    auto block = std::make_shared<SimBlock>(name, size);
    S().blocks[BlockKey(name)] = block;
    return block->bytes;
}

void RemoveBlock(const std::string& name) { S().blocks.erase(BlockKey(name)); }

uint8_t* BlockBytes(const std::string& name) {
    auto it = S().blocks.find(BlockKey(name));
    return it == S().blocks.end() ? nullptr : it->second->bytes;
}

size_t BlockSize(const std::string& name) {
    auto it = S().blocks.find(BlockKey(name));
    return it == S().blocks.end() ? 0 : it->second->size;
}

// The mark is kept by key and apart from the block: it can come before CreateBlock and survives
// RemoveBlock. Opening is not affected, since MapWholeView is what checks it.
void SetMapFails(const std::string& name, bool fails) {
    if (fails)
        S().mapFails.insert(BlockKey(name));
    else
        S().mapFails.erase(BlockKey(name));
}

const std::vector<Store>& Stores() { return S().stores; }
void ClearStores() { S().stores.clear(); }

void NoteSharedStore(const void* address, size_t size) {
    State& s = S();
    // Tests where the store begins, not where it ends. Integers are used because the order of
    // pointers into separate allocations is unspecified.
    auto inside = [&](const SimBlock& b) {
        auto a = reinterpret_cast<uintptr_t>(address);
        auto start = reinterpret_cast<uintptr_t>(b.bytes);
        return a >= start && a < start + b.size;
    };
    auto log = [&](const SimBlock& b) {
        s.stores.push_back(Store{b.name, static_cast<size_t>(static_cast<const uint8_t*>(address) - b.bytes), size});
    };
    // Views first: a block removed or replaced while mapped is only there.
    for (auto& [addr, view] : s.views)
        if (inside(*view.block)) return log(*view.block);
    // Finds blocks that are named but not mapped. A block that is both was logged by the loop
    // above, so one store gives one entry; an address in no block gives none.
    for (auto& [key, block] : s.blocks)
        if (inside(*block)) return log(*block);
}

std::vector<int> SetWindows(const std::vector<WindowSpec>& windows) {
    State& s = S();
    s.windows.clear();
    std::vector<int> ids;
    for (const WindowSpec& w : windows) {
        // Taken from the running counter, so handles from the replaced list match none of the new
        // windows.
        int id = NewWindowId();
        s.windows.push_back(WindowEntry{id, w.title, w.hidden});
        ids.push_back(id);
    }
    return ids;
}

int AddWindowTop(const WindowSpec& w) {
    int id = NewWindowId();
    auto& list = S().windows;
    list.insert(list.begin(), WindowEntry{id, w.title, w.hidden});
    return id;
}

int AddWindowBottom(const WindowSpec& w) {
    int id = NewWindowId();
    S().windows.push_back(WindowEntry{id, w.title, w.hidden});
    return id;
}

void RemoveWindow(int id) {
    int i = IndexOf(id);
    // An id that is not in the list is ignored, so a window may be removed twice.
    if (i >= 0) S().windows.erase(S().windows.begin() + i);
}

bool WindowExists(int id) { return IndexOf(id) >= 0; }
const std::vector<int>& CloseMessages() { return S().closeMessages; }
void SetCloseHandler(std::function<void(int id)> handler) { S().closeHandler = std::move(handler); }

int WindowId(os::Window* w) {
    if (w == nullptr) return 0;
    auto v = reinterpret_cast<uintptr_t>(w);
    // Checks the arithmetic alone: the address must lie above the base by a multiple of 4. The -1
    // it gives otherwise matches no entry in IndexOf, so callers treat such a handle like a window
    // that is gone.
    if (v <= WINDOW_BASE || (v - WINDOW_BASE) % 4 != 0) return -1;
    return static_cast<int>((v - WINDOW_BASE) / 4);
}

const std::vector<Box>& BoxesShown() { return S().boxes; }

void QueueAnswers(const std::vector<int>& answers) {
    State& s = S();
    // Removes the spent answers at the front, after which nextAnswer must go back to 0 to point at
    // the first unused one. Unused answers stay ahead of the new ones.
    s.answers.erase(s.answers.begin(), s.answers.begin() + static_cast<std::ptrdiff_t>(s.nextAnswer));
    s.nextAnswer = 0;
    s.answers.insert(s.answers.end(), answers.begin(), answers.end());
}

void SetBoxHandler(std::function<int(const Box&)> handler) { S().boxHandler = std::move(handler); }
const std::vector<Launch>& Launches() { return S().launches; }
void SetLaunchHandler(std::function<void(Launch&)> handler) { S().launchHandler = std::move(handler); }
void EndProcess(size_t index) {
    auto& s = S();
    // ProcessRunning asks for an end later than now, so setting the end to now stops the process
    // at this very clock value. Ended processes keep their earlier time.
    if (index < s.launches.size() && s.launches[index].runsUntilMs > s.nowMs)
        s.launches[index].runsUntilMs = s.nowMs;
}
int OpenProcesses() { return static_cast<int>(S().processes.size()); }

void HoldLockElsewhere(uint64_t untilMs) {
    S().lockElsewhereUntilMs = untilMs;
    S().lockElsewhereAbandoned = false;
}
void AbandonLockElsewhere() {
    // RUNS_ON keeps the hold from running out by the clock; the flag is what lets
    // AcquireExchangeLock take it over.
    S().lockElsewhereUntilMs = RUNS_ON;
    S().lockElsewhereAbandoned = true;
}
int LockDepth() { return S().lockDepth; }
uint64_t LockAcquisitions() { return S().lockAcquisitions; }
uint64_t LockWaitMs() { return S().lockWaitMs; }

void SetCurrentDirectory(const std::string& dir) { S().currentDirectory = dir; }

void PutFile(const std::string& path, const std::string& bytes) {
    auto& slot = S().files[PathKey(path)];
    // operator[] leaves an empty pointer for a new path. An existing object is reused, so handles
    // that are already open stay tied to the file.
    if (!slot) slot = std::make_shared<SimFileData>();
    slot->bytes = bytes;   // in place: open handles see the new bytes
}

std::string FileBytes(const std::string& path) {
    auto it = S().files.find(PathKey(path));
    return it == S().files.end() ? std::string() : it->second->bytes;
}

bool HasFile(const std::string& path) { return S().files.count(PathKey(path)) != 0; }

void SetEnvironment(const std::string& name, const std::string& value) {
    if (value.empty())
        S().environment.erase(name);
    else
        S().environment[name] = value;
}
void DeleteFile(const std::string& path) { S().files.erase(PathKey(path)); }

// The mark may be set before the file exists. OpenFile looks at it for existing files,
// AppendToFile in either case.
void SetFileLocked(const std::string& path, bool locked) {
    if (locked)
        S().lockedFiles.insert(PathKey(path));
    else
        S().lockedFiles.erase(PathKey(path));
}

void SetFolderReadOnly(const std::string& folder, bool readOnly) {
    if (readOnly)
        S().readOnlyFolders.insert(PathKey(folder));
    else
        S().readOnlyFolders.erase(PathKey(folder));
}

void SetLocale(const DateTimeLocale& locale) { S().locale = locale; }

DateTimeLocale RussianLocale() {
    DateTimeLocale l{};
    // The zero-initialised am and pm are left empty, which UserDateTimeLocale accepts; an empty
    // pattern or name would be replaced there by the default.
    CopyText(l.shortDate, sizeof l.shortDate, "dd.MM.yyyy");
    CopyText(l.longTime, sizeof l.longTime, "HH:mm:ss");
    // Month names, nominative: January .. December.
    static const char* const MONTHS[12] = {
        "\xFF\xED\xE2\xE0\xF0\xFC",          // January
        "\xF4\xE5\xE2\xF0\xE0\xEB\xFC",      // February
        "\xEC\xE0\xF0\xF2",                  // March
        "\xE0\xEF\xF0\xE5\xEB\xFC",          // April
        "\xEC\xE0\xE9",                      // May
        "\xE8\xFE\xED\xFC",                  // June
        "\xE8\xFE\xEB\xFC",                  // July
        "\xE0\xE2\xE3\xF3\xF1\xF2",          // August
        "\xF1\xE5\xED\xF2\xFF\xE1\xF0\xFC",  // September
        "\xEE\xEA\xF2\xFF\xE1\xF0\xFC",      // October
        "\xED\xEE\xFF\xE1\xF0\xFC",          // November
        "\xE4\xE5\xEA\xE0\xE1\xF0\xFC",      // December
    };
    // Abbreviated months: Jan .. Dec.
    static const char* const MONTH_ABBREV[12] = {
        "\xFF\xED\xE2", "\xF4\xE5\xE2", "\xEC\xE0\xF0", "\xE0\xEF\xF0",
        "\xEC\xE0\xE9", "\xE8\xFE\xED", "\xE8\xFE\xEB", "\xE0\xE2\xE3",
        "\xF1\xE5\xED", "\xEE\xEA\xF2", "\xED\xEE\xFF", "\xE4\xE5\xEA",
    };
    // Day names, Sunday first.
    static const char* const DAYS[7] = {
        "\xE2\xEE\xF1\xEA\xF0\xE5\xF1\xE5\xED\xFC\xE5",  // Sunday
        "\xEF\xEE\xED\xE5\xE4\xE5\xEB\xFC\xED\xE8\xEA",  // Monday
        "\xE2\xF2\xEE\xF0\xED\xE8\xEA",                  // Tuesday
        "\xF1\xF0\xE5\xE4\xE0",                          // Wednesday
        "\xF7\xE5\xF2\xE2\xE5\xF0\xE3",                  // Thursday
        "\xEF\xFF\xF2\xED\xE8\xF6\xE0",                  // Friday
        "\xF1\xF3\xE1\xE1\xEE\xF2\xE0",                  // Saturday
    };
    // Abbreviated days: Su Mo Tu We Th Fr Sa.
    static const char* const DAY_ABBREV[7] = {
        "\xC2\xF1", "\xCF\xED", "\xC2\xF2", "\xD1\xF0", "\xD7\xF2", "\xCF\xF2", "\xD1\xE1",
    };
    for (int i = 0; i < 12; ++i) {
        CopyText(l.monthNames[i], sizeof l.monthNames[i], MONTHS[i]);
        CopyText(l.monthAbbrev[i], sizeof l.monthAbbrev[i], MONTH_ABBREV[i]);
    }
    for (int i = 0; i < 7; ++i) {
        CopyText(l.dayNames[i], sizeof l.dayNames[i], DAYS[i]);
        CopyText(l.dayAbbrev[i], sizeof l.dayAbbrev[i], DAY_ABBREV[i]);
    }
    l.twoDigitYearMax = 2049;
    return l;
}

DateTimeLocale EnglishLocale() {
    DateTimeLocale l{};
    CopyText(l.shortDate, sizeof l.shortDate, "M/d/yyyy");
    CopyText(l.longTime, sizeof l.longTime, "h:mm:ss tt");
    CopyText(l.am, sizeof l.am, "AM");
    CopyText(l.pm, sizeof l.pm, "PM");
    static const char* const MONTHS[12] = {"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};
    static const char* const DAYS[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 12; ++i) {
        CopyText(l.monthNames[i], sizeof l.monthNames[i], MONTHS[i]);
        // The 4 limits the copy to three letters and a terminator, so "January" gives "Jan". The
        // same cut makes "Tue" of "Tuesday" below.
        CopyText(l.monthAbbrev[i], 4, MONTHS[i]);
    }
    for (int i = 0; i < 7; ++i) {
        CopyText(l.dayNames[i], sizeof l.dayNames[i], DAYS[i]);
        CopyText(l.dayAbbrev[i], 4, DAYS[i]);
    }
    l.twoDigitYearMax = 2049;
    return l;
}

void FailCall(Op op, uint64_t nth, bool fromThenOn) {
    // Counting starts at this call because seen is 0, whatever Calls(op) has reached. An nth of 0
    // would match no call, since seen is at least 1 when compared, so it is raised to 1.
    S().faults[static_cast<size_t>(op)].push_back(Fault{nth == 0 ? 1 : nth, fromThenOn, 0});
}

void ClearFaults() {
    // Removes the faults but leaves the call counters as they are.
    for (auto& f : S().faults) f.clear();
}

uint64_t Calls(Op op) { return S().calls[static_cast<size_t>(op)]; }
int OpenMappings() { return static_cast<int>(S().mappings.size()); }
int MappedViews() {
    int n = 0;
    // A block mapped twice has one entry with count 2 and needs two UnmapView calls, so the counts
    // are what must be added up.
    for (auto& [addr, view] : S().views) n += view.count;
    return n;
}
int OpenFiles() { return static_cast<int>(S().openFiles.size()); }

}  // namespace talvin::sim

// ============================================================================
// the seam
//
// Injected faults on calls that sim.h does not describe:
//   Sleep, AtEnd, LocalTime  cannot fail; the fault is ignored.
//   UnmapView, CloseMapping  fail and leave the view / handle in place.
//   ViewSizeBound            returns 0.
//   TopWindow, NextWindow    return null; WindowTitle returns 0.
//   SendClose                the message is not delivered (not recorded).
//   MessageBox               returns 0 and shows nothing (not recorded).
//   ShellOpen                starts nothing (not recorded, no handler).
//   ProcessRunning           false: the process looks ended.
//   AcquireLock              the lock cannot be had (null at once).
//   CloseFile                returns false; the file is closed all the same.
//   Locale                   the system reports nothing: DefaultDateTimeLocale().

namespace talvin::os {

using sim::Enter;
using sim::LibraryBug;
using sim::Op;
using sim::S;

void NoteSharedStore(const void* field, size_t bytes) { sim::NoteSharedStore(field, bytes); }

void Sleep(uint32_t milliseconds) {
    auto& s = S();
    Enter(Op::Sleep);
    s.nowMs += milliseconds;
    ++s.sleepCalls;
    s.sleptMs += milliseconds;
    ++s.sleepsOf[milliseconds];
    // Comes last so that the peer sees the new time and counters that include this sleep. A Sleep
    // of 0 leaves the clock alone but still gives the peer its turn.
    sim::LetPeerAct();
}

Mapping* OpenMapping(const char* name) {
    if (Enter(Op::OpenMapping)) return nullptr;
    if (name == nullptr) LibraryBug("OpenMapping with a null name");
    auto& s = S();
    auto it = s.blocks.find(sim::BlockKey(name));
    if (it == s.blocks.end()) return nullptr;
    // Each open makes a handle of its own, so opening a block twice takes two closes. The handle
    // shares the block and is not tied to the name any more.
    auto* m = new Mapping{it->second};
    s.mappings.insert(m);
    return m;
}

void* MapWholeView(Mapping* mapping) {
    const bool fail = Enter(Op::MapView);
    auto& s = S();
    // The handle is checked before the fault is applied, so a wrong handle is reported even on a
    // call that was set to fail. The other calls on views, mappings and files keep the same order.
    if (s.mappings.count(mapping) == 0) LibraryBug("MapWholeView of an unknown handle %p", static_cast<void*>(mapping));
    if (fail) return nullptr;
    if (s.mapFails.count(sim::BlockKey(mapping->block->name))) return nullptr;
    // The first mapping creates the entry with count 0. Mapping the block again, even through
    // another handle, finds the same entry and returns the same address.
    auto& view = s.views[mapping->block->bytes];
    if (view.count > 0 && view.block != mapping->block)
        LibraryBug("two live blocks at one address");   // cannot happen while views own their block
    // Gives the view its own share of the block, so closing the mapping or removing the name does
    // not free the bytes under it.
    view.block = mapping->block;
    ++view.count;
    return mapping->block->bytes;
}

size_t ViewSizeBound(const void* view) {
    const bool fail = Enter(Op::ViewSizeBound);
    auto& s = S();
    auto it = s.views.find(const_cast<void*>(view));
    if (it == s.views.end() || it->second.count == 0) LibraryBug("ViewSizeBound of an unknown view %p", view);
    if (fail) return 0;
    return it->second.block->size;
}

void UnmapView(void* view) {
    const bool fail = Enter(Op::UnmapView);
    auto& s = S();
    auto it = s.views.find(view);
    if (it == s.views.end() || it->second.count == 0) LibraryBug("UnmapView of an unknown view %p", view);
    if (fail) return;
    // Dropping the last view erases the entry and its share of the block. The bytes are freed
    // then, unless a name or a handle still holds them.
    if (--it->second.count == 0) s.views.erase(it);
}

void CloseMapping(Mapping* mapping) {
    const bool fail = Enter(Op::CloseMapping);
    auto& s = S();
    if (s.mappings.count(mapping) == 0) LibraryBug("CloseMapping of an unknown handle %p", static_cast<void*>(mapping));
    // The handle is still in the set, so OpenMappings goes on counting it and the library may
    // close it again.
    if (fail) return;
    s.mappings.erase(mapping);
    delete mapping;
}

Window* TopWindow() {
    if (Enter(Op::TopWindow)) return nullptr;
    auto& w = S().windows;
    return w.empty() ? nullptr : sim::HandleOf(w.front().id);
}

Window* NextWindow(Window* window) {
    if (Enter(Op::NextWindow)) return nullptr;
    // A window that has gone gives -1 and so null, which means a walk through the list ends if its
    // current window is removed on the way.
    int i = sim::IndexOf(sim::WindowId(window));
    auto& w = S().windows;
    if (i < 0 || static_cast<size_t>(i) + 1 >= w.size()) return nullptr;
    return sim::HandleOf(w[static_cast<size_t>(i) + 1].id);
}

int WindowTitle(Window* window, char* buffer, int capacity) {
    const bool fail = Enter(Op::WindowTitle);
    if (capacity <= 0 || buffer == nullptr) return 0;
    // Emptied before the fault and the lookup, so both of these failures leave an empty string and
    // not old text.
    buffer[0] = '\0';
    if (fail) return 0;
    int i = sim::IndexOf(sim::WindowId(window));
    if (i < 0) return 0;
    const std::string& title = S().windows[static_cast<size_t>(i)].title;
    // Leaves room for the terminator: "Notepad" with capacity 5 gives "Note" and returns 4.
    int n = static_cast<int>(std::min(title.size(), static_cast<size_t>(capacity - 1)));
    std::memcpy(buffer, title.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

void SendCloseMessage(Window* window) {
    if (Enter(Op::SendClose)) return;
    int id = sim::WindowId(window);
    if (sim::IndexOf(id) < 0) return;   // SendMessage to a window that is gone does nothing
    auto& s = S();
    // Recorded before the handler runs, so the handler already finds its own message in
    // CloseMessages.
    s.closeMessages.push_back(id);
    if (s.closeHandler) {
        // Runs a copy, because the handler may replace itself through SetCloseHandler or Reset,
        // which would destroy the function being run.
        auto handler = s.closeHandler;
        handler(id);
    } else {
        sim::RemoveWindow(id);
    }
}

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
    if (Enter(Op::MessageBox)) return 0;
    auto& s = S();
    // A null text or caption is stored as an empty string; building a std::string from a null
    // pointer is undefined.
    s.boxes.push_back(sim::Box{text ? text : "", caption ? caption : "", type, s.nowMs});
    if (s.nextAnswer < s.answers.size()) return s.answers[s.nextAnswer++];
    if (s.boxHandler) {
        auto handler = s.boxHandler;
        // The handler gets a copy, since another box shown while it runs could make the vector
        // move its elements.
        sim::Box box = s.boxes.back();
        return handler(box);
    }
    // On Windows the low four bits of the type choose the buttons. Masking the rest keeps icon and
    // default-button flags from changing the answer.
    return (type & 0xF) == BOX_YESNO ? ANSWER_YES : ANSWER_OK;
}

Process* ShellOpen(const char* file, int showCommand) {
    if (Enter(Op::ShellOpen)) return nullptr;
    auto& s = S();
    s.launches.push_back(sim::Launch{file ? file : "", showCommand, s.nowMs});
    // Remembered as an index because the handler may cause further launches, which can move the
    // vector's elements and leave this one no longer last.
    const size_t index = s.launches.size() - 1;
    if (s.launchHandler) {
        auto handler = s.launchHandler;
        // The handler works on a copy, and runsUntilMs is all that is taken back from it. Changes
        // it makes to the other fields are lost.
        sim::Launch launch = s.launches.back();
        handler(launch);
        S().launches[index].runsUntilMs = launch.runsUntilMs;
    }
    // The launch stays recorded although no handle is returned. A null here means there is nothing
    // to watch, not that the launch failed.
    if (S().launches[index].runsUntilMs == 0) return nullptr;
    auto* p = new Process{index};
    S().processes.insert(p);
    return p;
}

bool ProcessRunning(Process* process) {
    if (process == nullptr) return false;
    auto& s = S();
    // Comes before Enter, so neither a null nor an unknown handle counts as a ProcessRunning call.
    if (s.processes.count(process) == 0) LibraryBug("ProcessRunning of an unknown handle %p", static_cast<void*>(process));
    if (Enter(Op::ProcessRunning)) return false;
    // The end time is exclusive: a process that runs until 500 is running at 499 and has ended at
    // 500.
    return S().launches[process->launch].runsUntilMs > S().nowMs;
}

void CloseProcess(Process* process) {
    if (process == nullptr) return;
    auto& s = S();
    // erase returns how many it removed, so one step both checks the handle and forgets it. This
    // call has no Op and can neither be counted nor be made to fail.
    if (s.processes.erase(process) == 0) LibraryBug("CloseProcess of an unknown handle %p", static_cast<void*>(process));
    delete process;
}

// Has no content; its address serves as a non-null token, and the lock's real state is in State.
struct Lock {};

Lock* AcquireExchangeLock(uint32_t timeoutMs) {
    static Lock held;
    if (Enter(Op::AcquireLock)) return nullptr;
    auto& s = S();
    // A hold that has run out or was abandoned skips the wait, so the clock stands still and the
    // peer does not act.
    if (s.lockElsewhereUntilMs > s.nowMs && !s.lockElsewhereAbandoned) {
        const uint64_t until = s.lockElsewhereUntilMs;
        // At clock 1000 with a hold until 1500, a timeout of 300 moves the clock to 1300 and
        // returns null, while a timeout of 500 moves it to 1500 and takes the lock. Subtracting,
        // and not adding the timeout to the clock, also avoids overflow when the hold is RUNS_ON.
        const bool freed = until - s.nowMs <= timeoutMs;
        const uint64_t waited = freed ? until - s.nowMs : timeoutMs;
        s.nowMs += waited;
        s.lockWaitMs += waited;
        // The wait moved the clock just as a Sleep would, so the peer gets its turn here too,
        // though the sleep counters do not change.
        sim::LetPeerAct();
        if (!freed) return nullptr;
    }
    S().lockElsewhereUntilMs = 0;
    S().lockElsewhereAbandoned = false;
    // Takes nest: a further take while the library holds the lock succeeds and needs a release of
    // its own.
    ++S().lockDepth;
    ++S().lockAcquisitions;
    return &held;
}

void ReleaseExchangeLock(Lock* lock) {
    if (lock == nullptr) return;
    // One release too many would make the depth negative and hide a later leak, so it stops the
    // run.
    if (S().lockDepth <= 0) LibraryBug("ReleaseExchangeLock without a take");
    --S().lockDepth;
}

size_t CurrentDirectory(char* buffer, size_t capacity) {
    if (Enter(Op::CurrentDirectory)) return 0;
    const std::string& dir = S().currentDirectory;
    if (dir.empty()) return 0;
    // "C:\work" has 7 characters: a capacity of 7 writes nothing and returns 8, the size needed,
    // while a capacity of 8 copies it and returns 7. A result of at least the capacity therefore
    // means that the buffer was too small.
    if (buffer == nullptr || capacity <= dir.size()) return dir.size() + 1;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return dir.size();
}

bool FileExists(const char* path) {
    if (Enter(Op::FileExists)) return false;
    if (path == nullptr) return false;
    // Locks are not looked at, so a locked file exists here while OpenFile refuses it.
    return S().files.count(sim::PathKey(path)) != 0;
}

File* OpenFile(const char* path, FileMode mode) {
    if (Enter(Op::OpenFile)) return nullptr;
    if (path == nullptr) LibraryBug("OpenFile with a null path");
    auto& s = S();
    const std::string key = sim::PathKey(path);
    auto it = s.files.find(key);
    const bool exists = it != s.files.end();
    if (exists && s.lockedFiles.count(key)) return nullptr;
    std::shared_ptr<SimFileData> data;
    if (mode == FileMode::ReadText) {
        if (!exists) return nullptr;
        data = it->second;
    } else {
        // Checked for existing files as well as new ones. Reading is not affected by a read-only
        // folder.
        if (sim::UnderReadOnlyFolder(key)) return nullptr;
        // The file appears in the table at once, so opening for append and closing without a write
        // leaves an empty file.
        if (!exists) it = s.files.emplace(key, std::make_shared<SimFileData>()).first;
        data = it->second;
    }
    auto* f = new File{data, mode};
    s.openFiles.insert(f);
    return f;
}

namespace {
// Turns a handle into its object and stops the run if it is not open, null included. The what
// argument puts the caller's name into the message.
File& Known(File* file, const char* what) {
    if (S().openFiles.count(file) == 0) LibraryBug("%s of an unknown file %p", what, static_cast<void*>(file));
    return *file;
}
}  // namespace

bool ReadLine(File* file, char* buffer, int capacity) {
    const bool fail = Enter(Op::ReadLine);
    File& f = Known(file, "ReadLine");
    if (fail) {
        f.error = true;
        return false;
    }
    if (capacity <= 0 || buffer == nullptr) return false;
    const std::string& bytes = f.data->bytes;
    int n = 0;
    // Keeps one place for the terminator. A line too long for the buffer is handed out in pieces,
    // the next call going on where this one stopped.
    while (n < capacity - 1) {
        if (f.pos >= bytes.size()) {
            f.eof = true;
            break;
        }
        char c = bytes[f.pos++];
        // Turns CR LF into one LF, as text mode does, and passes over both bytes together so that
        // a full buffer cannot split them. A lone CR is kept. From "ab\r\ncd" the first call gives
        // "ab\n" and the second gives "cd" and sets eof.
        if (c == '\r' && f.pos < bytes.size() && bytes[f.pos] == '\n') {
            c = '\n';
            ++f.pos;
        }
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    // An unfinished last line still counts as a line; false comes when nothing was left to read. A
    // buffer of 1 has room for the terminator alone, so it gets an empty string and true.
    return n > 0 || capacity == 1;
}

bool AtEnd(File* file) {
    Enter(Op::AtEnd);
    // Turns true after a read has run into the end. After a last line that ends in LF it is still
    // false until the next ReadLine fails.
    return Known(file, "AtEnd").eof;
}

bool WriteText(File* file, const char* text) {
    const bool fail = Enter(Op::WriteText);
    File& f = Known(file, "WriteText");
    if (fail || f.mode != FileMode::AppendText || text == nullptr) return false;
    std::string& bytes = f.data->bytes;
    for (const char* p = text; *p; ++p) {
        // Puts a CR before each LF, so ReadLine gives back the text as it was written.
        if (*p == '\n') bytes += '\r';
        bytes += *p;
    }
    f.pos = bytes.size();
    return true;
}

bool CloseFile(File* file) {
    const bool fail = Enter(Op::CloseFile);
    Known(file, "CloseFile");
    // Forgotten before it is deleted, so a later use of the handle is caught by Known.
    S().openFiles.erase(file);
    delete file;
    return !fail;
}

size_t EnvironmentVariable(const char* name, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0 || name == nullptr) return 0;
    auto& env = S().environment;
    auto it = env.find(name);
    // A value that does not fit gives 0, the same as an unset one, and not the size needed as
    // CurrentDirectory does. A value of 7 characters needs a capacity of 8.
    if (it == env.end() || it->second.size() >= capacity) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return it->second.size();
}

// Follows the virtual clock, so it moves in steps of 1000 and stands still between sleeps and lock
// waits.
uint64_t MonotonicMicroseconds() { return S().nowMs * 1000u; }

uint32_t CurrentThreadId() { return 1; }

bool AppendToFile(const char* path, const char* bytes, size_t n) {
    if (path == nullptr) LibraryBug("AppendToFile with a null path");
    auto& s = S();
    const std::string key = sim::PathKey(path);
    // Both checks come before the slot is made, so a refused append leaves no empty file behind.
    // The lock mark counts here even for a path that has no file yet.
    if (s.lockedFiles.count(key) || sim::UnderReadOnlyFolder(key)) return false;
    auto& slot = s.files[key];
    if (!slot) slot = std::make_shared<SimFileData>();
    // The bytes go in as they are, without the CR that WriteText adds. The length is given, so
    // zero bytes are kept too.
    slot->bytes.append(bytes, n);
    return true;
}

LocalTime CurrentLocalTime() {
    Enter(Op::LocalTime);
    const auto& s = S();
    const LocalTime& z = s.atZero;
    const int64_t day0 = civil::DaysFromCivil<int64_t>(z.year, z.month, z.day);
    const int64_t msOfDay0 =
        ((static_cast<int64_t>(z.hour) * 60 + z.minute) * 60 + z.second) * 1000 + z.milliseconds;
    // From the default 2024-01-02 10:00, 14 hours on the clock make 36000000 + 50400000 = 86400000
    // ms. That is one whole day with nothing left over, so the result is 2024-01-03 00:00:00.000.
    const int64_t total = msOfDay0 + static_cast<int64_t>(s.nowMs);
    const int64_t DAY = 86400000;
    // Whole days go to the calendar functions, which take care of month ends and leap years. The
    // remainder is then split from milliseconds up to hours.
    const int64_t days = day0 + total / DAY;
    int64_t rest = total % DAY;
    LocalTime t{};
    const civil::CivilDate date = civil::CivilFromDays(days);
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.milliseconds = static_cast<int>(rest % 1000);
    rest /= 1000;
    t.second = static_cast<int>(rest % 60);
    rest /= 60;
    t.minute = static_cast<int>(rest % 60);
    t.hour = static_cast<int>(rest / 60);
    return t;
}

// The native tests run with the default floating-point state; nothing to switch.
FloatState EnterLibraryFloatState() { return FloatState{0, 0}; }
void LeaveLibraryFloatState(const FloatState&) {}

DateTimeLocale UserDateTimeLocale() {
    if (Enter(Op::Locale)) return DefaultDateTimeLocale();
    // Works on a copy, so the defaults filled in below do not change what SetLocale stored.
    DateTimeLocale l = S().locale;
    // Fields the "system" left empty fall back one by one, as the real
    // platform does for each GetLocaleInfoA that reports nothing. AM/PM may
    // be empty for real (24-hour locales) and stay so.
    const DateTimeLocale d = DefaultDateTimeLocale();
    if (l.shortDate[0] == '\0') std::memcpy(l.shortDate, d.shortDate, sizeof l.shortDate);
    if (l.longTime[0] == '\0') std::memcpy(l.longTime, d.longTime, sizeof l.longTime);
    // Each name is tested by itself, so a locale with one month missing keeps the other eleven.
    for (int i = 0; i < 12; ++i) {
        if (l.monthNames[i][0] == '\0') std::memcpy(l.monthNames[i], d.monthNames[i], sizeof l.monthNames[i]);
        if (l.monthAbbrev[i][0] == '\0') std::memcpy(l.monthAbbrev[i], d.monthAbbrev[i], sizeof l.monthAbbrev[i]);
    }
    for (int i = 0; i < 7; ++i) {
        if (l.dayNames[i][0] == '\0') std::memcpy(l.dayNames[i], d.dayNames[i], sizeof l.dayNames[i]);
        if (l.dayAbbrev[i][0] == '\0') std::memcpy(l.dayAbbrev[i], d.dayAbbrev[i], sizeof l.dayAbbrev[i]);
    }
    // Zero is what a zero-initialised locale holds, so it is treated as not reported.
    if (l.twoDigitYearMax <= 0) l.twoDigitYearMax = d.twoDigitYearMax;
    return l;
}

}  // namespace talvin::os
