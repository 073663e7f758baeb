// The advisor's status word and the warnings that ask the user whether to
// go on waiting while it reports a problem.
#pragma once

namespace talvin {

// The status word as stored; TALVIN_STATUS_NO_CONTROL_BLOCK when the
// control block cannot be read within TALVIN_ACCESS_ATTEMPTS accesses;
// TALVIN_STATUS_NO_TERMINAL without a terminal window.
int ReadStatus();

enum class WarningOutcome { None, Yes, No };
// Shows the warning of the first set bit, in a fixed order; None when no
// warning bit is set.
WarningOutcome AskStatusWarning(int status);

}  // namespace talvin
