// The control panel of the simulated machine (sim.h): what tests use to
// script the peer, the clock, blocks, windows, boxes, launches, the lock,
// files, the locale and faults. The library's side of the machine is
// sim_seam.cpp.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sim/sim_machine.h"

namespace talvin::sim {

using namespace machine;

namespace {
// A source longer than the field is cut to capacity - 1 characters and still terminated.
// EnglishLocale uses that cut to make its abbreviations.
void CopyText(char* dst, size_t capacity, const char* src) {
    std::snprintf(dst, capacity, "%s", src);
}
}  // namespace

// Destroys the state and builds a fresh one at the same address, so the pointer kept in S() and
// references held by running callers still refer to the live state. Window ids start again at 1,
// so an id kept from before a reset can name a new window.
void Reset() {
    State& s = S();
    // Handlers may be what is running right now (a peer calling Reset):
    // keep them alive until this call returns to them.
    Peer oldPeer = std::move(s.peer);
    auto oldClose = std::move(s.closeHandler);
    auto oldBox = std::move(s.boxHandler);
    auto oldLaunch = std::move(s.launchHandler);
    // Carried over because the caller may be a peer. If the flag fell back to false, a peer that
    // resets, sets a new peer and then sleeps would have the new one started inside it.
    const bool inPeer = s.inPeer;
    // ~State frees mappings and open files but not processes, so these must go first, while the
    // set still exists.
    for (os::Process* p : s.processes) delete p;
    s.~State();
    new (&s) State;
    s.locale = EnglishLocale();
    s.inPeer = inPeer;
}

uint64_t NowMs() { return S().nowMs; }

void SetPeer(Peer peer) { S().peer = std::move(peer); }
void SetLocalTimeAtZero(const os::LocalTime& t) { S().atZero = t; }
uint64_t SleepCalls() { return S().sleepCalls; }
uint64_t SleptMs() { return S().sleptMs; }
// Uses find and not operator[], so asking about a length that was not slept adds no entry to the
// map.
uint64_t SleepCalls(uint32_t ms) {
    auto it = S().sleepsOf.find(ms);
    return it == S().sleepsOf.end() ? 0 : it->second;
}

// Replacing a name swaps the map entry and nothing else. Handles and views of the former block
// hold their own shared_ptr and keep its bytes, while later opens get the new block. The returned
// pointer stays good as long as the block is named, open or mapped.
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

// The mark sits on the name, not on the block, so it may be set before the block exists and it
// outlasts removal and replacement.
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
    // The addresses are compared as integers because C++ leaves the order of pointers into
    // different allocations unspecified. The end is exclusive, so a block of size 0 matches
    // nothing.
    auto inside = [&](const SimBlock& b) {
        auto a = reinterpret_cast<uintptr_t>(address);
        auto start = reinterpret_cast<uintptr_t>(b.bytes);
        return a >= start && a < start + b.size;
    };
    // The entry carries the name the block was created with, a "Local\" prefix included, not its
    // key. An address 12 bytes past the start is logged with offset 12 and the size as given.
    auto log = [&](const SimBlock& b) {
        s.stores.push_back(Store{b.name, static_cast<size_t>(static_cast<const uint8_t*>(address) - b.bytes), size});
    };
    // Views first: a block removed or replaced while mapped is only there.
    for (auto& [addr, view] : s.views)
        if (inside(*view.block)) return log(*view.block);
    for (auto& [key, block] : s.blocks)
        if (inside(*block)) return log(*block);
}

