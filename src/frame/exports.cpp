// The sixteen exports. Each begins with the call frame, hands the work to
// its module, and lets no exception reach the host.
#include "talvin2.h"

#include <cstdio>

#include "channel/exchange_lock.h"
#include "channel/mailbox.h"
#include "common/journal.h"
#include "common/last_error.h"
#include "common/messages.h"
#include "common/terminal_window.h"
#include "common/working_folder.h"
#include "frame/call_trace.h"
#include "frame/start_finish.h"
#include "frame/status.h"
#include "market/bars.h"
#include "market/quote.h"
#include "platform/platform.h"
#include "trading/account.h"
#include "trading/positions.h"
#include "trading/trade_commands.h"

namespace {

using namespace talvin;

// Guarded picks the overload by the export's result type, so these three decide how results look
// in the trace: plain integer, six decimals, or quoted text.
void FormatResult(int result, char (&out)[TRACE_RESULT_SIZE]) { std::snprintf(out, sizeof out, "%d", result); }
void FormatResult(double result, char (&out)[TRACE_RESULT_SIZE]) { std::snprintf(out, sizeof out, "%.6f", result); }
void FormatResult(const char* result, char (&out)[TRACE_RESULT_SIZE]) { TraceText(out, sizeof out, result); }

// Every export: the library's floating-point state, no exception to the
// host, and the call's trace line when tracing is on. `describe` writes the
// arguments as the trace shows them; it runs only when tracing.
template <class Result, class Describe, class Body>
Result Guarded(const char* name, Result onFailure, Describe&& describe, Body&& body) noexcept {
    // Entered ahead of the try and left after it, so the host gets its own state back on the
    // normal path and after an exception alike.
    const os::FloatState host = os::EnterLibraryFloatState();
    // Stands until the body returns. An exception in the body leaves onFailure as the result; one
    // thrown later, while the trace line is being made, leaves the body's result untouched.
    Result result = onFailure;
    try {
        // Made before the body, so that the starting clock and counters come before the call's
        // accesses, pauses and journal lines.
        CallTrace trace(name);
        CallLockBudget lockBudget;   // one bound for all the call's waits for the exchange lock
        result = body();
        // The arguments are described after the body has run; the exports with a symbol rely on
        // this, since their symbolRead flag has its final value only then. A call that ended in an
        // exception skips this block and leaves no trace line.
        if (trace.Active()) {
            char arguments[TRACE_ARGUMENTS_SIZE] = "";
            describe(arguments);
            char text[TRACE_RESULT_SIZE];
            FormatResult(result, text);
            trace.Finish(arguments, text);
        }
    } catch (...) {
    }
    os::LeaveLibraryFloatState(host);
    return result;
}

inline void NoArguments(char (&)[TRACE_ARGUMENTS_SIZE]) {}

// The first steps of every data and trade export: the working folder read
// anew, then a terminal window looked for; without one the call journals
// "terminal closed" with TALVIN_TERMINAL_CLOSED and goes no further.
bool EnterCallFrame() {
    // Must come before JournalAppend, which builds its path from this thread's stored folder;
    // otherwise the line would go to the folder of an earlier call.
    RefreshWorkingFolder();
    if (TerminalOpen()) return true;
    JournalAppend(MSG_TERMINAL_CLOSED, TALVIN_TERMINAL_CLOSED);
    return false;
}

// ", null" after the other arguments when a record pointer is null.
const char* NullMark(const void* p) { return p ? "" : ", null"; }

// A null record or output pointer would have the library write to address
// 0 inside the host; the call is refused and journalled instead.
int RefuseNullPointer(int result) {
    // The journal gets the reason, while the host gets the value its export uses for failure: 0,
    // or TALVIN_NO_QUOTE from TikKot.
    JournalAppend(MSG_NULL_POINTER, TALVIN_JOURNAL_NULL_POINTER);
    return result;
}

}  // namespace

extern "C" {

// Start and Finish go without EnterCallFrame, which would turn them away whenever no terminal
// window is open.
int TALVIN_STDCALL Start(void) {
    return Guarded("Start", TALVIN_START_FAILED, NoArguments, [] { return StartTerminal(); });
}

int TALVIN_STDCALL Finish(void) {
    return Guarded("Finish", TALVIN_START_FAILED, NoArguments, [] { return FinishTerminal(); });
}

int TALVIN_STDCALL HistoryKot(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars) {
    // Shared by reference between the two lambdas: the body sets it once the terminal and pointer
    // tests are passed, and the trace reads it afterwards. A call turned away earlier shows its
    // symbol as "unread".
    bool symbolRead = false;
    return Guarded("HistoryKot", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) {
        char sym[48];
        TraceSymbolIfRead(sym, sizeof sym, symbol, symbolRead, HOST_SYMBOL_AREA - 1);   // as much as the request reads
        std::snprintf(a, sizeof a, "%s, %d, %d%s", sym, timeframe, barsWanted, NullMark(bars));
    }, [&] {
        // The terminal test comes before the pointer test, so a call that fails both returns
        // TALVIN_TERMINAL_CLOSED and journals that reason alone.
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        if (!bars) return RefuseNullPointer(0);
        symbolRead = true;
        return HistoryKotRequest(symbol, timeframe, barsWanted, bars);
    });
}

