#include "copy_blocks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace talvin::bench {

const char* PlatformName() { return "win32, real named mapping"; }

uint8_t* CreateNamedBlock(const char* name, size_t size) {
    // The handle and this view stay open to the end, as the advisor keeps
    // its blocks; the library opens and maps its own view per access.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(static_cast<uint64_t>(size) >> 32),
                                        static_cast<DWORD>(size), name);
    if (!mapping) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    return static_cast<uint8_t*>(view);
}

std::vector<std::string> LocaleChoices() {
    char name[85] = "";
    char tag[16];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, name, sizeof name) <= 0)
        return {"user's"};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, tag, sizeof tag) > 0)
        return {std::string(name) + "-" + tag};
    return {name};
}

void SelectLocale(size_t) {}

}  // namespace talvin::bench
