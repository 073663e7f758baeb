#pragma once
#include "talvin2.h"

namespace talvin {

// True for a first account value above 0 and at most 30 000 000 (NaN fails).
bool AccountValuePlausible(double value);
// Posts command 3 when the account block's first value is implausible.
void RequestAccount();
// Account after the call frame: always 0.
int CopyAccount(TalvinAccount* record);

}  // namespace talvin
