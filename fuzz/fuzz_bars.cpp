// HistoryKot against a bar block of any size and content, a bar count of
// any value, and answers with any done, errorCode and error text.
//
// The host array holds exactly the records the library may fill: the
// count the advisor can report, cut to the whole records of the block and
// to barsWanted when that is positive. Around it are guard bytes; each bar's
// bytes 44..47 must stay the host's, and every bar written must be the
// block's record of the same index.
#include <algorithm>
#include <climits>

#include "fuzz_support.h"

namespace {

using namespace talvin;
using namespace talvin::fuzz;

int32_t BarsWanted(Input& in) {
    switch (in.U8() % 8) {
        case 0: return 0;
        case 1: return -1 - in.U8();
        case 2: return INT32_MIN;
        case 3: return INT32_MAX;
        case 4: return in.I32();
        default: return 1 + in.U8() % 80;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FreshMachine(in);
    TalvinControlBlock* cb = MakeControlBlock(in);
    const DataBlock block = MakeDataBlock(in, TALVIN_BLOCK_BARS, sizeof(TalvinBlockBar), 64);

    const uint8_t symbolChoice = in.U8();
    const std::string symbol = in.Text(40);
    const char* hostSymbol = symbolChoice % 8 == 0 ? nullptr : symbol.c_str();
    const int32_t timeframe = in.I32();
    const int32_t barsWanted = BarsWanted(in);
    Advisor advisor(in, cb, 24);

    int64_t capacity = std::min<int64_t>(block.Records(sizeof(TalvinBlockBar)), advisor.MaxCount(cb->barCount));
    if (barsWanted > 0) capacity = std::min<int64_t>(capacity, barsWanted);
    HostArray<TalvinBar> host(static_cast<size_t>(capacity));

    sim::ClearStores();
    const int result = HistoryKot(hostSymbol, timeframe, barsWanted, host.data());
    Trace("HistoryKot(%s, %d, %d) = %d, room for %lld, %zu requests", hostSymbol ? hostSymbol : "null", timeframe,
          barsWanted, result, static_cast<long long>(capacity), advisor.applied().size());

    CheckNoLeaks("HistoryKot");
    host.CheckGuards("HistoryKot");
    CheckBlockUnchanged(block);
    CheckStores(ST_COMMAND | ST_SYMBOL | ST_DONE | ST_TIMEFRAME | ST_BARS_WANTED, "HistoryKot");
    advisor.CheckAdvisorFieldsKept("HistoryKot");
    for (const sim::Store& s : sim::Stores())
        if (s.offset == offsetof(TalvinControlBlock, symbol))
            FUZZ_CHECK(s.size <= 16, "HistoryKot posted a symbol of %zu bytes", s.size - 1);

    // Every copy fills records 0..n-1 of the same block, so what was written
    // is a prefix, each record the block's own.
    size_t written = 0;
    bool gap = false;
    for (size_t k = 0; k < host.size(); ++k) {
        const uint8_t* h = host.RecordBytes(k);
        FUZZ_CHECK(HostArray<TalvinBar>::Untouched(h + offsetof(TalvinBar, hostSpare), 4),
                   "bar %zu: bytes 44..47 written", k);
        if (HostArray<TalvinBar>::Untouched(h, offsetof(TalvinBar, hostSpare))) {
            gap = true;
            continue;
        }
        FUZZ_CHECK(!gap, "bar %zu written after an untouched one", k);
        written = k + 1;
        const uint8_t* b = block.snapshot.data() + k * sizeof(TalvinBlockBar);
        FUZZ_CHECK(std::memcmp(h + offsetof(TalvinBar, barValue1), b + offsetof(TalvinBlockBar, barValue1), 36) == 0,
                   "bar %zu: values or volume differ from the block's", k);
        TalvinBar bar;
        std::memcpy(&bar, h, sizeof bar);
        uint32_t unixTime;
        std::memcpy(&unixTime, b, sizeof unixTime);
        CheckDateTime(bar.barTime, unixTime, "barTime");
    }

    // The result: a bar count above half of barsWanted, 0, 101, or a code
    // the advisor reported.
    if (result != 0 && result != TALVIN_NOT_FINISHED && !advisor.MayReportCode(result)) {
        FUZZ_CHECK(result > 0 && result <= capacity, "HistoryKot gave %d with room for %lld", result,
                   static_cast<long long>(capacity));
        FUZZ_CHECK(result > barsWanted / 2, "HistoryKot gave %d bars for %d wanted", result, barsWanted);
        FUZZ_CHECK(static_cast<size_t>(result) <= written, "HistoryKot counted %d bars, wrote %zu", result, written);
    }
    size_t requests = 0;
    for (const Advisor::Applied& a : advisor.applied()) requests += a.command == TALVIN_CMD_BARS;
    FUZZ_CHECK(requests <= TALVIN_BAR_ATTEMPTS + 1, "HistoryKot posted %zu requests", requests);
    return 0;
}
