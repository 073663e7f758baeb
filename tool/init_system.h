// What `talvin init` asks of the machine: a few file operations in the
// paths of the ANSI code page, as the library itself names files. The
// Windows program implements them (init_system_win32.cpp); the native tests
// hand in a folder tree of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace talvin::tool {

class InitSystem {
public:
    virtual ~InitSystem() = default;
    // An environment variable; "" when it is not set.
    virtual std::string Environment(const char* name) = 0;
    // The names of the folders in dir (not "." and ".."), in any order.
    virtual std::vector<std::string> Subfolders(const std::string& dir) = 0;
    virtual bool IsFile(const std::string& path) = 0;
    virtual bool IsFolder(const std::string& path) = 0;
    // At most `limit` bytes of a file; false when it cannot be read.
    virtual bool ReadFile(const std::string& path, size_t limit, std::string& bytes) = 0;
    // Writes the file whole. Without `replace` it fails when the file is
    // there already, so a file made since the tool looked is not lost.
    virtual bool WriteFile(const std::string& path, const std::string& bytes, bool replace, std::string& error) = 0;
    // A UTF-16 text in the ANSI code page; false when a character has no
    // place in it (a path so converted would name another file).
    virtual bool AnsiFromUtf16(const std::u16string& text, std::string& ansi) = 0;
    // The folder of talvin.exe, and the current directory.
    virtual std::string ExeFolder() = 0;
    virtual std::string CurrentDirectory() = 0;
};

// The Windows program's system.
std::unique_ptr<InitSystem> MakeInitSystem();

}  // namespace talvin::tool
