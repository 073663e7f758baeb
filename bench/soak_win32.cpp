// Soak: many calls of the data exports of the real TALVIN2.dll against the
// real reference advisor, watching what a leak would show.
//
//   talvin_soak.exe [--calls N] [--baseline-after N] [--report-every N]
//                   [--dll PATH] [--advisor PATH]
//
// Runs in the current folder (the library keeps protokol.dat there; a
// fresh empty folder is expected). After --baseline-after calls (default
// 1000; every kind of call has run by then) the host process's handle
// count, private memory and mapped views are sampled; at the end the handles
// and views must be exactly the same, and private memory may have grown by
// one page at most (PRIVATE_SLACK_BYTES). Every result is checked as it
// comes; the journal must hold exactly the lines of the calls made to cause one (a quote of an
// unknown symbol, null record pointers), in order, and nothing else.
// Exit code 0 when all of that holds, 1 otherwise, 2 when it could not run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "advisor_child_win32.h"
#include "arguments.h"
#include "process_figures_win32.h"
#include "progress.h"
#include "statistics.h"
#include "talvin2_loader.h"
#include "talvin2_protocol.h"
#include "winkit/clock_win32.h"
#include "winkit/program_paths_win32.h"
#include "winkit/text_lines.h"
#include "winkit/whole_file.h"

