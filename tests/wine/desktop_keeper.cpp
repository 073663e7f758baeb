// talvin_desktop_keeper.exe: holds the Wine desktop open for a test run.
//
// Wine's server closes a desktop about a second after the last process that
// uses it has ended; the next program that touches windows then starts a new
// desktop process and waits for it, up to ten seconds. One process attached
// to the desktop for the whole run keeps every start fast. It makes no
// window, so the Z-order that tests walk stays as they leave it.
//
// Prints "ready" once attached; runs until killed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main() {
    if (!GetDesktopWindow()) {
        std::printf("no desktop\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) Sleep(INFINITE);
}
