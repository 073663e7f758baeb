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

int RequestBars(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars,
                const UnixTimeConverter& toDateTime) {
    ExchangeLock lock;   // the bar block is ours until the bars are copied
    RefreshWorkingFolder();
    char key[HOST_SYMBOL_AREA];
    // < 16 from HistoryKotRequest: its text holds at most 15 characters, and
    // the block form of a text is never longer than the text.
    size_t keyLength = ToBlockSymbol(symbol, key, sizeof key);

    int ready = PostBarRequest(key, keyLength, timeframe, barsWanted);

    if (ready > 0) {
        // More bars than the host asked for would run past its array.
        if (barsWanted > 0 && ready > barsWanted) ready = barsWanted;
        return CopyBars(bars, ready, toDateTime);
    }
    return ReportAdvisorError();
}

int HistoryKotRequest(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars) {
    char buffer[HOST_SYMBOL_AREA];
    // A longer host text is cut to the 15 characters the area holds.
    size_t n = symbol ? strnlen(symbol, sizeof buffer - 1) : 0;
    if (n) std::memcpy(buffer, symbol, n);
    buffer[n] = '\0';

    const UnixTimeConverter toDateTime;
    const int half = barsWanted / 2;
    for (int attempt = 0; attempt < TALVIN_BAR_ATTEMPTS; ++attempt) {
        int r = RequestBars(buffer, timeframe, barsWanted, bars, toDateTime);
        if (r > half) return r;
    }
    ExchangeLock lock;
    ReportAdvisorError();
    return 0;
}

}  // namespace talvin
