// Open positions and history: commands 1 and 2 when the counts ask for
// them, then the position blocks into the host's records.
#pragma once
#include "common/unix_time.h"
#include "talvin2.h"

namespace talvin {

int RequestOpenPositions();
void RequestHistory();
// Copies n position block records of the named block into records[0..);
// never more than the view holds. Returns the number written: 0 when n <= 0
// or the block never mapped.
int CopyPositions(TalvinPosition* records, const char* blockName, int n,
                  const UnixTimeConverter& toDateTime);

// OpenPos and HistoryPos after the call frame.
int CopyOpenPositions(TalvinPosition* records);
int CopyHistory(TalvinPosition* records);

}  // namespace talvin
