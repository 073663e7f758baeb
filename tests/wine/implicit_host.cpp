// talvin_implicit_host.exe: a host that links the import library instead of
// calling LoadLibraryA, the way most host programs are built. It calls the
// exports by their plain declarations from talvin2.h; the loader must bind
// them by name at start-up. Run with no terminal window: every result is the
// terminal-closed one.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "talvin2.h"
#include "talvin2_protocol.h"

int main() {
    int failures = 0;
    DWORD last = GetTickCount();
    auto expect = [&](const char* what, double expected, double actual) {
        bool ok = expected == actual;
        DWORD now = GetTickCount();
        std::printf("%s %s: %.17g (expected %.17g) %lu ms\n", ok ? "ok  " : "FAIL", what, actual,
                    expected, static_cast<unsigned long>(now - last));
        last = now;
        if (!ok) ++failures;
    };

    TalvinBar bars[2];
    TalvinPosition positions[2];
    TalvinAccount account;
    double a = 0, b = 0, t = 0;
    expect("Finish", 0, Finish());
    expect("HistoryKot", 999, HistoryKot("EUR/USD", 60, 2, bars));
    expect("HistoryPos", 999, HistoryPos(positions));
    expect("Account", 999, Account(&account));
    expect("TikKot", 999, TikKot("EUR/USD", &a, &b, &t));
    expect("OpenPos", 999, OpenPos(positions));
    expect("NewPos", 999, NewPos("EUR/USD", TALVIN_ORDER_BUY, 1, 0.1, 0, 0));
    expect("ClosePos", 999, ClosePos(1));
    expect("ClosePosParam", 999, ClosePosParam(1, 0, 0.1));
    expect("ClearCash", 999, ClearCash());
    expect("ModifyOrder", 999, ModifyOrder(1, 1.0, 0.9, 1.1));
    expect("DeletePos", 999, DeletePos(1));
    expect("Diagnoz", 999, Diagnoz());
    expect("LastTime", 999.0, LastTime());
    const char* text = LastError();
    expect("LastError length", 32, text ? static_cast<double>(std::strlen(text)) : -1);
    std::printf("%s\n", failures ? "implicit host: FAILED" : "implicit host: passed");
    return failures ? 1 : 0;
}
