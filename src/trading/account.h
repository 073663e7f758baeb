// The account record: command 3 when the block's first value is implausible,
// then the account block into the host's record.
#pragma once
#include "talvin2.h"

namespace talvin {

// True for a first account value above 0 and at most 30 000 000 (NaN fails).
bool AccountValuePlausible(double value);
// Posts command 3 when the account block's first value is implausible;
// tells whether it did, and whether its answer was read to the end (its
// error, if any, journalled).
struct AccountRequest {
    bool posted = false;
    bool reported = false;
};
AccountRequest RequestAccount();
// Account after the call frame: 0 with the record copied. With the record
// untouched (each journalled): TALVIN_NOT_POSTED when nothing was sent and
// the account block could not be read; TALVIN_ACCOUNT_NOT_READ when command
// 3 was posted (after the advisor's own error, if any, journalled once) and
// the block could not be read afterwards.
int CopyAccount(TalvinAccount* record);

}  // namespace talvin
