/* hold_library.exe DLL STOPFILE: loads DLL as a terminal loads the
 * expert's bridge (LoadLibrary, so the file is mapped as an image and
 * cannot be replaced), prints "held", and keeps it loaded until STOPFILE
 * exists (at most ten minutes). */
#include <windows.h>
#include <stdio.h>

int main(int argc, char** argv) {
    HMODULE dll;
    int i;
    if (argc != 3) {
        fprintf(stderr, "usage: hold_library DLL STOPFILE\n");
        return 2;
    }
    dll = LoadLibraryA(argv[1]);
    if (!dll) {
        fprintf(stderr, "cannot load %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    for (i = 0; i < 6000 && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    FreeLibrary(dll);
    printf("released\n");
    return 0;
}
