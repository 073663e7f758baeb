// The one seam between the library and the operating system.
//
// Every call the library makes into Windows goes through these functions.
// Two implementations exist behind this one header, chosen at link time:
// win32/ (the real calls) and sim/ (a simulated machine with a virtual clock
// for native tests). Types here are the library's own; no Windows type
// crosses the seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/datetime_locale.h"

namespace talvin::os {

struct Mapping;  // an open named file mapping
struct Window;   // a top-level window
struct File;     // an open C-library text file
struct Process;  // a program the library launched, watched until closed
struct Lock;     // the exchange lock, while this thread holds it

// Blocks the calling thread; the only way the library waits.
void Sleep(uint32_t milliseconds);

// Called before each store the library makes into a shared block. Windows
// does nothing here; the simulator logs the stores, so that tests can check
// the order in which the advisor would see them.
void NoteSharedStore(const void* field, size_t bytes);

// OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name): null when absent.
Mapping* OpenMapping(const char* name);
// MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0): null on failure.
void* MapWholeView(Mapping* mapping);
// How many bytes from the view's start may be read at most. Under Windows
// this is the page-rounded region size, never less than the mapping.
size_t ViewSizeBound(const void* view);
void UnmapView(void* view);
void CloseMapping(Mapping* mapping);

// Z-order walk of the desktop's top-level windows, hidden ones included.
Window* TopWindow();
Window* NextWindow(Window* window);
// GetWindowTextA: copies at most capacity-1 characters and a NUL; returns
// the count copied (0 for no title).
int WindowTitle(Window* window, char* buffer, int capacity);
// SendMessageA(window, WM_CLOSE, 0, 0): returns once the window handled it.
void SendCloseMessage(Window* window);

// A message box without owner window, its 1251 texts shown as 1251
// whatever the system's code page. Returns the pressed button's id.
enum : unsigned { BOX_OK = 0x0, BOX_YESNO = 0x4 };
enum : int { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_YES = 6, ANSWER_NO = 7 };
int ShowMessageBox(const char* text, const char* caption, unsigned type);

// ShellExecuteA(NULL, "open", file, NULL, NULL, show), made through
// ShellExecuteEx so that the started process can be watched. Returns it, or
// null when the launch failed or gave no process to watch (a document
// handed to a program already running); the caller closes what it gets.
enum : int { SHOW_MINIMIZE = 6 };
Process* ShellOpen(const char* file, int showCommand);
// True while the process has not ended. Null: false.
bool ProcessRunning(Process* process);
void CloseProcess(Process* process);

// One lock for every exchange with the advisor, shared by all threads and
// all processes of the desktop session (a named mutex). Waits at most
// `timeoutMs`; a lock whose holder ended without releasing it is taken at
// once. Null when it could not be had; nothing is held then, and `refusal`
// says why. A thread that holds it may take it again; each take is
// released once.
enum class LockRefusal {
    None,
    TimedOut,      // another holder kept it for the whole wait
    Unavailable,   // the named mutex could be neither opened nor created
};
Lock* AcquireExchangeLock(uint32_t timeoutMs, LockRefusal* refusal);
void ReleaseExchangeLock(Lock* lock);

// GetCurrentDirectoryA semantics: the length copied (without NUL) when the
// directory fits in capacity-1 characters; the size needed (with NUL) when
// it does not; 0 when it is not available.
size_t CurrentDirectory(char* buffer, size_t capacity);

bool FileExists(const char* path);

// Text-mode files of the C library: "\n" is written as CR LF and CR LF
// is read as "\n".
enum class FileMode { ReadText /* "rt" */, AppendText /* "a+t" */ };
File* OpenFile(const char* path, FileMode mode);
// fgets: at most capacity-1 characters up to and including a line break.
bool ReadLine(File* file, char* buffer, int capacity);
bool AtEnd(File* file);                          // feof
bool WriteText(File* file, const char* text);    // fputs, false on failure
bool CloseFile(File* file);                      // fclose, false when a flush failed

// The value of an environment variable: its length when it fits in
// capacity-1 characters (copied with a NUL), 0 when unset, empty or longer.
size_t EnvironmentVariable(const char* name, char* buffer, size_t capacity);
// A clock for durations, in microseconds from an arbitrary start.
uint64_t MonotonicMicroseconds();
uint32_t CurrentThreadId();

// A value per thread that the library owns, kept apart from the C
// runtime's thread-local storage (freed with its thread, and whose
// destructors pin the library with a module handle while the thread
// lives): `atThreadEnd` receives a thread's value when that thread ends
// (Windows: a fiber-local slot and its callback). Made once; null when the
// system has none left. DeleteThreadSlot hands every thread's value to
// `atThreadEnd` and frees the slot (before the library is unloaded).
struct ThreadSlot;
ThreadSlot* CreateThreadSlot(void (*atThreadEnd)(void* value));
void* ThreadSlotValue(ThreadSlot* slot);
bool SetThreadSlotValue(ThreadSlot* slot, void* value);
void DeleteThreadSlot(ThreadSlot* slot);
// Appends the bytes to the file (created when missing) in one write, so
// that lines appended by several threads or processes never interleave.
bool AppendToFile(const char* path, const char* bytes, size_t n);

// Appends a text line as text mode writes it (each "\n" as CR LF) in one
// write at the file's end (created when missing), so that lines that
// several threads or processes append at once stay whole and none is
// lost. False when the file cannot be opened or written.
bool AppendTextLine(const char* path, const char* text);

struct LocalTime {
    int year, month, day, hour, minute, second, milliseconds;
};
LocalTime CurrentLocalTime();

// The user's short date and long time formats, AM/PM texts, names and the
// two-digit year rule. Falls back to DefaultDateTimeLocale() where the
// system reports nothing. Month and day names are looked up only when a
// picture can show them (MMM, ddd); otherwise they are the defaults.
DateTimeLocale UserDateTimeLocale();

}  // namespace talvin::os

namespace talvin::os {

// The calling thread's floating-point control state. Hosts written in some
// languages run with floating-point exceptions unmasked; a NaN read from a
// block or a double too large for a float would then trap inside the
// library. Every export computes with the default state (all exceptions
// masked) and hands the host back exactly the state it came with, with no
// exception flag of the library's own left pending.
struct FloatState {
    uint16_t x87ControlWord;
    uint32_t mxcsr;
};
FloatState EnterLibraryFloatState();
void LeaveLibraryFloatState(const FloatState& hostState);

}  // namespace talvin::os
