#include "common/last_error.h"

#include <atomic>
#include <cstring>

#include "common/working_folder.h"
#include "platform/platform.h"
#include "talvin2_protocol.h"

namespace talvin {

namespace {
constexpr int PIECE_AREA = 200;      // a read takes at most 199 characters
constexpr size_t RESULT_CHARS = 100;
const char EMPTY_TEXT[] = "";

// The text areas are the library's own, not the thread's: a host may hand
// the pointer to another thread (a logger, a window) that reads it after
// the calling thread has ended, and thread-local storage (emulated by the
// mingw runtime) is freed with its thread. A thread holds one area from its
// first LastError on, so overlapping callers never share one; at its end
// the area goes back to a queue, its text intact. A thread that needs an
// area takes the one given back longest ago when more than FREE_AREAS_KEPT
// are queued, and a new one otherwise. So the areas number as many as
// threads ever called at once and FREE_AREAS_KEPT more at most,
// however many threads come and go, and a text outlives its thread at
// least until FREE_AREAS_KEPT other areas have been given back after it.
struct TextArea {
    char text[RESULT_CHARS + 1] = "";
    TextArea* nextFree = nullptr;
};

constexpr size_t FREE_AREAS_KEPT = 16;

// Guards the queue; held for a few pointer moves only.
std::atomic_flag g_queueBusy = ATOMIC_FLAG_INIT;
TextArea* g_freeFirst = nullptr;   // given back longest ago
TextArea* g_freeLast = nullptr;
size_t g_freeAreas = 0;
std::atomic<size_t> g_areas{0};

struct QueueGuard {
    QueueGuard() {
        while (g_queueBusy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~QueueGuard() { g_queueBusy.clear(std::memory_order_release); }
};

TextArea* TakeArea() {
    {
        QueueGuard guard;
        if (g_freeAreas > FREE_AREAS_KEPT) {
            TextArea* area = g_freeFirst;
            --g_freeAreas;
            g_freeFirst = area->nextFree;
            if (!g_freeFirst) g_freeLast = nullptr;
            area->nextFree = nullptr;
            return area;
        }
    }
    ++g_areas;
    return new TextArea;   // kept for the process: queued when its thread ends
}

void GiveBack(TextArea* area) {
    QueueGuard guard;
    area->nextFree = nullptr;
    if (g_freeLast)
        g_freeLast->nextFree = area;
    else
        g_freeFirst = area;
    g_freeLast = area;
    ++g_freeAreas;
}

// The calling thread's area; its destructor runs when the thread ends.
struct ThreadArea {
    TextArea* area = nullptr;
    ~ThreadArea() {
        if (area) GiveBack(area);
    }
    TextArea& Get() {
        if (!area) area = TakeArea();
        return *area;
    }
};
thread_local ThreadArea t_area;
}  // namespace

void ResetLastErrorText() {
    if (t_area.area) t_area.area->text[0] = '\0';
}

size_t LastErrorTextAreas() { return g_areas.load(); }

const char* LastErrorText() {
    RefreshWorkingFolder();
    char path[LIBRARY_PATH_SIZE];
    LibraryFilePath(TALVIN_PROTOKOL_DAT, path);
    if (!os::FileExists(path)) return EMPTY_TEXT;
    os::File* file = os::OpenFile(path, os::FileMode::ReadText);
    if (!file) return EMPTY_TEXT;

    // Long lines arrive in several pieces; only a piece that holds an
    // asterisk may become the kept line. A last line without a line break
    // is cut off by the end of the file and not looked at. Two areas take
    // turns, so keeping a piece costs no copy.
    char pieces[2][PIECE_AREA];
    pieces[0][0] = pieces[1][0] = '\0';
    int kept = -1, next = 0;
    while (!os::AtEnd(file)) {
        char* piece = pieces[next];
        if (!os::ReadLine(file, piece, PIECE_AREA)) break;
        if (os::AtEnd(file)) break;
        if (piece[0] == '\0') continue;
        if (std::strchr(piece, '*')) {
            kept = next;
            next ^= 1;
        }
    }
    os::CloseFile(file);
    if (kept < 0) return EMPTY_TEXT;

    const char* star = std::strchr(pieces[kept], '*');
    if (!star) return EMPTY_TEXT;
    const char* text = star + 1;
    size_t n = strnlen(text, RESULT_CHARS);
    char* result = t_area.Get().text;
    std::memcpy(result, text, n);
    result[n] = '\0';
    return result;
}

}  // namespace talvin
