// The advisor's status word and the warnings that ask the user whether to
// go on waiting while it reports a problem.
#pragma once

namespace talvin {

// The status word as stored; 32 when the control block cannot be read in
// 100 accesses; 64 without a terminal window.
int ReadStatus();

enum class WarningOutcome { None, Yes, No };
// Shows the warning of the first set bit, in a fixed order; None when no
// warning bit is set.
WarningOutcome AskStatusWarning(int status);

}  // namespace talvin
