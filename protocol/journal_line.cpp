/*
 * Writes a journal entry as one line of text and takes such a line apart again. Both directions
 * use the same marker macros, so a change of marker affects writer and reader together. The reader
 * copies no text: it reports offsets into the caller's line, and it fills the entry only once
 * every check has passed.
 */
#include "talvin2_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int TalvinFormatJournalLine(char* out, size_t capacity, const char* when, const char* message,
                                       int code) {
    // Returns the length the whole line needs, without the NUL; a result of capacity or more means
    // the line was cut short.
    return std::snprintf(out, capacity, "%s" TALVIN_JOURNAL_STAR "%s" TALVIN_JOURNAL_CODE_OPEN "%d" TALVIN_JOURNAL_CODE_CLOSE "\n",
                         when ? when : "", message ? message : "", code);
}

namespace {

// The last place of `needle` in line[0, length), or length when none.
size_t LastOf(const char* line, size_t length, const char* needle) {
    const size_t k = std::strlen(needle);
    // i starts one past the last possible place and is lowered in the test itself, so the unsigned
    // index can reach 0 without wrapping.
    for (size_t i = length >= k ? length - k + 1 : 0; i-- > 0;)
        if (std::memcmp(line + i, needle, k) == 0) return i;
    return length;
}

size_t FirstOf(const char* line, size_t length, const char* needle) {
    const size_t k = std::strlen(needle);
    for (size_t i = 0; i + k <= length; ++i)
        if (std::memcmp(line + i, needle, k) == 0) return i;
    return length;
}

}  // namespace

extern "C" int TalvinParseJournalLine(const char* line, size_t length, TalvinJournalEntry* entry) {
    if (length > 0 && line[length - 1] == '\n') --length;
    if (length > 0 && line[length - 1] == '\r') --length;
    const size_t starLength = sizeof TALVIN_JOURNAL_STAR - 1;
    const size_t openLength = sizeof TALVIN_JOURNAL_CODE_OPEN - 1;
    const size_t closeLength = sizeof TALVIN_JOURNAL_CODE_CLOSE - 1;

    const size_t star = FirstOf(line, length, TALVIN_JOURNAL_STAR);
    if (star == length) return 0;
    if (length < closeLength || std::memcmp(line + length - closeLength, TALVIN_JOURNAL_CODE_CLOSE, closeLength) != 0)
        return 0;
    // The first star and the last opening marker are taken, so the message itself may contain
    // either text.
    const size_t open = LastOf(line, length - closeLength, TALVIN_JOURNAL_CODE_OPEN);
    // The code must open after the star ends; otherwise the message length below would wrap
    // around.
    if (open == length - closeLength || open < star + starLength) return 0;

    const size_t digits = open + openLength;
    const size_t digitsEnd = length - closeLength;
    // Eleven characters hold the longest int, -2147483648, and fit the buffer with its NUL.
    if (digitsEnd <= digits || digitsEnd - digits > 11) return 0;
    char number[16];
    std::memcpy(number, line + digits, digitsEnd - digits);
    number[digitsEnd - digits] = '\0';
    char* end = nullptr;
    const long value = std::strtol(number, &end, 10);
    // strtol would accept a leading blank or plus sign and stop quietly at a stray letter, so
    // these are refused here. Where long has 64 bits, 99999999999 also parses and is caught by the
    // range.
    if (*end != '\0' || number[0] == ' ' || number[0] == '+' || value < -2147483647L - 1 || value > 2147483647L)
        return 0;

    entry->whenLength = star;
    entry->messageStart = star + starLength;
    entry->messageLength = open - entry->messageStart;
    entry->code = static_cast<int>(value);
    return 1;
}
