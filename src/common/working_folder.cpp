#include "common/working_folder.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "talvin2_protocol.h"

namespace talvin {

namespace {
// One per thread: every call reads it anew at its start, and a call on
// another thread never rewrites it while this one builds a path from it.
thread_local char g_workingFolder[WORKING_FOLDER_SIZE] = "";
}

void RefreshWorkingFolder() {
    char buffer[WORKING_FOLDER_SIZE];
    size_t n = os::CurrentDirectory(buffer, sizeof buffer);
    if (n == 0 || n > WORKING_FOLDER_SIZE - 1) return;
    std::memcpy(g_workingFolder, buffer, n);
    g_workingFolder[n] = '\0';
}

const char* WorkingFolder() { return g_workingFolder; }

void LibraryFilePath(const char* fileName, char (&path)[LIBRARY_PATH_SIZE]) {
    std::snprintf(path, sizeof path, "%s\\%s", g_workingFolder, fileName);
}

bool TerminalDatExists() {
    char path[LIBRARY_PATH_SIZE];
    LibraryFilePath(TALVIN_TERMINAL_DAT, path);
    return os::FileExists(path);
}

void ResetWorkingFolder() { g_workingFolder[0] = '\0'; }

}  // namespace talvin
