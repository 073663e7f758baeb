// The journal protokol.dat: one line per failure, appended and never
// rewritten, so the host can read the last reason back with LastError.
#pragma once

namespace talvin {

// Appends "<date-time> * <message> (error: <code>) " and a line break to
// protokol.dat in the working folder. A line that cannot be written is
// dropped: the caller's result never depends on the journal.
void JournalAppend(const char* message, int code);

// The text after the first asterisk of the last journal line that holds
// one, at most 100 characters; the empty text when there is none.
const char* LastErrorText();

// Forgets the text LastErrorText last returned.
void ResetJournalState();

}  // namespace talvin