namespace talvin::bench {

namespace {

using bench::Out;

enum class Kind {
    TikKot, Diagnoz, LastTime, Account, OpenPos, HistoryPos, LastError,
    HistoryKot, UnknownQuote, NullPointer,
};
const char* KindName(Kind k) {
    static const char* names[] = {"TikKot",  "Diagnoz", "LastTime",   "Account",      "OpenPos",
                                  "HistoryPos", "LastError", "HistoryKot", "TikKot unknown",
                                  "null pointer"};
    return names[static_cast<int>(k)];
}
constexpr int KINDS = 10;

// The everyday mix, one pattern of 20 calls; the costly and the journalling
// calls are spread over it at fixed places so that each has run before the
// baseline is taken.
constexpr Kind PATTERN[20] = {
    Kind::TikKot,  Kind::Diagnoz,    Kind::TikKot,   Kind::Account,   Kind::LastTime,
    Kind::OpenPos, Kind::TikKot,     Kind::HistoryPos, Kind::Diagnoz, Kind::Account,
    Kind::TikKot,  Kind::LastError,  Kind::LastTime, Kind::OpenPos,   Kind::TikKot,
    Kind::Account, Kind::HistoryPos, Kind::Diagnoz,  Kind::TikKot,    Kind::LastTime,
};
Kind KindOfCall(long long i) {
    if (i % 1000 == 500) return Kind::HistoryKot;     // about 1 s each
    if (i % 5000 == 700) return Kind::UnknownQuote;   // 100 accesses, about 1 s, journals -6
    if (i % 200 == 100) return Kind::NullPointer;     // no access, journals -9
    return PATTERN[i % 20];
}

constexpr int OPEN = 5, HISTORY = 5, BARS = 200, BARS_WANTED = 100;

// A journal line the calls cause. Nothing of the run's own grows while it
// runs (no list of lines kept), so that any growth seen is the library's:
// the expected lines are worked out from the schedule at the end.
struct JournalLine {
    const char* message;
    int code;
};
bool CausesJournalLine(long long i, JournalLine* line) {
    switch (KindOfCall(i)) {
    case Kind::UnknownQuote: *line = {talvin::MSG_NO_QUOTE, TALVIN_JOURNAL_NO_QUOTE}; return true;
    case Kind::NullPointer: *line = {talvin::MSG_NULL_POINTER, TALVIN_JOURNAL_NULL_POINTER}; return true;
    default: return false;
    }
}

struct Failures {
    long long count = 0;
    void Note(long long call, Kind kind, const std::string& what) {
        if (++count <= 20) Out("FAIL call %lld (%s): %s\n", call + 1, KindName(kind), what.c_str());
    }
};

// What LastError gives for a journal line: the text after its asterisk, at
// most 100 characters, the CR gone. Written into the caller's array: the
// run allocates nothing while it runs.
void LastErrorFor(const JournalLine& line, char (&text)[128]) {
    char whole[TALVIN_JOURNAL_LINE_AREA];
    TalvinFormatJournalLine(whole, sizeof whole, "", line.message, line.code);
    std::snprintf(text, sizeof text, "%s", std::strchr(whole, '*') + 1);
    text[100] = '\0';
}

void Report(const char* label, long long calls, double elapsedMs, const bench::ProcessFigures& f,
            long long journalLines, long long failures) {
    Out("%-9s calls %7lld  %7.1f s  handles %5ld  private %9llu B  views %3ld / %9llu B  "
        "journal %4lld  failures %lld\n",
        label, calls, elapsedMs / 1000.0, f.handles, static_cast<unsigned long long>(f.privateBytes),
        f.mappedRegions, static_cast<unsigned long long>(f.mappedBytes), journalLines, failures);
}

struct Options {
    long long calls;
    long long baselineAfter;
    long long reportEvery;
    std::string dllPath;
    std::string advisorPath;
};

// One option after the other, each one's temporaries gone before the next.
Options ReadOptions(const bench::Arguments& args) {
    Options o;
    o.calls = args.GetInt("--calls", 100000);
    o.baselineAfter = args.GetInt("--baseline-after", o.calls < 1000 ? o.calls / 2 : 1000);
    o.reportEvery = args.GetInt("--report-every", 1000);
    o.dllPath = args.Get("--dll", bench::DefaultDllPath());
    o.advisorPath = winkit::FullPath(args.Get("--advisor", bench::DefaultAdvisorPath()));
    return o;
}

// The advisor running on its data and the library loaded; false, with the
// reason printed, when either could not be.
bool SetUp(const Options& o, bench::Advisor* advisor, TalvinExports* dll) {
    // The library needs terminal.dat for the commands it waits on.
    if (!winkit::WriteWholeFile(TALVIN_TERMINAL_DAT, o.advisorPath + "\r\n") ||
        !winkit::WriteWholeFile("soak-data.txt", bench::AdvisorData(BARS, OPEN, HISTORY))) {
        Out("cannot write into the current folder\n");
        return false;
    }
    std::string why;
    if (!advisor->Start(o.advisorPath, {"--data", "soak-data.txt"}, 20000, &why)) {
        Out("%s\n", why.c_str());
        return false;
    }
    char loadFailure[300];
    if (!TalvinLoadExports(dll, o.dllPath.c_str(), loadFailure, sizeof loadFailure)) {
        Out("%s\n", loadFailure);
        return false;
    }
    return true;
}

// Everything the calls use and count, made before the first of them.
struct Calls {
    explicit Calls(const TalvinExports& exports) : dll(exports) {}
    const TalvinExports& dll;
    Failures failures;
    long long perKind[KINDS] = {};
    double msPerKind[KINDS] = {};
    long long journalLines = 0;
    char lastErrorWanted[128] = "";
    std::vector<TalvinBar> bars = std::vector<TalvinBar>(BARS_WANTED);
    std::vector<TalvinPosition> positions = std::vector<TalvinPosition>(OPEN + HISTORY + 16);
    TalvinAccount account{};
    int nullRotation = 0;
};

// One call of the export the schedule names for call i, its result checked.
void CallExport(Calls& c, long long i, Kind kind) {
    const TalvinExports& dll = c.dll;
    switch (kind) {
    case Kind::TikKot: {
        double bid = 0, ask = 0, when = 0;
        int r = dll.TikKot("EURUSD", &bid, &ask, &when);
        if (r != 0 || bid != bench::EURUSD_BID || ask != bench::EURUSD_ASK || when < 45000)
            c.failures.Note(i, kind, "result " + std::to_string(r) + " bid " + std::to_string(bid));
        break;
    }
    case Kind::Diagnoz: {
        int r = dll.Diagnoz();
        if (r != 0) c.failures.Note(i, kind, "status " + std::to_string(r));
        break;
    }
    case Kind::LastTime: {
        double t = dll.LastTime();
        if (t < 45000) c.failures.Note(i, kind, "time " + std::to_string(t));
        break;
    }
    case Kind::Account: {
        c.account = TalvinAccount{};
        int r = dll.Account(&c.account);
        if (r != 0 || c.account.accountValue1 != bench::BALANCE)
            c.failures.Note(i, kind, "result " + std::to_string(r) + " balance " +
                                         std::to_string(c.account.accountValue1));
        break;
    }
    case Kind::OpenPos: {
        int r = dll.OpenPos(c.positions.data());
        if (r != OPEN || c.positions[0].posNumber1 != 1000000)
            c.failures.Note(i, kind, "count " + std::to_string(r));
        break;
    }
    case Kind::HistoryPos: {
        int r = dll.HistoryPos(c.positions.data());
        if (r != HISTORY || c.positions[0].posNumber1 != 900000)
            c.failures.Note(i, kind, "count " + std::to_string(r));
        break;
    }
    case Kind::LastError: {
        const char* text = dll.LastError();
        if (!text || std::strcmp(c.lastErrorWanted, text) != 0)
            c.failures.Note(i, kind, std::string("text \"") + (text ? text : "(null)") + "\"");
        break;
    }
    case Kind::HistoryKot: {
        int r = dll.HistoryKot("EURUSD", 1, BARS_WANTED, c.bars.data());
        if (r != BARS_WANTED || c.bars[BARS_WANTED - 1].barTime < 45000)
            c.failures.Note(i, kind, "bars " + std::to_string(r));
        break;
    }
    case Kind::UnknownQuote: {
        double bid = 1, ask = 1, when = 1;
        int r = dll.TikKot("NOSUCH", &bid, &ask, &when);
        if (r != -1 || bid != 0 || ask != 0) c.failures.Note(i, kind, "result " + std::to_string(r));
        break;
    }
    case Kind::NullPointer: {
        int r = 0, want = 0;
        switch (c.nullRotation++ % 5) {
        case 0: r = dll.OpenPos(nullptr); break;
        case 1: r = dll.Account(nullptr); break;
        case 2: r = dll.HistoryPos(nullptr); break;
        case 3: {
            double bid = 0;
            r = dll.TikKot("EURUSD", &bid, nullptr, nullptr);
            want = -1;
            break;
        }
        default: r = dll.HistoryKot("EURUSD", 1, BARS_WANTED, nullptr); break;
        }
        if (r != want) c.failures.Note(i, kind, "result " + std::to_string(r));
        break;
    }
    }
}

// The process's figures at the baseline and their range after it.
struct Watch {
    bench::ProcessFigures baseline;
    long long handlesMin = 0, handlesMax = 0;
    unsigned long long privateMin = 0, privateMax = 0;

