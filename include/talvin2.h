/*
 * talvin2.h - public interface of TALVIN2.dll for host programs.
 *
 * Plain C, usable from C++. A host either links the import library
 * (libtalvin2.a / talvin2.lib, plain names) or loads TALVIN2.dll with
 * LoadLibraryA and resolves the exports by name or ordinal; the pointer
 * types below serve the second way.
 *
 * Every text is 8-bit, code page 1251, NUL-terminated. Every time handed
 * to the host is a date-time: days since 1899-12-30 00:00, the fraction
 * being the time of day (1970-01-01 is 25569.0).
 */
#ifndef TALVIN2_H
#define TALVIN2_H

#include <stdint.h>

#if defined(_WIN32)
#  define TALVIN_STDCALL __stdcall
#else
   /* Native builds of the library's own tests: no calling convention. */
#  define TALVIN_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results shared by many exports. */
#define TALVIN_OK                  0
#define TALVIN_TERMINAL_CLOSED   999   /* no terminal window: journalled as well  */
#define TALVIN_NOT_FINISHED      101   /* the bridge advisor did not finish in time */
#define TALVIN_NO_TERMINAL_DAT     1   /* terminal.dat missing when the wait began */

/* Codes the library itself writes into the journal (protokol.dat). */
#define TALVIN_JOURNAL_START_FAILED    (-2)
#define TALVIN_JOURNAL_NOT_STARTING    (-3)
#define TALVIN_JOURNAL_NO_PATH         (-5)
#define TALVIN_JOURNAL_NO_QUOTE        (-6)
#define TALVIN_JOURNAL_BAD_TYPE        (-7)  /* NewPos: type outside 0..5, nothing posted */
#define TALVIN_JOURNAL_BAD_SYMBOL      (-8)  /* NewPos: symbol too long, nothing posted */
#define TALVIN_JOURNAL_NULL_POINTER    (-9)  /* a record or output pointer was null */

/* Status word bits (Diagnoz). */
#define TALVIN_STATUS_TRADE_DISABLED    1
#define TALVIN_STATUS_NO_SERVER         2
#define TALVIN_STATUS_DLL_DISABLED      4
#define TALVIN_STATUS_LOW_BALANCE       8
#define TALVIN_STATUS_LIBRARY_DENIED   16
#define TALVIN_STATUS_NO_CONTROL_BLOCK 32   /* produced by the library, never stored */
#define TALVIN_STATUS_NO_TERMINAL      64   /* produced by the library, never stored */
#define TALVIN_STATUS_NO_ADVISOR      128

#pragma pack(push, 1)

/* One bar of HistoryKot: 48 bytes. Bytes 44..47 are never written. */
typedef struct TalvinBar {
    double   barTime;     /*  0: date-time of the bar                        */
    double   barValue1;   /*  8: as the advisor delivers it (open)           */
    double   barValue2;   /* 16: (high)                                      */
    double   barValue3;   /* 24: (low)                                       */
    double   barValue4;   /* 32: (close)                                     */
    int32_t  barExtra;    /* 40: (volume)                                    */
    uint8_t  hostSpare[4];/* 44: left as the host put it                     */
} TalvinBar;

/* One position of OpenPos / HistoryPos: 136 bytes. */
typedef struct TalvinPosition {
    int32_t  posNumber1;     /*   0: ticket                                  */
    int32_t  posClearedInt;  /*   4: always 0                                */
    char     posText[8];     /*   8: symbol, at most 7 characters and NUL    */
    int16_t  posWord1;       /*  16: order type                              */
    int16_t  posWord2;       /*  18: advisor's word                          */
    int32_t  posNumber2;     /*  20: magic / tag                             */
    double   posTime1;       /*  24: open time, date-time                    */
    double   posValue1;      /*  32: volume in lots                          */
    double   posTime2;       /*  40: close time, date-time                   */
    double   posValue2;      /*  48: open price                              */
    double   posValue3;      /*  56: stop loss                               */
    double   posValue4;      /*  64: take profit                             */
    uint8_t  posCleared1[8]; /*  72: always zero bytes                       */
    uint8_t  posCleared2[8]; /*  80: always zero bytes                       */
    double   posValue5;      /*  88: close / current price                   */
    double   posValue6;      /*  96: profit                                  */
    uint8_t  posTrailer[32]; /* 104: left as the host put it                 */
} TalvinPosition;

/* The account of Account: 32 bytes, copied bit for bit. */
typedef struct TalvinAccount {
    double accountValue1;    /*  0: balance (must lie in (0, 30 000 000])    */
    double accountValue2;    /*  8: equity                                   */
    double accountValue3;    /* 16: margin                                   */
    double accountValue4;    /* 24: free margin                              */
} TalvinAccount;

#pragma pack(pop)

