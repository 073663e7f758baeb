// TikKot against a quote block of any size and content and a host symbol
// of any text (often one of the block's own, in another spelling).
//
// The quote the library hands over is checked against the rule the host
// relies on: the symbol in block form (blanks and controls cut, upper case,
// "AAA/BBB" read as AAABBB) equals a record's trimmed, upper-cased text of
// at most 20 bytes among the first 100 records the block holds; the first
// such record counts, and a quote is there only when its ask is above 0.
#include <algorithm>

#include "common/messages.h"
#include "fuzz_support.h"

namespace {

using namespace talvin;
using namespace talvin::fuzz;

// The host's spelling of a record's symbol: case, blanks, a slash.
std::string Respelled(const std::string& text, uint8_t how) {
    std::string s = text;
    if (how & 1)
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((how & 2) && s.size() == 6) s = s.substr(0, 3) + "/" + s.substr(3);
    if (how & 4) s = " \t" + s;
    if (how & 8) s += "\r\n ";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    FreshMachine(in);
    TalvinControlBlock* cb = MakeControlBlock(in);
    const DataBlock block = MakeDataBlock(in, TALVIN_BLOCK_QUOTES, sizeof(TalvinBlockQuote), 110);
    const size_t records = std::min<size_t>(block.Records(sizeof(TalvinBlockQuote)), TALVIN_QUOTE_RECORDS);
    auto recordAt = [&](size_t k) {
        TalvinBlockQuote q;
        std::memcpy(&q, block.snapshot.data() + k * sizeof q, sizeof q);
        return q;
    };
    auto recordText = [](const TalvinBlockQuote& q) {
        return std::string(q.quoteSymbol, strnlen(q.quoteSymbol, sizeof q.quoteSymbol));
    };

    const uint8_t choice = in.U8();
    std::string symbol;
    if (choice % 4 >= 2 && records > 0) {
        const TalvinBlockQuote picked = recordAt(in.U8() % records);
        symbol = Respelled(recordText(picked), in.U8());
    } else {
        symbol = in.Text(40);
    }
    const char* hostSymbol = choice % 4 == 0 ? nullptr : symbol.c_str();
    Advisor advisor(in, cb, 2);

    HostArray<double> value1(1), value2(1), quoteTime(1);
    const std::string journalBefore = JournalBytes();
    sim::ClearStores();
    const int result = TikKot(hostSymbol, value1.data(), value2.data(), quoteTime.data());
    Trace("TikKot(%s) = %d, %zu records", hostSymbol ? hostSymbol : "null", result, records);

    CheckNoLeaks("TikKot");
    value1.CheckGuards("TikKot value1");
    value2.CheckGuards("TikKot value2");
    quoteTime.CheckGuards("TikKot quoteTime");
    CheckBlockUnchanged(block);
    CheckStores(0, "TikKot");
    advisor.CheckAdvisorFieldsKept("TikKot");

    const std::string key = BlockSymbol(hostSymbol);
    size_t match = records;
    for (size_t k = 0; k < records && match == records; ++k)
        if (TrimmedUpper(recordText(recordAt(k))) == key) match = k;

    double v1, v2, t;
    std::memcpy(&v1, value1.data(), 8);
    std::memcpy(&v2, value2.data(), 8);
    std::memcpy(&t, quoteTime.data(), 8);
    if (match == records) {
        const double zero = 0.0;
        FUZZ_CHECK(std::memcmp(&v1, &zero, 8) == 0 && std::memcmp(&v2, &zero, 8) == 0,
                   "no record matches %s, yet the values are %g %g", key.c_str(), v1, v2);
        FUZZ_CHECK(quoteTime.RecordUntouched(0), "no record matches %s, yet the time was written", key.c_str());
        FUZZ_CHECK(result == -1, "no record matches %s, yet TikKot gave %d", key.c_str(), result);
    } else {
        const TalvinBlockQuote q = recordAt(match);
        FUZZ_CHECK(std::memcmp(&v1, &q.quoteValue1, 8) == 0 && std::memcmp(&v2, &q.quoteValue2, 8) == 0,
                   "record %zu matches %s, its values were not handed over", match, key.c_str());
        CheckDateTime(t, q.quoteUnixTime, "quoteTime");
        FUZZ_CHECK(result == (q.quoteValue2 > 0.0 ? 0 : -1), "record %zu with ask %g: TikKot gave %d", match,
                   q.quoteValue2, result);
    }

    // A missing quote is journalled once (code -6); a found one is not.
    const std::string added = JournalAdded(journalBefore);
    if (result == 0) {
        FUZZ_CHECK(added.empty(), "a found quote was journalled");
    } else {
        FUZZ_CHECK(std::count(added.begin(), added.end(), '\n') == 1, "a missing quote was journalled as %s",
                   added.c_str());
        CheckJournalEntry(added, MSG_NO_QUOTE, TALVIN_JOURNAL_NO_QUOTE, "a missing quote");
    }
    return 0;
}
