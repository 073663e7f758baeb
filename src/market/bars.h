// Bar history: command 5, then the bar block into the host's bar records.
#pragma once

#include "common/unix_time.h"
#include "talvin2.h"

namespace talvin {

inline constexpr size_t HOST_SYMBOL_AREA = 16;   // 15 characters and NUL

// HistoryKot after the call frame.
int HistoryKotRequest(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars);

// One attempt: post the request, wait up to TALVIN_BAR_COMPLETION_SECONDS
// for done 1, copy; without bars, the advisor's error (journalled only when
// this attempt posted). `result` is the bars copied or that report's code;
// `reported` whether the report ran.
struct BarAttempt {
    int result = 0;
    bool posted = false;
    bool reported = false;
};
BarAttempt RequestBarsOnce(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars,
                           const UnixTimeConverter& toDateTime, bool repeatOfUnanswered);
int RequestBars(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars,
                const UnixTimeConverter& toDateTime);

// Copies `count` bar block records into bars[0..); never more than the
// view holds. Returns the number copied, 0 when the block never mapped.
int CopyBars(TalvinBar* bars, int count, const UnixTimeConverter& toDateTime);

}  // namespace talvin
