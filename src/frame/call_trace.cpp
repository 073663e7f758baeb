/*
 * Measures a call by difference: construction copies the thread's running counters and the clock,
 * and finishing subtracts those from the current values and appends one line to the trace file.
 * Both steps must run on the same thread, since the counters belong to it. The text helpers blank
 * control characters, so a symbol or a result text cannot split the line or add fields to it.
 */
#include "frame/call_trace.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace talvin {

namespace {
void QuoteInto(char* out, size_t size, const char* text, size_t maxChars) {
    if (size == 0) return;
    size_t n = 0;
    if (n + 1 < size) out[n++] = '"';
    // The limit is tested before text[i], so no byte beyond maxChars is read. Room for the closing
    // quote and the NUL is held back: size 6 takes three characters.
    for (size_t i = 0; i < maxChars && text[i] && n + 2 < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out[n++] = (c < 32 || c == '"') ? ' ' : static_cast<char>(c);
    }
    if (n + 1 < size) out[n++] = '"';
    out[n] = '\0';
}
}  // namespace

void TraceSymbol(char* out, size_t size, const char* symbol, size_t maxChars) {
    if (!symbol) {
        std::snprintf(out, size, "null");
        return;
    }
    QuoteInto(out, size, symbol, maxChars);
}

void TraceSymbolIfRead(char* out, size_t size, const char* symbol, bool read, size_t maxChars) {
    if (symbol && !read) {
        std::snprintf(out, size, "unread");
        return;
    }
    TraceSymbol(out, size, symbol, maxChars);
}

void TraceText(char* out, size_t size, const char* text) { QuoteInto(out, size, text ? text : "", size); }

CallTrace::CallTrace(const char* exportName) : exportName_(exportName) {
    // On this early return path_ holds nothing usable; Finish therefore tests active_ before it
    // touches the other members.
    if (os::EnvironmentVariable(TRACE_VARIABLE, path_, sizeof path_) == 0) return;
    active_ = true;
    start_ = ThisThreadCounters();
    startMicros_ = os::MonotonicMicroseconds();
}

void CallTrace::Finish(const char* arguments, const char* result) {
    if (!active_) return;
    const uint64_t micros = os::MonotonicMicroseconds() - startMicros_;
    const CallCounters& now = ThisThreadCounters();
    const os::LocalTime t = os::CurrentLocalTime();
    char journal[32] = "";
    // lastJournalCode outlives the call that set it, so only a changed line count shows that the
    // code belongs to this call.
    if (now.journalLines != start_.journalLines)
        std::snprintf(journal, sizeof journal, "journal=%d", static_cast<int>(now.lastJournalCode));
    // An exchange that went on without the exchange lock marks the line
    // with one field more; without one the line is as it always was.
    char unlocked[32] = "";
    if (now.unlockedExchanges != start_.unlockedExchanges)
        std::snprintf(unlocked, sizeof unlocked, "\tunlocked=%u",
                      static_cast<unsigned>(now.unlockedExchanges - start_.unlockedExchanges));
    char line[640];
    const int n = std::snprintf(
        line, sizeof line,
        "%04d-%02d-%02d %02d:%02d:%02d.%03d\ttid=%u\t%s\t%s\tresult=%s\tms=%u.%03u\taccesses=%u\tpauses=%u\t%s%s\r\n",
        t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds, static_cast<unsigned>(os::CurrentThreadId()),
        exportName_, arguments, result, static_cast<unsigned>(micros / 1000u), static_cast<unsigned>(micros % 1000u),
        static_cast<unsigned>(now.accesses - start_.accesses), static_cast<unsigned>(now.pauses - start_.pauses),
        journal, unlocked);
    if (n <= 0) return;
    // snprintf returns the length the whole text would have had; the clamp keeps the append from
    // reading past the buffer.
    const size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    os::AppendToFile(path_, line, length);
}

}  // namespace talvin
