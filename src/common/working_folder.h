// The process's current directory, read anew at the start of every export;
// the library's files live there.
#pragma once

#include <cstddef>

namespace talvin {

inline constexpr size_t WORKING_FOLDER_SIZE = 300;   // 299 characters and NUL
// Folder, a backslash, a file name: always fits in this.
inline constexpr size_t LIBRARY_PATH_SIZE = WORKING_FOLDER_SIZE + 32;

// Reads the current directory; keeps the old text when it is unavailable
// or longer than 299 characters.
void RefreshWorkingFolder();
const char* WorkingFolder();
// The working folder, a backslash, then `fileName` (always the backslash,
// so a drive root gives two in a row, which Windows accepts).
void LibraryFilePath(const char* fileName, char (&path)[LIBRARY_PATH_SIZE]);
// Whether TALVIN_TERMINAL_DAT is in the working folder.
bool TerminalDatExists();

// No folder yet, as before the first refresh.
void ResetWorkingFolder();

}  // namespace talvin
