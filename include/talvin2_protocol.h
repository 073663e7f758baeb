/*
 * talvin2_protocol.h - the facts that the library, the bridge advisor, the
 * paper terminal, the tool and the tests must agree on, stated once.
 *
 * Beside the records and result codes of talvin2.h and the block layouts
 * and command codes of talvin2_blocks.h this header holds: the terminal
 * keywords and the rule that makes a window title a terminal's, the names
 * of the two files in the working folder, the journal line with its one
 * writer and one parser, the protocol's bounds, and the names of the order
 * types and of the reasons of a history record.
 *
 * Plain C, usable from C++; the functions are in the talvin_protocol
 * library (protocol/). Bindings in other languages restate what they need
 * and are checked against this header by the tests.
 */
#ifndef TALVIN2_PROTOCOL_H
#define TALVIN2_PROTOCOL_H

#include <stddef.h>
#include "talvin2.h"
#include "talvin2_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The terminal's window ------------------------------------------------
 * A terminal runs when a top-level window's title, its first
 * TALVIN_TITLE_CHARS characters with the letters a..z upper-cased, holds
 * one of the three keywords. */
#define TALVIN_KEYWORD_METATRADER   "METATRADER"
#define TALVIN_KEYWORD_TELETRADER   "TELETRADER"
#define TALVIN_KEYWORD_STRAIGHTHOLD "STRAIGHTHOLD"
#define TALVIN_TERMINAL_KEYWORD_COUNT 3
#define TALVIN_TERMINAL_KEYWORDS \
    TALVIN_KEYWORD_METATRADER, TALVIN_KEYWORD_TELETRADER, TALVIN_KEYWORD_STRAIGHTHOLD
/* The keywords as a help text says them: "METATRADER, TELETRADER or STRAIGHTHOLD". */
#define TALVIN_TERMINAL_KEYWORDS_TEXT \
    TALVIN_KEYWORD_METATRADER ", " TALVIN_KEYWORD_TELETRADER " or " TALVIN_KEYWORD_STRAIGHTHOLD
#define TALVIN_TITLE_CHARS 255

/* Nonzero when the first TALVIN_TITLE_CHARS characters of `title` (up to
 * its NUL), their letters a..z upper-cased, hold a keyword. */
int TalvinTitleNamesTerminal(const char* title);
/* The same for a title of `length` bytes that need not end in a NUL (a NUL
 * inside ends it, as it ends a window text). */
int TalvinTitleBytesNameTerminal(const char* title, size_t length);

/* ---- Files of the working folder ----------------------------------------- */
#define TALVIN_TERMINAL_DAT "terminal.dat"   /* the terminal's path, first line, read only */
#define TALVIN_PROTOKOL_DAT "protokol.dat"   /* the journal, appended                      */

/* ---- The journal line -----------------------------------------------------
 * "<date-time> * <message> (<error>: <code>) " and a line break, the word
 * for error in Russian (code page 1251). The file is written in text mode,
 * so the break is CR LF on disk. */
#define TALVIN_JOURNAL_STAR       " * "
#define TALVIN_JOURNAL_CODE_OPEN  " (\xEE\xF8\xE8\xE1\xEA\xE0: "
#define TALVIN_JOURNAL_CODE_CLOSE ") "
/* Room for the longest line: a date-time text, an advisor's text of 299
 * characters, the code and the break. */
#define TALVIN_JOURNAL_LINE_AREA 1024

/* Writes "<when> * <message> (<error>: <code>) \n" into `out` (cut to
 * capacity - 1 bytes, always NUL-ended when capacity > 0) and returns the
 * length the whole line has, as snprintf does. */
int TalvinFormatJournalLine(char* out, size_t capacity, const char* when, const char* message,
                            int code);

/* One line read back: where the date-time text, the message and the code
 * stand in the line that was parsed. */
