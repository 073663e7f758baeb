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

/* Results shared by many exports. TALVIN_TERMINAL_CLOSED is the one name of
 * the terminal-closed result inside the library as well. */
#define TALVIN_OK                  0
#define TALVIN_TERMINAL_CLOSED   999   /* no terminal window: journalled as well  */
#define TALVIN_NOT_FINISHED      101   /* the bridge advisor did not finish in time */
#define TALVIN_NO_TERMINAL_DAT     1   /* terminal.dat missing when the wait began */

/* Results of single exports. */
#define TALVIN_START_FAILED       (-1)  /* Start: the terminal is not ready; Finish: no window */
#define TALVIN_NO_QUOTE           (-1)  /* TikKot: no quote of the symbol              */
#define TALVIN_NEWPOS_NO_TERMINAL_DAT (-1) /* NewPos: terminal.dat missing, nothing posted */

/* Codes the library itself writes into the journal (protokol.dat). */
#define TALVIN_JOURNAL_START_FAILED    (-2)
#define TALVIN_JOURNAL_NOT_STARTING    (-3)
#define TALVIN_JOURNAL_NO_PATH         (-5)
#define TALVIN_JOURNAL_NO_QUOTE        (-6)
#define TALVIN_JOURNAL_BAD_TYPE        (-7)  /* NewPos: type outside 0..5, nothing posted */
#define TALVIN_JOURNAL_BAD_SYMBOL      (-8)  /* NewPos: symbol too long, nothing posted */
#define TALVIN_JOURNAL_NULL_POINTER    (-9)  /* a record or output pointer was null */
#define TALVIN_JOURNAL_NOT_POSTED     (-10)  /* no access reached the block: nothing was */
                                             /* handed to the advisor, a retry is safe   */

/* Result of NewPos, ClosePos, ClosePosParam, ModifyOrder, DeletePos, ClearCash
 * and Account when the control block (the account block for Account) could
 * not be mapped in any attempt: nothing was written, and a journal line with
 * the same code says so. */
#define TALVIN_NOT_POSTED  TALVIN_JOURNAL_NOT_POSTED

/* Codes of a command that could not be trusted to its end, journalled and,
 * where a result is named, returned. */
#define TALVIN_JOURNAL_LATE_ANSWER    (-11)  /* journal only: the advisor's late answer  */
                                             /* to an earlier command of this process,   */
                                             /* taken before the next command was posted */
#define TALVIN_JOURNAL_UNANSWERED     (-12)  /* journal only: an earlier command of this */
                                             /* process got no answer within the bound   */
                                             /* and was given up before the next post    */
#define TALVIN_LIST_NOT_READ          (-13)  /* OpenPos, HistoryPos: the list was asked   */
                                             /* for or counted, but could not be read    */
#define TALVIN_ACCOUNT_NOT_READ       (-14)  /* Account: command 3 was posted, the account */
                                             /* block could not be read afterwards       */
#define TALVIN_JOURNAL_LOCK_TIMED_OUT (-15)  /* journal only: another caller held the    */
                                             /* exchange lock for this call's 10 minutes; */
                                             /* the exchange went on without it          */
#define TALVIN_JOURNAL_LOCK_UNAVAILABLE (-16) /* journal only: the exchange lock could be */
                                             /* neither opened nor created; the exchange */
                                             /* went on without it                       */

/* Sizes of the blocks written by the reference advisor and the paper
 * terminal of this project (not a bound the library keeps: the library
 * copies what the advisor's block holds, the host provides room for it). */
#define TALVIN_REFERENCE_POSITION_RECORDS 10000  /* MMFSharedDataX3, MMFSharedDataX4 */
#define TALVIN_REFERENCE_BAR_RECORDS      100000 /* MMFSharedDataX5 */
/* Their views are page-rounded: room for 10012 position records and 100010
 * bars covers any count those blocks' views can hold, whatever count the
 * advisor writes. */
#define TALVIN_POSITION_ROOM 10012
#define TALVIN_BAR_ROOM      100010
/* The same sizes by the names the Pascal unit and the Python module size
 * their arrays with: an advisor with larger blocks needs larger arrays. */
