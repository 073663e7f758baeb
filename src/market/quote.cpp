/*
 * Looks up a symbol's quote or the server time in shared blocks, repeating the access until it
 * yields something usable or the attempts run out. ReadQuote takes the first record whose
 * normalised symbol equals the key, and a second value above zero is its mark of success.
 * ReadServerTime starts from the 1970 date and replaces it only after a completed read.
 */
#include "market/quote.h"

#include <cstring>

#include "channel/block_access.h"
#include "channel/shared_memory.h"
#include "channel/symbol.h"
#include "common/journal.h"
#include "common/messages.h"
#include "common/unix_time.h"
#include "talvin2.h"

namespace talvin {

namespace {
constexpr size_t QUOTE_SYMBOL_AREA = sizeof(TalvinBlockQuote::quoteSymbol);   // 20

// The record's symbol trimmed and upper-cased; a text without its NUL
// ends at the field's 20 bytes.
bool RecordMatches(const TalvinBlockQuote& q, const char* key, size_t keyLength) {
    char text[QUOTE_SYMBOL_AREA + 1];
    size_t n = strnlen(q.quoteSymbol, QUOTE_SYMBOL_AREA);
    std::memcpy(text, q.quoteSymbol, n);
    text[n] = '\0';
    size_t length = 0;
    const char* t = TrimAndUpperCase(text, &length);
    return length == keyLength && std::memcmp(t, key, keyLength) == 0;
}
}  // namespace

// On TALVIN_NO_QUOTE quoteTime may be unwritten: only a matching record sets it.
int ReadQuote(const char* symbol, double* value1, double* value2, double* quoteTime) {
    *value1 = 0.0;
    *value2 = 0.0;
    // A key longer than any record's text can match nothing; it is kept
    // whole only as far as needed to tell that.
    char key[64];
    size_t keyLength = ToBlockSymbol(symbol, key, sizeof key);
    const bool keyFits = keyLength <= QUOTE_SYMBOL_AREA;
    const UnixTimeConverter toDateTime(false);   // one record at most per pass

    WithinAccessAttempts([&] {
        Access access = AccessBlock(TALVIN_BLOCK_QUOTES, 0, [&](BlockView view) {
            // The view's size can be page-rounded and so exceed the records' own bytes; the cap
            // bounds the scan.
            size_t records = view.size / sizeof(TalvinBlockQuote);
            if (records > TALVIN_QUOTE_RECORDS) records = TALVIN_QUOTE_RECORDS;
            if (!keyFits) return;
            for (size_t k = 0; k < records; ++k) {
                TalvinBlockQuote q;
                // Symbol, values and time are all taken from this one local copy.
                LoadSharedBytes(&q, view.bytes + sizeof q * k, sizeof q);
                if (!RecordMatches(q, key, keyLength)) continue;
                *quoteTime = toDateTime(q.quoteUnixTime);
                *value1 = q.quoteValue1;
                *value2 = q.quoteValue2;
                break;
            }
        });
        // A match whose second value is zero leads to another attempt, just like a missing symbol.
        return access != Access::NotOpened && *value2 > 0.0;
    });
    if (*value2 > 0.0) return 0;
    JournalAppend(MSG_NO_QUOTE, TALVIN_JOURNAL_NO_QUOTE);
    return TALVIN_NO_QUOTE;
}

double ReadServerTime() {
    double result = DATE_TIME_1970;
    WithinAccessAttempts([&] {
        uint32_t serverTime = 0;
        Access access = AccessControlBlock([&](TalvinControlBlock* block) {
            serverTime = LoadShared(&block->serverTime);
        });
        if (access != Access::Done) return false;
        // A stored time outside the converter's range also gives DATE_TIME_1970.
        result = UnixToDateTime(serverTime);
        return true;
    });
    return result;
}

}  // namespace talvin
