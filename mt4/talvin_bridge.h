/*
 * talvin_bridge.h - the C interface of talvin-bridge.dll, the terminal
 * side of TALVIN2.dll inside MetaTrader 4.
 *
 * Shaped for MQL4's #import: every function is stdcall and exported under
 * its plain name; a `string` of MQL4 arrives as a UTF-16 const wchar_t*, an
 * `int&` as an int*, a `long&` as an int64_t*, a `datetime` and a `long`
 * as 8 bytes (int64_t). Nothing calls back into the expert: the expert
 * calls in on its timer, hands over the terminal's state, takes a command,
 * carries it out and hands back the outcome (TalvinBridge.mq4 is that
 * expert).
 *
 * `chart` is the calling expert's ChartID() (a `long` of MQL4): each chart
 * has its own, two charts of one symbol and period included. Every call
 * but TalvinBridgeOpen and TalvinBridgeVersion answers
 * TALVIN_BRIDGE_NOT_OWNER (or 0) to a chart that does not own the bridge.
 *
 * One step of the expert, on its timer:
 *   TalvinBridgeState, TalvinBridgeAccount, TalvinBridgeQuote (each
 *   published symbol), TalvinBridgePoolOrder (each open or pending order),
 *   TalvinBridgePool, then TalvinBridgeStep. A code above 0 that Step
 *   returns is the command to carry out: read its parameters
 *   (TalvinBridgeSymbolIs, TalvinBridgeInt, TalvinBridgeReal), hand in
 *   records (TalvinBridgePosition, TalvinBridgeBar) and end it with
 *   TalvinBridgeAnswer, all before the step returns.
 * Step hands each command out once and never again. A command still
 * unanswered at the next Step was left by the expert: the DLL answers it
 * then (128 for a trade, whose outcome it cannot know; 2 otherwise). Codes the bridge does not know (whatever their sign), trades
 * with a parameter that is no finite number, and trades the published
 * permissions forbid are answered inside the DLL and never handed out, so
 * the expert sees only the codes it carries out.
 */
#ifndef TALVIN_BRIDGE_H
#define TALVIN_BRIDGE_H

#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32) && !defined(_WIN64)
#  define TALVIN_BRIDGE_API __stdcall
#else
#  define TALVIN_BRIDGE_API
#endif

/* Results of TalvinBridgeOpen. */
#define TALVIN_BRIDGE_OK            0
#define TALVIN_BRIDGE_OWNED         1   /* an expert of this terminal owns the bridge already */
#define TALVIN_BRIDGE_BLOCKS_EXIST  2   /* another program (terminal or advisor) owns the blocks */
#define TALVIN_BRIDGE_NO_BLOCKS     3   /* a mapping could not be made */
#define TALVIN_BRIDGE_NO_WINDOW     4   /* the terminal window could not be made */
#define TALVIN_BRIDGE_BAD_RULE      5   /* the symbol rule has no single '*' */
#define TALVIN_BRIDGE_NOT_OWNER    -1   /* a call from an expert that does not own the bridge */

/* Fields of TalvinBridgeInt. */
#define TALVIN_BRIDGE_FIELD_TIMEFRAME 1
#define TALVIN_BRIDGE_FIELD_BARS      2
#define TALVIN_BRIDGE_FIELD_INTPARAM  3
#define TALVIN_BRIDGE_FIELD_TICKET    4
#define TALVIN_BRIDGE_FIELD_TAG       5

