// The journal protokol.dat: one line per failure, appended and never
// rewritten, so the host can read the last reason back with LastError
// (common/last_error.h).
#pragma once

namespace talvin {

// Appends the journal line of `message` and `code` (TalvinFormatJournalLine)
// to protokol.dat in the working folder. A line that cannot be written is
// dropped: the caller's result never depends on the journal.
void JournalAppend(const char* message, int code);

}  // namespace talvin