    void Note(const bench::ProcessFigures& f, bool isBaseline, bool afterBaseline) {
        if (isBaseline) {
            baseline = f;
            handlesMin = handlesMax = f.handles;
            privateMin = privateMax = f.privateBytes;
        } else if (afterBaseline) {
            handlesMin = std::min<long long>(handlesMin, f.handles);
            handlesMax = std::max<long long>(handlesMax, f.handles);
            privateMin = std::min<unsigned long long>(privateMin, f.privateBytes);
            privateMax = std::max<unsigned long long>(privateMax, f.privateBytes);
        }
    }
};

// Every call of the schedule, the process sampled at the baseline and at
// each report.
void RunCalls(const Options& o, Calls& c, Watch& watch, double t0) {
    for (long long i = 0; i < o.calls; ++i) {
        const Kind kind = KindOfCall(i);
        const double c0 = winkit::NowMs();
        CallExport(c, i, kind);
        JournalLine caused;
        if (CausesJournalLine(i, &caused)) {
            ++c.journalLines;
            LastErrorFor(caused, c.lastErrorWanted);
        }
        c.msPerKind[static_cast<int>(kind)] += winkit::NowMs() - c0;
        ++c.perKind[static_cast<int>(kind)];

        const long long done = i + 1;
        const bool isBaseline = done == o.baselineAfter;
        if (isBaseline || done % o.reportEvery == 0 || done == o.calls) {
            bench::ProcessFigures f = bench::SampleProcess();
            watch.Note(f, isBaseline, done > o.baselineAfter);
            Report(isBaseline ? "baseline" : "", done, winkit::NowMs() - t0, f, c.journalLines,
                   c.failures.count);
        }
    }
}

struct JournalCheck {
    size_t lines = 0;
    size_t expected = 0;
    long long unparsed = 0;
    long long mismatched = 0;
    bool ok = false;
};

// The journal: exactly the lines the schedule caused, in order.
JournalCheck CheckJournal(long long calls) {
    std::vector<JournalLine> expected;
    for (long long i = 0; i < calls; ++i) {
        JournalLine line;
        if (CausesJournalLine(i, &line)) expected.push_back(line);
    }
    const std::vector<std::string> lines = winkit::SplitLines(winkit::ReadWholeFile(TALVIN_PROTOKOL_DAT));
    JournalCheck j;
    for (size_t k = 0; k < lines.size(); ++k) {
        // Every line whole, with the CR LF of a text-mode write.
        const std::string& text = lines[k];
        protocol::JournalLine parsed;
        const bool whole = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
        if (!whole || !protocol::ParseJournalLine(text, &parsed)) {
            if (++j.unparsed <= 5) Out("journal line %zu has another shape: %s\n", k + 1, text.c_str());
            continue;
        }
        if (k >= expected.size() || parsed.message != expected[k].message || parsed.code != expected[k].code) {
            if (++j.mismatched <= 5)
                Out("journal line %zu was not caused by the calls: %s\n", k + 1, lines[k].c_str());
        }
    }
    j.lines = lines.size();
    j.expected = expected.size();
    j.ok = j.unparsed == 0 && j.mismatched == 0 && lines.size() == expected.size();
    return j;
}

void PrintCallTable(const Calls& c) {
    Out("\n| call | count | mean ms |\n|---|---:|---:|\n");
    for (int k = 0; k < KINDS; ++k)
        if (c.perKind[k])
            Out("| %s | %lld | %.2f |\n", KindName(static_cast<Kind>(k)), c.perKind[k],
                c.msPerKind[k] / static_cast<double>(c.perKind[k]));
}

// Wine's own code sometimes commits one more private page at a random
// moment of a run (seen in about one run in three of the short soak, with
// the same library and host), which no call of the library causes. A leak
// of the library grows with the calls: the long soak's 100000 calls show
// one of a few bytes per call far beyond a page.
constexpr unsigned long long PRIVATE_SLACK_BYTES = 4096;

// The figures at the baseline and at the end side by side; true when the
// judged ones hold.
bool PrintFigures(const Options& o, const Watch& w, const bench::ProcessFigures& end) {
    const bench::ProcessFigures& baseline = w.baseline;
    Out("\n| figure | after %lld calls | after %lld calls | min..max between | same |\n"
        "|---|---:|---:|---:|---|\n",
        o.baselineAfter, o.calls);
    const bool handlesSame = end.handles == baseline.handles && end.handles >= 0;
    const bool privateSame = end.privateBytes <= baseline.privateBytes + PRIVATE_SLACK_BYTES;
    const bool viewsSame = end.mappedRegions == baseline.mappedRegions &&
                           end.mappedBytes == baseline.mappedBytes;
    Out("| handles (%s) | %ld | %ld | %lld..%lld | %s |\n", baseline.handleSource, baseline.handles,
        end.handles, w.handlesMin, w.handlesMax, handlesSame ? "yes" : "NO");
    Out("| private bytes (%s; one page more allowed) | %llu | %llu | %llu..%llu | %s |\n",
        baseline.privateSource,
        static_cast<unsigned long long>(baseline.privateBytes),
        static_cast<unsigned long long>(end.privateBytes), w.privateMin, w.privateMax,
        privateSame ? "yes" : "NO");
    Out("| mapped views / bytes | %ld / %llu | %ld / %llu | | %s |\n", baseline.mappedRegions,
        static_cast<unsigned long long>(baseline.mappedBytes), end.mappedRegions,
        static_cast<unsigned long long>(end.mappedBytes), viewsSame ? "yes" : "NO");
    Out("| working set bytes | %llu | %llu | | (not judged) |\n",
        static_cast<unsigned long long>(baseline.workingSet),
        static_cast<unsigned long long>(end.workingSet));
    return handlesSame && privateSame && viewsSame;
}

}  // namespace

int Main(int argc, char** argv) {
    const bench::Arguments args = bench::ReadArguments(argc, argv);
    const Options o = ReadOptions(args);
    bench::Advisor advisor;
    TalvinExports dll{};
    if (!SetUp(o, &advisor, &dll)) return 2;

    Out("soak: %lld calls, baseline after %lld, library %s\n", o.calls, o.baselineAfter, o.dllPath.c_str());
    Calls calls(dll);
    Watch watch;
    const bench::ProcessFigures start = bench::SampleProcess();
    Out("handles from %s; private memory from %s\n", start.handleSource, start.privateSource);
    const double t0 = winkit::NowMs();
    Report("start", 0, 0, start, 0, 0);
    RunCalls(o, calls, watch, t0);
    const double elapsed = winkit::NowMs() - t0;
    const bench::ProcessFigures end = bench::SampleProcess();
    Report("end", o.calls, elapsed, end, calls.journalLines, calls.failures.count);
    const bool advisorAlive = advisor.Running();

    const JournalCheck journal = CheckJournal(o.calls);
    PrintCallTable(calls);
    const bool figuresSame = PrintFigures(o, watch, end);
    Out("\njournal: %zu lines, %zu caused by the calls, %lld of another shape, %lld not caused: %s\n",
        journal.lines, journal.expected, journal.unparsed, journal.mismatched, journal.ok ? "ok" : "WRONG");
    Out("results: %lld wrong of %lld calls; advisor %s; %.1f s, %.2f ms per call\n", calls.failures.count,
        o.calls, advisorAlive ? "still running" : "GONE", elapsed / 1000.0,
        elapsed / static_cast<double>(o.calls ? o.calls : 1));

    const bool ok = figuresSame && journal.ok && calls.failures.count == 0 && advisorAlive;
    Out("soak %s\n", ok ? "PASSED" : "FAILED");
    advisor.Stop();
    return ok ? 0 : 1;
}

}  // namespace talvin::bench

int main(int argc, char** argv) { return talvin::bench::Main(argc, argv); }
