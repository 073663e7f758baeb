// LastError over a journal of any bytes: long lines, no line breaks, lone
// CR or LF, NUL bytes, asterisks anywhere.
//
// What comes back is at most 100 characters and always a piece of the
// file's text that follows an asterisk; asking twice gives the same. Then
// the library journals an entry of its own: when the old text ended with a
// line break (or was empty), LastError must give exactly that entry.
#include "common/messages.h"
#include "fuzz_support.h"

namespace {

using namespace talvin;
using namespace talvin::fuzz;

// The file as text mode reads it: CR LF is one LF, and a Ctrl-Z ends it.
std::string AsRead(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

void CheckLastError(const char* text, const std::string& journal, const char* what) {
    FUZZ_CHECK(text != nullptr, "%s: LastError gave null", what);
    const size_t n = strnlen(text, 101);
    FUZZ_CHECK(n <= 100, "%s: LastError of more than 100 characters", what);
    if (n == 0) return;
    const std::string needle = "*" + std::string(text, n);
    FUZZ_CHECK(AsRead(journal).find(needle) != std::string::npos,
               "%s: LastError \"%s\" does not follow an asterisk in the journal", what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FreshMachine(in);
    const uint8_t how = in.U8();
    std::string journal(in.Left(), '\0');
    in.Bytes(journal.data(), journal.size());
    if (how & 1) sim::PutFile(JOURNAL_PATH, journal);
    else journal.clear();

    const std::string first = LastError();
    Trace("LastError = \"%s\"", first.c_str());
    CheckNoLeaks("LastError");
    CheckLastError(first.c_str(), journal, "LastError");
    FUZZ_CHECK(first == LastError(), "LastError gave two texts for one journal");

    // An entry of the library's own: a call with the terminal closed.
    sim::SetWindows({});
    FUZZ_CHECK(Diagnoz() == TALVIN_TERMINAL_CLOSED, "Diagnoz without a terminal window");
    const std::string grown = JournalBytes();
    const std::string entry = JournalEntryTail(MSG_TERMINAL_CLOSED, TALVIN_TERMINAL_CLOSED);
    // A text-mode append cuts a last Ctrl-Z first, and nothing else.
    std::string kept = journal;
    if (!kept.empty() && kept.back() == '\x1A') kept.pop_back();
    FUZZ_CHECK(grown.size() > kept.size() + entry.size() && grown.compare(0, kept.size(), kept) == 0 &&
                   grown.compare(grown.size() - entry.size(), entry.size(), entry) == 0,
               "the entry was not appended to the journal");
    const std::string last = LastError();
    CheckNoLeaks("LastError after an entry");
    CheckLastError(last.c_str(), grown, "LastError after an entry");
    if ((kept.empty() || kept.back() == '\n') && kept.find('\x1A') == std::string::npos) {
        // " <message> (error: 999) " and the line break, after the asterisk.
        const std::string expected = JournalEntryAfterStar(MSG_TERMINAL_CLOSED, TALVIN_TERMINAL_CLOSED);
        FUZZ_CHECK(last == expected, "LastError \"%s\" after the entry \"%s\"", last.c_str(), expected.c_str());
    }
    return 0;
}
