#include "trading/positions.h"

#include <cstring>

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "services/working_folder.h"

namespace talvin {

namespace {
constexpr size_t HOST_TEXT_CHARS = sizeof(TalvinPosition::posText) - 1;   // 7

void FillPosition(TalvinPosition* r, const uint8_t* record, const UnixTimeConverter& toDateTime) {
    TalvinBlockPosition b;
    LoadSharedBytes(&b, record, sizeof b);
    std::memcpy(&r->posNumber1, &b.posNumber1, 4);
    const int32_t zero = 0;
    std::memcpy(&r->posClearedInt, &zero, 4);
    // Up to and including the NUL: host bytes after it stay as they were.
    // The host field holds 7 characters; a longer text is cut there.
    size_t n = strnlen(b.posText, HOST_TEXT_CHARS);
    std::memcpy(r->posText, b.posText, n);
    r->posText[n] = '\0';
    std::memcpy(&r->posWord1, &b.posWord1, 2);
    std::memcpy(&r->posWord2, &b.posWord2, 2);
    std::memcpy(&r->posNumber2, &b.posNumber2, 4);
    r->posTime1 = toDateTime(b.posUnixTime1);
    std::memcpy(&r->posValue1, &b.posValue1, 8);
    r->posTime2 = toDateTime(b.posUnixTime2);
    std::memcpy(&r->posValue2, &b.posValue2, 8);
    std::memcpy(&r->posValue3, &b.posValue3, 8);
    std::memcpy(&r->posValue4, &b.posValue4, 8);
    std::memset(r->posCleared1, 0, sizeof r->posCleared1);
    std::memset(r->posCleared2, 0, sizeof r->posCleared2);
    std::memcpy(&r->posValue5, &b.posValue5, 8);
    std::memcpy(&r->posValue6, &b.posValue6, 8);
    // posTrailer stays the host's
}

// One pass of a list request: reads the count in the control block and,
// when it is -1, posts `code` in the same access.
struct CountPass {
    bool mapped = false;
    bool posted = false;
    int32_t count = 0;
};
CountPass ReadCountOrPost(int32_t TalvinControlBlock::*field, int32_t code) {
    CountPass pass;
    AccessControlBlock([&](TalvinControlBlock* block) {
        pass.mapped = true;
        pass.count = LoadShared(&(block->*field));
        if (pass.count == -1) {
            PostInView(block, code, NoParameters);
            pass.posted = true;
        }
    });
    if (pass.posted) WaitForCompletion();
    return pass;
}

// Up to 100 accesses until one maps (or, with `untilNonNegative`, until
// one reads a count >= 0). `count` keeps its value when none maps.
void ReadCount(int32_t TalvinControlBlock::*field, bool untilNonNegative, int32_t* count) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool mapped = false;
        AccessControlBlock([&](TalvinControlBlock* block) {
            *count = LoadShared(&(block->*field));
            mapped = true;
        });
        if (mapped && (!untilNonNegative || *count >= 0)) return;
    }
}
}  // namespace

int CopyPositions(TalvinPosition* records, const char* blockName, int n,
                  const UnixTimeConverter& toDateTime) {
    int written = 0;
    for (int attempt = 0; attempt < 100 && written == 0; ++attempt) {
        AccessBlock(blockName, 0, [&](BlockView view) {
            // A count beyond the view's end is cut to the records it holds.
            size_t fits = view.size / sizeof(TalvinBlockPosition);
            int m = n < 0 ? 0 : n;
            if (static_cast<size_t>(m) > fits) m = static_cast<int>(fits);
            for (int k = 0; k < m; ++k)
                FillPosition(&records[k], view.bytes + sizeof(TalvinBlockPosition) * k, toDateTime);
            written = m;
        });
    }
    return written;
}

int RequestOpenPositions() {
    RefreshWorkingFolder();
    int32_t count = -1;
    bool posted = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        CountPass pass = ReadCountOrPost(&TalvinControlBlock::openCount, TALVIN_CMD_OPEN);
        if (!pass.mapped) continue;
        count = pass.count;
        posted = pass.posted;
        if (count >= 0 || posted) break;
    }
    if (count == -1 && !posted) WaitForCompletion();
    if (posted) ReadCount(&TalvinControlBlock::openCount, false, &count);
    return count == -1 ? 0 : count;
}

void RequestHistory() {
    RefreshWorkingFolder();
    for (int attempt = 0; attempt < 100; ++attempt) {
        CountPass pass = ReadCountOrPost(&TalvinControlBlock::historyCount, TALVIN_CMD_HISTORY);
        if (pass.mapped && (pass.count > 0 || pass.posted)) break;
    }
}

int CopyOpenPositions(TalvinPosition* records) {
    ExchangeLock lock;
    int n = RequestOpenPositions();
    if (n == 0) return 0;
    return CopyPositions(records, TALVIN_BLOCK_OPEN, n, UnixTimeConverter());
}

int CopyHistory(TalvinPosition* records) {
    ExchangeLock lock;
    RequestHistory();
    int32_t count = -1;
    ReadCount(&TalvinControlBlock::historyCount, true, &count);
    int written = 0;
    if (count > 0) written = CopyPositions(records, TALVIN_BLOCK_HISTORY, count, UnixTimeConverter());
    if (written == 0) ReportAdvisorError();
    return written;
}

}  // namespace talvin
