/*
 * Writes a terminal.dat naming a terminal's program into the current directory and, when asked,
 * copies a TALVIN2.dll of the wanted width beside it. RunInitCommand takes the program from the
 * given path or from FindTerminals, which reads each data folder's origin.txt through
 * OriginFolder. It then checks the path's length, picks a library by ProgramWidth and only after
 * that writes, so a refusal up to there leaves the folder unchanged. Files, folders and the
 * environment are reached through InitSystem, and messages leave by the out and err callbacks.
 */
#include "tool/init_command.h"

#include <algorithm>

#include "tool/paths.h"
#include "tool/results.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// What the library reads of terminal.dat's first line: a 250-byte area.
constexpr size_t TERMINAL_PATH_BYTES = 249;
constexpr size_t ORIGIN_LIMIT = 64 * 1024;
constexpr size_t LIBRARY_LIMIT = 64 * 1024 * 1024;
const char TERMINAL_PROGRAM[] = "terminal.exe";
const char LIBRARY_FILE[] = "TALVIN2.dll";

// UTF-8 bytes as UTF-16; false when they are not UTF-8 (or hold a NUL).
bool Utf16OfUtf8(const std::string& s, std::u16string& out) {
    // On false, out keeps what was decoded before the bad byte, so it is of use only after true.
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t n = 0;
        // The lead byte's top bits give the sequence's length and the mask keeps its share of the
        // value. D0 9F: D0 leaves 0x10, shifted by six and joined with 0x1F gives 0x41F. A
        // continuation byte in lead position matches no case and is refused.
        if (b < 0x80) { cp = b; n = 1; }
        else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; n = 2; }
        else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; n = 3; }
        else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; n = 4; }
        else return false;
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
        // LEAST, indexed by length, refuses values written longer than needed: C1 81 would decode
        // to 0x41, below the 0x80 a two-byte form starts at. The surrogate range is refused too,
        // as it stands for no character by itself.
        if (cp == 0 || cp < LEAST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        if (cp >= 0x10000) {
            // Beyond 0xFFFF a character takes two units of ten bits each: 0x1F600 leaves 0xF600,
            // which gives D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string FirstLineTrimmed(std::string s) {
    // Cut before trimming. CR and LF count as blanks, so trimming first would skip an empty first
    // line and return the second.
    const size_t end = s.find_first_of("\r\n");
    if (end != std::string::npos) s.resize(end);
    while (!s.empty() && IsBlank(s.back())) s.pop_back();
    size_t from = 0;
    while (from < s.size() && IsBlank(s[from])) ++from;
    s.erase(0, from);
    return s;
}

std::u16string FirstLineTrimmed(std::u16string s) {
    const size_t end = s.find_first_of(u"\r\n");
    if (end != std::u16string::npos) s.resize(end);
    // U+FEFF counts as blank here, so a byte order mark left at either end of the line does not
    // become part of the path.
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t from = 0;
    while (from < s.size() && blank(s[from])) ++from;
    s.erase(0, from);
    return s;
}

// For messages only; what goes into terminal.dat is the path's own bytes.
std::string Quoted(const std::string& path) { return "\"" + protocol::ShowBytes(path) + "\""; }

std::string Lower(std::string s) {
    // Folds A to Z and nothing else, independent of the locale; bytes above 127 stay as they are.
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// PATH as the user gave it: a folder stands for its terminal.exe.
bool ProgramOfPath(InitSystem& system, const std::string& given, std::string& program, std::string& why) {
    // Made absolute, so the name written does not depend on the folder it is later read from.
    // Trailing slashes then go, but not below three characters: "C:\" without its slash would mean
    // the current folder of drive C.
    std::string path = AbsolutePath(given, system.CurrentDirectory());
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    // The folder test comes first, and the joined name must then pass the file test like any
    // other: "C:\T" becomes "C:\T\terminal.exe".
    if (system.IsFolder(path)) path = JoinPath(path, TERMINAL_PROGRAM);
    if (!system.IsFile(path)) {
        why = "no file " + Quoted(path) + " (give the terminal's program, or the folder that holds " +
              TERMINAL_PROGRAM + ")";
        return false;
    }
    program = path;
    return true;
}

std::string TerminalLine(size_t number, const FoundTerminal& t) {
    std::string line = "  " + std::to_string(number) + "  ";
    // An entry with a problem has no program to show, but it keeps its number, since --terminal N
    // counts the list as printed.
    if (!t.problem.empty()) return line + protocol::ShowBytes(t.dataFolder) + ": " + t.problem + "\n";
    line += protocol::ShowBytes(t.program);
    if (!t.present) line += "  (not there)";
    return line + "\n      data folder " + protocol::ShowBytes(t.dataFolder) + "\n";
}

}  // namespace

bool OriginFolder(const std::string& bytes, const std::function<bool(const std::u16string&, std::string&)>& ansi,
                  std::string& folder, std::string& why) {
    std::string line;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The two possible byte order marks of UTF-16, which decide the order in which each pair is
    // joined.
    const bool le = bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE;
    const bool be = bytes.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF;
    std::u16string wide;
    bool isWide = false;
    if (le || be) {
        // Starts after the mark and takes whole pairs, so an odd last byte is dropped. In the
        // little-endian form 43 00 becomes 0x0043.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            wide += static_cast<char16_t>(le ? b(i) | (b(i + 1) << 8) : (b(i) << 8) | b(i + 1));
        }
        isWide = true;
    } else {
        std::string text = bytes;
        const bool marked = text.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF;
        if (marked) text.erase(0, 3);
        // Plain ASCII reads the same either way, so without a mark it skips the decoding and the
        // trip through the ANSI code page.
        const bool beyondAscii = std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
        std::u16string decoded;
        const std::string first = FirstLineTrimmed(text);
        // Only the first line is decoded, so bad bytes further down do no harm. Unmarked text that
        // fails as UTF-8, such as CF followed by "r", is taken as ANSI bytes already; text with
        // the mark has no such way out and is refused.
        if ((marked || beyondAscii) && Utf16OfUtf8(first, decoded)) {
            wide = decoded;
            isWide = true;
        } else if (marked) {
            why = "it starts as UTF-8 but is none";
            return false;
        } else {
            line = first;
        }
    }
    if (isWide) {
        // The UTF-16 text has not been trimmed until here. A line from UTF-8 has, but may still
        // carry a U+FEFF.
        wide = FirstLineTrimmed(wide);
        // A path handed on as a C string would end at the NUL anyway; cutting here keeps the rest
        // out of the joined name.
        if (wide.find(u'\0') != std::u16string::npos) wide.resize(wide.find(u'\0'));
        // Calling an empty std::function throws, hence the first test. The conversion is needed
        // because paths are byte strings in the rest of the command.
        if (!ansi || !ansi(wide, line)) {
            why = "it names a folder whose name the ANSI code page cannot hold";
            return false;
        }
    }
    if (line.find('\0') != std::string::npos) line.resize(line.find('\0'));
    while (line.size() > 3 && (line.back() == '\\' || line.back() == '/')) line.pop_back();
    // Reached by an empty file and by a blank first line alike. It has to follow the cuts above,
    // which can empty the line.
    if (line.empty()) {
        why = "it names no folder";
        return false;
    }
    folder = line;
    return true;
}

