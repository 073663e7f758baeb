/*
 * robot_c.c - talvin_robot_c.exe: the path of the Pascal sample robot
 * (examples/pascal/robot.dpr) as a C host that loads TALVIN2.dll at run
 * time through talvin2_loader.h. Built for x86-64 it is the 64-bit host of
 * tests/wine/e2e_win64.sh, talking through the 64-bit library to the
 * 32-bit paper terminal.
 *
 *   talvin_robot_c.exe --dll PATH STEP...     (steps as in robot.dpr, plus
 *                                              "exports")
 *
 * It prints the "= " lines of robot.dpr --exact (records in the line
 * layout of talvin_block_dump.exe, reals with 17 significant digits, times
 * as Unix seconds and the date-time the host got) for
 * tests/hosts/check_report.py. Before its first call it sets the
 * floating-point state a Delphi host has (exceptions unmasked), so that
 * every call shows whether the library hands that state back.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "talvin2_loader.h"

/* The name handed to the library; BLOCK_SYMBOL below is the form the position records carry in
   posText, so FindTicket compares with that one. */
#define SYMBOL "EUR/USD"
#define BLOCK_SYMBOL "EURUSD"
#define BARS_WANTED 5
/* Written over records before a call, so bytes the library leaves alone print as A5 rather than as
   zeros that look like an answer. As a double the pattern is a tiny negative number, so an
   unwritten time comes out of UnixOf as -2209161600. */
#define HOST_FILL 0xA5
/* The state Delphi and Free Pascal programs start with: invalid operation,
 * zero divide and overflow unmasked. */
#define HOST_X87 0x1372
/* The same three exceptions unmasked for SSE: the mask bits set here are denormal, underflow and
   precision, and the sticky flag bits start at zero. */
#define HOST_MXCSR 0x1900
/* The most records a list of the paper terminal can hold. */
#define MAX_POSITIONS 10000

static TalvinExports dll;
static int failures;
static TalvinPosition* positions;

