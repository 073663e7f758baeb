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
// mingw runtime) is freed with its thread. Which area is a thread's is kept
// in the platform's thread slot, not in such storage either. A thread
// holds one area from its first LastError on, so overlapping callers never
// share one; at its end the area goes back to a queue, its text intact. A thread that needs an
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

// The area a thread took goes back when the thread ends.
void AreaOfEndedThread(void* area) { GiveBack(static_cast<TextArea*>(area)); }

// Which area is whose: a slot of the platform's per-thread storage, made
// on first use. Without one (the system has none left) every caller
// shares one area, as one caller at a time would.
std::atomic<os::ThreadSlot*> g_slot{nullptr};
TextArea g_sharedArea;

os::ThreadSlot* Slot() {
    if (os::ThreadSlot* slot = g_slot.load(std::memory_order_acquire)) return slot;
    os::ThreadSlot* made = os::CreateThreadSlot(AreaOfEndedThread);
    if (made == nullptr) return nullptr;
    os::ThreadSlot* first = nullptr;
    if (g_slot.compare_exchange_strong(first, made, std::memory_order_acq_rel)) return made;
    os::DeleteThreadSlot(made);   // another thread made one at the same time
    return first;
}

TextArea& CurrentArea() {
    os::ThreadSlot* slot = Slot();
    if (slot == nullptr) return g_sharedArea;
    if (void* area = os::ThreadSlotValue(slot)) return *static_cast<TextArea*>(area);
    TextArea* area = TakeArea();
    if (!os::SetThreadSlotValue(slot, area)) {
        GiveBack(area);
        return g_sharedArea;
    }
    return *area;
}
}  // namespace

void ResetLastErrorText() {
    os::ThreadSlot* slot = g_slot.load(std::memory_order_acquire);
    if (void* area = slot ? os::ThreadSlotValue(slot) : nullptr) static_cast<TextArea*>(area)->text[0] = '\0';
    g_sharedArea.text[0] = '\0';
}

void EndLastErrorTexts() {
    if (os::ThreadSlot* slot = g_slot.exchange(nullptr, std::memory_order_acq_rel)) os::DeleteThreadSlot(slot);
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
    char* result = CurrentArea().text;
    std::memcpy(result, text, n);
    result[n] = '\0';
    return result;
}

}  // namespace talvin