int ProgramWidth(const std::string& bytes) {
    // Reads two bytes, low one first. The casts to unsigned char matter: a plain char of 0x80 or
    // more can be negative and would fill the upper bits. The caller makes sure that at + 1 is
    // inside.
    const auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // The DOS header is 0x40 bytes long and its last four hold the offset of the PE header, so the
    // size test must precede the reads at 0x3C.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
    const uint32_t pe = u16(0x3C) | u16(0x3E) << 16;
    // Six bytes are needed, four of signature and two of machine type. Subtracting avoids pe + 6,
    // which would wrap in 32 bits for an offset near the top. The explicit length 4 keeps the two
    // NULs in the compared string.
    if (pe > bytes.size() || bytes.size() - pe < 6 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
    switch (u16(pe + 4)) {
    case 0x014C: return 32;
    case 0x8664: return 64;
    default: return 0;
    }
}

std::vector<std::string> LibraryPlaces(int width) {
    // Beside talvin.exe (the build's bin folder, the kit's), then a folder
    // named for the width beside it or one up, then the build tree's other
    // width (build\win32\bin -> build\win64\bin).
    const std::string w = width == 64 ? "64" : "32";
    const std::string x = width == 64 ? "x64" : "x86";
    // The order is the preference, as the caller stops at the first library of the right width.
    // The empty entry is the program's own folder, and the others are relative to it.
    return {"",
            x,
            "win" + w,
            "..\\" + x,
            "..\\win" + w,
            "..\\..\\win" + w + "\\bin"};
}

std::vector<FoundTerminal> FindTerminals(InitSystem& system) {
    std::vector<FoundTerminal> found;
    const std::string appData = system.Environment("APPDATA");
    // Without APPDATA the joined root would be a relative path, searched under the current
    // directory.
    if (appData.empty()) return found;
    const std::string root = JoinPath(JoinPath(appData, "MetaQuotes"), "Terminal");
    std::vector<std::string> ids = system.Subfolders(root);
    // Sorted so that number N means the same terminal in the printed list and in the later run
    // with --terminal N, as long as the folders are the same.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        FoundTerminal t;
        t.dataFolder = JoinPath(root, id);
        const std::string origin = JoinPath(t.dataFolder, "origin.txt");
        std::string bytes, folder, why;
        // Folders without origin.txt (Common, Community) are no terminal's.
        if (!system.IsFile(origin)) continue;
        // A data folder whose origin.txt fails stays in the list with its reason, so the user sees
        // why it cannot be picked.
        if (!system.ReadFile(origin, ORIGIN_LIMIT, bytes)) {
            t.problem = "origin.txt cannot be read";
        } else if (!OriginFolder(bytes, [&](const std::u16string& s, std::string& a) { return system.AnsiFromUtf16(s, a); },
                                 folder, why)) {
            t.problem = "origin.txt is of no use: " + why;
        } else {
            t.program = JoinPath(folder, TERMINAL_PROGRAM);
            // The name is kept even when the file is gone, which lets TerminalLine show where it
            // was expected.
            t.present = system.IsFile(t.program);
        }
        found.push_back(t);
    }
    return found;
}

