// Windows path texts, reckoned without asking Windows, so that the native
// tests check them and the tool knows a path before any folder changes.
#pragma once

#include <string>

namespace talvin::tool {

// `path` made absolute against the folder `base` (itself absolute: "C:\x"
// or "\\server\share\x"), with "." and ".." taken out: "..\lib\TALVIN2.dll"
// from "C:\host\bin" is "C:\host\lib\TALVIN2.dll". An absolute path comes
// back as it is; "\x" is taken on the drive (or share) of base; "D:x" on
// another drive than base's is left alone, its drive's folder being unknown
// here. Both slashes separate; the result uses backslashes where it joins.
std::string AbsolutePath(const std::string& path, const std::string& base);

// dir + "\" + name, without doubling a separator dir already ends with.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace talvin::tool