#define TALVIN_MAX_POSITIONS TALVIN_REFERENCE_POSITION_RECORDS
#define TALVIN_MAX_BARS      TALVIN_REFERENCE_BAR_RECORDS

/* Order types: NewPos's type and a position's type (posWord1). What they
 * mean is the advisor's; the reference advisor, the paper terminal and the
 * MetaTrader 4 bridge give them the meaning of MetaTrader's OP_BUY ...
 * OP_SELLSTOP (docs/protocol.md). */
#define TALVIN_ORDER_BUY        0
#define TALVIN_ORDER_SELL       1
#define TALVIN_ORDER_BUY_LIMIT  2
#define TALVIN_ORDER_SELL_LIMIT 3
#define TALVIN_ORDER_BUY_STOP   4
#define TALVIN_ORDER_SELL_STOP  5
#define TALVIN_ORDER_TYPE_COUNT 6

/* Why a history record left the open list: its reason (posWord2), in the
 * words of the reference advisor and the paper terminal. */
#define TALVIN_REASON_CLOSED        0   /* ClosePos, or ClosePosParam of the whole volume   */
#define TALVIN_REASON_STOP_LOSS     1
#define TALVIN_REASON_TAKE_PROFIT   2
#define TALVIN_REASON_DELETED       3   /* DeletePos of a pending order                     */
#define TALVIN_REASON_STOP_OUT      4
#define TALVIN_REASON_PARTLY_CLOSED 5   /* ClosePosParam of part; the rest gets a new ticket */
#define TALVIN_REASON_CANCELLED     6   /* a pending order with no free margin when it fired */
#define TALVIN_REASON_COUNT         7

/* HistoryKot timeframes, minutes per bar; 0 asks for the resolution of the
 * terminal's own data. */
#define TALVIN_M1      1
#define TALVIN_M5      5
#define TALVIN_M15    15
#define TALVIN_M30    30
#define TALVIN_H1     60
#define TALVIN_H4    240
#define TALVIN_D1   1440
#define TALVIN_W1  10080
#define TALVIN_MN1 43200

/* Status word bits (Diagnoz). */
#define TALVIN_STATUS_TRADE_DISABLED    1
#define TALVIN_STATUS_NO_SERVER         2
#define TALVIN_STATUS_DLL_DISABLED      4
#define TALVIN_STATUS_LOW_BALANCE       8
#define TALVIN_STATUS_LIBRARY_DENIED   16
#define TALVIN_STATUS_NO_CONTROL_BLOCK 32   /* produced by the library, never stored */
#define TALVIN_STATUS_NO_TERMINAL      64   /* produced by the library, never stored */
#define TALVIN_STATUS_NO_ADVISOR      128

/* Every field of the three records has its protocol name (barTime,
 * posValue6, ...) and, where the compiler has anonymous unions, the name a
 * host programmer expects (time, profit, ...) for the same bytes: C11, C++,
 * and GCC, Clang and MSVC in their older C modes as an extension.
 * TALVIN_HOST_FIELD_NAMES says which; define TALVIN_NEUTRAL_NAMES_ONLY (or
 * Windows' NONAMELESSUNION) before the include for the protocol names
 * alone. The layout is the same either way. */
#if defined(TALVIN_NEUTRAL_NAMES_ONLY) || defined(NONAMELESSUNION)
#  define TALVIN_HOST_FIELD_NAMES 0
#elif defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#  define TALVIN_HOST_FIELD_NAMES 1
#elif defined(__GNUC__)
   /* Keeps -pedantic quiet in C89 and C99 mode. */
#  define TALVIN_HOST_FIELD_NAMES 1
#  define TALVIN_RECORD_ __extension__
#elif defined(_MSC_VER) && defined(_MSC_EXTENSIONS)
#  define TALVIN_HOST_FIELD_NAMES 1
#  define TALVIN_MSC_NAMELESS_
#  pragma warning(push)
#  pragma warning(disable: 4201) /* nameless struct/union */
#else
#  define TALVIN_HOST_FIELD_NAMES 0
#endif
#ifndef TALVIN_RECORD_
#  define TALVIN_RECORD_
#endif

/* TALVIN_FIELD_(type, protocolName, hostName): one field, two names. */
#if TALVIN_HOST_FIELD_NAMES
#  define TALVIN_FIELD_(type, protocolName, hostName) \
       union { type protocolName; type hostName; };