#if defined(__cplusplus) && __cplusplus >= 201103L
#  define TALVIN_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define TALVIN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#  define TALVIN_STATIC_ASSERT(c, m) typedef char talvin_assert_##__LINE__[(c) ? 1 : -1]
#endif
#include <stddef.h>
TALVIN_STATIC_ASSERT(sizeof(TalvinBar) == 48, "bar record is 48 bytes");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, barTime) == 0, "barTime");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, barValue1) == 8, "barValue1");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, barValue2) == 16, "barValue2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, barValue3) == 24, "barValue3");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, barValue4) == 32, "barValue4");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, barExtra) == 40, "barExtra");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, hostSpare) == 44, "bar spare");
TALVIN_STATIC_ASSERT(sizeof(TalvinPosition) == 136, "position record is 136 bytes");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posNumber1) == 0, "posNumber1");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posClearedInt) == 4, "posClearedInt");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posText) == 8, "posText");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posWord1) == 16, "posWord1");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posWord2) == 18, "posWord2");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posNumber2) == 20, "posNumber2");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posTime1) == 24, "posTime1");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posValue1) == 32, "posValue1");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posTime2) == 40, "posTime2");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posValue2) == 48, "posValue2");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posValue3) == 56, "posValue3");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posValue4) == 64, "posValue4");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posCleared1) == 72, "posCleared1");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posCleared2) == 80, "posCleared2");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posValue5) == 88, "posValue5");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posValue6) == 96, "posValue6");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, posTrailer) == 104, "posTrailer");
TALVIN_STATIC_ASSERT(sizeof(TalvinAccount) == 32, "account record is 32 bytes");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, accountValue2) == 8, "accountValue2");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, accountValue3) == 16, "accountValue3");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, accountValue4) == 24, "accountValue4");

/* The sixteen exports, ordinals 1..16. All are stdcall; those without
 * arguments remove nothing from the stack, so any convention reaches them. */
int         TALVIN_STDCALL Start(void);                                          /*  1 */
int         TALVIN_STDCALL Finish(void);                                         /*  2 */
int         TALVIN_STDCALL HistoryKot(const char* symbol, int timeframe,
                                      int barsWanted, TalvinBar* bars);          /*  3 */
int         TALVIN_STDCALL HistoryPos(TalvinPosition* records);                  /*  4 */
int         TALVIN_STDCALL Account(TalvinAccount* record);                       /*  5 */
int         TALVIN_STDCALL TikKot(const char* symbol, double* value1,
                                  double* value2, double* quoteTime);            /*  6 */
int         TALVIN_STDCALL OpenPos(TalvinPosition* records);                     /*  7 */
int         TALVIN_STDCALL NewPos(const char* symbol, int type, int intParam,
                                  double realParam1, double realParam2,
                                  double realParam3);                            /*  8 */
int         TALVIN_STDCALL ClosePos(int posNumber);                              /*  9 */
int         TALVIN_STDCALL ClosePosParam(int posNumber, int intParam,
                                         double realParam1);                     /* 10 */
int         TALVIN_STDCALL ClearCash(void);                                      /* 11 */
int         TALVIN_STDCALL ModifyOrder(int posNumber, double realParam1,
                                       double realParam2, double realParam3);    /* 12 */
const char* TALVIN_STDCALL LastError(void);                                      /* 13 */
int         TALVIN_STDCALL DeletePos(int posNumber);                             /* 14 */
int         TALVIN_STDCALL Diagnoz(void);                                        /* 15 */
double      TALVIN_STDCALL LastTime(void);                                       /* 16 */

/* Pointer types for hosts that load the library with LoadLibraryA. */
typedef int         (TALVIN_STDCALL *TalvinStartFn)(void);
typedef int         (TALVIN_STDCALL *TalvinFinishFn)(void);
typedef int         (TALVIN_STDCALL *TalvinHistoryKotFn)(const char*, int, int, TalvinBar*);
typedef int         (TALVIN_STDCALL *TalvinHistoryPosFn)(TalvinPosition*);
typedef int         (TALVIN_STDCALL *TalvinAccountFn)(TalvinAccount*);
typedef int         (TALVIN_STDCALL *TalvinTikKotFn)(const char*, double*, double*, double*);
typedef int         (TALVIN_STDCALL *TalvinOpenPosFn)(TalvinPosition*);
typedef int         (TALVIN_STDCALL *TalvinNewPosFn)(const char*, int, int, double, double, double);
typedef int         (TALVIN_STDCALL *TalvinClosePosFn)(int);
typedef int         (TALVIN_STDCALL *TalvinClosePosParamFn)(int, int, double);
typedef int         (TALVIN_STDCALL *TalvinClearCashFn)(void);
typedef int         (TALVIN_STDCALL *TalvinModifyOrderFn)(int, double, double, double);
typedef const char* (TALVIN_STDCALL *TalvinLastErrorFn)(void);
typedef int         (TALVIN_STDCALL *TalvinDeletePosFn)(int);
typedef int         (TALVIN_STDCALL *TalvinDiagnozFn)(void);
typedef double      (TALVIN_STDCALL *TalvinLastTimeFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TALVIN2_H */
