/*
 * talvin_bridge.h - the C interface of talvin-bridge.dll, the terminal
 * side of TALVIN2.dll inside MetaTrader 4.
 *
 * Shaped for MQL4's #import: every function is stdcall and exported under
 * its plain name; a `string` of MQL4 arrives as a UTF-16 const wchar_t*, an
 * `int&` as an int*, a `datetime` as 8 bytes (int64_t). Nothing calls back
 * into the expert: the expert calls in on its timer, hands over the
 * terminal's state, takes a command, carries it out and hands back the
 * outcome (TalvinBridge.mq4 is that expert).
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
#define TALVIN_BRIDGE_OWNED         1   /* another expert of this terminal owns the blocks */
#define TALVIN_BRIDGE_BLOCKS_EXIST  2   /* another program (terminal or advisor) owns them */
#define TALVIN_BRIDGE_NO_BLOCKS     3   /* a mapping could not be made */
#define TALVIN_BRIDGE_NO_WINDOW     4   /* the terminal window could not be made */
#define TALVIN_BRIDGE_BAD_RULE      5   /* the symbol rule has no single '*' */
#define TALVIN_BRIDGE_NOT_OWNER    -1   /* a call from an expert that does not own the blocks */

/* Fields of TalvinBridgeInt. */
#define TALVIN_BRIDGE_FIELD_TIMEFRAME 1
#define TALVIN_BRIDGE_FIELD_BARS      2
#define TALVIN_BRIDGE_FIELD_INTPARAM  3
#define TALVIN_BRIDGE_FIELD_TICKET    4
#define TALVIN_BRIDGE_FIELD_TAG       5

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the six blocks and the terminal window; `chart` is the chart's
 * window (WindowHandle), whose top-level window gets the library's
 * WM_CLOSE; `rule` maps terminal names to block form ("*", "*.pro", "m*").
 * TALVIN_BRIDGE_OWNED sets *owner to the owning expert's chart. */
int TALVIN_BRIDGE_API TalvinBridgeOpen(int chart, const wchar_t* rule, int* owner);
/* The owner lets go: status 128 (no advisor) stays in the control block
 * while the DLL is loaded; the window goes at once, the blocks with the
 * DLL. Another chart may open it then. */
int TALVIN_BRIDGE_API TalvinBridgeClose(int chart);

/* The terminal's state, each step before TalvinBridgeStep. Flags are 0/1. */
int TALVIN_BRIDGE_API TalvinBridgeState(int chart, int tradeAllowed, int connected, int dllsAllowed,
                                        int librariesAllowed, int64_t serverTime);
int TALVIN_BRIDGE_API TalvinBridgeAccount(int chart, double balance, double equity, double margin,
                                          double freeMargin);
/* Quote record `index` (0..99) by the terminal's name of the symbol. */
int TALVIN_BRIDGE_API TalvinBridgeQuote(int chart, int index, const wchar_t* name, double bid, double ask,
                                        int64_t time);
/* The order pool, each step before TalvinBridgeStep: every open or pending
 * order (OrdersTotal, by position), then TalvinBridgePool with the
 * history's length (OrdersHistoryTotal) and the ticket at its last position
 * (0: none). A list the library read that no longer matches the pool is
 * asked for again (its count goes back to -1). */
int TALVIN_BRIDGE_API TalvinBridgePoolOrder(int chart, int ticket, int type, double lots, double openPrice,
                                            double stopLoss, double takeProfit);
int TALVIN_BRIDGE_API TalvinBridgePool(int chart, int historyTotal, int lastHistoryTicket);
/* Publishes what was handed in (quotes 0..count-1), takes a command; the
 * result is the code waiting for the expert, or 0. */
int TALVIN_BRIDGE_API TalvinBridgeStep(int chart, int quoteCount);

/* The waiting command's parameters. */
int TALVIN_BRIDGE_API TalvinBridgeSymbolIs(int chart, const wchar_t* name);
int TALVIN_BRIDGE_API TalvinBridgeInt(int chart, int field);
double TALVIN_BRIDGE_API TalvinBridgeReal(int chart, int index);

/* Results: a record of the list asked for (1 history, 2 open). 1 when it
 * went in, 0 when left out (balance and credit records, list full). */
int TALVIN_BRIDGE_API TalvinBridgePosition(int chart, int ticket, const wchar_t* symbol, int type, int tag,
                                           int64_t openTime, double lots, int64_t closeTime, double openPrice,
                                           double stopLoss, double takeProfit, double price, double profit,
                                           const wchar_t* comment);
int TALVIN_BRIDGE_API TalvinBridgeBar(int chart, int64_t time, double open, double high, double low,
                                      double close, int volume);
/* Ends the command: errorCode (GetLastError, 0 success) and a note; the
 * text the library gets is the code's description and the note. */
int TALVIN_BRIDGE_API TalvinBridgeAnswer(int chart, int errorCode, const wchar_t* note);

#ifdef __cplusplus
}
#endif

#endif /* TALVIN_BRIDGE_H */
