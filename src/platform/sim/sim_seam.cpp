// The seam of the simulated machine: platform.h's functions as the library
// calls them, on the state the control panel (sim_control_panel.cpp) sets up.
//
// Where sim.h leaves a failing call open, the choice follows what the real
// call does when it fails. Injected faults on calls that sim.h does not
// describe:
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
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "platform/sim/sim_machine.h"
#include "talvin2_civil_date.h"

namespace talvin::os {

namespace machine = sim::machine;
using machine::Enter;
using machine::LibraryBug;
using machine::S;
using sim::Op;

void NoteSharedStore(const void* field, size_t bytes) { sim::NoteSharedStore(field, bytes); }

// No real time passes: the simulated clock jumps forward by the whole amount, so a test can cover
// hours of waiting in an instant. sleepCalls, sleptMs and sleepsOf let a test check how the
// library waited.
void Sleep(uint32_t milliseconds) {
    auto& s = S();
    Enter(Op::Sleep);
    s.nowMs += milliseconds;
    ++s.sleepCalls;
    s.sleptMs += milliseconds;
    ++s.sleepsOf[milliseconds];
    // The peer runs after the clock has moved, so whatever it does is stamped with the time at the
    // end of the sleep, not the start.
    machine::LetPeerAct();
}

Mapping* OpenMapping(const char* name) {
    if (Enter(Op::OpenMapping)) return nullptr;
    if (name == nullptr) LibraryBug("OpenMapping with a null name");
    auto& s = S();
    auto it = s.blocks.find(machine::BlockKey(name));
    if (it == s.blocks.end()) return nullptr;
    // Each open makes a handle of its own, even for the same name, and each needs its own
    // CloseMapping.
    auto* m = new Mapping{it->second};
    s.mappings.insert(m);
    return m;
}

void* MapWholeView(Mapping* mapping) {
    const bool fail = Enter(Op::MapView);
    auto& s = S();
    // The handle is checked before the injected fault is honoured, so misuse by the library is
    // reported even in a run where the call would have failed anyway. The lines below dereference
    // the handle and rely on LibraryBug not returning.
    if (s.mappings.count(mapping) == 0) LibraryBug("MapWholeView of an unknown handle %p", static_cast<void*>(mapping));
    if (fail) return nullptr;
    if (s.mapFails.count(machine::BlockKey(mapping->block->name))) return nullptr;
    // Views are keyed by base address and counted. Mapping one block twice returns the same
    // pointer with count 2, and it takes two UnmapView calls before the entry goes away. The
    // lookup creates an entry with count 0 for an address not mapped yet.
    auto& view = s.views[mapping->block->bytes];
    if (view.count > 0 && view.block != mapping->block)
        LibraryBug("two live blocks at one address");   // cannot happen while views own their block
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
    // The view entry carries its own block, so the size can still be read after the mapping handle
    // was closed.
    return it->second.block->size;
}

void UnmapView(void* view) {
    const bool fail = Enter(Op::UnmapView);
    auto& s = S();
    auto it = s.views.find(view);
    if (it == s.views.end() || it->second.count == 0) LibraryBug("UnmapView of an unknown view %p", view);
    if (fail) return;
    if (--it->second.count == 0) s.views.erase(it);
}

void CloseMapping(Mapping* mapping) {
    const bool fail = Enter(Op::CloseMapping);
    auto& s = S();
    if (s.mappings.count(mapping) == 0) LibraryBug("CloseMapping of an unknown handle %p", static_cast<void*>(mapping));
    if (fail) return;
    // The handle leaves the set before it is freed, so a second close is caught as an unknown
    // handle. Views are not touched here; they end only through UnmapView.
    s.mappings.erase(mapping);
    delete mapping;
}

Window* TopWindow() {
    if (Enter(Op::TopWindow)) return nullptr;
    auto& w = S().windows;
    return w.empty() ? nullptr : machine::HandleOf(w.front().id);
}

// The handle is turned into an id and looked up afresh on each step. If the window was closed
// during a walk, the walk ends with null, just as it does after the last window.
Window* NextWindow(Window* window) {
    if (Enter(Op::NextWindow)) return nullptr;
    int i = machine::IndexOf(sim::WindowId(window));
    auto& w = S().windows;
    if (i < 0 || static_cast<size_t>(i) + 1 >= w.size()) return nullptr;
    return machine::HandleOf(w[static_cast<size_t>(i) + 1].id);
}

int WindowTitle(Window* window, char* buffer, int capacity) {
    const bool fail = Enter(Op::WindowTitle);
    if (capacity <= 0 || buffer == nullptr) return 0;
    // Cleared ahead of the fault and lookup checks, so a caller that ignores the return value
    // finds an empty string and not an old title.
    buffer[0] = '\0';
    if (fail) return 0;
    int i = machine::IndexOf(sim::WindowId(window));
    if (i < 0) return 0;
    const std::string& title = S().windows[static_cast<size_t>(i)].title;
    // One place is kept for the terminator. With capacity 5, a title of 7 characters is cut to
    // min(7, 4) = 4 characters and 4 is returned.
    int n = static_cast<int>(std::min(title.size(), static_cast<size_t>(capacity - 1)));
    std::memcpy(buffer, title.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

void SendCloseMessage(Window* window) {
    if (Enter(Op::SendClose)) return;
    int id = sim::WindowId(window);
    if (machine::IndexOf(id) < 0) return;   // SendMessage to a window that is gone does nothing
    auto& s = S();
    s.closeMessages.push_back(id);
    if (s.closeHandler) {
        // The handler is copied before the call, so it may replace or clear closeHandler while it
        // runs. With a handler set, the window stays open unless the handler removes it, which
        // models a program that refuses to close.
        auto handler = s.closeHandler;
        handler(id);
    } else {
        sim::RemoveWindow(id);
    }
}

int ShowMessageBox(const char* text, const char* caption, unsigned type) {
    if (Enter(Op::MessageBox)) return 0;
    auto& s = S();
    s.boxes.push_back(sim::Box{text ? text : "", caption ? caption : "", type, s.nowMs});
    // Scripted answers are used up in order and come before the handler; the default at the end
    // applies only when neither is there.
    if (s.nextAnswer < s.answers.size()) return s.answers[s.nextAnswer++];
    if (s.boxHandler) {
        auto handler = s.boxHandler;
        // A copy is passed because the handler may itself lead to another message box, and the
        // growth of s.boxes would leave a reference into it dangling.
        sim::Box box = s.boxes.back();
        return handler(box);
    }
    // Only the low four bits select the buttons, so icon and other flags are masked off: a type of
    // 0x34 is compared as 0x4.
    return (type & 0xF) == BOX_YESNO ? ANSWER_YES : ANSWER_OK;
}

Process* ShellOpen(const char* file, int showCommand) {
    if (Enter(Op::ShellOpen)) return nullptr;
    auto& s = S();
    s.launches.push_back(sim::Launch{file ? file : "", showCommand, s.nowMs});
    // The index is kept, not a reference, because the handler may start further programs and make
    // the vector reallocate.
    const size_t index = s.launches.size() - 1;
    if (s.launchHandler) {
        auto handler = s.launchHandler;
        sim::Launch launch = s.launches.back();
        handler(launch);
        // The handler works on a copy, and only runsUntilMs is taken back from it; other changes
        // to the launch are dropped.
        S().launches[index].runsUntilMs = launch.runsUntilMs;
    }
    // A zero end time means that no process handle is handed out, yet the launch stays recorded.
    // Callers must therefore not read null as proof that nothing was started.
    if (S().launches[index].runsUntilMs == 0) return nullptr;
    auto* p = new Process{index};
    S().processes.insert(p);
    return p;
}

bool ProcessRunning(Process* process) {
    if (process == nullptr) return false;
    auto& s = S();
    if (s.processes.count(process) == 0) LibraryBug("ProcessRunning of an unknown handle %p", static_cast<void*>(process));
    if (Enter(Op::ProcessRunning)) return false;
    // The end time itself no longer counts as running: with runsUntilMs 500 the process runs at
    // 499 and has ended at 500.
    return S().launches[process->launch].runsUntilMs > S().nowMs;
}

// Gives up the handle only. The launch record and its end time stay as they are, so closing does
// not stop the process.
void CloseProcess(Process* process) {
    if (process == nullptr) return;
    auto& s = S();
    if (s.processes.erase(process) == 0) LibraryBug("CloseProcess of an unknown handle %p", static_cast<void*>(process));
    delete process;
}

struct Lock {};

Lock* AcquireExchangeLock(uint32_t timeoutMs, LockRefusal* refusal) {
    // All successful takes return this one object; nesting is tracked by lockDepth, and each take
    // needs its own release.
    static Lock held;
    *refusal = LockRefusal::None;
    if (Enter(Op::AcquireLock)) {
        *refusal = LockRefusal::Unavailable;
        return nullptr;
    }
    auto& s = S();
    // An abandoned lock is taken at once, without waiting for the other holder's end time.
    if (s.lockElsewhereUntilMs > s.nowMs && !s.lockElsewhereAbandoned) {
        const uint64_t until = s.lockElsewhereUntilMs;
        // A release exactly at the timeout still counts as in time. At nowMs 1000 with the lock
        // held until 1300, a timeout of 500 waits 300 and gets the lock, while a timeout of 200
        // moves the clock to 1200 and ends in TimedOut.
        const bool freed = until - s.nowMs <= timeoutMs;
        const uint64_t waited = freed ? until - s.nowMs : timeoutMs;
        s.nowMs += waited;
        s.lockWaitMs += waited;
        machine::LetPeerAct();
        if (!freed) {
            *refusal = LockRefusal::TimedOut;
            return nullptr;
        }
    }
    // The other holder is cleared on a take, so a nested take does not wait on it.
    S().lockElsewhereUntilMs = 0;
    S().lockElsewhereAbandoned = false;
    ++S().lockDepth;
    ++S().lockAcquisitions;
    return &held;
}

void ReleaseExchangeLock(Lock* lock) {
    // A refused AcquireExchangeLock gives null, so its result can be passed here unchecked without
    // upsetting the depth.
    if (lock == nullptr) return;
    if (S().lockDepth <= 0) LibraryBug("ReleaseExchangeLock without a take");
    --S().lockDepth;
}

size_t CurrentDirectory(char* buffer, size_t capacity) {
    if (Enter(Op::CurrentDirectory)) return 0;
    const std::string& dir = S().currentDirectory;
    if (dir.empty()) return 0;
    // When the buffer is too small, the result is the size needed including the terminator; on
    // success it is the length without it. For a directory of 10 characters, capacity 10 returns
    // 11 and copies nothing, while capacity 11 copies and returns 10.
    if (buffer == nullptr || capacity <= dir.size()) return dir.size() + 1;
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return dir.size();
}

bool FileExists(const char* path) {
    if (Enter(Op::FileExists)) return false;
    if (path == nullptr) return false;
    // Locks are not looked at, so a file that OpenFile refuses as locked is still reported as
    // existing.
    return S().files.count(machine::PathKey(path)) != 0;
}

File* OpenFile(const char* path, FileMode mode) {
    if (Enter(Op::OpenFile)) return nullptr;
    if (path == nullptr) LibraryBug("OpenFile with a null path");
    auto& s = S();
    const std::string key = machine::PathKey(path);
    auto it = s.files.find(key);
    const bool exists = it != s.files.end();
    if (exists && s.lockedFiles.count(key)) return nullptr;
    std::shared_ptr<SimFileData> data;
    if (mode == FileMode::ReadText) {
        if (!exists) return nullptr;
        data = it->second;
    } else {
        if (machine::UnderReadOnlyFolder(key)) return nullptr;
        if (!exists) it = s.files.emplace(key, std::make_shared<SimFileData>()).first;
        data = it->second;
        // "a+t" opens as AppendTextLine appends: a last Ctrl-Z is cut off.
        if (!data->bytes.empty() && data->bytes.back() == '\x1A') data->bytes.pop_back();
    }
    auto* f = new File{data, mode};
    s.openFiles.insert(f);
    return f;
}

namespace {
File& Known(File* file, const char* what) {
    // The pointer is looked up by value before it is dereferenced, so a handle that was already
    // closed is reported and never read.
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
    while (n < capacity - 1) {
        if (f.pos >= bytes.size()) {
            f.eof = true;
            break;
        }
        // A text-mode read ends at a Ctrl-Z, as at the end of the file.
        if (bytes[f.pos] == '\x1A') {
            f.eof = true;
            break;
        }
        char c = bytes[f.pos++];
        if (c == '\r' && f.pos < bytes.size() && bytes[f.pos] == '\n') {
            c = '\n';
            ++f.pos;
        }
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n > 0 || capacity == 1;
}

bool AtEnd(File* file) {
    Enter(Op::AtEnd);
    // Reports the flag left by ReadLine, not the position. After a failed ReadLine it tells the
    // end of the file from an injected error, which leaves eof unchanged.
    return Known(file, "AtEnd").eof;
}

bool WriteText(File* file, const char* text) {
    const bool fail = Enter(Op::WriteText);
    File& f = Known(file, "WriteText");
    if (fail || f.mode != FileMode::AppendText || text == nullptr) return false;
    std::string& bytes = f.data->bytes;
    for (const char* p = text; *p; ++p) {
        // The reverse of the folding in ReadLine. Text that already holds CR LF would be stored as
        // CR CR LF, so callers pass plain newlines.
        if (*p == '\n') bytes += '\r';
        bytes += *p;
    }
    f.pos = bytes.size();
    return true;
}

bool CloseFile(File* file) {
    const bool fail = Enter(Op::CloseFile);
    Known(file, "CloseFile");
    S().openFiles.erase(file);
    delete file;
    return !fail;
}

size_t EnvironmentVariable(const char* name, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0 || name == nullptr) return 0;
    auto& env = S().environment;
    auto it = env.find(name);
    // A value that does not fit gives 0, the same as a missing one, and no needed size is reported
    // as CurrentDirectory does. A value of 5 characters needs a capacity of 6.
    if (it == env.end() || it->second.size() >= capacity) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return it->second.size();
}

// Derived from the simulated clock, so it moves in steps of 1000 and stands still until a sleep or
// a lock wait advances the time.
uint64_t MonotonicMicroseconds() { return S().nowMs * 1000u; }

uint32_t CurrentThreadId() { return 1; }

// Natively a key of the threads library: its destructor runs as the
// thread ends, as a fiber-local slot's callback does under Windows.
struct ThreadSlot {
    pthread_key_t key;
    void (*atThreadEnd)(void*);
};

ThreadSlot* CreateThreadSlot(void (*atThreadEnd)(void* value)) {
    auto* slot = new ThreadSlot{{}, atThreadEnd};
    if (pthread_key_create(&slot->key, atThreadEnd) != 0) {
        delete slot;
        return nullptr;
    }
    return slot;
}

void* ThreadSlotValue(ThreadSlot* slot) { return slot ? pthread_getspecific(slot->key) : nullptr; }

bool SetThreadSlotValue(ThreadSlot* slot, void* value) {
    return slot != nullptr && pthread_setspecific(slot->key, value) == 0;
}

void DeleteThreadSlot(ThreadSlot* slot) {
    if (!slot) return;
    // Only the calling thread's value can be reached here; the simulated
    // machine's tests end their other threads first.
    if (void* value = pthread_getspecific(slot->key)) slot->atThreadEnd(value);
    pthread_key_delete(slot->key);
    delete slot;
}

bool AppendToFile(const char* path, const char* bytes, size_t n) {
    if (path == nullptr) LibraryBug("AppendToFile with a null path");
    auto& s = S();
    const std::string key = machine::PathKey(path);
    // Checked before the table lookup below, which would otherwise create an entry for a path that
    // was refused.
    if (s.lockedFiles.count(key) || machine::UnderReadOnlyFolder(key)) return false;
    auto& slot = s.files[key];
    if (!slot) slot = std::make_shared<SimFileData>();
    // Bytes go in as they are, with no newline translation, unlike in AppendTextLine.
    slot->bytes.append(bytes, n);
    return true;
}

bool AppendTextLine(const char* path, const char* text) {
    // Faults of an open and a write, as the journal had them before.
    if (Enter(Op::OpenFile)) return false;
    if (path == nullptr || text == nullptr) LibraryBug("AppendTextLine with a null argument");
    auto& s = S();
    const std::string key = machine::PathKey(path);
    if (s.lockedFiles.count(key) || machine::UnderReadOnlyFolder(key)) return false;
    if (Enter(Op::WriteText)) return false;
    std::string bytes;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') bytes += '\r';
        bytes += *p;
    }
    auto& slot = s.files[key];
    if (!slot) slot = std::make_shared<SimFileData>();
    // As the C library's text-mode append opens a file: a Ctrl-Z as its
    // last byte is cut off first.
    if (!slot->bytes.empty() && slot->bytes.back() == '\x1A') slot->bytes.pop_back();
    slot->bytes += bytes;
    return true;
}

LocalTime CurrentLocalTime() {
    Enter(Op::LocalTime);
    const auto& s = S();
    const LocalTime& z = s.atZero;
    // The start date becomes a day number, so month ends and leap years are handled by the
    // conversion back.
    const int64_t day0 = civil::DaysFromCivil<int64_t>(z.year, z.month, z.day);
    const int64_t msOfDay0 =
        ((static_cast<int64_t>(z.hour) * 60 + z.minute) * 60 + z.second) * 1000 + z.milliseconds;
    // atZero is the local time at nowMs 0. Starting at 23:59:30 with nowMs 45000, the total is
    // 86370000 + 45000 = 86415000, which gives one day more and a rest of 15000, or 00:00:15 on
    // the next day.
    const int64_t total = msOfDay0 + static_cast<int64_t>(s.nowMs);
    const int64_t DAY = 86400000;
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
    // Worked on as a copy, so the fallbacks filled in below do not alter the locale the test has
    // set.
    DateTimeLocale l = S().locale;
    // Fields the "system" left empty fall back one by one, as the real
    // platform does for each GetLocaleInfoA that reports nothing. AM/PM may
    // be empty for real (24-hour locales) and stay so.
    const DateTimeLocale d = DefaultDateTimeLocale();
    if (l.shortDate[0] == '\0') std::memcpy(l.shortDate, d.shortDate, sizeof l.shortDate);
    if (l.longTime[0] == '\0') std::memcpy(l.longTime, d.longTime, sizeof l.longTime);
    for (int i = 0; i < 12; ++i) {
        if (l.monthNames[i][0] == '\0') std::memcpy(l.monthNames[i], d.monthNames[i], sizeof l.monthNames[i]);
        if (l.monthAbbrev[i][0] == '\0') std::memcpy(l.monthAbbrev[i], d.monthAbbrev[i], sizeof l.monthAbbrev[i]);
    }
    for (int i = 0; i < 7; ++i) {
        if (l.dayNames[i][0] == '\0') std::memcpy(l.dayNames[i], d.dayNames[i], sizeof l.dayNames[i]);
        if (l.dayAbbrev[i][0] == '\0') std::memcpy(l.dayAbbrev[i], d.dayAbbrev[i], sizeof l.dayAbbrev[i]);
    }
    // Zero or a negative value counts as not set.
    if (l.twoDigitYearMax <= 0) l.twoDigitYearMax = d.twoDigitYearMax;
    return l;
}

}  // namespace talvin::os
