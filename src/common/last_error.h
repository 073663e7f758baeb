// LastError: the journal's last reason read back for the host.
#pragma once

namespace talvin {

// The text after the first asterisk of the last journal line that holds
// one, at most 100 characters; the empty text when there is none. The text
// stays in the library's own buffer, one per thread, until that thread's
// next call.
const char* LastErrorText();

// Empties that buffer, as in a freshly loaded library.
void ResetLastErrorText();

}  // namespace talvin
