/*
 * talvin2_blocks.h - the six named shared-memory blocks between TALVIN2.dll
 * and the bridge advisor that runs inside the terminal.
 *
 * The advisor creates and owns the blocks; the library opens each one for a
 * single access (open, map the whole view, read or write, unmap, close) and
 * holds nothing between accesses. Layouts are little-endian and fixed to the
 * byte; every offset is checked below. Both sides include this header.
 */
#ifndef TALVIN2_BLOCKS_H
#define TALVIN2_BLOCKS_H

#include <stddef.h>
#include <stdint.h>
#include "talvin2.h"

#define TALVIN_BLOCK_CONTROL   "MMFSharedDataX1"
#define TALVIN_BLOCK_BARS      "MMFSharedDataX2"
#define TALVIN_BLOCK_HISTORY   "MMFSharedDataX3"
#define TALVIN_BLOCK_OPEN      "MMFSharedDataX4"
#define TALVIN_BLOCK_ACCOUNT   "MMFSharedDataX5"
#define TALVIN_BLOCK_QUOTES    "MMFSharedDataX6"

/* Command codes in TalvinControlBlock.command; 0 = mailbox free. */
#define TALVIN_CMD_NONE          0
#define TALVIN_CMD_HISTORY       1   /* fill the history block and historyCount       */
#define TALVIN_CMD_OPEN          2   /* fill the open-positions block and openCount   */
#define TALVIN_CMD_ACCOUNT       3   /* fill the account block                        */
#define TALVIN_CMD_BARS          5   /* symbol, timeframe, barsWanted -> bar block    */
#define TALVIN_CMD_NEW_BASE      6   /* 6 + type (0..5): new position / order         */
#define TALVIN_CMD_NEW_LAST     11
#define TALVIN_CMD_MODIFY       12   /* posNumber, realParam1..3                      */
#define TALVIN_CMD_CLOSE_PARAM  13   /* posNumber, intParam, realParam1               */
#define TALVIN_CMD_CLOSE        14   /* posNumber                                     */
#define TALVIN_CMD_DELETE       15   /* posNumber                                     */

/* Control block "MMFSharedDataX1": at least 416 bytes. The comment of each
 * field names its writer. No padding: offsets are the natural ones. */
typedef struct TalvinControlBlock {
    int32_t  command;        /*   0 lib posts a code; advisor sets 0 once taken   */
    char     symbol[32];     /*   4 lib: block-form symbol for 5 and 6..11        */
    int32_t  status;         /*  36 advisor: status bits                          */
    int32_t  done;           /*  40 lib 0 on post; advisor nonzero when finished  */
    int32_t  spareWord;      /*  44 lib: 0 on reset only                          */
    int32_t  historyCount;   /*  48 advisor; lib -1 on reset                      */
    int32_t  barCount;       /*  52 advisor; lib -1 on reset                      */
    int32_t  openCount;      /*  56 advisor; lib -1 on reset                      */
    int32_t  intParam;       /*  60 lib: 6..11, 13                                */
    int32_t  posNumber;      /*  64 lib: 12..15                                   */
    int32_t  reserved;       /*  68 nobody                                        */
    double   realParam1;     /*  72 lib: 6..13 (single precision, widened)        */
    double   realParam2;     /*  80 lib: 6..12                                    */
    double   realParam3;     /*  88 lib: 6..12                                    */
    int32_t  timeframe;      /*  96 lib: 5                                        */
    int32_t  barsWanted;     /* 100 lib: 5                                        */
    int32_t  randomTag;      /* 104 lib: 6..11, 100000..599999                    */
    uint32_t serverTime;     /* 108 advisor: Unix seconds                         */
    int32_t  errorCode;      /* 112 advisor; lib 0 on reset                       */
    char     errorText[300]; /* 116 advisor: at most 299 characters and NUL       */
} TalvinControlBlock;

#define TALVIN_CONTROL_BLOCK_MIN_SIZE 416u

/* Bar block "MMFSharedDataX2": barCount records of 48 bytes. */
typedef struct TalvinBlockBar {
    uint32_t barUnixTime;    /*  0 */
    uint8_t  unused4[4];     /*  4 */
    double   barValue1;      /*  8 */
    double   barValue2;      /* 16 */
    double   barValue3;      /* 24 */
    double   barValue4;      /* 32 */
    int32_t  barExtra;       /* 40 */
    uint8_t  unused44[4];    /* 44 */
} TalvinBlockBar;

/* Position blocks "MMFSharedDataX3" (history) and "MMFSharedDataX4" (open):
 * records of 144 bytes. */
