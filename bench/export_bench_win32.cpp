// Cost of every export of the real TALVIN2.dll under Wine, against the real
// reference advisor answering at once, set beside the floor that the
// protocol's own pauses impose.
//
//   talvin_export_bench.exe [--dll PATH] [--advisor PATH] [--records N]
//                           [--journal-mb N] [--row-ms N] [--finish-samples N]
//                           [--expert PATH] [--expert-timer-ms N]
//
// Runs in the current folder (the library keeps protokol.dat there; a fresh
// empty folder is expected) and prints Markdown tables.
//
// The floor of a call is what its pauses cost on this machine in this run:
// the number of block accesses on its path (each begins with Sleep(10)) times
// the measured Sleep(10), plus its one-second pauses times the measured
// Sleep(1000). With the advisor answering at once the paths are fixed (see
// the table in ROWS); a path that took more accesses shows as a ratio well
// above 1. CPU time is GetProcessTimes of this process over all the calls of
// a row, against their wall time.
//
// Besides: LastError over a journal of --journal-mb MB against one plain
// reading of the file with the C library in pieces of the same size,
// HistoryKot / OpenPos with --records records, whose copy stage is the
// median minus the floor, and the exports that post a command once more
// with TalvinBridge.mq4 answering instead of the reference advisor: the
// test terminal (talvin_mql4_terminal.exe, --expert) with the real
// talvin-bridge.dll, the expert's timer at --expert-timer-ms (default 1,
// the expert's own default). An expert answers on its next timer event,
// so such a call may take up to one timer period beyond the floor.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "talvin2_blocks.h"
#include "advisor_child_win32.h"
#include "arguments.h"
#include "process_figures_win32.h"
#include "progress.h"
#include "statistics.h"
#include "talvin2_loader.h"
#include "talvin2_protocol.h"
#include "winkit/child_process_win32.h"
#include "winkit/clock_win32.h"
#include "winkit/program_paths_win32.h"
#include "winkit/whole_file.h"

namespace talvin::bench {

namespace {

using bench::Out;

// The library reads the journal in pieces of at most 199 characters.
constexpr int JOURNAL_PIECE = 200;

struct Sleeps {
    std::vector<double> s10, s1000, tenS100;
    double S10() const { return bench::Median(s10); }
    double S1000() const { return bench::Median(s1000); }
    void Sample10(int n) {
        for (int i = 0; i < n; ++i) {
            double t = winkit::NowMs();
            Sleep(TALVIN_ACCESS_PAUSE_MS);   // the pause before every block access
            s10.push_back(winkit::NowMs() - t);
        }
    }
    void Sample1000() {
        double t = winkit::NowMs();
        Sleep(1000);
        s1000.push_back(winkit::NowMs() - t);
        // The library's one-second pause is ten Sleep(100): shown beside.
        t = winkit::NowMs();
        for (int k = 0; k < 10; ++k) Sleep(100);
        tenS100.push_back(winkit::NowMs() - t);
    }
};

struct Row {
    std::string name, what;
    int accesses = 0;
    int pauses = 0;
    int calls = 0;
    double medianMs = 0, p90Ms = 0, cpuMsPerCall = 0, cpuShare = 0;
    double linuxCpuShare = -1;   // the same from /proc, when known
    bool ok = true;
    std::string error;
    bool hasFloor = true;
    bool judged = true;   // an export, held to the targets
};

struct Bench {
    TalvinExports dll{};
    Sleeps sleeps;
    std::vector<Row> rows;
    double rowMs = 3000;
    double cpuStep = 0;

    // Runs `call` (true when its result is right) at least minCalls times and
    // for at least minWallMs, after `warmUp` unmeasured calls.
    Row Measure(const std::string& name, const std::string& what, int accesses, int pauses,
                int minCalls, double minWallMs, const std::function<bool(std::string*)>& call,
                int warmUp = 2) {
        sleeps.Sample10(20);
        Row row;
        row.name = name;
        row.what = what;
        row.accesses = accesses;
        row.pauses = pauses;
        std::string why;
        for (int i = 0; i < warmUp; ++i)
            if (!call(&why) && row.ok) row.ok = false, row.error = "warm-up: " + why;
        std::vector<double> samples;
        const double linux0 = bench::LinuxCpuMs();
        const double cpu0 = bench::ProcessCpuMs();
        const double wall0 = winkit::NowMs();
        while (static_cast<int>(samples.size()) < minCalls || winkit::NowMs() - wall0 < minWallMs) {
            const double t = winkit::NowMs();
            const bool good = call(&why);
            samples.push_back(winkit::NowMs() - t);
            if (!good && row.ok) row.ok = false, row.error = why;
        }
        const double wall = winkit::NowMs() - wall0;
        const double cpu = bench::ProcessCpuMs() - cpu0;
        const double linux1 = bench::LinuxCpuMs();
        if (linux0 >= 0 && linux1 >= 0 && wall > 0) row.linuxCpuShare = (linux1 - linux0) / wall;
        row.calls = static_cast<int>(samples.size());
        row.medianMs = bench::Median(samples);
        row.p90Ms = bench::Percentile(samples, 0.9);
        row.cpuMsPerCall = cpu / row.calls;
        row.cpuShare = wall > 0 ? cpu / wall : 0;
        Out("  %-13s %-40s %5d calls, median %9.3f ms%s\n", name.c_str(), what.c_str(), row.calls,
            row.medianMs, row.ok ? "" : ("  WRONG: " + row.error).c_str());
        rows.push_back(row);
        return row;
    }
    Row Fast(const std::string& name, const std::string& what, int accesses,
             const std::function<bool(std::string*)>& call) {
        return Measure(name, what, accesses, 0, 20, rowMs, call);
    }

