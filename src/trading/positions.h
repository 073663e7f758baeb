// Open positions and history: commands 1 and 2 when the counts ask for
// them, then the position blocks into the host's records.
#pragma once
#include <cstdint>

#include "common/unix_time.h"
#include "talvin2.h"

namespace talvin {

// What a list request found: the count (-1 when none could be read or
// the advisor left none), whether any access reached the control block,
// whether the request was posted, and whether its answer was read to the
// end (its error, if any, journalled).
struct ListRequest {
    int32_t count = -1;
    bool reached = false;
    bool posted = false;
    bool reported = false;
};
ListRequest RequestOpenPositionList();
// The count to copy, 0 when it cannot be learned.
int RequestOpenPositions();
ListRequest RequestHistory();
// Copies n position block records of the named block into records[0..);
// never more than the view holds. Returns the number written: 0 when n <= 0
// or the block never mapped.
int CopyPositions(TalvinPosition* records, const char* blockName, int n,
                  const UnixTimeConverter& toDateTime);

// OpenPos and HistoryPos after the call frame: the number of records
// written; 0 for a list that is empty; TALVIN_NOT_POSTED when no access
// reached the control block; TALVIN_LIST_NOT_READ when the list was asked
// for or counted but could not be read. Each negative result is journalled,
// and so, once, the advisor's error on this call's request.
int CopyOpenPositions(TalvinPosition* records);
int CopyHistory(TalvinPosition* records);

}  // namespace talvin
