/*
 * Copies the market's account, open orders and history into the shared blocks, converting them
 * through PaperHandler. Publish remembers the lists it last wrote and rewrites a list only when
 * its records differ, while the account goes out on each call. MarkListsAndAccountStale does the
 * reverse for tester mode, overwriting the counts and the balance with values that make the reader
 * ask again.
 */
#include "papertrade/engine/live_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "papertrade/engine/paper_handler.h"

namespace talvin::paper {

namespace {

// Compares bytes, so a difference anywhere in a record costs one more write. The empty case is
// split off because data() may then be null.
bool Same(const std::vector<TalvinBlockPosition>& a, const std::vector<TalvinBlockPosition>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

void WriteList(const advisor::ByteRange& block, const advisor::ByteRange& control,
               const std::vector<TalvinBlockPosition>& records, size_t countOffset) {
    // Without room for the count nothing is written, since a reader could not tell how many
    // records are valid.
    if (!control.data || control.size < countOffset + sizeof(int32_t)) return;
    // A list longer than its block is cut, and the count tells what was copied: 120 records in a
    // block for 100 give a count of 100.
    const size_t fit = block.data ? std::min(records.size(), block.size / sizeof(TalvinBlockPosition)) : 0;
    if (fit > 0) std::memcpy(block.data, records.data(), fit * sizeof(TalvinBlockPosition));
    // Keeps the record writes from moving behind the count that announces them.
    std::atomic_thread_fence(std::memory_order_release);
    auto* count = reinterpret_cast<volatile int32_t*>(static_cast<char*>(control.data) + countOffset);
    *count = static_cast<int32_t>(fit);
}

}  // namespace

void LiveBlocks::Publish(const advisor::BlockSet& blocks) {
    if (blocks.account.data && blocks.account.size >= sizeof(TalvinAccount)) {
        const TalvinAccount a = PaperHandler::ToAccount(market_.Account());
        std::memcpy(blocks.account.data, &a, sizeof a);
    }
    std::vector<TalvinBlockPosition> open;
    for (const Order& o : market_.OpenOrders()) open.push_back(PaperHandler::ToBlock(market_, o, false));
    if (first_ || !Same(open, lastOpen_)) {
        WriteList(blocks.open, blocks.control, open, offsetof(TalvinControlBlock, openCount));
        lastOpen_ = std::move(open);
    }
    if (first_ || market_.Revision() != historyRevision_) {
        std::vector<TalvinBlockPosition> history;
        for (const Order& o : market_.History()) history.push_back(PaperHandler::ToBlock(market_, o, true));
        // The revision also rises when an order is opened or modified, which leaves the history as
        // it was, so the records are compared too.
        if (first_ || !Same(history, lastHistory_)) {
            WriteList(blocks.history, blocks.control, history, offsetof(TalvinControlBlock, historyCount));
            lastHistory_ = std::move(history);
        }
        historyRevision_ = market_.Revision();
    }
    first_ = false;
}

void MarkListsAndAccountStale(const advisor::BlockSet& blocks) {
    const advisor::ByteRange& c = blocks.control;
    for (size_t at : {offsetof(TalvinControlBlock, historyCount), offsetof(TalvinControlBlock, openCount)})
        if (c.data && c.size >= at + sizeof(int32_t))
            *reinterpret_cast<volatile int32_t*>(static_cast<char*>(c.data) + at) = -1;
    if (blocks.account.data && blocks.account.size >= sizeof(double)) {
        // Only the leading double is overwritten, which relies on the balance being the account's
        // first field.
        const double none = 0;
        std::memcpy(blocks.account.data, &none, sizeof none);
    }
}

}  // namespace talvin::paper
