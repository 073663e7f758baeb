// Keeps the account block and both position lists current between
// commands.
//
// The library asks for the account only when the balance it finds is
// implausible, and for a list only when its count is -1; whatever else it
// finds it takes as current. A terminal's advisor therefore refreshes them
// as the market moves: Publish writes the account block on every call, and
// a list with its count whenever the list changed (the open list changes
// with every price, through current prices and floating profit). Records
// are written before their count.
#pragma once

#include <vector>

#include "advisor/bridge_advisor.h"
#include "papertrade/engine/market.h"

namespace talvin::paper {

class LiveBlocks {
public:
    explicit LiveBlocks(const Market& market) : market_(market) {}
    void Publish(const advisor::BlockSet& blocks);

private:
    const Market& market_;
    std::vector<TalvinBlockPosition> lastOpen_, lastHistory_;
    uint64_t historyRevision_ = 0;
    bool first_ = true;
};

// Tester mode: the lists and the account are written only as answers, and
// marked stale whenever the clock moves (both counts -1, a balance of 0), so
// that the host's next OpenPos, HistoryPos and Account post a command.
void MarkListsAndAccountStale(const advisor::BlockSet& blocks);

}  // namespace talvin::paper
