// talvin.exe: loads TALVIN2.dll at run time, as any host program does, and
// hands the subcommands its exports. The library is not linked: the tool
// must work against whichever TALVIN2.dll lies beside it or on the path,
// and must still run `inspect` and `--help` when there is none.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tool/block_reader.h"
#include "tool/commands.h"
#include "tool/doctor_system.h"
#include "tool/init_system.h"
#include "talvin2_loader.h"
#include "talvin2_protocol.h"
#include "tool/results.h"
#include "tool/system_message_win32.h"
#include "tool/terminal_window_win32.h"

namespace {

using talvin::tool::Exports;

using talvin::tool::SystemMessage;

std::string ExeFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return "";
    std::string s(path, n);
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? "" : s.substr(0, slash);
}

HMODULE LoadTalvin(const std::string& explicitPath, std::string& where, std::string& error) {
    if (!explicitPath.empty()) {
        HMODULE h = LoadLibraryA(explicitPath.c_str());
        if (!h) error = "cannot load " + explicitPath + ": " + SystemMessage(GetLastError());
        where = explicitPath;
        return h;
    }
    const std::string folder = ExeFolder();
    if (!folder.empty()) {
        const std::string beside = folder + "\\TALVIN2.dll";
        if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
            HMODULE h = LoadLibraryA(beside.c_str());
            if (h) {
                where = beside;
                return h;
            }
            error = "cannot load " + beside + ": " + SystemMessage(GetLastError());
            return nullptr;
        }
    }
    HMODULE h = LoadLibraryA("TALVIN2.dll");
    if (!h) {
        error = "cannot load TALVIN2.dll (not beside talvin.exe, not on the search path): " +
                SystemMessage(GetLastError());
    }
    where = "TALVIN2.dll";
    return h;
}

const Exports* Load(const std::string& dllPath, std::string& error) {
    static Exports exports;
    std::string where;
    HMODULE h = LoadTalvin(dllPath, where, error);
    if (!h) return nullptr;
    TalvinExports resolved;
    char why[400] = "";
    if (!TalvinResolveExports(h, &resolved, why, sizeof why)) {
        error = where + ": " + why;
        FreeLibrary(h);
        return nullptr;
    }
#define TALVIN_TOOL_TAKE_EXPORT_(name, ordinal, bytes, result, params) exports.name = resolved.name;
    TALVIN_EXPORT_TABLE(TALVIN_TOOL_TAKE_EXPORT_)
#undef TALVIN_TOOL_TAKE_EXPORT_
    return &exports;
}

std::string TerminalWindow() { return talvin::tool::FindTerminalWindow().title; }

std::string CurrentDirectory() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof path, path);
    return n == 0 || n >= sizeof path ? std::string() : std::string(path, n);
}

// A console takes UTF-16 through WriteConsoleW whatever its code page:
// a Windows console shows Russian text so, and Wine's console of a Unix
// terminal writes it in the terminal's own encoding. A pipe or a file is
// no console (GetConsoleMode fails on it), so it keeps the bytes.
bool WriteToConsole(FILE* to, const std::u16string& text) {
    const DWORD which = to == stdout ? STD_OUTPUT_HANDLE : to == stderr ? STD_ERROR_HANDLE : 0;
    if (which == 0) return false;
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || GetFileType(h) != FILE_TYPE_CHAR || !GetConsoleMode(h, &mode)) {
        return false;
    }
    std::fflush(to);   // nothing written through the C library may come after this
    const wchar_t* p = reinterpret_cast<const wchar_t*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(left < 8192 ? left : 8192);
        DWORD written = 0;
        if (!WriteConsoleW(h, p, piece, &written, nullptr) || written == 0) return left != text.size();
        p += written;
        left -= written;
    }
    return true;
}

bool ReadJournal(std::string& bytes) {
    bytes.clear();
    FILE* f = std::fopen(TALVIN_PROTOKOL_DAT, "rb");
    if (!f) return false;
    char buffer[16384];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ChangeDirectory(const std::string& dir, std::string& error) {
    if (SetCurrentDirectoryA(dir.c_str())) return true;
    error = SystemMessage(GetLastError());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    talvin::tool::Env env;
    env.load = Load;
    env.readBlock = talvin::tool::ReadBlockReadOnly;
    env.doctorSystem = [](const std::string& dllPath) { return talvin::tool::MakeDoctorSystem(dllPath, Load); };
    env.initSystem = talvin::tool::MakeInitSystem;
    env.terminalWindow = TerminalWindow;
    env.currentDirectory = CurrentDirectory;
    env.changeDirectory = ChangeDirectory;
    env.nowUnix = [] { return static_cast<uint32_t>(std::time(nullptr)); };
    env.console = WriteToConsole;
    env.readJournal = ReadJournal;
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = talvin::tool::Run(args, env);
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
