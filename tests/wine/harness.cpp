#include "harness.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace harness {

const ExportInfo kExportTable[16] = {
    {"Start", 1, 0},          {"Finish", 2, 0},       {"HistoryKot", 3, 16},
    {"HistoryPos", 4, 4},     {"Account", 5, 4},      {"TikKot", 6, 16},
    {"OpenPos", 7, 4},        {"NewPos", 8, 36},      {"ClosePos", 9, 4},
    {"ClosePosParam", 10, 16}, {"ClearCash", 11, 0},  {"ModifyOrder", 12, 28},
    {"LastError", 13, 0},     {"DeletePos", 14, 4},   {"Diagnoz", 15, 0},
    {"LastTime", 16, 0},
};

// ---- scenarios ------------------------------------------------------------

std::vector<Scenario>& Scenarios() {
    static std::vector<Scenario> all;
    return all;
}

Registrar::Registrar(const char* identifier, const char* summary, ScenarioFn body,
                     bool needsDll) {
    std::string name(identifier);
    for (char& c : name)
        if (c == '_') c = '-';
    Scenarios().push_back(Scenario{name, summary, body, needsDll});
}

// ---- checks ---------------------------------------------------------------

namespace {
int g_failures = 0;
std::vector<std::string> g_context;
}  // namespace

void NoteFailure(const char* file, int line, const std::string& message) {
    ++g_failures;
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    std::printf("  FAILED %s:%d: %s\n", base, line, message.c_str());
    for (auto it = g_context.rbegin(); it != g_context.rend(); ++it)
        std::printf("    while %s\n", it->c_str());
    std::fflush(stdout);
}

int FailureCount() { return g_failures; }

Context::Context(std::string text) { g_context.push_back(std::move(text)); }
Context::~Context() { g_context.pop_back(); }

void Log(const char* format, ...) {
    std::printf("  ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

std::string Show(const std::string& bytes) {
    std::string out = "\"";
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Show(const char* text) { return text ? Show(std::string(text)) : "(null)"; }

std::string Show(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// ---- files ----------------------------------------------------------------

std::string CurrentFolder() {
    char buffer[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// ---- the journal ----------------------------------------------------------

std::string JournalPath() { return CurrentFolder() + "\\protokol.dat"; }

std::vector<std::string> JournalLines() { return SplitLines(ReadBytes(JournalPath())); }

SYSTEMTIME LocalNow() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
}

std::vector<std::string> DateTimeTexts(const TimeSpan& span) {
    std::vector<std::string> texts;
    FILETIME from, to;
    SystemTimeToFileTime(&span.from, &from);
    SystemTimeToFileTime(&span.to, &to);
    ULARGE_INTEGER t, end;
    t.LowPart = from.dwLowDateTime;
    t.HighPart = from.dwHighDateTime;
    end.LowPart = to.dwLowDateTime;
    end.HighPart = to.dwHighDateTime;
    const uint64_t second = 10000000;
    t.QuadPart -= t.QuadPart % second;
    for (int guard = 0; t.QuadPart <= end.QuadPart && guard < 3600; ++guard, t.QuadPart += second) {
        FILETIME ft{t.LowPart, t.HighPart};
        SYSTEMTIME st;
        FileTimeToSystemTime(&ft, &st);
        char date[128] = "", time[128] = "";
        GetDateFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, date, sizeof date);
        std::string text = date;
        if (st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0) {
            GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, sizeof time);
            text += " ";
            text += time;
        }
        texts.push_back(text);
    }
    return texts;
}

bool ExpectJournalLine(const std::string& line, const std::string& message, int code,
                       const TimeSpan& span, const char* file, int lineNumber) {
    // " (ошибка: " in code page 1251.
    const std::string tail = " * " + message + " (\xEE\xF8\xE8\xE1\xEA\xE0: " +
                             std::to_string(code) + ") \r\n";
    if (line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        NoteFailure(file, lineNumber, "journal line " + Show(line) + " does not end with " + Show(tail));
        return false;
    }
    std::string prefix = line.substr(0, line.size() - tail.size());
    std::vector<std::string> texts = DateTimeTexts(span);
    for (const std::string& t : texts)
        if (prefix == t) return true;
    std::string wanted;
    for (const std::string& t : texts) wanted += (wanted.empty() ? "" : " or ") + Show(t);
    NoteFailure(file, lineNumber, "journal line " + Show(line) + " begins with " + Show(prefix) +
                                      ", expected the date-time text " + wanted);
    return false;
}

namespace {
BOOL CALLBACK CollectTerminalLike(HWND w, LPARAM param) {
    char title[256] = "";
    GetWindowTextA(w, title, sizeof title);
    std::string upper = title;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* keyword : {"METATRADER", "TELETRADER", "STRAIGHTHOLD"}) {
        if (upper.find(keyword) != std::string::npos) {
            reinterpret_cast<std::vector<std::string>*>(param)->push_back(title);
            break;
        }
    }
    return TRUE;
}
}  // namespace

std::vector<std::string> TerminalLikeTitles() {
    std::vector<std::string> titles;
    EnumWindows(CollectTerminalLike, reinterpret_cast<LPARAM>(&titles));
    return titles;
}

// ---- other programs -------------------------------------------------------

namespace {

HANDLE ChildJob() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
            std::memset(&limits, 0, sizeof limits);
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

// Quoting that CommandLineToArgvW and the C runtime read back exactly.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
            backslashes = 0;
        } else {
            out.append(backslashes, '\\');
            backslashes = 0;
        }
        if (c != '\\') out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

struct WindowsOfProcess {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindowsOf(HWND w, LPARAM param) {
    auto* wanted = reinterpret_cast<WindowsOfProcess*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == wanted->pid) wanted->found.push_back(w);
    return TRUE;
}

struct WindowsWithTitle {
    const std::string* title;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTitled(HWND w, LPARAM param) {
    auto* wanted = reinterpret_cast<WindowsWithTitle*>(param);
    int length = GetWindowTextLengthA(w);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(w, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (text == *wanted->title) wanted->found.push_back(w);
    return TRUE;
}

}  // namespace

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        Stop();
        process_ = other.process_;
        readPipe_ = other.readPipe_;
        pid_ = other.pid_;
        output_ = std::move(other.output_);
        other.process_ = other.readPipe_ = nullptr;
        other.pid_ = 0;
    }
    return *this;
}

Child::~Child() { Stop(); }

bool Child::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void Child::Pump() {
    if (!readPipe_) return;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(readPipe_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        char chunk[1024];
        DWORD got = 0;
        DWORD want = available < sizeof chunk ? available : sizeof chunk;
        if (!ReadFile(readPipe_, chunk, want, &got, nullptr) || got == 0) return;
        output_.append(chunk, got);
    }
}

bool Child::WaitForLine(const std::string& line, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        Pump();
        for (const std::string& l : SplitLines(output_)) {
            std::string bare = l;
            while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
            if (bare == line) return true;
        }
        if (!Running()) {
            Pump();
            return false;
        }
        if (GetTickCount() - start >= timeoutMs) return false;
        ::Sleep(5);
    }
}

