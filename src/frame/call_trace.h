// The opt-in trace of every export call: when the environment variable
// TALVIN2_TRACE names a file, each call appends one line to it.
//
//   <local time>\ttid=<thread>\t<export>\t<arguments>\tresult=<r>\tms=<d>\taccesses=<n>\tpauses=<n>\t[journal=<code>]
//   [\tunlocked=<n>]
//
// The last field is there only when n of the call's exchanges went on
// without the exchange lock (its wait ran out, or it could not be opened).
//
// The variable is read at every call, so a host may set or clear it while
// it runs. The file is opened and closed within the call, like the journal,
// and each line is appended in one write, so calls that overlap give whole
// lines. A trace that cannot be written is dropped; it never changes a
// result. Unset, a call reads the variable and nothing more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/call_counters.h"

namespace talvin {

inline constexpr char TRACE_VARIABLE[] = "TALVIN2_TRACE";
inline constexpr size_t TRACE_ARGUMENTS_SIZE = 160;
inline constexpr size_t TRACE_RESULT_SIZE = 160;

class CallTrace {
public:
    explicit CallTrace(const char* exportName);
    bool Active() const { return active_; }
    // Writes the line; `arguments` and `result` are already formatted.
    void Finish(const char* arguments, const char* result);

private:
    bool active_ = false;
    const char* exportName_;
    char path_[300];
    uint64_t startMicros_ = 0;
    CallCounters start_;
};

// Argument and result texts as the trace writes them.
// "EUR/USD", or null; at most `maxChars` characters, never more than the
// export itself reads of the host's text.
void TraceSymbol(char* out, size_t size, const char* symbol, size_t maxChars = 31);
// The same when `read`; otherwise "unread" (or null): a traced call never
// touches host memory that the same call untraced would not.
void TraceSymbolIfRead(char* out, size_t size, const char* symbol, bool read, size_t maxChars = 31);
void TraceText(char* out, size_t size, const char* text);       // quoted, tabs and line breaks as blanks

}  // namespace talvin