int RunInitCommand(InitSystem& system, const InitOptions& options, const std::function<void(const std::string&)>& out,
                   const std::function<void(const std::string&)>& err) {
    const std::string here = system.CurrentDirectory();
    const std::string datPath = JoinPath(here, TALVIN_TERMINAL_DAT);
    const bool datThere = system.IsFile(datPath);
    if (datThere && !options.force) {
        std::string bytes;
        // Read for the message alone, so its result is not looked at: the command stops here
        // either way.
        system.ReadFile(datPath, 4096, bytes);
        err("talvin init: " + Quoted(datPath) + " is there already, naming " + Quoted(FirstLineTrimmed(bytes)) +
            "; nothing written (--force replaces it)\n");
        return EXIT_NOT_WRITTEN;
    }

    std::string program, whence;
    if (!options.path.empty()) {
        // Zero stands for no --terminal given.
        if (options.terminal != 0) {
            err("talvin init: give PATH or --terminal N, not both\n");
            return EXIT_USAGE;
        }
        std::string why;
        if (!ProgramOfPath(system, options.path, program, why)) {
            err("talvin init: " + why + "; nothing written\n");
            return EXIT_NOT_WRITTEN;
        }
    } else {
        const std::vector<FoundTerminal> found = FindTerminals(system);
        const std::string appData = system.Environment("APPDATA");
        const std::string where = appData.empty() ? std::string("%APPDATA%\\MetaQuotes\\Terminal (APPDATA is not set)")
                                                  : Quoted(JoinPath(JoinPath(appData, "MetaQuotes"), "Terminal"));
        std::string list;
        for (size_t k = 0; k < found.size(); ++k) list += TerminalLine(k + 1, found[k]);
        const size_t usable = static_cast<size_t>(
            std::count_if(found.begin(), found.end(), [](const FoundTerminal& t) { return t.present; }));
        const FoundTerminal* chosen = nullptr;
        if (options.terminal != 0) {
            // The test for less than 1 comes first, because a negative number cast to size_t would
            // turn huge. With an empty list any N is refused.
            if (options.terminal < 1 || static_cast<size_t>(options.terminal) > found.size()) {
                err("talvin init: --terminal " + std::to_string(options.terminal) + ": " +
                    (found.empty() ? "no terminal found in " + where + "\n"
                                   : "the terminals found in " + where + " are\n" + list));
                return EXIT_USAGE;
            }
            chosen = &found[static_cast<size_t>(options.terminal) - 1];
            if (!chosen->present) {
                err("talvin init: terminal " + std::to_string(options.terminal) + " is not there:\n" +
                    TerminalLine(static_cast<size_t>(options.terminal), *chosen) + "nothing written\n");
                return EXIT_NOT_WRITTEN;
            }
        } else if (usable == 1 && found.size() == 1) {
            // Picked without asking only when it is the single entry. With two data folders, one
            // of them stale, the list is shown instead.
            chosen = &found[0];
        } else if (found.empty()) {
            err("talvin init: no terminal found: no data folder with an origin.txt in " + where +
                " (a terminal makes one when it first runs); give the terminal's path: talvin init PATH\n");
            return EXIT_NOT_WRITTEN;
        } else if (usable == 0) {
            err("talvin init: no terminal of the data folders in " + where + " is there:\n" + list +
                "give the terminal's path: talvin init PATH\n");
            return EXIT_NOT_WRITTEN;
        } else {
            // At least one program is there, but the choice is the user's, so this ends as a usage
            // error and not as a failed search.
            err("talvin init: " + std::to_string(found.size()) + " terminals found in " + where + ":\n" + list +
                "pick one: talvin init --terminal N (or give its path: talvin init PATH); nothing written\n");
            return EXIT_USAGE;
        }
        program = chosen->program;
        whence = "the terminal of data folder " + Quoted(chosen->dataFolder);
    }
    // Holds for a given path and a found one alike. Counted in bytes without the line end: 249
    // passes, 250 is refused, since a cut path would name another file.
    if (program.size() > TERMINAL_PATH_BYTES) {
        err("talvin init: " + Quoted(program) + " is " + std::to_string(program.size()) +
            " bytes long; the library reads at most " + std::to_string(TERMINAL_PATH_BYTES) +
            " of terminal.dat's line; nothing written\n");
        return EXIT_NOT_WRITTEN;
    }

    // The library before the terminal.dat: a refused copy leaves the folder
    // as it was.
    std::string libraryFrom, library;
    const std::string libraryTo = JoinPath(here, LIBRARY_FILE);
    bool librarySame = false;
    if (options.copyLibrary != 0) {
        const std::string exe = system.ExeFolder();
        std::string looked;
        for (const std::string& place : LibraryPlaces(options.copyLibrary)) {
            const std::string candidate = JoinPath(place.empty() ? exe : AbsolutePath(place, exe), LIBRARY_FILE);
            // Each place tried is noted with the reason it was passed over; the text is used only
            // if none fits.
            looked += "  " + protocol::ShowBytes(candidate);
            std::string bytes;
            if (!system.IsFile(candidate) || !system.ReadFile(candidate, LIBRARY_LIMIT, bytes)) {
                looked += "  (not there)\n";
                continue;
            }
            const int width = ProgramWidth(bytes);
            // A library of the other width does not end the search: when 32 is asked for and the
            // one beside the program is 64-bit, the next place is tried.
            if (width != options.copyLibrary) {
                looked += width ? "  (" + std::to_string(width) + "-bit)\n" : std::string("  (no Windows program)\n");
                continue;
            }
            libraryFrom = candidate;
            // The bytes whose width was checked are kept and written later, so the source is not
            // read a second time.
            library = bytes;
            break;
        }
        if (libraryFrom.empty()) {
            err("talvin init: no " + std::to_string(options.copyLibrary) + "-bit " + LIBRARY_FILE +
                " found; looked at\n" + looked + "nothing written\n");
            return EXIT_NOT_WRITTEN;
        }
        std::string there;
        if (system.IsFile(libraryTo) && system.ReadFile(libraryTo, LIBRARY_LIMIT, there)) {
            // An identical library needs no --force. A different one without it is refused here,
            // while terminal.dat is still untouched.
            librarySame = there == library;
            if (!librarySame && !options.force) {
                err("talvin init: " + Quoted(libraryTo) + " is there already (" +
                    std::to_string(ProgramWidth(there)) + "-bit, other bytes than " + Quoted(libraryFrom) +
                    "); nothing written (--force replaces it)\n");
                return EXIT_NOT_WRITTEN;
            }
        }
        // Windows file names ignore case, so a path differing in that alone is the same file and
        // would be copied onto itself. This also covers a failed read above.
        if (Lower(libraryFrom) == Lower(libraryTo)) librarySame = true;
    }

    std::string error;
    if (!system.WriteFile(datPath, program + "\r\n", options.force, error)) {
        err("talvin init: cannot write " + Quoted(datPath) + (error.empty() ? "" : ": " + error) + "\n");
        return EXIT_NOT_WRITTEN;
    }
    out("wrote " + Quoted(datPath) + (datThere ? " (replaced)" : "") + ": " + Quoted(program) + "\n");
    if (!whence.empty()) out("  " + whence + "\n");
    if (options.copyLibrary != 0) {
        if (librarySame) {
            out(Quoted(libraryTo) + " is the " + std::to_string(options.copyLibrary) + "-bit library already\n");
        } else if (!system.WriteFile(libraryTo, library, true, error)) {
            // terminal.dat has been written by now and stays, so a second run finds it and needs
            // --force.
            err("talvin init: cannot write " + Quoted(libraryTo) + (error.empty() ? "" : ": " + error) + "\n");
            return EXIT_NOT_WRITTEN;
        } else {
            out("copied " + Quoted(libraryFrom) + " (" + std::to_string(options.copyLibrary) + "-bit) to " +
                Quoted(libraryTo) + "\n");
        }
    }
    out("Start reads " TALVIN_TERMINAL_DAT " in this folder: run the host program here (or talvin start)\n");
    return EXIT_OK;
}

}  // namespace talvin::tool