#else
#  define TALVIN_FIELD_(type, protocolName, hostName) type protocolName;
#endif

#pragma pack(push, 1)

/* One bar of HistoryKot: 48 bytes. Bytes 44..47 are never written. */
TALVIN_RECORD_ typedef struct TalvinBar {
    TALVIN_FIELD_(double,  barTime,   time)   /*  0: date-time of the bar    */
    TALVIN_FIELD_(double,  barValue1, open)   /*  8: as the advisor delivers it */
    TALVIN_FIELD_(double,  barValue2, high)   /* 16                          */
    TALVIN_FIELD_(double,  barValue3, low)    /* 24                          */
    TALVIN_FIELD_(double,  barValue4, close)  /* 32                          */
    TALVIN_FIELD_(int32_t, barExtra,  volume) /* 40: tick volume             */
    uint8_t  hostSpare[4];                    /* 44: left as the host put it */
} TalvinBar;

/* One position of OpenPos / HistoryPos: 136 bytes. */
TALVIN_RECORD_ typedef struct TalvinPosition {
    TALVIN_FIELD_(int32_t, posNumber1, ticket)     /*   0                       */
    int32_t  posClearedInt;                        /*   4: always 0             */
    TALVIN_FIELD_(char,    posText[8], symbol[8])  /*   8: at most 7 characters and NUL */
    TALVIN_FIELD_(int16_t, posWord1,   type)       /*  16: order type (TALVIN_ORDER_*) */
    TALVIN_FIELD_(int16_t, posWord2,   reason)     /*  18: advisor's word; the paper
                                                          terminal's history says how a
                                                          record ended (TALVIN_REASON_*) */
    TALVIN_FIELD_(int32_t, posNumber2, magic)      /*  20: magic / tag          */
    TALVIN_FIELD_(double,  posTime1,   openTime)   /*  24: date-time            */
    TALVIN_FIELD_(double,  posValue1,  lots)       /*  32: volume in lots       */
    TALVIN_FIELD_(double,  posTime2,   closeTime)  /*  40: date-time            */
    TALVIN_FIELD_(double,  posValue2,  openPrice)  /*  48                       */
    TALVIN_FIELD_(double,  posValue3,  stopLoss)   /*  56                       */
    TALVIN_FIELD_(double,  posValue4,  takeProfit) /*  64                       */
    uint8_t  posCleared1[8];                       /*  72: always zero bytes    */
    uint8_t  posCleared2[8];                       /*  80: always zero bytes    */
    TALVIN_FIELD_(double,  posValue5,  closePrice) /*  88: close / current price */
    TALVIN_FIELD_(double,  posValue6,  profit)     /*  96                       */
    uint8_t  posTrailer[32];                       /* 104: left as the host put it */
} TalvinPosition;

/* The account of Account: 32 bytes, copied bit for bit. */
TALVIN_RECORD_ typedef struct TalvinAccount {
    TALVIN_FIELD_(double, accountValue1, balance)    /*  0: must lie in (0, 30 000 000] */
    TALVIN_FIELD_(double, accountValue2, equity)     /*  8 */
    TALVIN_FIELD_(double, accountValue3, margin)     /* 16 */
    TALVIN_FIELD_(double, accountValue4, freeMargin) /* 24 */
} TalvinAccount;