#ifdef __cplusplus
extern "C" {
#endif

/* The DLL's version as MAJOR * 10000 + MINOR * 100 + PATCH (2.0.0: 20000),
 * for the expert's start line in the Experts tab. Any chart may ask. */
int TALVIN_BRIDGE_API TalvinBridgeVersion(void);

/* Makes the six blocks and the terminal window and makes `chart` (the
 * expert's ChartID()) the owner; `chartWindow` is the chart's window
 * handle (ChartGetInteger(0, CHART_WINDOW_HANDLE), as an int), whose
 * top-level window gets the library's WM_CLOSE (0: the DLL looks for the
 * terminal's main window itself when the WM_CLOSE comes); `rule` maps
 * terminal names to block form ("*", "*.pro", "m*"). While any chart owns
 * the bridge, every other Open is refused with TALVIN_BRIDGE_OWNED and
 * *owner set to the owning chart's id (the expert names it in its alert and
 * stays idle), a second Open of the owning chart itself included. On any
 * other refusal nothing is left behind: the expert alerts and fails its
 * start. */
int TALVIN_BRIDGE_API TalvinBridgeOpen(int64_t chart, int chartWindow, const wchar_t* rule, int64_t* owner);
/* The owner lets go, from OnDeinit (and from OnInit when the timer does
 * not start): status 128 (no advisor) stays in the control block while the
 * DLL is loaded, the blocks go with the DLL. A command still unanswered is
 * answered (128 for a trade: its outcome is unknown). Returns within about
 * 2 s, well inside the terminal's limit for OnDeinit; another chart may
 * open at once. */
int TALVIN_BRIDGE_API TalvinBridgeClose(int64_t chart);

/* The terminal's state, each step before TalvinBridgeStep. Flags are 0/1:
 *   terminalTradeAllowed  TerminalInfoInteger(TERMINAL_TRADE_ALLOWED)
 *   programTradeAllowed   MQLInfoInteger(MQL_TRADE_ALLOWED)
 *   expertEnabled         IsExpertEnabled()
 *   connected             IsConnected()
 *   dllsAllowed           IsDllsAllowed()
 *   librariesAllowed      IsLibrariesAllowed()
 * Not IsTradeAllowed(): it is also false while the trade context is busy,
 * which is no lack of permission. The permission bit (1) of the status word
 * is set when any of the first three is 0, and trade commands are then
 * answered 133 without reaching the expert; a busy context is the expert's
 * to wait out (146: wait, RefreshRates, send again, a bounded number of
 * times). */
int TALVIN_BRIDGE_API TalvinBridgeState(int64_t chart, int terminalTradeAllowed, int programTradeAllowed,
                                        int expertEnabled, int connected, int dllsAllowed,
                                        int librariesAllowed, int64_t serverTime);
/* AccountBalance, AccountEquity, AccountMargin, AccountFreeMargin. A value
 * that is no finite number is published as 0 (and a balance that is none
 * sets the low-balance bit). */
int TALVIN_BRIDGE_API TalvinBridgeAccount(int64_t chart, double balance, double equity, double margin,
                                          double freeMargin);
/* Quote record `index` (0..99) by the terminal's name of the symbol. 1 when
 * taken; 0 for an index out of range or a bid or ask that is no positive
 * finite number, and that record stays empty: the expert counts what was
 * taken and passes that count to TalvinBridgeStep. */
int TALVIN_BRIDGE_API TalvinBridgeQuote(int64_t chart, int index, const wchar_t* name, double bid, double ask,
                                        int64_t time);
/* The order pool, each step before TalvinBridgeStep: every open or pending
 * order (OrdersTotal, by position), then TalvinBridgePool with the
 * history's length (OrdersHistoryTotal) and the ticket at its last position
 * (0: none). A list the library read that no longer matches the pool is
 * asked for again (its count goes back to -1), but never while the host
 * that asked for it may still be reading it. */
int TALVIN_BRIDGE_API TalvinBridgePoolOrder(int64_t chart, int ticket, int type, double lots, double openPrice,
                                            double stopLoss, double takeProfit);
int TALVIN_BRIDGE_API TalvinBridgePool(int64_t chart, int historyTotal, int lastHistoryTicket);
/* Publishes what was handed in (quotes 0..quoteCount-1), takes a command;
 * the result is a command code above 0 to carry out and answer now, 0 for
 * none, or TALVIN_BRIDGE_NOT_OWNER. */
int TALVIN_BRIDGE_API TalvinBridgeStep(int64_t chart, int quoteCount);

/* The waiting command's parameters. */
int TALVIN_BRIDGE_API TalvinBridgeSymbolIs(int64_t chart, const wchar_t* name);
int TALVIN_BRIDGE_API TalvinBridgeInt(int64_t chart, int field);
double TALVIN_BRIDGE_API TalvinBridgeReal(int64_t chart, int index);

/* Results: a record of the list asked for (1 history, 2 open). 1 when it
 * went in, 0 when left out (balance and credit records, list full).
 * profit, swap and commission are OrderProfit(), OrderSwap() and
 * OrderCommission(): the record's profit is their sum, what the trade made
 * on the account (docs/protocol.md). */
int TALVIN_BRIDGE_API TalvinBridgePosition(int64_t chart, int ticket, const wchar_t* symbol, int type, int tag,
                                           int64_t openTime, double lots, int64_t closeTime, double openPrice,
                                           double stopLoss, double takeProfit, double price, double profit,
                                           double swap, double commission, const wchar_t* comment);
/* A bar of the series asked for, oldest first. */
int TALVIN_BRIDGE_API TalvinBridgeBar(int64_t chart, int64_t time, double open, double high, double low,
                                      double close, int volume);
/* Ends the command: errorCode (GetLastError, 0 success) and a note; the
 * text the library gets is the code's description and the note. For a
 * trade the expert answers only after its own retries (146, 129, 135, 136,
 * 138) have run out. 1 when a command was waiting. */
int TALVIN_BRIDGE_API TalvinBridgeAnswer(int64_t chart, int errorCode, const wchar_t* note);

#ifdef __cplusplus
}
#endif

#endif /* TALVIN_BRIDGE_H */
