#include "advisor/program_console_win32.h"

#include <windows.h>

#include <cstdio>

namespace talvin::advisor {

namespace {
bool g_haveConsole = false;
}

bool FindConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if ((out && out != INVALID_HANDLE_VALUE) || (err && err != INVALID_HANDLE_VALUE)) {
        g_haveConsole = true;
    } else if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        g_haveConsole = true;
    }
    return g_haveConsole;
}

void Complain(const char* program, const char* caption, const std::string& text) {
    if (g_haveConsole) {
        std::fprintf(stderr, "%s: %s\n", program, text.c_str());
        std::fflush(stderr);
    } else {
        MessageBoxA(nullptr, text.c_str(), caption, MB_OK | MB_ICONERROR);
    }
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

}  // namespace talvin::advisor
