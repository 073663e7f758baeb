/* A host linked the way an MSVC user links: against TALVIN2.lib, the
 * import library in MSVC's own format, by link.exe's rules. Built in the
 * tests by clang (target i686-pc-windows-msvc or x86_64-pc-windows-msvc)
 * and lld-link, where neither the MSVC headers nor its C runtime exist; so
 * it needs neither: no C library, its own entry point, output through
 * kernel32's WriteFile. The commands that build it, with the import
 * library of those kernel32 functions that lld-link takes under /SAFESEH
 * (mingw's libkernel32.a it refuses), are README.md's (section MSVC,
 * block msvc_host.c-build), run as printed by tests/readme/e2e_readme.sh.
 *
 * Prints the status word, the EUR/USD quote, how many of 5 H1 bars came
 * and the last close, then the open positions' count; exit 0 when the
 * quote and the bars came, 1 otherwise. */
#include "talvin2.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* The compiler refers to it as soon as a double is used; the C runtime
 * would define it. */
int _fltused = 0;

static char line[256];
static int used;

static void put(const char* text) {
    while (*text && used < (int)sizeof line - 1) line[used++] = *text++;
}
/* 32-bit arithmetic only: 64-bit division would call the C runtime's
 * helpers (_alldiv). */
static void put_int(int v) {
    char digits[12];
    int n = 0;
    unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    if (v < 0) put("-");
    do { digits[n++] = (char)('0' + (int)(u % 10u)); u /= 10u; } while (u && n < 11);
    while (n > 0 && used < (int)sizeof line - 1) line[used++] = digits[--n];
}
/* A price with five decimals, rounded half away from zero (below 21474). */
static void put_price(double x) {
    int scaled = (int)(x * 100000.0 + (x < 0 ? -0.5 : 0.5));
    int whole = scaled / 100000, part = scaled % 100000;
    char frac[6];
    int k;
    if (part < 0) { part = -part; if (whole == 0) put("-"); }
    put_int(whole);
    for (k = 4; k >= 0; --k) { frac[k] = (char)('0' + (int)(part % 10)); part /= 10; }
    frac[5] = 0;
    put(".");
    put(frac);
}
static void end_line(void) {
    unsigned long written = 0;
    line[used++] = '\n';
    WriteFile(GetStdHandle((unsigned long)-11), line, (unsigned long)used, &written, 0);
    used = 0;
}

static TalvinBar bars[5];
static TalvinPosition positions[100];

void __stdcall host_main(void) {
    double bid = 0, ask = 0, when = 0;
    int quoted, n, open;

    put("status "); put_int(Diagnoz()); end_line();
    quoted = TikKot("EUR/USD", &bid, &ask, &when);
    if (quoted == 0) {
        put("EUR/USD "); put_price(bid); put(" / "); put_price(ask); end_line();
    } else {
        put("no quote: "); put(LastError()); end_line();
    }
    n = HistoryKot("EUR/USD", TALVIN_H1, 5, bars);
    put("bars "); put_int(n);
    if (n > 0 && n <= 5) { put(", last close "); put_price(bars[n - 1].close); }
    end_line();
    open = OpenPos(positions);
    put("open positions "); put_int(open); end_line();
    ExitProcess(quoted == 0 && n > 0 && n <= 5 ? 0 : 1);
}
