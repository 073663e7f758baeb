// Control panel of the simulated platform used by the native tests.
//
// The simulated machine has a virtual clock: Sleep adds to it at once and
// then lets the scripted peer act, so a 100-second wait costs no real time.
// Named blocks, top-level windows, message-box answers, launches, WM_CLOSE
// messages, files and the current directory are all in memory, and a fault
// injector can fail the Nth call of any operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace talvin::sim {

// Every operation of the seam, for counting and for fault injection.
enum class Op {
    Sleep, OpenMapping, MapView, UnmapView, CloseMapping, ViewSizeBound,
    TopWindow, NextWindow, WindowTitle, SendClose, MessageBox, ShellOpen, ProcessRunning,
    AcquireLock,
    CurrentDirectory, FileExists, OpenFile, ReadLine, AtEnd, WriteText, CloseFile,
    LocalTime, Locale,
    Count_
};

// A fresh machine: clock at 0, no blocks, windows, files, boxes or faults;
// current directory "C:\work"; en-US locale; local time 2024-01-02 10:00:00.000
// at clock 0; no peer; all counters 0.
void Reset();

// ---- clock and peer -------------------------------------------------------
uint64_t NowMs();
// Called after every Sleep has moved the clock forward, with the new time.
using Peer = std::function<void(uint64_t nowMs)>;
void SetPeer(Peer peer);
// Local time reported at clock 0; it runs on with the virtual clock.
void SetLocalTimeAtZero(const os::LocalTime& t);
uint64_t SleepCalls();              // how many Sleep calls
uint64_t SleptMs();                 // their sum
uint64_t SleepCalls(uint32_t ms);   // how many Sleep calls of exactly ms

// ---- named blocks ---------------------------------------------------------
// Creates (or replaces) a zero-filled block of exactly `size` bytes; returns
// its bytes. Any size is allowed, 0 included; reads past it are caught by
// AddressSanitizer because the bytes are allocated at exactly that size.
uint8_t* CreateBlock(const std::string& name, size_t size);
void RemoveBlock(const std::string& name);   // opens fail from now on
uint8_t* BlockBytes(const std::string& name);  // null when absent
size_t BlockSize(const std::string& name);
// The block opens but every MapWholeView of it fails.
void SetMapFails(const std::string& name, bool fails);

// Log of the library's stores into shared blocks (see channel/shared_memory.h):
// which block, at which offset, how many bytes, in the order they happened.
struct Store { std::string block; size_t offset; size_t size; };
const std::vector<Store>& Stores();
void ClearStores();
void NoteSharedStore(const void* address, size_t size);

// ---- windows --------------------------------------------------------------
struct WindowSpec { std::string title; bool hidden = false; };
// Replaces all windows; element 0 is the top of the Z-order. Returns ids.
std::vector<int> SetWindows(const std::vector<WindowSpec>& windows);
int AddWindowTop(const WindowSpec& w);
int AddWindowBottom(const WindowSpec& w);
void RemoveWindow(int id);
bool WindowExists(int id);
// Ids of the windows sent WM_CLOSE, in order. By default a window that gets
// WM_CLOSE is removed; a handler replaces that behaviour.
const std::vector<int>& CloseMessages();
void SetCloseHandler(std::function<void(int id)> handler);
int WindowId(os::Window* w);       // id of a window handle, 0 for null

// ---- message boxes --------------------------------------------------------
struct Box { std::string text, caption; unsigned type; uint64_t atMs; };
const std::vector<Box>& BoxesShown();
// Answers given in order; once they run out the handler (if any) decides,
// else OK boxes get ANSWER_OK and yes/no boxes ANSWER_YES.
void QueueAnswers(const std::vector<int>& answers);
void SetBoxHandler(std::function<int(const Box&)> handler);

// ---- launches -------------------------------------------------------------
// `runsUntilMs` 0: the launch gave no process to watch (a file that is no
// program, say), which is what every launch gives unless its handler sets
// a time; RUNS_ON: the process runs until EndProcess.
inline constexpr uint64_t RUNS_ON = UINT64_MAX;
struct Launch { std::string file; int show; uint64_t atMs; uint64_t runsUntilMs = 0; };
const std::vector<Launch>& Launches();
void SetLaunchHandler(std::function<void(Launch&)> handler);
// The process of launch number `index` (0-based) ends now.
void EndProcess(size_t index);
int OpenProcesses();   // process handles the library has not closed

// ---- the exchange lock ----------------------------------------------------
// Another host holds the lock until the clock reaches `untilMs`; a library
// call that waits for it moves the clock on without a Sleep.
void HoldLockElsewhere(uint64_t untilMs);
// Another host held the lock and ended inside a call: the lock is abandoned.
void AbandonLockElsewhere();
int LockDepth();               // how many takes of the library are not released
uint64_t LockAcquisitions();   // takes that succeeded
uint64_t LockWaitMs();         // clock time spent waiting for another holder

// ---- current directory and files ------------------------------------------
void SetCurrentDirectory(const std::string& dir);   // "" makes it unavailable
// Files hold their bytes as on disk (text mode writes CR LF). Paths compare
// case-insensitively and runs of backslashes count as one.
void PutFile(const std::string& path, const std::string& bytes);
std::string FileBytes(const std::string& path);   // "" when absent
bool HasFile(const std::string& path);
void DeleteFile(const std::string& path);
// Opening an existing file fails (exists but locked / unreadable).
void SetFileLocked(const std::string& path, bool locked);
// Creating or opening for append fails anywhere under this folder.
void SetFolderReadOnly(const std::string& folder, bool readOnly);

// ---- environment ----------------------------------------------------------
// "" unsets it.
void SetEnvironment(const std::string& name, const std::string& value);

// ---- locale ---------------------------------------------------------------
void SetLocale(const DateTimeLocale& locale);
DateTimeLocale RussianLocale();       // dd.MM.yyyy, HH:mm:ss
DateTimeLocale EnglishLocale();       // M/d/yyyy, h:mm:ss tt

// ---- faults and leaks -----------------------------------------------------
// Fails call number `nth` (1-based, counted from this moment) of `op`; with
// `fromThenOn` every later call fails too. A failed OpenMapping/OpenFile
// returns null, MapWholeView null, WriteText false, ReadLine false with an
// error (not end of file), CurrentDirectory 0, FileExists false.
void FailCall(Op op, uint64_t nth, bool fromThenOn = false);
void ClearFaults();
uint64_t Calls(Op op);
int OpenMappings();   // handles opened and not yet closed
int MappedViews();    // views mapped and not yet unmapped
int OpenFiles();      // files opened and not yet closed

}  // namespace talvin::sim
