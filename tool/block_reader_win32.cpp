#include "tool/block_reader.h"

#include <windows.h>

#include <cstring>

namespace talvin::tool {

namespace {

// The section's own size: a view is page-rounded, so a block of 100 bytes
// and one of 4096 look the same through VirtualQuery. NtQuerySection tells
// them apart; it needs SECTION_QUERY, which reads attributes and grants no
// write.
struct SectionBasicInformation {
    PVOID baseAddress;
    ULONG attributes;
    LARGE_INTEGER size;
};
using NtQuerySectionFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
constexpr int SECTION_BASIC_INFORMATION_CLASS = 0;
constexpr DWORD SECTION_QUERY_ACCESS = 0x0001;

uint64_t SectionSize(HANDLE mapping) {
    static const NtQuerySectionFn query = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        FARPROC p = ntdll ? GetProcAddress(ntdll, "NtQuerySection") : nullptr;
        NtQuerySectionFn fn = nullptr;
        // The pointer's bytes are copied because FARPROC and the real signature are different
        // function types. A null stays null.
        std::memcpy(&fn, &p, sizeof fn);
        return fn;
    }();
    if (!query) return 0;
    SectionBasicInformation info;
    std::memset(&info, 0, sizeof info);
    ULONG got = 0;
    // A nonzero status counts as failure, and 0 then stands for a size not known.
    if (query(mapping, SECTION_BASIC_INFORMATION_CLASS, &info, sizeof info, &got) != 0) return 0;
    return info.size.QuadPart > 0 ? static_cast<uint64_t>(info.size.QuadPart) : 0;
}

}  // namespace

BlockCopy ReadBlockReadOnly(const char* name, size_t wanted) {
    BlockCopy copy;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | SECTION_QUERY_ACCESS, FALSE, name);
    // An open is refused as a whole when one of its rights is, so the second try asks for reading
    // alone.
    if (!mapping) mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!mapping) return copy;
    copy.size = SectionSize(mapping);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        copy.openedOnly = true;
        CloseHandle(mapping);
        return copy;
    }
    MEMORY_BASIC_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    if (VirtualQuery(view, &info, sizeof info) != 0) copy.viewBound = info.RegionSize;
    copy.exists = true;
    // A wanted size of 0 reports existence and sizes without copying a byte.
    const size_t n = wanted < copy.viewBound ? wanted : copy.viewBound;
    copy.bytes.resize(n);
    if (n) std::memcpy(copy.bytes.data(), view, n);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return copy;
}

}  // namespace talvin::tool
