#include "market/bars.h"

#include <cstring>

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "channel/symbol.h"
#include "common/working_folder.h"

namespace talvin {

namespace {

void FillBar(TalvinBar* bar, const uint8_t* record, const UnixTimeConverter& toDateTime) {
    TalvinBlockBar b;
    LoadSharedBytes(&b, record, sizeof b);
    bar->barTime = toDateTime(b.barUnixTime);
    std::memcpy(&bar->barValue1, &b.barValue1, 8);
    std::memcpy(&bar->barValue2, &b.barValue2, 8);
    std::memcpy(&bar->barValue3, &b.barValue3, 8);
    std::memcpy(&bar->barValue4, &b.barValue4, 8);
    std::memcpy(&bar->barExtra, &b.barExtra, 4);
    // bytes 44..47 stay the host's
}
}  // namespace

int CopyBars(TalvinBar* bars, int count, const UnixTimeConverter& toDateTime) {
    return CopyBlockRecords<TalvinBlockBar>(TALVIN_BLOCK_BARS, count, [&](int k, const uint8_t* record) {
        FillBar(&bars[k], record, toDateTime);
    });
}

BarAttempt RequestBarsOnce(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars,
                           const UnixTimeConverter& toDateTime, bool repeatOfUnanswered) {
    ExchangeLock lock;   // the bar block is ours until the bars are copied
    RefreshWorkingFolder();
    char key[HOST_SYMBOL_AREA];
    // < 16 from HistoryKotRequest: its text holds at most 15 characters, and
    // the block form of a text is never longer than the text.
    size_t keyLength = ToBlockSymbol(symbol, key, sizeof key);

    const BarRequest request = PostBarRequest(key, keyLength, timeframe, barsWanted, repeatOfUnanswered);
    BarAttempt attempt;
    attempt.posted = request.posted;
    int ready = request.ready;
    if (ready > 0) {
        // More bars than the host asked for would run past its array.
        if (barsWanted > 0 && ready > barsWanted) ready = barsWanted;
        attempt.result = CopyBars(bars, ready, toDateTime);
        attempt.reported = false;
        return attempt;
    }
    // Nothing posted: the block's error is an earlier command's.
    attempt.result = ReportAdvisorError(request.posted ? Journalling::Journal : Journalling::Quiet);
    attempt.reported = true;
    return attempt;
}

int RequestBars(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars,
                const UnixTimeConverter& toDateTime) {
    return RequestBarsOnce(symbol, timeframe, barsWanted, bars, toDateTime, false).result;
}

int HistoryKotRequest(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars) {
    char buffer[HOST_SYMBOL_AREA];
    // A longer host text is cut to the 15 characters the area holds.
    size_t n = symbol ? strnlen(symbol, sizeof buffer - 1) : 0;
    if (n) std::memcpy(buffer, symbol, n);
    buffer[n] = '\0';

    const UnixTimeConverter toDateTime;
    const int half = barsWanted / 2;
    // Whether the last attempt posted a request whose error no report has
    // journalled yet; only that one is this call's to report at the end.
    bool unreported = false;
    bool postedBefore = false;
    for (int attempt = 0; attempt < TALVIN_BAR_ATTEMPTS; ++attempt) {
        // A later attempt posts the same request again: an answer still owed
        // to this call's earlier attempt is an answer to this one.
        const bool repeat = postedBefore && UnansweredCommand() == TALVIN_CMD_BARS;
        BarAttempt a = RequestBarsOnce(buffer, timeframe, barsWanted, bars, toDateTime, repeat);
        postedBefore = postedBefore || a.posted;
        if (a.result > half) return a.result;
        unreported = a.posted && !a.reported;
    }
    ExchangeLock lock;
    ReportAdvisorError(unreported ? Journalling::Journal : Journalling::Quiet);
    return 0;
}

}  // namespace talvin
