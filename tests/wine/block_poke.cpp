// talvin_block_poke.exe CODE: posts a command code into a running
// terminal's control block, as any process of the session can, and waits
// (10 s at most) for its answer; prints "done D error E" and the error
// text. For codes no library posts (a negative one, say): whatever the
// code, the terminal must answer it and take the next command.
//
// Exit: 0 answered, 1 no control block, 2 no answer in time.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "talvin2_blocks.h"

int main(int argc, char** argv) {
    int code = argc > 1 ? std::atoi(argv[1]) : 0;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, TALVIN_BLOCK_CONTROL);
    if (mapping == nullptr) {
        std::printf("no control block\n");
        return 1;
    }
    auto* block = static_cast<volatile TalvinControlBlock*>(
        MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, TALVIN_CONTROL_BLOCK_MIN_SIZE));
    if (block == nullptr) {
        std::printf("no view\n");
        return 1;
    }
    block->errorCode = 0;
    block->done = 0;
    MemoryBarrier();
    block->command = code;
    ULONGLONG until = GetTickCount64() + 10000;
    while (block->done == 0 && GetTickCount64() < until) Sleep(5);
    MemoryBarrier();
    char text[301] = {};
    for (int i = 0; i < 299 && block->errorText[i]; ++i) text[i] = block->errorText[i];
    std::printf("done %d error %d %s\n", static_cast<int>(block->done), static_cast<int>(block->errorCode), text);
    return block->done != 0 ? 0 : 2;
}
