#include "common/journal.h"

#include "common/call_counters.h"
#include "common/working_folder.h"
#include "platform/platform.h"
#include "talvin2_protocol.h"
#include "text/datetime_text.h"

namespace talvin {

namespace {

double CurrentDateTime() {
    os::LocalTime t = os::CurrentLocalTime();
    DateTimeFields f;
    f.year = t.year;
    f.month = t.month;
    f.day = t.day;
    f.hour = t.hour;
    f.minute = t.minute;
    f.second = t.second;
    f.millisecond = t.milliseconds;
    return EncodeDateTime(f);
}

// Each failure is one line. A message carrying a line break (an advisor's
// text may hold anything) would split it and let the text forge lines of its
// own; Ctrl-Z would end every later text-mode read of the journal. Those
// bytes are written as blanks.
constexpr size_t MESSAGE_AREA = 512;
const char* OneLine(const char* message, char (&area)[MESSAGE_AREA]) {
    size_t n = 0;
    for (; message[n] && n < MESSAGE_AREA - 1; ++n) {
        char c = message[n];
        area[n] = (c == '\r' || c == '\n' || c == '\x1A') ? ' ' : c;
    }
    area[n] = '\0';
    return area;
}

}  // namespace

void JournalAppend(const char* message, int code) {
    CountJournalLine(code);
    char oneLine[MESSAGE_AREA];
    message = OneLine(message ? message : "", oneLine);
    char when[256];
    FormatDateTime(CurrentDateTime(), os::UserDateTimeLocale(), when, sizeof when);

    char line[TALVIN_JOURNAL_LINE_AREA];
    TalvinFormatJournalLine(line, sizeof line, when, message, code);

    char path[LIBRARY_PATH_SIZE];
    LibraryFilePath(TALVIN_PROTOKOL_DAT, path);
    // One write at the end: two callers failing at once (two threads, or
    // two host programs in one folder) each get their line whole.
    os::AppendTextLine(path, line);
}

}  // namespace talvin
