// `talvin init` over a made-up machine: the data folders' origin.txt in
// the encodings terminals write, the refusals that keep a file there, the
// library of each width found by its header, and the texts it prints.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/init_command.h"
#include "tool/init_system.h"
#include "tool/results.h"

namespace talvin::tool {
namespace {

// UTF-16 to "ANSI" as code page 1251 would take it: ASCII and the Russian
// letters; anything else has no place, as WideCharToMultiByte reports.
bool Ansi1251(const std::u16string& s, std::string& out) {
    out.clear();
    for (char16_t c : s) {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c >= 0x410 && c <= 0x44F) out += static_cast<char>(0xC0 + (c - 0x410));
        else return false;
    }
    return true;
}

std::string Utf16Le(const std::u16string& s, bool bom = true) {
    std::string b = bom ? "\xFF\xFE" : "";
    for (char16_t c : s) {
        b += static_cast<char>(c & 0xFF);
        b += static_cast<char>(c >> 8);
    }
    return b;
}

std::string Utf16Be(const std::u16string& s) {
    std::string b = "\xFE\xFF";
    for (char16_t c : s) {
        b += static_cast<char>(c >> 8);
        b += static_cast<char>(c & 0xFF);
    }
    return b;
}

// A program file's first bytes: "MZ", the PE header's place, its machine.
std::string Program(uint16_t machine, const std::string& tail = "") {
    std::string b(0x80, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    b[0x3C] = 0x40;
    b.replace(0x40, 4, std::string("PE\0\0", 4));
    b[0x44] = static_cast<char>(machine & 0xFF);
    b[0x45] = static_cast<char>(machine >> 8);
    return b + tail;
}
const std::string LIB32 = Program(0x014C, "32");
const std::string LIB64 = Program(0x8664, "64");

class FakeMachine : public InitSystem {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> extraFolders;
    std::map<std::string, std::string> env{{"APPDATA", "C:\\users\\me\\AppData\\Roaming"}};
    std::string exe = "C:\\kit\\bin", cwd = "C:\\host";
    bool failWrites = false;
    int writes = 0;

    std::set<std::string> Folders() const {
        std::set<std::string> all = extraFolders;
        for (const auto& f : files) {
            std::string p = f.first;
            for (size_t at = p.rfind('\\'); at != std::string::npos && at > 2; at = p.rfind('\\')) {
                p.resize(at);
                all.insert(p);
            }
        }
        return all;
    }
    std::string Environment(const char* name) override { return env.count(name) ? env[name] : ""; }
    std::vector<std::string> Subfolders(const std::string& dir) override {
        std::vector<std::string> names;
        for (const std::string& f : Folders()) {
            if (f.size() > dir.size() + 1 && f.compare(0, dir.size(), dir) == 0 && f[dir.size()] == '\\' &&
                f.find('\\', dir.size() + 1) == std::string::npos) {
                names.push_back(f.substr(dir.size() + 1));
            }
        }
        return names;
    }
    bool IsFile(const std::string& path) override { return files.count(path) != 0; }
    bool IsFolder(const std::string& path) override { return Folders().count(path) != 0; }
    bool ReadFile(const std::string& path, size_t limit, std::string& bytes) override {
        if (!files.count(path)) return false;
        bytes = files[path].substr(0, limit);
        return true;
    }
    bool WriteFile(const std::string& path, const std::string& bytes, bool replace, std::string& error) override {
        if (failWrites) {
            error = "error 5 (Access is denied.)";
            return false;
        }
        if (!replace && files.count(path)) {
            error = "error 80 (The file exists.)";
            return false;
        }
        ++writes;
        files[path] = bytes;
        return true;
    }
    bool AnsiFromUtf16(const std::u16string& text, std::string& ansi) override { return Ansi1251(text, ansi); }
    std::string ExeFolder() override { return exe; }
    std::string CurrentDirectory() override { return cwd; }

    // A data folder whose origin.txt names `install`, with terminal.exe there or not.
    void Terminal(const std::string& id, const std::string& originBytes, const std::string& install, bool present = true) {
        files["C:\\users\\me\\AppData\\Roaming\\MetaQuotes\\Terminal\\" + id + "\\origin.txt"] = originBytes;
        if (present) files[install + "\\terminal.exe"] = Program(0x014C);
    }
};

const std::string DAT = "C:\\host\\terminal.dat";

// Start as the tool sees it: how much of standard output stood written
// when the library was called (its box would open then).
FILE* g_out = nullptr;
long g_outAtStart = -1;
int32_t FakeStart() {
    std::fflush(g_out);
    g_outAtStart = std::ftell(g_out);
    return -1;
}
const std::string DATA = "C:\\users\\me\\AppData\\Roaming\\MetaQuotes\\Terminal\\";

struct Outcome {
    int exit;
    std::string out, err;
};

class ToolInit : public ::testing::Test {
protected:
    FakeMachine* m = nullptr;
    std::unique_ptr<FakeMachine> owned = std::make_unique<FakeMachine>();
    void SetUp() override { m = owned.get(); }

    std::string window;   // the terminal window's title; empty for none
    Outcome Run(std::vector<std::string> args, const char* subcommand = "init") {
        Env env;
        static Exports exports;
        exports.Start = FakeStart;
        exports.LastError = [] { return ""; };
        env.load = [](const std::string&, std::string&) -> const Exports* { return &exports; };
        env.terminalWindow = [this] { return window; };
        env.initSystem = [this]() -> std::unique_ptr<InitSystem> {
            return std::unique_ptr<InitSystem>(new Forward(*m));
        };
        env.out = std::tmpfile();
        env.err = std::tmpfile();
        g_out = env.out;
        g_outAtStart = -1;
        args.insert(args.begin(), subcommand);
        Outcome o;
        o.exit = tool::Run(args, env);
        o.out = Read(env.out);
        o.err = Read(env.err);
        return o;
    }

private:
    // Hands every call on to the test's machine.
    struct Forward : InitSystem {
        explicit Forward(FakeMachine& to) : m(to) {}
        FakeMachine& m;
        std::string Environment(const char* n) override { return m.Environment(n); }
        std::vector<std::string> Subfolders(const std::string& d) override { return m.Subfolders(d); }
        bool IsFile(const std::string& p) override { return m.IsFile(p); }
        bool IsFolder(const std::string& p) override { return m.IsFolder(p); }
        bool ReadFile(const std::string& p, size_t l, std::string& b) override { return m.ReadFile(p, l, b); }
        bool WriteFile(const std::string& p, const std::string& b, bool r, std::string& e) override {
            return m.WriteFile(p, b, r, e);
        }
        bool AnsiFromUtf16(const std::u16string& t, std::string& a) override { return m.AnsiFromUtf16(t, a); }
        std::string ExeFolder() override { return m.ExeFolder(); }
        std::string CurrentDirectory() override { return m.CurrentDirectory(); }
    };
    static std::string Read(FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
        return s;
    }
};

TEST(ToolInitOrigin, TheEncodingsTerminalsWrite) {
    const std::u16string russian = u"C:\\\u0422\u0435\u0440\u043C\u0438\u043D\u0430\u043B";   // C:\Терминал
    const std::string russian1251 = "C:\\\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB";
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
        std::string folder;
    } cases[] = {
        {"UTF-16 LE with its mark, CR LF", Utf16Le(u"C:\\Program Files\\MetaTrader 4\r\n"), true,
         "C:\\Program Files\\MetaTrader 4"},
        {"UTF-16 LE, Russian", Utf16Le(russian), true, russian1251},
        {"UTF-16 BE", Utf16Be(u"D:\\MT4\\"), true, "D:\\MT4"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" "C:\\\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBC\xD0\xB8\xD0\xBD\xD0\xB0\xD0\xBB\n",
         true, russian1251},
        {"UTF-8 without a mark", "C:\\\xD0\xA2\xD0\xB5\xD1\x80\xD0\xBC\xD0\xB8\xD0\xBD\xD0\xB0\xD0\xBB", true,
         russian1251},
        {"ANSI bytes", russian1251 + "\r\nsecond line", true, russian1251},
        {"blanks around", "  C:\\MT4  \r\n", true, "C:\\MT4"},
        {"a drive's root keeps its backslash", "C:\\", true, "C:\\"},
        {"empty", "", false, ""},
        {"UTF-16 mark alone", "\xFF\xFE", false, ""},
        {"a letter the code page lacks", Utf16Le(u"C:\\\u4E2D"), false, ""},
    };
    for (const auto& c : cases) {
        std::string folder, why;
        EXPECT_EQ(OriginFolder(c.bytes, Ansi1251, folder, why), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.what;
        } else {
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
}

TEST(ToolInitOrigin, AProgramsWidthIsItsHeaders) {
    EXPECT_EQ(ProgramWidth(LIB32), 32);
    EXPECT_EQ(ProgramWidth(LIB64), 64);
    EXPECT_EQ(ProgramWidth(Program(0xAA64)), 0);   // ARM64
    EXPECT_EQ(ProgramWidth("MZ"), 0);
    EXPECT_EQ(ProgramWidth(std::string(0x80, 'x')), 0);
    std::string farOff = LIB32;
    farOff[0x3F] = 0x7F;   // the PE header's place beyond the file
    EXPECT_EQ(ProgramWidth(farOff), 0);
}

TEST_F(ToolInit, OneTerminalFoundIsWrittenAndNamed) {
    m->Terminal("ABC123", Utf16Le(u"C:\\Program Files\\MetaTrader 4\r\n"), "C:\\Program Files\\MetaTrader 4");
    m->extraFolders.insert(DATA + "Common");   // no origin.txt: no terminal's
    const Outcome o = Run({});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files[DAT], "C:\\Program Files\\MetaTrader 4\\terminal.exe\r\n");
    EXPECT_EQ(o.out,
              "wrote \"C:\\host\\terminal.dat\": \"C:\\Program Files\\MetaTrader 4\\terminal.exe\"\n"
              "  the terminal of data folder \"" + DATA + "ABC123\"\n"
              "Start reads terminal.dat in this folder: run the host program here (or talvin start)\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(ToolInit, AFileThereStaysWithoutForce) {
    m->Terminal("A", "C:\\MT4", "C:\\MT4");
    m->files[DAT] = "C:\\old\\terminal.exe\r\n";
    Outcome o = Run({});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_EQ(m->files[DAT], "C:\\old\\terminal.exe\r\n");
    EXPECT_EQ(m->writes, 0);
    EXPECT_EQ(o.err, "talvin init: \"C:\\host\\terminal.dat\" is there already, naming \"C:\\old\\terminal.exe\"; "
                     "nothing written (--force replaces it)\n");
    o = Run({"--force"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files[DAT], "C:\\MT4\\terminal.exe\r\n");
    EXPECT_NE(o.out.find("wrote \"C:\\host\\terminal.dat\" (replaced): \"C:\\MT4\\terminal.exe\""), std::string::npos)
        << o.out;
}

TEST_F(ToolInit, SeveralFoundAreListedAndOneIsPicked) {
    m->Terminal("BBB", Utf16Le(u"C:\\Broker B"), "C:\\Broker B");
    m->Terminal("AAA", Utf16Le(u"C:\\Broker A"), "C:\\Broker A");
    m->Terminal("CCC", Utf16Le(u"C:\\Gone"), "C:\\Gone", false);
    Outcome o = Run({});
    EXPECT_EQ(o.exit, EXIT_USAGE);
    EXPECT_EQ(m->writes, 0);
    EXPECT_EQ(o.err,
              "talvin init: 3 terminals found in \"" + DATA.substr(0, DATA.size() - 1) + "\":\n"
              "  1  C:\\Broker A\\terminal.exe\n      data folder " + DATA + "AAA\n"
              "  2  C:\\Broker B\\terminal.exe\n      data folder " + DATA + "BBB\n"
              "  3  C:\\Gone\\terminal.exe  (not there)\n      data folder " + DATA + "CCC\n"
              "pick one: talvin init --terminal N (or give its path: talvin init PATH); nothing written\n");
    o = Run({"--terminal", "2"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files[DAT], "C:\\Broker B\\terminal.exe\r\n");
    m->files.erase(DAT);
    o = Run({"--terminal", "3"});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_NE(o.err.find("terminal 3 is not there"), std::string::npos) << o.err;
    EXPECT_EQ(Run({"--terminal", "4"}).exit, EXIT_USAGE);
    EXPECT_EQ(Run({"--terminal", "0"}).exit, EXIT_USAGE);
    EXPECT_EQ(m->files.count(DAT), 0u);
}

TEST_F(ToolInit, NothingFoundOrAPathGiven) {
    Outcome o = Run({});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_NE(o.err.find("no terminal found: no data folder with an origin.txt in \"" + DATA.substr(0, DATA.size() - 1)),
              std::string::npos) << o.err;
    EXPECT_NE(o.err.find("talvin init PATH"), std::string::npos);
    m->Terminal("A", "", "C:\\MT4");
    o = Run({});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_NE(o.err.find("origin.txt is of no use: it names no folder"), std::string::npos) << o.err;
    m->env.erase("APPDATA");
    EXPECT_NE(Run({}).err.find("APPDATA is not set"), std::string::npos);

    // A folder stands for its terminal.exe; a relative path is the current folder's.
    m->files["C:\\host\\mt4\\terminal.exe"] = Program(0x014C);
    o = Run({"mt4"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files[DAT], "C:\\host\\mt4\\terminal.exe\r\n");
    EXPECT_EQ(o.out.find("data folder"), std::string::npos);
    m->files.erase(DAT);
    EXPECT_EQ(Run({"C:\\host\\mt4\\terminal.exe"}).exit, 0);
    m->files.erase(DAT);
    o = Run({"C:\\nowhere\\terminal.exe"});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_EQ(o.err, "talvin init: no file \"C:\\nowhere\\terminal.exe\" (give the terminal's program, or the folder "
                     "that holds terminal.exe); nothing written\n");
    EXPECT_EQ(Run({"mt4", "--terminal", "1"}).exit, EXIT_USAGE);
    m->files["C:\\" + std::string(240, 'x') + "\\terminal.exe"] = "";
    o = Run({"C:\\" + std::string(240, 'x')});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_NE(o.err.find("the library reads at most 249"), std::string::npos) << o.err;
    m->failWrites = true;
    o = Run({"mt4"});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_NE(o.err.find("cannot write \"C:\\host\\terminal.dat\": error 5"), std::string::npos) << o.err;
}

TEST_F(ToolInit, TheLibraryOfTheWidthAskedIsCopied) {
    m->Terminal("A", "C:\\MT4", "C:\\MT4");
    // The kit: the 32-bit library beside talvin.exe, the 64-bit one in x64.
    m->files["C:\\kit\\bin\\TALVIN2.dll"] = LIB32;
    m->files["C:\\kit\\bin\\x64\\TALVIN2.dll"] = LIB64;
    Outcome o = Run({"--copy-library", "64"});
    ASSERT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files["C:\\host\\TALVIN2.dll"], LIB64);
    EXPECT_NE(o.out.find("copied \"C:\\kit\\bin\\x64\\TALVIN2.dll\" (64-bit) to \"C:\\host\\TALVIN2.dll\"\n"),
              std::string::npos) << o.out;
    // The other width there already: refused, terminal.dat left as it was too.
    m->files.erase(DAT);
    o = Run({"--copy-library", "32"});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_EQ(m->files.count(DAT), 0u);
    EXPECT_EQ(m->files["C:\\host\\TALVIN2.dll"], LIB64);
    EXPECT_NE(o.err.find("\"C:\\host\\TALVIN2.dll\" is there already (64-bit"), std::string::npos) << o.err;
    o = Run({"--copy-library", "32", "--force"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files["C:\\host\\TALVIN2.dll"], LIB32);
    // The same bytes there: nothing to copy.
    o = Run({"--copy-library", "32", "--force"});
    EXPECT_NE(o.out.find("is the 32-bit library already"), std::string::npos) << o.out;

    // The build tree: build\win32\bin\talvin.exe, build\win64\bin\TALVIN2.dll.
    m->files.clear();
    m->Terminal("A", "C:\\MT4", "C:\\MT4");
    m->exe = "C:\\src\\build\\win32\\bin";
    m->files["C:\\src\\build\\win32\\bin\\TALVIN2.dll"] = LIB32;
    m->files["C:\\src\\build\\win64\\bin\\TALVIN2.dll"] = LIB64;
    o = Run({"--copy-library", "64"});
    EXPECT_EQ(o.exit, 0) << o.err;
    EXPECT_EQ(m->files["C:\\host\\TALVIN2.dll"], LIB64);
    // None of that width: every place is named, nothing is written.
    m->files.erase("C:\\src\\build\\win64\\bin\\TALVIN2.dll");
    m->files.erase("C:\\host\\TALVIN2.dll");
    m->files.erase(DAT);
    o = Run({"--copy-library", "64"});
    EXPECT_EQ(o.exit, EXIT_NOT_WRITTEN);
    EXPECT_EQ(m->files.count(DAT), 0u);
    EXPECT_NE(o.err.find("no 64-bit TALVIN2.dll found; looked at\n  C:\\src\\build\\win32\\bin\\TALVIN2.dll  (32-bit)\n"),
              std::string::npos) << o.err;
    EXPECT_NE(o.err.find("C:\\src\\build\\win64\\bin\\TALVIN2.dll  (not there)\n"), std::string::npos) << o.err;
    EXPECT_EQ(Run({"--copy-library", "16"}).exit, EXIT_USAGE);
}

TEST_F(ToolInit, StartSaysFirstWhatItWillAskInABox) {
    // No terminal.dat: the library's path prompt, announced before the call.
    Outcome o = Run({}, "start");
    EXPECT_EQ(o.exit, 255);
    const std::string said = "terminal.dat is missing in C:\\host: Start asks for the terminal's path in a message box "
                             "(up to 5 times, each waiting for OK) and reads the file again after each; talvin init "
                             "writes it\n";
    EXPECT_EQ(o.out, said);
    EXPECT_EQ(g_outAtStart, static_cast<long>(said.size())) << "said before Start was called";
    // A path that is no file, and no terminal running: the window warning.
    m->files[DAT] = "C:\\gone\\terminal.exe\r\n";
    o = Run({}, "start");
    EXPECT_EQ(o.out, "terminal.dat names \"C:\\gone\\terminal.exe\", which is no file: Start launches nothing and "
                     "then asks in a message box whether to go on waiting; talvin init --force writes the file anew\n");
    EXPECT_GT(g_outAtStart, 0);
    // A terminal running, or a path to a program: nothing to say.
    window = "MetaTrader 4";
    EXPECT_EQ(Run({}, "start").out, "");
    window.clear();
    m->files["C:\\gone\\terminal.exe"] = Program(0x014C);
    EXPECT_EQ(Run({}, "start").out, "");
    EXPECT_EQ(g_outAtStart, 0);
}

}  // namespace
}  // namespace talvin::tool