static unsigned ReadX87(void) {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
static unsigned ReadMxcsr(void) {
    uint32_t m;
    __asm__ volatile("stmxcsr %0" : "=m"(m));
    return m;
}
/* fnclex has to come before fldcw: an x87 exception flag still set when its mask is lifted would
   fault at the next waiting floating-point instruction. */
static void SetHostFloatState(void) {
    uint16_t cw = HOST_X87;
    uint32_t m = HOST_MXCSR;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
    __asm__ volatile("ldmxcsr %0" : : "m"(m));
}
/* MXCSR holds sticky exception flags beside the masks, so host arithmetic between a library call
   and this line can change the printed word. */
static void FloatState(void) { printf("= fpu %04X %04X\n", ReadX87(), ReadMxcsr()); }

/* Day 25569 is 1970-01-01 in the date-time count of days. 45000.5 gives 19431.5 days, or
   1678881600. Rounding matters because a second is not an exact fraction of a day in a double;
   truncation could land one second early. */
static long long UnixOf(double t) { return llround((t - 25569.0) * 86400.0); }

/* The caller provides 2 * n + 1 characters. The closing NUL is written separately so that n = 0
   still yields an empty string. */
static void Hex(const void* bytes, size_t n, char* out) {
    const unsigned char* p = (const unsigned char*)bytes;
    for (size_t k = 0; k < n; ++k) sprintf(out + 2 * k, "%02X", p[k]);
    out[2 * n] = '\0';
}

/* Prints the floating-point state before asking for LastError, so the line shows what the command
   itself left behind. A code other than TALVIN_OK raises the failure count but does not stop later
   steps. */
static void Outcome(const char* what, int code) {
    printf("= result %s %d\n", what, code);
    FloatState();
    if (code != TALVIN_OK) {
        ++failures;
        printf("%s: failed with %d (%s)\n", what, code, dll.LastError());
    } else {
        printf("%s: done\n", what);
    }
}

static void PrintPosition(const char* list, int k, const TalvinPosition* p) {
    /* One character longer than the field, so a posText that fills it without a NUL still prints
       as a terminated string. */
    char symbol[sizeof p->posText + 1];
    char cleared[2 * 16 + 1], trailer[2 * sizeof p->posTrailer + 1];
    memcpy(symbol, p->posText, sizeof p->posText);
    symbol[sizeof p->posText] = '\0';
    Hex(p->posCleared1, sizeof p->posCleared1, cleared);
    /* Starts on the NUL that ended the first field's digits, joining both fields into one word.
       The buffer has room for 16 bytes in total. */
    Hex(p->posCleared2, sizeof p->posCleared2, cleared + 2 * sizeof p->posCleared1);
    Hex(p->posTrailer, sizeof p->posTrailer, trailer);
    printf("= %s %d %d %s %d %d %d %lld %.17g %lld %.17g %.17g %.17g %.17g %.17g %d %s %s %.17g %.17g\n",
           list, k, (int)p->posNumber1, symbol, p->posWord1, p->posWord2, (int)p->posNumber2,
           UnixOf(p->posTime1), p->posValue1, UnixOf(p->posTime2), p->posValue2, p->posValue3,
           p->posValue4, p->posValue5, p->posValue6, (int)p->posClearedInt, cleared, trailer,
           p->posTime1, p->posTime2);
}

/* Nonzero asks for open positions, zero for history. Neither export is told the buffer's size, so
   the buffer must hold the longest possible list. Refilling it before the call keeps records of an
   earlier list from passing as new ones. */
static int ReadList(int open) {
    memset(positions, HOST_FILL, sizeof(TalvinPosition) * MAX_POSITIONS);
    int n = open ? dll.OpenPos(positions) : dll.HistoryPos(positions);
    FloatState();
    return n;
}

static void ShowList(int open) {
    const char* list = open ? "open" : "history";
    int n = ReadList(open);
    printf("= %s_count %d\n", list, n);
    /* The count is already in the report by now. This check keeps the loop inside the buffer; an
       empty list is valid and not a failure. */
    if (n < 0 || n > MAX_POSITIONS) {
        ++failures;
        printf("%s: %d records?\n", list, n);
        return;
    }
    for (int k = 0; k < n; ++k) PrintPosition(list, k, &positions[k]);
}

/* The highest ticket of our symbol with that order type; 0 when none. */
static int FindTicket(int type) {
    int best = 0, n = ReadList(1);
    /* A negative result from ReadList skips the loop and ends as "none". Comparing 8 characters
       takes in the NUL after EURUSD, so a longer name such as EURUSDm does not match. Of tickets
       101, 205 and 150, 205 is returned. */
    for (int k = 0; k < n; ++k)
        if (positions[k].posWord1 == type && strncmp(positions[k].posText, BLOCK_SYMBOL, 8) == 0 &&
            positions[k].posNumber1 > best)
            best = positions[k].posNumber1;
    if (!best) {
        ++failures;
        printf("no position of type %d of %s is open\n", type, BLOCK_SYMBOL);
    }
    return best;
}

/* Every export found by name is the one at its ordinal. */
static void CheckExports(void) {
    const TalvinExportInfo* rows = TalvinExportInfoTable();
    /* Expanded from the export table in table order; the comparison below relies on rows[k] and
       byName[k] describing the same export. */
    const void* byName[TALVIN_EXPORT_COUNT] = {
#define TALVIN_ROBOT_MEMBER_(name, ordinal, bytes, result, params) (const void*)dll.name,
        TALVIN_EXPORT_TABLE(TALVIN_ROBOT_MEMBER_)
#undef TALVIN_ROBOT_MEMBER_
    };
    int same = 0;
    for (int k = 0; k < TALVIN_EXPORT_COUNT; ++k) {
        /* MAKEINTRESOURCEA passes the ordinal in place of a name pointer, which makes
           GetProcAddress look up by number. */
        FARPROC p = GetProcAddress(dll.module, MAKEINTRESOURCEA(rows[k].ordinal));
        if (p && (const void*)p == byName[k]) {
            ++same;
        } else {
            ++failures;
            printf("export %s is not ordinal %d\n", rows[k].name, rows[k].ordinal);
        }
    }
    printf("= exports %d %d\n", TALVIN_EXPORT_COUNT, same);
}

static void Step(const char* name) {
    char what[120];
    int ticket;
    printf("= step %s\n", name);
    if (!strcmp(name, "exports")) {
        CheckExports();
    } else if (!strcmp(name, "start")) {
        Outcome("start", dll.Start());
    } else if (!strcmp(name, "status")) {
        int word = dll.Diagnoz();
        printf("= status %d\n", word);
        FloatState();
    } else if (!strcmp(name, "time")) {
        double t = dll.LastTime();
        FloatState();   /* before this host's own arithmetic raises a flag */
        printf("= time %lld %.17g\n", UnixOf(t), t);
    } else if (!strcmp(name, "quote")) {
        double bid = 0, ask = 0, t = 0;
        int r = dll.TikKot(SYMBOL, &bid, &ask, &t);
        FloatState();
        if (r != 0) {
            ++failures;
            printf("no quote: %d\n", r);
            return;
        }
        printf("= quote %s %.17g %.17g %lld %.17g\n", BLOCK_SYMBOL, bid, ask, UnixOf(t), t);
    } else if (!strcmp(name, "bars")) {
        TalvinBar bars[BARS_WANTED];
        char spare[2 * sizeof bars[0].hostSpare + 1];
        memset(bars, HOST_FILL, sizeof bars);
        int n = dll.HistoryKot(SYMBOL, 60, BARS_WANTED, bars);
        FloatState();
        printf("= bar_count %d\n", n);
        /* Unlike the position lists, zero bars counts as a failure here. */
        if (n <= 0 || n > BARS_WANTED) {
            ++failures;
            printf("no bars: %d\n", n);
            return;
        }
        for (int k = 0; k < n; ++k) {
            Hex(bars[k].hostSpare, sizeof bars[k].hostSpare, spare);
            printf("= bar %d %lld %.17g %.17g %.17g %.17g %d %s %.17g\n", k, UnixOf(bars[k].barTime),
                   bars[k].barValue1, bars[k].barValue2, bars[k].barValue3, bars[k].barValue4,
                   (int)bars[k].barExtra, spare, bars[k].barTime);
        }
    } else if (!strcmp(name, "account")) {
        TalvinAccount a;
        memset(&a, HOST_FILL, sizeof a);
        int r = dll.Account(&a);
        FloatState();
        if (r != 0) {
            ++failures;
            printf("no account: %d\n", r);
            return;
        }
        printf("= account %.17g %.17g %.17g %.17g\n", a.accountValue1, a.accountValue2, a.accountValue3,
               a.accountValue4);
    } else if (!strcmp(name, "buy")) {
        Outcome("buy EUR/USD 0.20", dll.NewPos(SYMBOL, 0, 3, 0.20, 0, 0));
    } else if (!strcmp(name, "buy-limit")) {
        /* The limit price travels in the integer parameter as 1.09000 * 100000 = 109000; the first
           real parameter is the volume. */
        Outcome("buy limit EUR/USD 0.10 at 1.09000", dll.NewPos(SYMBOL, 2, 109000, 0.10, 0, 0));
    } else if (!strcmp(name, "positions")) {
        ShowList(1);
    } else if (!strcmp(name, "history")) {
        ShowList(0);
    } else if (!strcmp(name, "modify")) {
        /* Needs an open position of type 0, such as the buy step makes. On 0 FindTicket has
           already counted the failure, so nothing is sent. */
        if (!(ticket = FindTicket(0))) return;
        snprintf(what, sizeof what, "modify %d", ticket);
        Outcome(what, dll.ModifyOrder(ticket, 0, 1.09500, 1.12000));
    } else if (!strcmp(name, "part-close")) {
        if (!(ticket = FindTicket(0))) return;
        snprintf(what, sizeof what, "close 0.05 lots of %d", ticket);
        Outcome(what, dll.ClosePosParam(ticket, 3, 0.05));
    } else if (!strcmp(name, "close")) {
        if (!(ticket = FindTicket(0))) return;
        snprintf(what, sizeof what, "close %d", ticket);
        Outcome(what, dll.ClosePos(ticket));
    } else if (!strcmp(name, "delete")) {
        /* Type 2 is what the buy-limit step places, so that step has to come earlier. */
        if (!(ticket = FindTicket(2))) return;
        snprintf(what, sizeof what, "delete %d", ticket);
        Outcome(what, dll.DeletePos(ticket));
    } else if (!strcmp(name, "journal")) {
        /* Type 9 lies outside the accepted order types, so the library refuses it with -7 and
           posts no command. The refusal is the expected result and is not added to failures. */
        int r = dll.NewPos(SYMBOL, 9, 0, 0.10, 0, 0);
        FloatState();
        printf("= result journal %d\n", r);
        const char* text = dll.LastError();
        size_t n = strlen(text);
        char* raw = (char*)malloc(2 * n + 1);
        /* The 1251 text in UTF-16 code units, as the Pascal helper gives it. */
        wchar_t wide[256];
        char* units = (char*)malloc(4 * 256 + 1);
        Hex(text, n, raw);
        /* Trims the blanks and line end around the text. The unsigned casts below matter: as a
           signed char, a Cyrillic byte such as 0xCD is -51 and would be trimmed as if it were a
           blank. */
        int start = 0, end = (int)n;
        while (start < end && (unsigned char)text[start] <= ' ') ++start;
        while (end > start && (unsigned char)text[end - 1] <= ' ') --end;
        /* With an explicit length the output gets no NUL, so w alone marks its end. On failure w
           is 0 and units stays the empty string set below. */
        int w = MultiByteToWideChar(1251, 0, text + start, end - start, wide, 256);
        units[0] = '\0';
        for (int k = 0; k < w; ++k) sprintf(units + 4 * k, "%04X", (unsigned)wide[k]);
        printf("= last_error %s %s\n", raw, units);
        free(raw);
        free(units);
    } else if (!strcmp(name, "clear-cash")) {
        Outcome("clear cash", dll.ClearCash());
    } else if (!strcmp(name, "finish")) {
        Outcome("finish", dll.Finish());
    } else {
        ++failures;
        printf("unknown step %s\n", name);
    }
}

int main(int argc, char** argv) {
    const char* path = NULL;
    char why[300];
    int first = 1;
    /* Without --dll the path stays NULL and the steps begin at argv[1]; with it they begin at
       argv[3]. */
    if (argc > 2 && !strcmp(argv[1], "--dll")) {
        path = argv[2];
        first = 3;
    }
    printf("= sizes %u %u %u\n", (unsigned)sizeof(TalvinBar), (unsigned)sizeof(TalvinPosition),
           (unsigned)sizeof(TalvinAccount));
    printf("= pointer %u\n", (unsigned)sizeof(void*));
    if (!TalvinLoadExports(&dll, path, why, sizeof why)) {
        printf("%s\n", why);
        return 2;
    }
    positions = (TalvinPosition*)malloc(sizeof(TalvinPosition) * MAX_POSITIONS);
    /* Done after loading and allocation, so the library's exports are the first calls to run under
       the unmasked state. The line printed next is the baseline for the later ones. */
    SetHostFloatState();
    FloatState();
    for (int k = first; k < argc; ++k) Step(argv[k]);
    fflush(stdout);
    free(positions);
    TalvinUnloadExports(&dll);
    /* Exit code 1 means some step failed; 2, above, means the library did not load and no step
       ran. */
    return failures ? 1 : 0;
}