int TALVIN_STDCALL HistoryPos(TalvinPosition* records) {
    return Guarded("HistoryPos", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) { std::snprintf(a, sizeof a, "%s", records ? "" : "null"); }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        if (!records) return RefuseNullPointer(0);
        return CopyHistory(records);
    });
}

int TALVIN_STDCALL Account(TalvinAccount* record) {
    return Guarded("Account", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) { std::snprintf(a, sizeof a, "%s", record ? "" : "null"); }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        if (!record) return RefuseNullPointer(0);
        return CopyAccount(record);
    });
}

int TALVIN_STDCALL TikKot(const char* symbol, double* value1, double* value2, double* quoteTime) {
    bool symbolRead = false;
    return Guarded("TikKot", TALVIN_NO_QUOTE, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) {
        char sym[48];
        TraceSymbolIfRead(sym, sizeof sym, symbol, symbolRead);
        // One mark serves all three outputs: value1 is passed on only when none is null, so a null
        // quoteTime alone still gives ", null", without telling which pointer it was.
        std::snprintf(a, sizeof a, "%s%s", sym, NullMark(value1 && value2 && quoteTime ? value1 : nullptr));
    }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        if (!value1 || !value2 || !quoteTime) return RefuseNullPointer(TALVIN_NO_QUOTE);
        symbolRead = true;
        return ReadQuote(symbol, value1, value2, quoteTime);
    });
}

int TALVIN_STDCALL OpenPos(TalvinPosition* records) {
    return Guarded("OpenPos", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) { std::snprintf(a, sizeof a, "%s", records ? "" : "null"); }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        if (!records) return RefuseNullPointer(0);
        return CopyOpenPositions(records);
    });
}

int TALVIN_STDCALL NewPos(const char* symbol, int type, int intParam, double realParam1,
                          double realParam2, double realParam3) {
    bool symbolRead = false;
    return Guarded("NewPos", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) {
        char sym[48];
        TraceSymbolIfRead(sym, sizeof sym, symbol, symbolRead);
        // %.6g keeps six significant digits, so 1.234567 is traced as 1.23457 while the body gets
        // the full value. The longest text is 47 characters of symbol, 26 for the integers and 45
        // for the reals, 118 in all, within TRACE_ARGUMENTS_SIZE.
        std::snprintf(a, sizeof a, "%s, %d, %d, %.6g, %.6g, %.6g", sym, type, intParam, realParam1, realParam2,
                      realParam3);
    }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        // The flag's address is handed over instead of being set here: PostNewPosition settles
        // whether the symbol is read, and the trace shows "unread" for a symbol unless the flag
        // comes back true.
        return PostNewPosition(symbol, type, intParam, realParam1, realParam2, realParam3, &symbolRead);
    });
}

int TALVIN_STDCALL ClosePos(int posNumber) {
    return Guarded("ClosePos", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) { std::snprintf(a, sizeof a, "%d", posNumber); }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        return PostClosePosition(posNumber);
    });
}

int TALVIN_STDCALL ClosePosParam(int posNumber, int intParam, double realParam1) {
    return Guarded("ClosePosParam", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) {
        std::snprintf(a, sizeof a, "%d, %d, %.6g", posNumber, intParam, realParam1);
    }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        return PostClosePositionParam(posNumber, intParam, realParam1);
    });
}

int TALVIN_STDCALL ClearCash(void) {
    return Guarded("ClearCash", 0, NoArguments, [] {
        // Without a terminal window the control block is left as it is; the reset is not
        // attempted.
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        return ResetControlBlock();
    });
}

int TALVIN_STDCALL ModifyOrder(int posNumber, double realParam1, double realParam2,
                               double realParam3) {
    return Guarded("ModifyOrder", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) {
        std::snprintf(a, sizeof a, "%d, %.6g, %.6g, %.6g", posNumber, realParam1, realParam2, realParam3);
    }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        return PostModifyOrder(posNumber, realParam1, realParam2, realParam3);
    });
}

const char* TALVIN_STDCALL LastError(void) {
    // Skips EnterCallFrame on purpose: with the terminal closed it would journal a new line, and
    // that line would replace the very reason the host asks for. LastErrorText refreshes the
    // working folder itself.
    return Guarded<const char*>("LastError", "", NoArguments, [] { return LastErrorText(); });
}

int TALVIN_STDCALL DeletePos(int posNumber) {
    return Guarded("DeletePos", 0, [&](char (&a)[TRACE_ARGUMENTS_SIZE]) { std::snprintf(a, sizeof a, "%d", posNumber); }, [&] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        return PostDeletePosition(posNumber);
    });
}

int TALVIN_STDCALL Diagnoz(void) {
    return Guarded("Diagnoz", 0, NoArguments, [] {
        if (!EnterCallFrame()) return TALVIN_TERMINAL_CLOSED;
        return ReadStatus();
    });
}

double TALVIN_STDCALL LastTime(void) {
    // After an exception the host gets 1970-01-01, the same value UnixTimeConverter gives for a
    // time outside its range.
    return Guarded("LastTime", DATE_TIME_1970, NoArguments, [] {
        // The cast gives both returns of the lambda one type, double; the host must therefore
        // compare the result with the code before it takes it for a date.
        if (!EnterCallFrame()) return static_cast<double>(TALVIN_TERMINAL_CLOSED);
        return ReadServerTime();
    });
}

}  // extern "C"
