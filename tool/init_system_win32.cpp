// init's file operations with the ANSI calls, as the library names files.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tool/init_system.h"
#include "tool/system_message_win32.h"

namespace talvin::tool {

namespace {

class WindowsInitSystem : public InitSystem {
public:
    std::string Environment(const char* name) override {
        char value[32768];
        const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
        return n == 0 || n >= sizeof value ? std::string() : std::string(value, n);
    }

    std::vector<std::string> Subfolders(const std::string& dir) override {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..") {
                names.push_back(name);
            }
        } while (FindNextFileA(h, &found));
        FindClose(h);
        return names;
    }

    bool IsFile(const std::string& path) override {
        const DWORD a = GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool IsFolder(const std::string& path) override {
        const DWORD a = GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool ReadFile(const std::string& path, size_t limit, std::string& bytes) override {
        bytes.clear();
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        char buffer[65536];
        DWORD n = 0;
        bool ok = true;
        while (bytes.size() < limit) {
            const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof buffer, limit - bytes.size()));
            if (!::ReadFile(h, buffer, want, &n, nullptr)) {
                ok = false;
                break;
            }
            if (n == 0) break;
            bytes.append(buffer, n);
        }
        CloseHandle(h);
        return ok;
    }

    bool WriteFile(const std::string& path, const std::string& bytes, bool replace, std::string& error) override {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = SystemMessage(GetLastError());
            return false;
        }
        DWORD written = 0;
        const bool ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
        if (!ok) error = SystemMessage(GetLastError());
        if (!CloseHandle(h) && ok) {
            error = SystemMessage(GetLastError());
            return false;
        }
        return ok;
    }

    bool AnsiFromUtf16(const std::u16string& text, std::string& ansi) override {
        ansi.clear();
        if (text.empty()) return true;
        const wchar_t* w = reinterpret_cast<const wchar_t*>(text.data());
        BOOL lost = FALSE;
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, &lost);
        if (n <= 0 || lost) return false;
        ansi.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, static_cast<int>(text.size()), &ansi[0], n, nullptr,
                            &lost);
        return !lost;
    }

    std::string ExeFolder() override {
        char path[MAX_PATH + 1] = {};
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return "";
        const std::string s(path, n);
        const size_t slash = s.find_last_of("\\/");
        return slash == std::string::npos ? "" : s.substr(0, slash);
    }

    std::string CurrentDirectory() override {
        char path[MAX_PATH + 1] = {};
        const DWORD n = GetCurrentDirectoryA(sizeof path, path);
        return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
    }
};

}  // namespace

std::unique_ptr<InitSystem> MakeInitSystem() { return std::make_unique<WindowsInitSystem>(); }

}  // namespace talvin::tool