    double Floor(const Row& r) const {
        return r.accesses * sleeps.S10() + r.pauses * sleeps.S1000();
    }
};

// Medians of the trace rows: [export][0 unset, 1 set], one per round.
struct TraceCost {
    std::vector<double> median[2][2];
    long long lines = 0;
};

bool Expect(bool good, std::string* why, const std::string& text) {
    if (!good) *why = text;
    return good;
}

std::string Int(long long v) { return std::to_string(v); }

// The protocol's journal line as a text-mode write leaves it on disk (the
// break CR LF).
std::string JournalLineOnDisk(const std::string& when, const std::string& message, int code) {
    std::string line = protocol::FormatJournalLine(when, message, code);
    if (!line.empty() && line.back() == '\n') line.insert(line.size() - 1, "\r");
    return line;
}

// A journal of about `bytes` bytes, lines as the library writes them, the
// last one with a text of its own; returns what LastError must give.
std::string WriteBigJournal(const std::string& path, size_t bytes) {
    // "Could not get the quote" in code page 1251.
    const std::string line = JournalLineOnDisk(
        "12/22/2025 5:52:01 PM",
        "\xCA\xEE\xF2\xE8\xF0\xEE\xE2\xEA\xF3 \xEF\xEE\xEB\xF3\xF7\xE8\xF2\xFC \xED\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC",
        TALVIN_JOURNAL_NO_QUOTE);
    const std::string last = JournalLineOnDisk("12/22/2025 5:52:02 PM", "the last line of the big journal", 4108);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += line;
    size_t written = 0;
    while (written + chunk.size() <= bytes) {
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        written += chunk.size();
    }
    std::fwrite(last.data(), 1, last.size(), f);
    std::fclose(f);
    // All after the asterisk, the CR LF read back as LF.
    return last.substr(last.find('*') + 1, last.size() - last.find('*') - 3) + "\n";
}

// One reading of the whole file in text mode, pieces of the library's size.
long long ReadWithC(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rt");
    if (!f) return -1;
    char piece[JOURNAL_PIECE];
    long long pieces = 0;
    while (std::fgets(piece, JOURNAL_PIECE, f)) ++pieces;
    std::fclose(f);
    return pieces;
}

// ---- the run, phase by phase ------------------------------------------------

// The command line (see the first comment of this file).
struct Options {
    std::string dllPath, advisorPath, expertPath;
    int expertTimerMs = 1;
    int bigRecords = 100000;
    long long journalMb = 100;
    int finishSamples = 3;
    double rowMs = 3000;
};

// The test terminal beside the paper terminal in <build>\bin, or where the
// build makes it.
std::string DefaultExpertPath() {
    const std::string bin = winkit::ProgramFolder() + "..\\bin\\talvin_mql4_terminal.exe";
    if (GetFileAttributesA(bin.c_str()) != INVALID_FILE_ATTRIBUTES) return bin;
    return winkit::ProgramFolder() + "..\\mt4-test-terminal\\talvin_mql4_terminal.exe";
}

Options ReadOptions(int argc, char** argv) {
    const bench::Arguments args = bench::ReadArguments(argc, argv);
    Options o;
    o.dllPath = args.Get("--dll", bench::DefaultDllPath());
    o.advisorPath = winkit::FullPath(args.Get("--advisor", bench::DefaultAdvisorPath()));
    o.bigRecords = static_cast<int>(args.GetInt("--records", 100000));
    o.journalMb = args.GetInt("--journal-mb", 100);
    o.finishSamples = static_cast<int>(args.GetInt("--finish-samples", 3));
    o.rowMs = static_cast<double>(args.GetInt("--row-ms", 3000));
    o.expertPath = winkit::FullPath(args.Get("--expert", DefaultExpertPath()));
    o.expertTimerMs = static_cast<int>(args.GetInt("--expert-timer-ms", 1));
    return o;
}

// What the everyday advisor holds, and what the export rows expect.
constexpr int OPEN = 10, HISTORY = 10, BARS = 200, BARS_WANTED = 100;
constexpr char SMALL_DATA[] = "small.txt";

// The host's records, large enough for the rows with many records too.
struct HostRecords {
    std::vector<TalvinBar> bars;
    std::vector<TalvinPosition> positions;
    explicit HostRecords(int bigRecords)
        : bars(bigRecords > BARS_WANTED ? bigRecords : BARS_WANTED),
          positions(bigRecords > OPEN ? bigRecords : OPEN) {}
};

// terminal.dat naming the advisor, the advisor's everyday data, and the
// advisor itself, ready. False when the run cannot go on (said why).
bool StartAdvisor(const Options& o, bench::Advisor& advisor) {
    if (!winkit::WriteWholeFile(TALVIN_TERMINAL_DAT, o.advisorPath + "\r\n") ||
        !winkit::WriteWholeFile(SMALL_DATA, bench::AdvisorData(BARS, OPEN, HISTORY))) {
        Out("cannot write into the current folder\n");
        return false;
    }
    std::string why;
    if (!advisor.Start(o.advisorPath, {"--data", SMALL_DATA}, 20000, &why)) {
        Out("%s\n", why.c_str());
        return false;
    }
    return true;
}

// One access done by hand, the way the library does it, without the
// library: what Wine itself adds to the 10 ms pause of each access.
void MeasurePlatformAlone(Bench& b) {
    b.Fast("(Wine alone)", "Sleep(10) + open, map, query, unmap, close", 1, [&](std::string* w) {
        Sleep(TALVIN_ACCESS_PAUSE_MS);
        HANDLE h = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, TALVIN_BLOCK_CONTROL);
        void* view = h ? MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr;
        MEMORY_BASIC_INFORMATION info;
        int32_t status = -1;
        if (view && VirtualQuery(view, &info, sizeof info) == sizeof info)
            status = static_cast<const volatile TalvinControlBlock*>(view)->status;
        if (view) UnmapViewOfFile(view);
        if (h) CloseHandle(h);
        return Expect(status == 0, w, "no control block");
    });
    b.rows.back().judged = false;
}

// Every export, the advisor answering at once.
void MeasureExports(Bench& b, HostRecords& host) {
    const TalvinExports& dll = b.dll;
    b.Fast("Diagnoz", "status 0", 1, [&](std::string* w) {
        int r = dll.Diagnoz();
        return Expect(r == 0, w, "status " + Int(r));
    });
    b.Fast("LastTime", "server time", 1, [&](std::string* w) {
        double t = dll.LastTime();
        return Expect(t > 45000, w, "time " + std::to_string(t));
    });
    b.Fast("TikKot", "EURUSD, first record", 1, [&](std::string* w) {
        double bid = 0, ask = 0, when = 0;
        int r = dll.TikKot("EURUSD", &bid, &ask, &when);
        return Expect(r == 0 && ask == bench::EURUSD_ASK, w, "result " + Int(r));
    });
    b.Fast("Account", "plausible balance, no request", 2, [&](std::string* w) {
        TalvinAccount a{};
        int r = dll.Account(&a);
        return Expect(r == 0 && a.accountValue1 == bench::BALANCE, w, "result " + Int(r));
    });
    b.Fast("OpenPos", "count set, 10 positions", 2, [&](std::string* w) {
        int r = dll.OpenPos(host.positions.data());
        return Expect(r == OPEN, w, "count " + Int(r));
    });
    b.Fast("HistoryPos", "count set, 10 positions", 3, [&](std::string* w) {
        int r = dll.HistoryPos(host.positions.data());
        return Expect(r == HISTORY, w, "count " + Int(r));
    });
    b.Measure("HistoryKot", "EURUSD, 100 bars (bar request)", 2, 1, 5, 0, [&](std::string* w) {
        int r = dll.HistoryKot("EURUSD", 1, BARS_WANTED, host.bars.data());
        return Expect(r == BARS_WANTED, w, "bars " + Int(r));
    });
    b.Fast("NewPos", "post + completion", 2, [&](std::string* w) {
        int r = dll.NewPos("EURUSD", TALVIN_ORDER_BUY, 3, 0.1, 0, 0);
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("ModifyOrder", "post + completion", 2, [&](std::string* w) {
        int r = dll.ModifyOrder(1000000, 1.2, 1.05, 1.15);
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("ClosePosParam", "post + completion", 2, [&](std::string* w) {
        int r = dll.ClosePosParam(1000000, 3, 0.05);
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("ClosePos", "post + completion", 2, [&](std::string* w) {
        int r = dll.ClosePos(1000000);
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("DeletePos", "post + completion", 2, [&](std::string* w) {
        int r = dll.DeletePos(1000000);
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("ClearCash", "reset of the mailbox", 1, [&](std::string* w) {
        int r = dll.ClearCash();
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("Start", "terminal open, status 0", 3, [&](std::string* w) {
        int r = dll.Start();
        return Expect(r == 0, w, "result " + Int(r));
    });
    b.Fast("LastError", "no journal", 0, [&](std::string* w) {
        const char* t = dll.LastError();
        return Expect(t && !*t, w, "a text");
    });
    b.rows.back().hasFloor = false;   // no pause on its path
}

// What TALVIN2_TRACE costs, off and on. LastError with no journal makes no
// access and no pause: its time is the call frame itself, where the trace's
// cost would show. Off, the frame only reads the variable; on, it writes a
// line per call.
TraceCost MeasureTrace(Bench& b) {
    const TalvinExports& dll = b.dll;
    TraceCost traceCost;
    SetEnvironmentVariableA("TALVIN2_TRACE", nullptr);
    const char* names[2] = {"LastError", "Diagnoz"};
    for (int round = 0; round < 2; ++round) {
        for (int on = 0; on < 2; ++on) {
            const std::string traceFile = winkit::FullPath("trace-bench.txt");
            if (on) {
                DeleteFileA(traceFile.c_str());
                SetEnvironmentVariableA("TALVIN2_TRACE", traceFile.c_str());
            }
            for (int e = 0; e < 2; ++e) {
                const std::string what = std::string(on ? "TALVIN2_TRACE set" : "TALVIN2_TRACE unset");
                Row r = b.Measure(names[e], what, e == 0 ? 0 : 1, 0, 200, b.rowMs / 2, [&](std::string* w) {
                    if (e == 0) return Expect(dll.LastError() != nullptr, w, "null");
                    return Expect(dll.Diagnoz() == 0, w, "status");
                });
                b.rows.back().judged = false;
                b.rows.back().hasFloor = false;
                traceCost.median[e][on].push_back(r.medianMs);
            }
            if (on) {
                {
                    const std::string text = winkit::ReadWholeFile(traceFile);
                    traceCost.lines = static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
                }
                SetEnvironmentVariableA("TALVIN2_TRACE", nullptr);
                DeleteFileA(traceFile.c_str());
            }
        }
    }
    return traceCost;
}

// Finish closes the terminal window and pauses 5 s: each sample needs an
// advisor of its own, and no call may go before it unmeasured. False when
// an advisor could not be started (said why).
bool MeasureFinish(Bench& b, const Options& o, bench::Advisor& advisor) {
    Row finish;
    finish.name = "Finish";
    finish.what = "closes the advisor window";
    finish.pauses = 5;
    std::vector<double> samples;
    double cpu = 0, linuxCpu = 0, wall = 0;
    bool linuxKnown = true;
    std::string why;
    for (int i = 0; i < o.finishSamples; ++i) {
        if (!advisor.Running() && !advisor.Start(o.advisorPath, {"--data", SMALL_DATA}, 20000, &why)) {
            Out("%s\n", why.c_str());
            return false;
        }
        b.sleeps.Sample10(20);
        const double l0 = bench::LinuxCpuMs(), c0 = bench::ProcessCpuMs(), t0 = winkit::NowMs();
        const int r = b.dll.Finish();
        const double t = winkit::NowMs() - t0;
        cpu += bench::ProcessCpuMs() - c0;
        const double l1 = bench::LinuxCpuMs();
        linuxKnown = linuxKnown && l0 >= 0 && l1 >= 0;
        linuxCpu += l1 - l0;
        wall += t;
        samples.push_back(t);
        if (r != 0 && finish.ok) finish.ok = false, finish.error = "result " + Int(r);
        if (!advisor.WaitForExit(5000) && finish.ok)
            finish.ok = false, finish.error = "the advisor did not exit";
        advisor.Stop();
    }
    finish.calls = static_cast<int>(samples.size());
    finish.medianMs = bench::Median(samples);
    finish.p90Ms = bench::Percentile(samples, 0.9);
    finish.cpuMsPerCall = finish.calls ? cpu / finish.calls : 0;
    finish.cpuShare = wall > 0 ? cpu / wall : 0;
    if (linuxKnown && wall > 0) finish.linuxCpuShare = linuxCpu / wall;
    Out("  %-13s %-40s %5d calls, median %9.3f ms%s\n", finish.name.c_str(), finish.what.c_str(),
        finish.calls, finish.medianMs, finish.ok ? "" : ("  WRONG: " + finish.error).c_str());
    b.rows.push_back(finish);
    return true;
}

// LastError over a big journal against one plain reading with the C library.
struct JournalCost {
    double writeMs = 0;
    std::vector<double> cRead, lastError;
    bool lastErrorRight = true;
    long long pieces = 0;
};

JournalCost MeasureBigJournal(Bench& b, const Options& o) {
    JournalCost cost;
    const std::string journal = TALVIN_PROTOKOL_DAT;
    const double j0 = winkit::NowMs();
    const std::string lastWanted = WriteBigJournal(journal, static_cast<size_t>(o.journalMb) << 20);
    cost.writeMs = winkit::NowMs() - j0;
    for (int i = 0; i < 5; ++i) {
        double t = winkit::NowMs();
        cost.pieces = ReadWithC(journal);
        cost.cRead.push_back(winkit::NowMs() - t);
        t = winkit::NowMs();
        const char* text = b.dll.LastError();
        cost.lastError.push_back(winkit::NowMs() - t);
        if (!text || lastWanted.compare(0, 100, text) != 0) cost.lastErrorRight = false;
    }
    std::remove(journal.c_str());
    return cost;
}

// HistoryKot and OpenPos with many records, against an advisor of their own.
struct ManyRecords {
    Row bars, open;
    bool ran = false;
};

// False when the advisor's data cannot be written (said why); an advisor
// that does not start leaves `ran` false.
bool MeasureManyRecords(Bench& b, const Options& o, bench::Advisor& advisor, HostRecords& host,
                        ManyRecords* many) {
    const TalvinExports& dll = b.dll;
    const int records = o.bigRecords;
    const double t0 = winkit::NowMs();
    if (!winkit::WriteWholeFile("big.txt", bench::AdvisorData(records, records, HISTORY))) {
        Out("cannot write big.txt\n");
        return false;
    }
    const std::string barBytes = Int(static_cast<long long>(sizeof(TalvinBlockBar)) * records);
    const std::string openBytes = Int(static_cast<long long>(sizeof(TalvinBlockPosition)) * records);
    std::string why;
    if (!advisor.Start(o.advisorPath, {"--data", "big.txt", "--size-bars", barBytes, "--size-open", openBytes},
                       120000, &why)) {
        Out("%s\n", why.c_str());
        return true;
    }
    Out("  (advisor with %d bars and %d open positions ready in %.1f s)\n", records, records,
        (winkit::NowMs() - t0) / 1000.0);
    many->bars = b.Measure("HistoryKot", "EURUSD, " + Int(records) + " bars", 2, 1, 5, 0, [&](std::string* w) {
        int r = dll.HistoryKot("EURUSD", 1, records, host.bars.data());
        return Expect(r == records, w, "bars " + Int(r));
    });
    many->open = b.Measure("OpenPos", "count set, " + Int(records) + " positions", 2, 0, 20, b.rowMs,
                           [&](std::string* w) {
                               int r = dll.OpenPos(host.positions.data());
                               return Expect(r == records, w, "count " + Int(r));
                           });
    // Their own table: these calls work, they do not wait.
    b.rows.pop_back();
    b.rows.pop_back();
    many->ran = true;
    advisor.Stop();
    return true;
}

// ---- speed through the expert ---------------------------------------------------

struct ExpertRows {
    // Each case twice: the reference advisor answering at once (the same
    // answer: with its error fault for the 4108 cases), then the expert.
    std::vector<Row> reference, rows;
    bool ran = false;
    std::string why;   // when it did not run
};

// The test terminal with the expert, once the reference advisor has gone:
// its own market (a big balance, so that a row of buys never runs out of
// margin), talvin-bridge.dll found through PATH, ready once the library
// reads status 0 from the blocks the expert keeps.
bool StartExpert(const Options& o, const TalvinExports& dll, winkit::ChildProcess& child, std::string* why) {
    if (!winkit::WriteWholeFile("expert-market.ini", "[terminal]\nspeed = 0\nsymbols = EURUSD, GBPUSD\nseed = 1\n"
                                                      "[account]\nbalance = 1000000\nleverage = 100\n")) {
        *why = "cannot write expert-market.ini";
        return false;
    }
    const std::string bin = winkit::ProgramFolder() + "..\\bin";
    char path[8192] = "";
    GetEnvironmentVariableA("PATH", path, sizeof path);
    SetEnvironmentVariableA("PATH", (bin + ";" + path).c_str());
    const bool started = child.Start(o.expertPath,
                                     {"--config", "expert-market.ini", "--TimerMs", Int(o.expertTimerMs)}, why,
                                     SW_SHOWMINNOACTIVE);
    SetEnvironmentVariableA("PATH", path);
    if (!started) return false;
    const double t0 = winkit::NowMs();
    while (winkit::NowMs() - t0 < 20000) {
        if (!child.Running()) break;
        if (dll.Diagnoz() == 0) return true;
    }
    *why = "the test terminal did not get ready; its output: " + child.Output();
    child.Stop(5000);
    return false;
}

// The exports that post a command. The trade commands on a ticket that
// does not exist go the whole way through the expert, which looks the
// ticket up and answers 4108.
struct PostingCase {
    const char* name;
    const char* what;
    int accesses, pauses;
    bool refused;   // answered 4108
    std::function<int()> call;
    std::function<bool(int)> right;
};

std::vector<PostingCase> PostingCases(const TalvinExports& dll, HostRecords& host) {
    constexpr int NO_TICKET = 999999, INVALID_TICKET = 4108;
    auto is = [](int want) { return [want](int r) { return r == want; }; };
    return {
        {"NewPos", "buy 0.01 EURUSD, filled", 2, 0, false,
         [&dll] { return dll.NewPos("EURUSD", TALVIN_ORDER_BUY, 3, 0.01, 0, 0); }, is(0)},
        {"ModifyOrder", "no such ticket: 4108", 2, 0, true,
         [&dll] { return dll.ModifyOrder(NO_TICKET, 1.2, 1.05, 1.15); }, is(INVALID_TICKET)},
        {"ClosePosParam", "no such ticket: 4108", 2, 0, true,
         [&dll] { return dll.ClosePosParam(NO_TICKET, 3, 0.01); }, is(INVALID_TICKET)},
        {"ClosePos", "no such ticket: 4108", 2, 0, true, [&dll] { return dll.ClosePos(NO_TICKET); },
         is(INVALID_TICKET)},
        {"DeletePos", "no such ticket: 4108", 2, 0, true, [&dll] { return dll.DeletePos(NO_TICKET); },
         is(INVALID_TICKET)},
        {"HistoryKot", "EURUSD, 5 bars (bar request)", 2, 1, false,
         [&dll, &host] { return dll.HistoryKot("EURUSD", 1, 5, host.bars.data()); }, is(5)},
    };
}

Row MeasureCase(Bench& b, const PostingCase& c) {
    auto call = [&](std::string* w) {
        const int r = c.call();
        return Expect(c.right(r), w, "result " + Int(r));
    };
    Row r = c.pauses > 0 ? b.Measure(c.name, c.what, c.accesses, c.pauses, 5, 0, call)
                         : b.Fast(c.name, c.what, c.accesses, call);
    b.rows.pop_back();   // tables of their own
    return r;
}

void MeasureThroughExpert(Bench& b, const Options& o, bench::Advisor& advisor, HostRecords& host,
                          ExpertRows* out) {
    const std::vector<PostingCase> cases = PostingCases(b.dll, host);
    out->reference.resize(cases.size());
    for (bool refused : {false, true}) {
        std::vector<std::string> arguments = {"--data", SMALL_DATA};
        if (refused) arguments.insert(arguments.end(), {"--error", "4108", "invalid ticket"});
        if (!advisor.Start(o.advisorPath, arguments, 20000, &out->why)) return;
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].refused == refused) out->reference[i] = MeasureCase(b, cases[i]);
        advisor.Stop();
    }
    winkit::ChildProcess child;
    if (!StartExpert(o, b.dll, child, &out->why)) return;
    for (const PostingCase& c : cases) out->rows.push_back(MeasureCase(b, c));
    out->ran = true;
    child.Stop(5000);
}

// ---- the report, part by part ---------------------------------------------------

double Lowest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Highest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// What the targets at the end are judged on, gathered part by part.
struct Verdict {
    double worstRatio = 0, worstCpu = 0, worstLinuxCpu = 0;
    std::string worstRatioName, worstCpuName, worstLinuxCpuName;
    std::vector<std::string> over;
    bool linuxCpu = false;
    bool allRight = true;
    double leRatio = 0;
    double barsStage = 0, openStage = 0;
    std::vector<std::string> expertOver;
    double worstExpertBeyond = 0;
};

void WritePauses(const Bench& b) {
    Out("\nPauses measured in this run:\n\n| pause | samples | median ms | min ms | max ms |\n"
        "|---|---:|---:|---:|---:|\n");
    auto pauseRow = [&](const char* name, const std::vector<double>& v) {
        Out("| %s | %zu | %.3f | %.3f | %.3f |\n", name, v.size(), bench::Median(v), Lowest(v), Highest(v));
    };
    pauseRow("Sleep(10)", b.sleeps.s10);
    pauseRow("Sleep(1000)", b.sleeps.s1000);
    pauseRow("10 x Sleep(100) (how the library pauses 1 s)", b.sleeps.tenS100);
}

void WriteExportRows(const Bench& b, Verdict& v) {
    const double s10 = b.sleeps.S10(), s1000 = b.sleeps.S1000();
    v.linuxCpu = !b.rows.empty() && b.rows.front().linuxCpuShare >= 0;
    Out("\nEvery export, the advisor answering at once. Floor = accesses x %.3f ms + 1 s pauses x"
        " %.3f ms. CPU: GetProcessTimes (moves in steps of %.0f ms)%s.\n\n",
        s10, s1000, b.cpuStep, v.linuxCpu ? " and Linux's schedstat of the same process (to the ns)" : "");
    // What an access costs with Wine's own calls around the pause, measured
    // by hand in the first row: the rest of a call's time is the library's.
    const double wineAccess = !b.rows.empty() && !b.rows.front().judged ? b.rows.front().medianMs : 0;
    Out("| export | case | accesses | 1 s pauses | calls | median ms | p90 ms | floor ms | ratio |"
        " beyond Wine's accesses ms | CPU ms/call | CPU %% of wall | Linux CPU %% of wall |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& r : b.rows) {
        const double floor = b.Floor(r);
        char ratio[32] = "-", floorText[32] = "-", linuxText[32] = "-", beyond[32] = "-";
        if (r.hasFloor && wineAccess > 0)
            std::snprintf(beyond, sizeof beyond, "%.3f",
                          r.medianMs - r.accesses * wineAccess - r.pauses * s1000);
        if (r.hasFloor) {
            const double q = r.medianMs / floor;
            std::snprintf(floorText, sizeof floorText, "%.3f", floor);
            std::snprintf(ratio, sizeof ratio, "%.4f", q);
        }
        if (r.hasFloor && r.judged) {
            const double q = r.medianMs / floor;
            if (q > v.worstRatio) v.worstRatio = q, v.worstRatioName = r.name;
            if (q > 1.05) v.over.push_back(r.name);
            // CPU while waiting: LastError never waits.
            if (r.cpuShare > v.worstCpu) v.worstCpu = r.cpuShare, v.worstCpuName = r.name;
            if (r.linuxCpuShare > v.worstLinuxCpu)
                v.worstLinuxCpu = r.linuxCpuShare, v.worstLinuxCpuName = r.name;
        }
        if (r.linuxCpuShare >= 0) std::snprintf(linuxText, sizeof linuxText, "%.2f", 100 * r.linuxCpuShare);
        Out("| %s | %s | %d | %d | %d | %.3f | %.3f | %s | %s | %s | %.3f | %.2f | %s |%s\n",
            r.name.c_str(), r.what.c_str(), r.accesses, r.pauses, r.calls, r.medianMs, r.p90Ms,
            floorText, ratio, beyond, r.cpuMsPerCall, 100.0 * r.cpuShare, linuxText,
            r.ok ? "" : (" WRONG: " + r.error).c_str());
        v.allRight = v.allRight && r.ok;
    }
}

void WriteJournal(const Options& o, const JournalCost& journal, Verdict& v) {
    const double cMedian = bench::Median(journal.cRead), leMedian = bench::Median(journal.lastError);
    v.leRatio = cMedian > 0 ? leMedian / cMedian : 0;
    Out("\nLastError over a journal of %lld MB (%lld pieces of at most %d characters, written in"
        " %.0f ms), 5 runs each, alternating:\n\n| reading | median ms | min ms | max ms |\n"
        "|---|---:|---:|---:|\n",
        o.journalMb, journal.pieces, JOURNAL_PIECE - 1, journal.writeMs);
    Out("| C library: fopen \"rt\", fgets(%d) to the end, fclose | %.1f | %.1f | %.1f |\n",
        JOURNAL_PIECE, cMedian, Lowest(journal.cRead), Highest(journal.cRead));
    Out("| LastError | %.1f | %.1f | %.1f |\n", leMedian, Lowest(journal.lastError), Highest(journal.lastError));
    Out("\nLastError / C reading: %.3f; its text %s\n", v.leRatio, journal.lastErrorRight ? "right" : "WRONG");
}

void WriteManyRecords(const Bench& b, const Options& o, const ManyRecords& many, Verdict& v) {
    if (!many.ran) return;
    Out("\nHistoryKot and OpenPos with %d records; copy stage = median - floor:\n\n"
        "| export | case | calls | median ms | floor ms | copy stage ms | million records/s |"
        " CPU %% of wall |\n|---|---|---:|---:|---:|---:|---:|---:|\n",
        o.bigRecords);
    for (const Row* r : {&many.bars, &many.open}) {
        const double stage = r->medianMs - b.Floor(*r);
        (r == &many.bars ? v.barsStage : v.openStage) = stage;
        Out("| %s | %s | %d | %.3f | %.3f | %.3f | %.2f | %.2f |%s\n", r->name.c_str(),
            r->what.c_str(), r->calls, r->medianMs, b.Floor(*r), stage,
            stage > 0 ? o.bigRecords / stage / 1000.0 : 0, 100.0 * r->cpuShare,
            r->ok ? "" : (" WRONG: " + r->error).c_str());
        v.allRight = v.allRight && r->ok;
    }
}

void WriteTrace(const TraceCost& traceCost) {
    Out("\nThe call trace (two rounds each, medians in ms):\n\n| export | unset | set | set - unset |\n"
        "|---|---:|---:|---:|\n");
    const char* traceNames[2] = {"LastError (no journal: the call frame alone)", "Diagnoz (one block access)"};
    for (int e = 0; e < 2; ++e) {
        const double off = bench::Median(traceCost.median[e][0]), on = bench::Median(traceCost.median[e][1]);
        Out("| %s | %.4f | %.4f | %.4f |\n", traceNames[e], off, on, on - off);
    }
    Out("\nLines in the last trace file: %lld (one per traced call)\n", traceCost.lines);
}

// An expert steps on its timer: a command waits for the next timer event,
// at most one period, before it is carried out. Allowed beyond the same
// call answered at once by the reference advisor: one period and the 5 %
// the advisor's rows are allowed beyond their floor.
double ExpertAllowance(const Row& reference, const Options& o) {
    return o.expertTimerMs + 0.05 * reference.medianMs;
}

void WriteExpert(const Bench& b, const Options& o, const ExpertRows& expert, Verdict& v) {
    Out("\nSpeed through the expert: TalvinBridge.mq4 in the test terminal with talvin-bridge.dll answers,"
        " its timer at %d ms, beside the same call answered at once by the reference advisor%s.\n",
        o.expertTimerMs, expert.ran ? "" : "; NOT RUN");
    if (!expert.ran) {
        Out("(%s)\n", expert.why.c_str());
        return;
    }
    Out("\n| export | case | calls | floor ms | advisor median ms | expert median ms | expert p90 ms |"
        " beyond the advisor ms | allowed ms | expert CPU %% of wall |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i < expert.rows.size(); ++i) {
        const Row& r = expert.rows[i];
        const Row& ref = expert.reference[i];
        const double beyond = r.medianMs - ref.medianMs, allowed = ExpertAllowance(ref, o);
        if (beyond > v.worstExpertBeyond) v.worstExpertBeyond = beyond;
        if (beyond > allowed) v.expertOver.push_back(r.name);
        Out("| %s | %s | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f |%s%s\n", r.name.c_str(),
            r.what.c_str(), r.calls, b.Floor(r), ref.medianMs, r.medianMs, r.p90Ms, beyond, allowed,
            100.0 * r.cpuShare, r.ok ? "" : (" WRONG: " + r.error).c_str(),
            ref.ok ? "" : (" ADVISOR WRONG: " + ref.error).c_str());
        v.allRight = v.allRight && r.ok && ref.ok;
    }
    Out("\nA real terminal's timer events come on Windows' clock tick: 15.625 ms unless some program"
        " raised the timer resolution (timeBeginPeriod), down to about 1 ms; a period set below the"
        " tick waits for the next tick all the same. There an answer waits up to one tick beyond the"
        " advisor's, and so does every 10 ms pause of the library.\n");
}

void WriteTargets(const Options& o, const ManyRecords& many, const ExpertRows& expert, const Verdict& v) {
    std::string overText;
    for (const std::string& n : v.over) overText += (overText.empty() ? "" : ", ") + n;
    Out("\nTargets:\n");
    Out("- every ratio <= 1.05: %s (highest %.4f, %s%s%s)\n", v.over.empty() ? "met" : "NOT met",
        v.worstRatio, v.worstRatioName.c_str(), v.over.empty() ? "" : "; over: ", overText.c_str());
    Out("- CPU < 2%% of wall while waiting: GetProcessTimes %s (highest %.2f%%, %s)",
        v.worstCpu < 0.02 ? "met" : "NOT met", 100 * v.worstCpu, v.worstCpuName.c_str());
    if (v.linuxCpu)
        Out("; schedstat %s (highest %.2f%%, %s)", v.worstLinuxCpu < 0.02 ? "met" : "NOT met",
            100 * v.worstLinuxCpu, v.worstLinuxCpuName.c_str());
    Out("\n- LastError no slower than one C reading: %s (%.3f)\n", v.leRatio <= 1.0 ? "met" : "NOT met",
        v.leRatio);
    if (many.ran) {
        Out("- HistoryKot copy stage < 20 ms: %s (%.3f ms)\n", v.barsStage < 20 ? "met" : "NOT met", v.barsStage);
        Out("- OpenPos copy stage < 20 ms: %s (%.3f ms)\n", v.openStage < 20 ? "met" : "NOT met", v.openStage);
    }
    if (expert.ran) {
        std::string names;
        for (const std::string& n : v.expertOver) names += (names.empty() ? "" : ", ") + n;
        Out("- through the expert, at most one timer period (%d ms) beyond the advisor: %s (most %.3f ms%s%s)\n",
            o.expertTimerMs, v.expertOver.empty() ? "met" : "NOT met", v.worstExpertBeyond,
            v.expertOver.empty() ? "" : "; over: ", names.c_str());
    }
}

// The tables and the targets; the exit code: 0 when every call gave the
// right result, 1 otherwise.
int WriteReport(const Bench& b, const Options& o, const TraceCost& traceCost, const JournalCost& journal,
                const ManyRecords& many, const ExpertRows& expert) {
    Verdict v;
    WritePauses(b);
    WriteExportRows(b, v);
    WriteJournal(o, journal, v);
    WriteManyRecords(b, o, many, v);
    WriteTrace(traceCost);
    WriteExpert(b, o, expert, v);
    WriteTargets(o, many, expert, v);
    const bool valid = v.allRight && journal.lastErrorRight && many.ran && expert.ran;
    if (!valid) Out("SOME CALLS GAVE WRONG RESULTS (or a part did not run): the figures above do not count\n");
    return valid ? 0 : 1;
}

}  // namespace

int Main(int argc, char** argv) {
    const Options options = ReadOptions(argc, argv);
    Bench b;
    b.rowMs = options.rowMs;
    char loadFailure[300];
    if (!TalvinLoadExports(&b.dll, options.dllPath.c_str(), loadFailure, sizeof loadFailure)) {
        Out("%s\n", loadFailure);
        return 2;
    }
    bench::Advisor advisor;
    if (!StartAdvisor(options, advisor)) return 2;
    Out("export benchmark: library %s, advisor %s\n", options.dllPath.c_str(), options.advisorPath.c_str());
    b.cpuStep = bench::CpuClockStepMs();
    b.sleeps.Sample10(100);
    b.sleeps.Sample1000();
    HostRecords host(options.bigRecords);

    MeasurePlatformAlone(b);
    MeasureExports(b, host);
    const TraceCost traceCost = MeasureTrace(b);
    if (!MeasureFinish(b, options, advisor)) return 2;
    b.sleeps.Sample1000();
    const JournalCost journal = MeasureBigJournal(b, options);
    ManyRecords many;
    if (!MeasureManyRecords(b, options, advisor, host, &many)) return 2;
    ExpertRows expert;
    MeasureThroughExpert(b, options, advisor, host, &expert);
    b.sleeps.Sample10(100);
    b.sleeps.Sample1000();
    return WriteReport(b, options, traceCost, journal, many, expert);
}

}  // namespace talvin::bench

int main(int argc, char** argv) { return talvin::bench::Main(argc, argv); }
