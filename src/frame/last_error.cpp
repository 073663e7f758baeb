#include <cstring>

#include "frame/journal.h"
#include "frame/working_folder.h"
#include "platform/platform.h"

namespace talvin {

namespace {
constexpr int kPieceArea = 200;      // a read takes at most 199 characters
constexpr size_t kResultChars = 100;
char g_lastError[kResultChars + 1] = "";
const char kEmptyText[] = "";
}  // namespace

void ResetJournalState() { g_lastError[0] = '\0'; }

const char* LastErrorText() {
    RefreshWorkingFolder();
    char path[LIBRARY_PATH_SIZE];
    LibraryFilePath(PROTOKOL_DAT, path);
    if (!os::FileExists(path)) return kEmptyText;
    os::File* file = os::OpenFile(path, os::FileMode::ReadText);
    if (!file) return kEmptyText;

    // Long lines arrive in several pieces; only a piece that holds an
    // asterisk may become the kept line. A last line without a line break
    // is cut off by the end of the file and not looked at.
    char kept[kPieceArea] = "";
    char piece[kPieceArea];
    while (!os::AtEnd(file)) {
        if (!os::ReadLine(file, piece, kPieceArea)) break;
        if (os::AtEnd(file)) break;
        if (piece[0] == '\0') continue;
        if (std::strchr(piece, '*')) std::memcpy(kept, piece, sizeof kept);
    }
    os::CloseFile(file);

    const char* star = std::strchr(kept, '*');
    if (!star) return kEmptyText;
    const char* text = star + 1;
    size_t n = strnlen(text, kResultChars);
    std::memcpy(g_lastError, text, n);
    g_lastError[n] = '\0';
    return g_lastError;
}

}  // namespace talvin