std::vector<int> SetWindows(const std::vector<WindowSpec>& windows) {
    State& s = S();
    s.windows.clear();
    std::vector<int> ids;
    for (const WindowSpec& w : windows) {
        // The id counter runs on across calls, so a handle to a window of the old list finds
        // nothing in the new one.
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
    if (i >= 0) S().windows.erase(S().windows.begin() + i);
}

bool WindowExists(int id) { return IndexOf(id) >= 0; }
const std::vector<int>& CloseMessages() { return S().closeMessages; }
void SetCloseHandler(std::function<void(int id)> handler) { S().closeHandler = std::move(handler); }

// Undoes HandleOf: 0x10004 gives 1 and 0x10008 gives 2. An address that HandleOf could not have
// made from a positive id gives -1. A good id does not mean that the window still exists; IndexOf
// answers that.
int WindowId(os::Window* w) {
    if (w == nullptr) return 0;
    auto v = reinterpret_cast<uintptr_t>(w);
    if (v <= WINDOW_BASE || (v - WINDOW_BASE) % 4 != 0) return -1;
    return static_cast<int>((v - WINDOW_BASE) / 4);
}

const std::vector<Box>& BoxesShown() { return S().boxes; }

void QueueAnswers(const std::vector<int>& answers) {
    State& s = S();
    // Drops the answers already given, so new ones line up behind the unused ones. With three
    // queued and two used, one stays, nextAnswer returns to 0 and the new answers follow it.
    s.answers.erase(s.answers.begin(), s.answers.begin() + static_cast<std::ptrdiff_t>(s.nextAnswer));
    s.nextAnswer = 0;
    s.answers.insert(s.answers.end(), answers.begin(), answers.end());
}

void SetBoxHandler(std::function<int(const Box&)> handler) { S().boxHandler = std::move(handler); }
const std::vector<Launch>& Launches() { return S().launches; }
void SetLaunchHandler(std::function<void(Launch&)> handler) { S().launchHandler = std::move(handler); }
// Can bring the end forward but not push it back: a process that has already ended, a launch
// without a process and an index out of range are left alone. The handle stays open until
// CloseProcess.
void EndProcess(size_t index) {
    auto& s = S();
    if (index < s.launches.size() && s.launches[index].runsUntilMs > s.nowMs)
        s.launches[index].runsUntilMs = s.nowMs;
}
int OpenProcesses() { return static_cast<int>(S().processes.size()); }

void HoldLockElsewhere(uint64_t untilMs) {
    S().lockElsewhereUntilMs = untilMs;
    S().lockElsewhereAbandoned = false;
}
// The hold has no end time, but the flag makes AcquireExchangeLock skip the wait and take the lock
// at once, which also clears both fields.
void AbandonLockElsewhere() {
    S().lockElsewhereUntilMs = RUNS_ON;
    S().lockElsewhereAbandoned = true;
}
int LockDepth() { return S().lockDepth; }
uint64_t LockAcquisitions() { return S().lockAcquisitions; }
uint64_t LockWaitMs() { return S().lockWaitMs; }

void SetCurrentDirectory(const std::string& dir) { S().currentDirectory = dir; }

// Works on the stored bytes directly, so locked files, read-only folders and injected faults do
// not stop it.
void PutFile(const std::string& path, const std::string& bytes) {
    auto& slot = S().files[PathKey(path)];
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
// Handles that are open keep the old bytes through their shared_ptr. A lock mark on the path
// stays, so a file put there later is locked too.
void DeleteFile(const std::string& path) { S().files.erase(PathKey(path)); }

void SetFileLocked(const std::string& path, bool locked) {
    if (locked)
        S().lockedFiles.insert(PathKey(path));
    else
        S().lockedFiles.erase(PathKey(path));
}

// The key is worked out now, so a relative folder is tied to the directory that is current at this
// call.
void SetFolderReadOnly(const std::string& folder, bool readOnly) {
    if (readOnly)
        S().readOnlyFolders.insert(PathKey(folder));
    else
        S().readOnlyFolders.erase(PathKey(folder));
}

void SetLocale(const DateTimeLocale& locale) { S().locale = locale; }

// The am and pm fields stay empty from the zero-initialisation; the 24-hour time pattern has no
// use for them.
DateTimeLocale RussianLocale() {
    DateTimeLocale l{};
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
        // Capacity 4 keeps three letters and the terminator: "September" becomes "Sep", and "May"
        // fits whole.
        CopyText(l.monthAbbrev[i], 4, MONTHS[i]);
    }
    for (int i = 0; i < 7; ++i) {
        CopyText(l.dayNames[i], sizeof l.dayNames[i], DAYS[i]);
        CopyText(l.dayAbbrev[i], 4, DAYS[i]);
    }
    l.twoDigitYearMax = 2049;
    return l;
}

// The new fault starts with seen at 0, so earlier calls do not count: after five OpenFile calls,
// nth 2 fails the seventh. An nth of 0 is taken as 1. Faults on the same operation add up, each
// with its own count.
void FailCall(Op op, uint64_t nth, bool fromThenOn) {
    S().faults[static_cast<size_t>(op)].push_back(Fault{nth == 0 ? 1 : nth, fromThenOn, 0});
}

void ClearFaults() {
    for (auto& f : S().faults) f.clear();
}

uint64_t Calls(Op op) { return S().calls[static_cast<size_t>(op)]; }
int OpenMappings() { return static_cast<int>(S().mappings.size()); }
// Sums the counts and not the entries, since a block mapped twice is one entry with count 2.
int MappedViews() {
    int n = 0;
    for (auto& [addr, view] : S().views) n += view.count;
    return n;
}
int OpenFiles() { return static_cast<int>(S().openFiles.size()); }

}  // namespace talvin::sim