int Child::WaitForExit(DWORD timeoutMs) {
    if (!process_) return -1;
    DWORD start = GetTickCount();
    while (WaitForSingleObject(process_, 5) == WAIT_TIMEOUT) {
        Pump();
        if (GetTickCount() - start >= timeoutMs) return -1;
    }
    Pump();
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

void Child::Stop(DWORD timeoutMs) {
    if (!process_) return;
    if (Running()) {
        WindowsOfProcess windows{pid_, {}};
        EnumWindows(CollectWindowsOf, reinterpret_cast<LPARAM>(&windows));
        for (HWND w : windows.found) PostMessageA(w, WM_CLOSE, 0, 0);
        if (windows.found.empty() || (WaitForExit(timeoutMs) < 0 && Running())) {
            TerminateProcess(process_, 99);
            WaitForSingleObject(process_, 5000);
        }
    }
    Pump();
    CloseHandle(process_);
    if (readPipe_) CloseHandle(readPipe_);
    process_ = readPipe_ = nullptr;
    pid_ = 0;
}

std::string HostFolder() {
    char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n < sizeof path ? n : 0);
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string BuildProgram(const std::string& relative) {
    std::string path = HostFolder() + "..\\..\\" + relative;
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

Child StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::string path = program;
    if (path.find_first_of("\\/:") == std::string::npos) path = HostFolder() + program;
    std::string commandLine = Quote(path);
    for (const std::string& a : arguments) commandLine += " " + Quote(a);

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    REQUIRE_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info;
    std::memset(&info, 0, sizeof info);
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    BOOL started = CreateProcessA(path.c_str(), mutableLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        NoteFailure(__FILE__, __LINE__,
                    "cannot start " + commandLine + " (error " + Show(GetLastError()) + ")");
        throw ScenarioAbort{};
    }
    if (ChildJob()) AssignProcessToJobObject(ChildJob(), info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    Child child;
    child.process_ = info.hProcess;
    child.readPipe_ = readEnd;
    child.pid_ = info.dwProcessId;
    return child;
}

Child StartHelper(const std::string& program, const std::vector<std::string>& arguments) {
    Child child = StartProgram(program, arguments);
    if (!child.WaitForLine("ready", 5000)) {
        NoteFailure(__FILE__, __LINE__,
                    program + " did not get ready; its output: " + Show(child.Output()));
        throw ScenarioAbort{};
    }
    return child;
}

std::vector<HWND> WindowsTitled(const std::string& title) {
    WindowsWithTitle wanted{&title, {}};
    EnumWindows(CollectTitled, reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace harness
