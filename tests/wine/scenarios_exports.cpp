// The export directory as the loader sees it in a running process.
#include <cstring>

#include "harness.h"

using namespace talvin::harness;

// Walks the PE headers of the loaded DLL in memory, from the DOS header to the export directory,
// and compares each exported name and ordinal with TalvinExportInfoTable. The REQUIRE checks stop
// the scenario before a later step follows a bad offset. At the end GetProcAddress is asked for
// names and an ordinal that must not resolve.
TALVIN_SCENARIO(export_directory, "module name, ordinal base, 16 names, no decorated names") {
    // A module handle is the address the image is mapped at, so the header's relative addresses
    // are simply added to it.
    auto base = reinterpret_cast<const unsigned char*>(DllModule());
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    REQUIRE_EQ(IMAGE_DOS_SIGNATURE, dos->e_magic);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    REQUIRE_EQ(static_cast<DWORD>(IMAGE_NT_SIGNATURE), nt->Signature);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt->FileHeader.Machine);
    EXPECT_TRUE((nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    REQUIRE_TRUE(dir.VirtualAddress != 0);
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_EQ(std::string("TALVIN2.dll"), std::string(reinterpret_cast<const char*>(base + exports->Name)));
    EXPECT_EQ(1u, exports->Base);
    EXPECT_EQ(16u, exports->NumberOfFunctions);
    REQUIRE_EQ(16u, exports->NumberOfNames);

    auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    bool seen[16] = {};
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        std::string name(reinterpret_cast<const char*>(base + names[i]));
        // The name ordinal table holds indexes without the base: index 0 with base 1 is ordinal 1.
        int ordinal = ordinals[i] + static_cast<int>(exports->Base);
        Context c("looking at exported name " + Show(name));
        bool known = false;
        for (int row = 0; row < TALVIN_EXPORT_COUNT; ++row) {
            const TalvinExportInfo& e = TalvinExportInfoTable()[row];
            if (name == e.name) {
                known = true;
                EXPECT_EQ(e.ordinal, ordinal);
                // The range check keeps a wrong ordinal from writing outside the array; ordinal 16
                // lands in seen[15].
                if (ordinal >= 1 && ordinal <= 16) seen[ordinal - 1] = true;
            }
        }
        EXPECT_TRUE(known);
    }
    for (int i = 0; i < 16; ++i) {
        Context c(std::string("export ") + TalvinExportInfoTable()[i].name);
        EXPECT_TRUE(seen[i]);
    }

    // The decorated forms a careless .def or --kill-at mistake would leave.
    for (int row = 0; row < TALVIN_EXPORT_COUNT; ++row) {
        const TalvinExportInfo& e = TalvinExportInfoTable()[row];
        std::string plain = e.name;
        // With 4 argument bytes, a name N is tried as _N, N@4 and _N@4.
        std::string at = "@" + std::to_string(e.argumentBytes);
        for (const std::string& wrong : {"_" + plain, plain + at, "_" + plain + at}) {
            Context c("resolving " + wrong);
            EXPECT_TRUE(GetProcAddress(DllModule(), wrong.c_str()) == nullptr);
        }
    }
    // A pointer value that fits in 16 bits is taken as an ordinal; 17 is the first past the 16
    // functions.
    EXPECT_TRUE(GetProcAddress(DllModule(), reinterpret_cast<LPCSTR>(17)) == nullptr);
    EXPECT_TRUE(GetProcAddress(DllModule(), "DllMain") == nullptr);
    Log("loaded %s at %p", DllPath().c_str(), static_cast<void*>(DllModule()));
}
