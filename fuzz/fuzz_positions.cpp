// OpenPos and HistoryPos against position blocks of any size and content,
// counts of any value in the control block and in the answers.
//
// The host array holds the records the library may fill: the largest count
// the advisor can report, cut to the whole records of the block. The result
// is the number of records written: those must be the block's records,
// converted field by field with the host's own bytes left where the layout
// says so; every record after them and the guards stay untouched.
#include <algorithm>

#include "fuzz_support.h"

namespace {

using namespace talvin;
using namespace talvin::fuzz;

void CheckPosition(const uint8_t* hostBytes, const uint8_t* blockBytes, size_t k, const char* what) {
    TalvinPosition h;
    TalvinBlockPosition b;
    std::memcpy(&h, hostBytes, sizeof h);
    std::memcpy(&b, blockBytes, sizeof b);
    FUZZ_CHECK(h.posNumber1 == b.posNumber1, "%s %zu: ticket", what, k);
    FUZZ_CHECK(h.posClearedInt == 0, "%s %zu: bytes 4..7 not cleared", what, k);
    const size_t n = strnlen(b.posText, 7);
    FUZZ_CHECK(std::memcmp(h.posText, b.posText, n) == 0 && h.posText[n] == '\0', "%s %zu: symbol", what, k);
    FUZZ_CHECK(HostArray<TalvinPosition>::Untouched(hostBytes + 8 + n + 1, 7 - n),
               "%s %zu: symbol bytes after the NUL written", what, k);
    FUZZ_CHECK(h.posWord1 == b.posWord1 && h.posWord2 == b.posWord2, "%s %zu: words", what, k);
    FUZZ_CHECK(h.posNumber2 == b.posNumber2, "%s %zu: magic", what, k);
    CheckDateTime(h.posTime1, b.posUnixTime1, "posTime1");
    CheckDateTime(h.posTime2, b.posUnixTime2, "posTime2");
    const struct { const double* host; const double* block; const char* name; } values[] = {
        {&h.posValue1, &b.posValue1, "posValue1"}, {&h.posValue2, &b.posValue2, "posValue2"},
        {&h.posValue3, &b.posValue3, "posValue3"}, {&h.posValue4, &b.posValue4, "posValue4"},
        {&h.posValue5, &b.posValue5, "posValue5"}, {&h.posValue6, &b.posValue6, "posValue6"},
    };
    for (const auto& v : values)
        FUZZ_CHECK(std::memcmp(v.host, v.block, 8) == 0, "%s %zu: %s not copied bit for bit", what, k, v.name);
    static const uint8_t zeros[8] = {};
    FUZZ_CHECK(std::memcmp(h.posCleared1, zeros, 8) == 0 && std::memcmp(h.posCleared2, zeros, 8) == 0,
               "%s %zu: bytes 72..87 not cleared", what, k);
    FUZZ_CHECK(HostArray<TalvinPosition>::Untouched(hostBytes + offsetof(TalvinPosition, posTrailer), 32),
               "%s %zu: bytes 104..135 written", what, k);
}

void RunList(const char* what, int (*call)(TalvinPosition*), const DataBlock& block, int32_t initialCount,
             Advisor& advisor) {
    const size_t capacity = std::min<size_t>(block.Records(sizeof(TalvinBlockPosition)),
                                             static_cast<size_t>(advisor.MaxCount(initialCount)));
    HostArray<TalvinPosition> host(capacity);
    sim::ClearStores();
    const int result = call(host.data());
    Trace("%s = %d, room for %zu", what, result, capacity);

    CheckNoLeaks(what);
    host.CheckGuards(what);
    CheckStores(ST_COMMAND | ST_DONE, what);
    advisor.CheckAdvisorFieldsKept(what);
    // A list that could not be had is a negative code, never a count.
    const bool failed = result == TALVIN_NOT_POSTED || result == TALVIN_LIST_NOT_READ ||
                        result == TALVIN_JOURNAL_UNANSWERED;
    FUZZ_CHECK(failed || (result >= 0 && static_cast<size_t>(result) <= capacity), "%s gave %d with room for %zu",
               what, result, capacity);
    for (size_t k = 0; k < capacity; ++k) {
        if (!failed && k < static_cast<size_t>(result))
            CheckPosition(host.RecordBytes(k), block.snapshot.data() + k * sizeof(TalvinBlockPosition), k, what);
        else
            FUZZ_CHECK(host.RecordUntouched(k), "%s gave %d but wrote record %zu", what, result, k);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FreshMachine(in);
    TalvinControlBlock* cb = MakeControlBlock(in);
    const DataBlock history = MakeDataBlock(in, TALVIN_BLOCK_HISTORY, sizeof(TalvinBlockPosition), 40);
    const DataBlock open = MakeDataBlock(in, TALVIN_BLOCK_OPEN, sizeof(TalvinBlockPosition), 40);
    const uint8_t which = in.U8() % 3;
    Advisor advisor(in, cb, 16);

    if (which != 1) RunList("OpenPos", OpenPos, open, cb->openCount, advisor);
    if (which != 0) RunList("HistoryPos", HistoryPos, history, cb->historyCount, advisor);
    CheckBlockUnchanged(history);
    CheckBlockUnchanged(open);
    return 0;
}
