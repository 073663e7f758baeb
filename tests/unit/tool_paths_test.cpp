// The talvin tool's paths: --dll taken from the starting folder, files of
// the working folder.
#include <gtest/gtest.h>

#include <string>

#include "tool/paths.h"

namespace talvin::tool {
namespace {

// ---- paths ---------------------------------------------------------------------------

TEST(ToolPaths, AbsoluteAgainstTheStartingFolder) {
    const struct { const char* path; const char* base; const char* absolute; } cases[] = {
        {"..\\x\\TALVIN2.dll", "C:\\start\\bin", "C:\\start\\x\\TALVIN2.dll"},
        {"TALVIN2.dll", "C:\\start", "C:\\start\\TALVIN2.dll"},
        {".\\lib/TALVIN2.dll", "C:\\start\\", "C:\\start\\lib\\TALVIN2.dll"},
        {"..\\..\\..\\TALVIN2.dll", "C:\\a", "C:\\TALVIN2.dll"},          // never above the root
        {"D:\\lib\\TALVIN2.dll", "C:\\start", "D:\\lib\\TALVIN2.dll"},   // absolute: as it is
        {"\\\\srv\\share\\TALVIN2.dll", "C:\\start", "\\\\srv\\share\\TALVIN2.dll"},
        {"\\lib\\TALVIN2.dll", "C:\\start\\bin", "C:\\lib\\TALVIN2.dll"},   // root of base's drive
        {"\\lib\\TALVIN2.dll", "\\\\srv\\share\\bin", "\\\\srv\\share\\lib\\TALVIN2.dll"},
        {"..\\TALVIN2.dll", "\\\\srv\\share\\bin", "\\\\srv\\share\\TALVIN2.dll"},
        {"c:lib\\TALVIN2.dll", "C:\\start", "C:\\start\\lib\\TALVIN2.dll"},   // drive-relative, same drive
        {"D:lib\\TALVIN2.dll", "C:\\start", "D:lib\\TALVIN2.dll"},           // another drive: unknown
        {"x", "", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(AbsolutePath(c.path, c.base), c.absolute) << c.path << " from " << c.base;
    EXPECT_EQ(JoinPath("C:\\host", "terminal.dat"), "C:\\host\\terminal.dat");
    EXPECT_EQ(JoinPath("C:\\", "terminal.dat"), "C:\\terminal.dat");
}

}  // namespace
}  // namespace talvin::tool
