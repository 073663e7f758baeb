// LastError: the journal's last reason read back for the host.
#pragma once

#include <cstddef>

namespace talvin {

// The text after the first asterisk of the last journal line that holds
// one, at most 100 characters; the empty text when there is none. The text
// stays in a buffer the library owns, one for each thread that calls at
// the same time, until that thread's next call; after the thread has
// ended, until another thread's first call takes the buffer.
const char* LastErrorText();

// Empties the calling thread's buffer, as in a freshly loaded library.
void ResetLastErrorText();

// The library is being unloaded: every thread's buffer goes back, and the
// per-thread slot is freed (its callback lives in the library).
void EndLastErrorTexts();

// How many buffers the process holds: as many as threads that called at
// the same time, however many have called in all.
size_t LastErrorTextAreas();

}  // namespace talvin
