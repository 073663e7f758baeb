#include "common/last_error.h"

#include <cstring>

#include "common/working_folder.h"
#include "platform/platform.h"
#include "talvin2_protocol.h"

namespace talvin {

namespace {
constexpr int PIECE_AREA = 200;      // a read takes at most 199 characters
constexpr size_t RESULT_CHARS = 100;
// One per thread: a call on another thread never rewrites the text a host
// is still reading.
thread_local char g_lastError[RESULT_CHARS + 1] = "";
const char EMPTY_TEXT[] = "";
}  // namespace

void ResetLastErrorText() { g_lastError[0] = '\0'; }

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
    std::memcpy(g_lastError, text, n);
    g_lastError[n] = '\0';
    return g_lastError;
}

}  // namespace talvin