typedef struct TalvinBlockPosition {
    int32_t  posNumber1;     /*   0 */
    uint8_t  unused4[4];     /*   4 */
    char     posText[16];    /*   8 at most 15 characters and NUL */
    int16_t  posWord1;       /*  24 */
    uint8_t  unused26[2];    /*  26 */
    int16_t  posWord2;       /*  28 */
    uint8_t  unused30[2];    /*  30 */
    int32_t  posNumber2;     /*  32 */
    uint32_t posUnixTime1;   /*  36 */
    double   posValue1;      /*  40 */
    uint32_t posUnixTime2;   /*  48 */
    uint8_t  unused52[4];    /*  52 */
    double   posValue2;      /*  56 */
    double   posValue3;      /*  64 */
    double   posValue4;      /*  72 */
    uint8_t  unused80[16];   /*  80 */
    double   posValue5;      /*  96 */
    double   posValue6;      /* 104 */
    uint8_t  unused112[32];  /* 112 */
} TalvinBlockPosition;

/* Account block "MMFSharedDataX5": its first 32 bytes are a TalvinAccount. */
#define TALVIN_ACCOUNT_BLOCK_MIN_SIZE 32u

/* Quote block "MMFSharedDataX6": the library looks at records 0..99. */
typedef struct TalvinBlockQuote {
    uint8_t  unused0[4];     /*  0 */
    char     quoteSymbol[20];/*  4 block form, at most 19 characters and NUL */
    double   quoteValue1;    /* 24 bid */
    double   quoteValue2;    /* 32 ask; a quote is present only when > 0 */
    uint32_t quoteUnixTime;  /* 40 */
    uint8_t  unused44[4];    /* 44 */
} TalvinBlockQuote;

#define TALVIN_QUOTE_RECORDS 100
#define TALVIN_QUOTE_BLOCK_MIN_SIZE (48u * TALVIN_QUOTE_RECORDS)

TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, command) == 0, "command");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, symbol) == 4, "symbol");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, status) == 36, "status");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, done) == 40, "done");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, spareWord) == 44, "spareWord");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, historyCount) == 48, "historyCount");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, barCount) == 52, "barCount");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, openCount) == 56, "openCount");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, intParam) == 60, "intParam");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, posNumber) == 64, "posNumber");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, reserved) == 68, "reserved");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, realParam1) == 72, "realParam1");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, realParam2) == 80, "realParam2");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, realParam3) == 88, "realParam3");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, timeframe) == 96, "timeframe");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, barsWanted) == 100, "barsWanted");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, randomTag) == 104, "randomTag");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, serverTime) == 108, "serverTime");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, errorCode) == 112, "errorCode");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, errorText) == 116, "errorText");
TALVIN_STATIC_ASSERT(offsetof(TalvinControlBlock, errorText) + 300 == 416, "errorText ends at 416");
TALVIN_STATIC_ASSERT(sizeof(TalvinControlBlock) == 416, "control block is 416 bytes");

TALVIN_STATIC_ASSERT(sizeof(TalvinBlockBar) == 48, "block bar is 48 bytes");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockBar, barValue1) == 8, "barValue1");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockBar, barValue2) == 16, "barValue2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockBar, barValue3) == 24, "barValue3");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockBar, barValue4) == 32, "barValue4");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockBar, barExtra) == 40, "barExtra");

TALVIN_STATIC_ASSERT(sizeof(TalvinBlockPosition) == 144, "block position is 144 bytes");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posText) == 8, "posText");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posWord1) == 24, "posWord1");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posWord2) == 28, "posWord2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posNumber2) == 32, "posNumber2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posUnixTime1) == 36, "posUnixTime1");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posValue1) == 40, "posValue1");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posUnixTime2) == 48, "posUnixTime2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posValue2) == 56, "posValue2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posValue3) == 64, "posValue3");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posValue4) == 72, "posValue4");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posValue5) == 96, "posValue5");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockPosition, posValue6) == 104, "posValue6");

TALVIN_STATIC_ASSERT(sizeof(TalvinBlockQuote) == 48, "block quote is 48 bytes");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockQuote, quoteSymbol) == 4, "quoteSymbol");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockQuote, quoteValue1) == 24, "quoteValue1");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockQuote, quoteValue2) == 32, "quoteValue2");
TALVIN_STATIC_ASSERT(offsetof(TalvinBlockQuote, quoteUnixTime) == 40, "quoteUnixTime");

#endif /* TALVIN2_BLOCKS_H */
