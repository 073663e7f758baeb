// The sixteen exports. Each begins with the call frame, hands the work to
// its module, and lets no exception reach the host.
#include "talvin2.h"

#include "channel/mailbox.h"
#include "frame/call_frame.h"
#include "services/journal.h"
#include "services/messages.h"
#include "frame/start_finish.h"
#include "frame/status.h"
#include "services/terminal_window.h"
#include "services/working_folder.h"
#include "platform/platform.h"
#include "market/bars.h"
#include "market/quote.h"
#include "trading/account.h"
#include "trading/positions.h"
#include "trading/trade_commands.h"

namespace {

using namespace talvin;

template <class Result, class Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
    const os::FloatState host = os::EnterLibraryFloatState();
    Result result = onFailure;
    try {
        result = body();
    } catch (...) {
    }
    os::LeaveLibraryFloatState(host);
    return result;
}

// A null record or output pointer would have the library write to address
// 0 inside the host; the call is refused and journalled instead.
int RefuseNullPointer(int result) {
    JournalAppend(MSG_NULL_POINTER, TALVIN_JOURNAL_NULL_POINTER);
    return result;
}

}  // namespace

extern "C" {

int TALVIN_STDCALL Start(void) {
    return Guarded(-1, [] { return StartTerminal(); });
}

int TALVIN_STDCALL Finish(void) {
    return Guarded(-1, [] { return FinishTerminal(); });
}

int TALVIN_STDCALL HistoryKot(const char* symbol, int timeframe, int barsWanted, TalvinBar* bars) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        if (!bars) return RefuseNullPointer(0);
        return HistoryKotRequest(symbol, timeframe, barsWanted, bars);
    });
}

int TALVIN_STDCALL HistoryPos(TalvinPosition* records) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        if (!records) return RefuseNullPointer(0);
        return CopyHistory(records);
    });
}

int TALVIN_STDCALL Account(TalvinAccount* record) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        if (!record) return RefuseNullPointer(0);
        return CopyAccount(record);
    });
}

int TALVIN_STDCALL TikKot(const char* symbol, double* value1, double* value2, double* quoteTime) {
    return Guarded(-1, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        if (!value1 || !value2 || !quoteTime) return RefuseNullPointer(-1);
        return ReadQuote(symbol, value1, value2, quoteTime);
    });
}

int TALVIN_STDCALL OpenPos(TalvinPosition* records) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        if (!records) return RefuseNullPointer(0);
        return CopyOpenPositions(records);
    });
}

int TALVIN_STDCALL NewPos(const char* symbol, int type, int intParam, double realParam1,
                          double realParam2, double realParam3) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return PostNewPosition(symbol, type, intParam, realParam1, realParam2, realParam3);
    });
}

int TALVIN_STDCALL ClosePos(int posNumber) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return PostClosePosition(posNumber);
    });
}

int TALVIN_STDCALL ClosePosParam(int posNumber, int intParam, double realParam1) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return PostClosePositionParam(posNumber, intParam, realParam1);
    });
}

int TALVIN_STDCALL ClearCash(void) {
    return Guarded(0, [] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return ResetControlBlock();
    });
}

int TALVIN_STDCALL ModifyOrder(int posNumber, double realParam1, double realParam2,
                               double realParam3) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return PostModifyOrder(posNumber, realParam1, realParam2, realParam3);
    });
}

const char* TALVIN_STDCALL LastError(void) {
    return Guarded<const char*>("", [] { return LastErrorText(); });
}

int TALVIN_STDCALL DeletePos(int posNumber) {
    return Guarded(0, [&] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return PostDeletePosition(posNumber);
    });
}

int TALVIN_STDCALL Diagnoz(void) {
    return Guarded(0, [] {
        if (!EnterCallFrame()) return RESULT_TERMINAL_CLOSED;
        return ReadStatus();
    });
}

double TALVIN_STDCALL LastTime(void) {
    return Guarded(DATE_TIME_1970, [] {
        if (!EnterCallFrame()) return static_cast<double>(RESULT_TERMINAL_CLOSED);
        return ReadServerTime();
    });
}

}  // extern "C"