#pragma pack(pop)
#undef TALVIN_FIELD_
#undef TALVIN_RECORD_
#ifdef TALVIN_MSC_NAMELESS_
#  pragma warning(pop)
#  undef TALVIN_MSC_NAMELESS_
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#  define TALVIN_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define TALVIN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#  define TALVIN_JOIN2_(a, b) a##b
#  define TALVIN_JOIN_(a, b) TALVIN_JOIN2_(a, b)
#  define TALVIN_STATIC_ASSERT(c, m) typedef char TALVIN_JOIN_(talvin_assert_, __LINE__)[(c) ? 1 : -1]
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
#if TALVIN_HOST_FIELD_NAMES
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, time) == 0, "time");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, open) == 8, "open");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, high) == 16, "high");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, low) == 24, "low");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, close) == 32, "close");
TALVIN_STATIC_ASSERT(offsetof(TalvinBar, volume) == 40, "volume");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, ticket) == 0, "ticket");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, symbol) == 8, "symbol");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, type) == 16, "type");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, reason) == 18, "reason");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, magic) == 20, "magic");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, openTime) == 24, "openTime");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, lots) == 32, "lots");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, closeTime) == 40, "closeTime");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, openPrice) == 48, "openPrice");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, stopLoss) == 56, "stopLoss");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, takeProfit) == 64, "takeProfit");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, closePrice) == 88, "closePrice");
TALVIN_STATIC_ASSERT(offsetof(TalvinPosition, profit) == 96, "profit");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, balance) == 0, "balance");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, equity) == 8, "equity");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, margin) == 16, "margin");
TALVIN_STATIC_ASSERT(offsetof(TalvinAccount, freeMargin) == 24, "freeMargin");
#endif
/* The offsets above hold in 32- and 64-bit builds alike: the records hold
 * no pointer and no long, and the int and double of the records and the
 * exports have one width on both. */
TALVIN_STATIC_ASSERT(sizeof(int) == 4, "int is 32 bits on 32- and 64-bit Windows");
TALVIN_STATIC_ASSERT(sizeof(double) == 8, "double is 64 bits");

/* The sixteen exports: the one list of them. Each row gives the name, the
 * ordinal, the bytes of arguments a 32-bit stdcall callee removes (the @N of
 * its decoration), the result type and the parameters. The prototypes and
 * the pointer types TalvinStartFn ... TalvinLastTimeFn below are made from
 * it, and so is the run-time loader of talvin2_loader.h; a host that needs
 * its own table can expand it the same way:
 *
 *     #define ROW(name, ordinal, bytes, result, params) puts(#name);
 *     TALVIN_EXPORT_TABLE(ROW)
 *
 * All are stdcall; those without arguments remove nothing from the stack,
 * so any convention reaches them. 64-bit Windows has one convention and no
 * decoration; the ordinals and names are the same there. */
#define TALVIN_EXPORT_TABLE(X) \
    X(Start,          1,  0, int,         (void)) \
    X(Finish,         2,  0, int,         (void)) \
    X(HistoryKot,     3, 16, int,         (const char* symbol, int timeframe, \
                                           int barsWanted, TalvinBar* bars)) \
    X(HistoryPos,     4,  4, int,         (TalvinPosition* records)) \
    X(Account,        5,  4, int,         (TalvinAccount* record)) \
    X(TikKot,         6, 16, int,         (const char* symbol, double* value1, \
                                           double* value2, double* quoteTime)) \
    X(OpenPos,        7,  4, int,         (TalvinPosition* records)) \
    X(NewPos,         8, 36, int,         (const char* symbol, int type, int intParam, \
                                           double realParam1, double realParam2, \
                                           double realParam3)) \
    X(ClosePos,       9,  4, int,         (int posNumber)) \
    X(ClosePosParam, 10, 16, int,         (int posNumber, int intParam, double realParam1)) \
    X(ClearCash,     11,  0, int,         (void)) \
    X(ModifyOrder,   12, 28, int,         (int posNumber, double realParam1, \
                                           double realParam2, double realParam3)) \
    X(LastError,     13,  0, const char*, (void)) \
    X(DeletePos,     14,  4, int,         (int posNumber)) \
    X(Diagnoz,       15,  0, int,         (void)) \
    X(LastTime,      16,  0, double,      (void))

#define TALVIN_EXPORT_COUNT 16

/* Prototypes, for hosts that link the import library. */
#define TALVIN_DECLARE_EXPORT_(name, ordinal, bytes, result, params) \
    result TALVIN_STDCALL name params;
TALVIN_EXPORT_TABLE(TALVIN_DECLARE_EXPORT_)
#undef TALVIN_DECLARE_EXPORT_

/* Pointer types for hosts that load the library at run time. */
#define TALVIN_DECLARE_POINTER_(name, ordinal, bytes, result, params) \
    typedef result (TALVIN_STDCALL *Talvin##name##Fn) params;
TALVIN_EXPORT_TABLE(TALVIN_DECLARE_POINTER_)
#undef TALVIN_DECLARE_POINTER_

#ifdef __cplusplus
}
#endif

#endif /* TALVIN2_H */