typedef struct TalvinJournalEntry {
    size_t whenLength;       /* the date-time text: line[0 .. whenLength)        */
    size_t messageStart;     /* the message: line[messageStart ..                */
    size_t messageLength;    /*                     messageStart + messageLength) */
    int code;
} TalvinJournalEntry;

/* Parses one whole line of `length` bytes, with or without its CR LF (or
 * LF): nonzero when it has the journal's shape, the message being all
 * between the first " * " and the last code opening. */
int TalvinParseJournalLine(const char* line, size_t length, TalvinJournalEntry* entry);

/* ---- Bounds ---------------------------------------------------------------
 * Every wait of the library is bounded by one of these. */
#define TALVIN_ACCESS_PAUSE_MS        10      /* the pause before every block access      */
#define TALVIN_ACCESS_ATTEMPTS       100      /* accesses tried to reach a block          */
#define TALVIN_FREE_MAILBOX_WAITS     30      /* one-second waits for command to be 0     */
#define TALVIN_COMPLETION_ACCESSES 10000      /* accesses of the completion wait          */
#define TALVIN_BAR_ATTEMPTS           10      /* bar requests HistoryKot makes            */
#define TALVIN_BAR_COMPLETION_SECONDS 30      /* one-second waits for a bar request       */

/* ---- Order types and history reasons by name -----------------------------
 * The numbers (TALVIN_ORDER_*, TALVIN_REASON_*) are in talvin2.h, for
 * hosts as well; the command code of a new order is TALVIN_CMD_NEW_BASE +
 * its type. */

/* "buy", "sell", "buy limit", "sell limit", "buy stop", "sell stop";
 * "unknown" for any other type. */
const char* TalvinOrderTypeName(int type);

/* "closed", "stop loss", "take profit", "deleted", "stop out",
 * "partly closed", "cancelled"; null for any other value. */
const char* TalvinReasonName(int reason);

/* ---- A block's bytes shown as text ----------------------------------------
 * Control bytes (below 0x20 and 0x7F) become \xNN; every other byte, the
 * backslash of a path and code page 1251 letters included, stands as it
 * is, so a path reads as the user typed it. A text that holds "\x" itself
 * looks like an escape: the views are for reading, not for reading back. Writes at most
 * capacity - 1 bytes and a NUL; returns the length the whole text has. */
size_t TalvinShowBytes(const char* bytes, size_t length, char* out, size_t capacity);

#ifdef __cplusplus
}  /* extern "C" */

#include <string>

namespace talvin::protocol {

inline bool TitleNamesTerminal(const std::string& title) {
    return TalvinTitleBytesNameTerminal(title.data(), title.size()) != 0;
}

inline std::string FormatJournalLine(const std::string& when, const std::string& message, int code) {
    char line[TALVIN_JOURNAL_LINE_AREA];
    int n = TalvinFormatJournalLine(line, sizeof line, when.c_str(), message.c_str(), code);
    if (n >= 0 && static_cast<size_t>(n) < sizeof line) return std::string(line, static_cast<size_t>(n));
    std::string longer(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    n = TalvinFormatJournalLine(&longer[0], longer.size(), when.c_str(), message.c_str(), code);
    longer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return longer;
}

struct JournalLine {
    std::string when, message;
    int code = 0;
};

// One whole line, with or without its line break; false when it has not
// the shape of a journal line.
inline bool ParseJournalLine(const std::string& line, JournalLine* out) {
    TalvinJournalEntry e;
    if (!TalvinParseJournalLine(line.data(), line.size(), &e)) return false;
    out->when = line.substr(0, e.whenLength);
    out->message = line.substr(e.messageStart, e.messageLength);
    out->code = e.code;
    return true;
}

inline std::string ShowBytes(const std::string& bytes) {
    std::string shown(bytes.size() * 4 + 1, '\0');
    size_t n = TalvinShowBytes(bytes.data(), bytes.size(), &shown[0], shown.size());
    shown.resize(n);
    return shown;
}

}  // namespace talvin::protocol
#endif /* __cplusplus */

#endif /* TALVIN2_PROTOCOL_H */
