// The account record: command 3 when the block's first value is implausible,
// then the account block into the host's record.
#pragma once
#include "talvin2.h"

namespace talvin {

// True for a first account value above 0 and at most 30 000 000 (NaN fails).
bool AccountValuePlausible(double value);
// Posts command 3 when the account block's first value is implausible.
void RequestAccount();
// Account after the call frame: 0 with the record copied; TALVIN_NOT_POSTED
// (journalled, after the advisor's own error if any) when no access mapped
// the account block, the record untouched.
int CopyAccount(TalvinAccount* record);

}  // namespace talvin
