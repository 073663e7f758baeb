#include "trading/positions.h"

#include <cstring>
#include <optional>

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "common/journal.h"
#include "common/messages.h"
#include "common/working_folder.h"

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

// One access to the control block: a list's count, or nothing when the
// block did not map.
std::optional<int32_t> ReadCount(int32_t TalvinControlBlock::*field) {
    std::optional<int32_t> count;
    AccessControlBlock([&](TalvinControlBlock* block) { count = LoadShared(&(block->*field)); });
    return count;
}

// One access to the control block: a list's count and, when it is -1 (the
// advisor has written none), `code` posted in that same access.
struct CountOrPost {
    std::optional<int32_t> count;   // nothing when the block did not map
    bool posted = false;
};
CountOrPost ReadCountOrPost(int32_t TalvinControlBlock::*field, int32_t code) {
    CountOrPost read;
    AccessControlBlock([&](TalvinControlBlock* block) {
        read.count = LoadShared(&(block->*field));
        if (*read.count != -1) return;
        PostInView(block, code, NoParameters);
        read.posted = true;
    });
    return read;
}

int ReportListNotRead() {
    JournalAppend(MSG_LIST_NOT_READ, TALVIN_LIST_NOT_READ);
    return TALVIN_LIST_NOT_READ;
}
}  // namespace

int CopyPositions(TalvinPosition* records, const char* blockName, int n,
                  const UnixTimeConverter& toDateTime) {
    return CopyBlockRecords<TalvinBlockPosition>(blockName, n, [&](int k, const uint8_t* record) {
        FillPosition(&records[k], record, toDateTime);
    });
}

ListRequest RequestOpenPositionList() {
    RefreshWorkingFolder();
    // The count the advisor left, or the request posted in its place. A
    // count below -1 is read again; when no access maps it stays -1.
    ListRequest request;
    int32_t count = -1;
    WithinAccessAttempts([&] {
        CountOrPost read = ReadCountOrPost(&TalvinControlBlock::openCount, TALVIN_CMD_OPEN);
        if (read.count) {
            count = *read.count;
            request.reached = true;
        }
        request.posted = read.posted;
        return count >= 0 || read.posted;
    });
    // The advisor's answer to the request. Without a posting (nothing
    // mapped) the wait still runs its course, but what it may read is an
    // earlier command's: journalled by no one here, left owed.
    if (request.posted)
        request.reported = AwaitCompletion(Journalling::Journal).reported;
    else if (count == -1)
        AwaitCompletion(Journalling::Quiet);
    // The count it wrote for the request; -1 again when no access maps.
    if (request.posted) {
        bool read = false;
        WithinAccessAttempts([&] {
            std::optional<int32_t> value = ReadCount(&TalvinControlBlock::openCount);
            if (value) count = *value;
            read = value.has_value();
            return read;
        });
        if (!read) count = -1;
    }
    request.count = count;
    return request;
}

int RequestOpenPositions() {
    const ListRequest request = RequestOpenPositionList();
    return request.count < 0 ? 0 : request.count;
}

ListRequest RequestHistory() {
    RefreshWorkingFolder();
    // A count of 0 is read again: the advisor may not have written the list
    // yet. A count of -1 is answered with the request.
    ListRequest request;
    WithinAccessAttempts([&] {
        CountOrPost read = ReadCountOrPost(&TalvinControlBlock::historyCount, TALVIN_CMD_HISTORY);
        if (read.count) request.reached = true;
        request.posted = read.posted;
        return read.posted || read.count.value_or(0) > 0;
    });
    if (request.posted) request.reported = AwaitCompletion(Journalling::Journal).reported;
    return request;
}

int CopyOpenPositions(TalvinPosition* records) {
    ExchangeLock lock;
    const ListRequest request = RequestOpenPositionList();
    if (request.count == 0) return 0;
    // A list that could not be had is no empty list: a host told "none"
    // might open the same position again.
    if (!request.reached) return ReportNotPosted();
    if (request.count < 0) return ReportListNotRead();
    const int written = CopyPositions(records, TALVIN_BLOCK_OPEN, request.count, UnixTimeConverter());
    return written > 0 ? written : ReportListNotRead();
}

int CopyHistory(TalvinPosition* records) {
    ExchangeLock lock;
    const ListRequest request = RequestHistory();
    // The count once it is 0 or more; -1 when no access reads one.
    int32_t count = -1;
    bool reached = request.reached;
    WithinAccessAttempts([&] {
        std::optional<int32_t> read = ReadCount(&TalvinControlBlock::historyCount);
        if (read) {
            count = *read;
            reached = true;
        }
        return read && count >= 0;
    });
    int written = 0;
    if (count > 0) written = CopyPositions(records, TALVIN_BLOCK_HISTORY, count, UnixTimeConverter());
    if (written > 0) return written;
    // The block's error belongs to this call only when it posted, and is
    // journalled once: not again when the completion wait's report did.
    ReportAdvisorError(request.posted && !request.reported ? Journalling::Journal : Journalling::Quiet);
    if (count == 0) return 0;
    if (!reached) return ReportNotPosted();
    return ReportListNotRead();
}

}  // namespace talvin
