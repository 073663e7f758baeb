// `talvin trace`: the trace line read field by field, lines it must skip,
// the figures per export, and the subcommand over a fixture file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/results.h"
#include "tool/trace.h"

namespace talvin::tool {
namespace {

// A trace as the library writes it (CR LF), with the lines a real file may
// also hold: a header someone added, a line cut off by a crash, a time
// without milliseconds, a duration that is no number, a LastError text
// with a TAB in it, a last field missing altogether, a blank line.
const char FIXTURE[] =
    "# trace of a test run\r\n"
    "2026-12-24 21:22:07.123\ttid=1234\tHistoryKot\t\"EUR/USD\", 60, 100\tresult=100\tms=10.000\taccesses=7\tpauses=3\t\r\n"
    "2026-12-24 21:22:07.200\ttid=1234\tHistoryKot\t\"EUR/USD\", 60, 100\tresult=100\tms=20.000\taccesses=7\tpauses=3\t\r\n"
    "2026-12-24 21:22:07.300\ttid=1234\tHistoryKot\t\"EUR/USD\", 60, 100\tresult=100\tms=30.000\taccesses=7\tpauses=3\t\r\n"
    "2026-12-24 21:22:08.000\ttid=1234\tHistoryKot\t\"GBP/USD\", 1, 2\tresult=2\tms=40.000\taccesses=4\tpauses=2\t\r\n"
    "2026-12-24 21:22:40.000\ttid=1234\tHistoryKot\t\"XAU/USD\", 60, 100\tresult=101\tms=31012.500\taccesses=104\tpauses=31\tjournal=101\r\n"
    "2026-12-24 21:22:41.000\ttid=99\tHistoryKot\t\"EUR/USD\", 5, 10\tresult=10\tms=25.000\taccesses=7\tpauses=3\t\r\n"
    "2026-12-24 21:22:41.500\ttid=1234\tHistoryKot\t\"EUR\r\n"
    "2026-12-24 21:22:42.000\ttid=1234\tTikKot\t\"EUR/USD\"\tresult=0\tms=1.500\taccesses=1\tpauses=1\t\r\n"
    "2026-12-24 21:22:43.000\ttid=1234\tTikKot\t\"XAU/USD\"\tresult=-1\tms=3.500\taccesses=100\tpauses=100\tjournal=-6\r\n"
    "2026-12-24 21:22:44.000\ttid=1234\tTikKot\t\"EUR/USD\"\tresult=0\tms=2.500\taccesses=1\tpauses=1\t\r\n"
    "2026-12-24 21:22:45\ttid=1234\tTikKot\t\"EUR/USD\"\tresult=0\tms=2.500\taccesses=1\tpauses=1\t\r\n"
    "2026-12-24 21:22:46.000\ttid=1234\tTikKot\t\"EUR/USD\"\tresult=0\tms=fast\taccesses=1\tpauses=1\t\r\n"
    "\r\n"
    "2026-12-24 21:22:50.000\ttid=1234\tLastTime\t\tresult=45285.891748\tms=0.250\taccesses=1\tpauses=1\t\r\n"
    "2026-12-24 21:22:51.000\ttid=1234\tLastError\t\tresult=\" a\tb \"\tms=0.125\taccesses=0\tpauses=0\t\r\n"
    "2026-12-24 21:22:52.000\ttid=1234\tNewPos\t\"EUR/USD\", 0, 3, 0.1, 0, 0\tresult=134\tms=1012.000\taccesses=12\tpauses=2\tjournal=134\r\n"
    "2026-12-24 21:22:53.000\ttid=1234\tStart\t\tresult=0\tms=10012.000\taccesses=301\tpauses=12\t\r\n"
    "2026-12-24 21:22:54.000\ttid=1234\tClearCash\t\tresult=0\tms=10.100\taccesses=1\tpauses=1\n";

// ParseTraceLine splits one TAB-separated line into a TraceCall and returns false for a line that
// breaks the format. One TraceCall is reused for every parse here, so the checks also prove that a
// good line resets the optional fields an earlier line had set.
TEST(ToolTrace, LinesReadFieldByField) {
    TraceCall c;
    ASSERT_TRUE(ParseTraceLine("2026-12-24 21:22:07.123\ttid=1234\tHistoryKot\t\"EUR/USD\", 60, 100\tresult=100\t"
                               "ms=12.345\taccesses=7\tpauses=3\tjournal=101\r\n",
                               c));
    EXPECT_EQ(c.time, "2026-12-24 21:22:07.123");
    EXPECT_EQ(c.thread, 1234u);
    EXPECT_EQ(c.exportName, "HistoryKot");
    // The argument list is a single field: its commas and quotes stay as written, because only
    // TABs separate fields.
    EXPECT_EQ(c.arguments, "\"EUR/USD\", 60, 100");
    // The result is kept as text, since it may be a whole number, a fraction such as 45285.891748
    // or a quoted string. It is also independent of the journal code: this line has result 100 and
    // journal 101.
    EXPECT_EQ(c.result, "100");
    EXPECT_DOUBLE_EQ(c.ms, 12.345);
    EXPECT_EQ(c.accesses, 7);
    EXPECT_EQ(c.pauses, 3);
    EXPECT_TRUE(c.journalled);
    EXPECT_EQ(c.journalCode, 101);
    // No journal line: an empty last field, or (tolerated) none at all.
    for (const char* tail : {"\tpauses=3\t\r\n", "\tpauses=3\r\n", "\tpauses=3"}) {
        ASSERT_TRUE(ParseTraceLine(std::string("2026-12-24 21:22:07.123\ttid=1\tAccount\tnull\tresult=0\tms=1.000\t"
                                               "accesses=2") + tail,
                                   c))
            << tail;
        // The parse before the loop left this flag true, so false here means the parser cleared it
        // and did not merely leave it alone.
        EXPECT_FALSE(c.journalled);
        EXPECT_EQ(c.arguments, "null");
    }
    // A LastError text keeps its TABs and quotes.
    ASSERT_TRUE(ParseTraceLine("2026-12-24 21:22:07.123\ttid=1\tLastError\t\tresult=\"x\ty\"\tms=0.010\taccesses=0\t"
                               "pauses=0\t",
                               c));
    // An export without arguments still has its field: two TABs in a row, read as empty text.
    // Dropping it would shift the result into its place.
    EXPECT_EQ(c.arguments, "");
    // The TAB inside the text must not end the field, so splitting at every TAB is not enough. The
    // result runs on to the TAB before ms=.
    EXPECT_EQ(c.result, "\"x\ty\"");
    EXPECT_EQ(c.unlockedExchanges, 0);
    // Exchanges that went on without the exchange lock: one field more.
    for (const char* tail : {"\tjournal=-15\tunlocked=2\r\n", "\t\tunlocked=2\r\n"}) {
        ASSERT_TRUE(ParseTraceLine(std::string("2026-12-24 21:22:07.123\ttid=1\tHistoryKot\t\"EUR/USD\", 60, 10\t"
                                               "result=0\tms=600000.000\taccesses=20\tpauses=10") + tail,
                                   c))
            << tail;
        EXPECT_EQ(c.unlockedExchanges, 2);
        EXPECT_EQ(c.result, "0");
        EXPECT_EQ(c.pauses, 10);
    }
    // c still holds the last tail, whose journal field is empty. That field must stay in front of
    // unlocked=, so a count of 2 can be read with no journal code present.
    EXPECT_TRUE(c.unlockedExchanges == 2 && !c.journalled);
    // Each of the full-length lines below has one defect, named at its end. An unlocked count of 0
    // is refused too: the field is valid only when there is something to count.
    const char* bad[] = {
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\tresult=0\tms=1.000\taccesses=1\tpauses=1\t\tunlocked=0",  // none
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\tresult=0\tms=1.000\taccesses=1\tpauses=1\t\tunlocked=x",  // count
        "",
        "garbage",
        "2026-12-24 21:22:07.123\ttid=1\tHistoryKot\t\"EUR",                                            // cut off
        "2026-12-24 21:22:07\ttid=1\tStart\t\tresult=0\tms=1.000\taccesses=1\tpauses=1\t",               // no millis
        "2026-12-24 21:22:07.123\ttid=x\tStart\t\tresult=0\tms=1.000\taccesses=1\tpauses=1\t",           // thread
        "2026-12-24 21:22:07.123\ttid=1\tSta rt\t\tresult=0\tms=1.000\taccesses=1\tpauses=1\t",          // name
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\t0\tms=1.000\taccesses=1\tpauses=1\t",                  // result=
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\tresult=0\tms=-1\taccesses=1\tpauses=1\t",              // duration
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\tresult=0\tms=1.000\taccesses=-1\tpauses=1\t",          // count
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\tresult=0\tms=1.000\taccesses=1\tpauses=1\tjournal=x",  // code
        "2026-12-24 21:22:07.123\ttid=1\tStart\t\tresult=0\tms=1.000\tpauses=1\taccesses=1\t",           // order
    };
    // Only the return value is checked; what a refused line leaves in c is not specified here, so
    // callers should not read it.
    for (const char* line : bad) EXPECT_FALSE(ParseTraceLine(line, c)) << line;
}

TEST(ToolTrace, LongLinesAndAFileWithoutALastLineEnd) {
    // A line longer than one read piece stays one line; the last one needs no "\n".
    const std::string longArgs(10000, 'x');
    // The first line carries 10000 characters of result text; the second ends in a TAB with no
    // line end after it.
    const std::string text = "2026-12-24 21:00:00.000\ttid=1\tLastError\t\tresult=\"" + longArgs +
                             "\"\tms=1.000\taccesses=0\tpauses=0\t\r\n"
                             "2026-12-24 21:00:01.000\ttid=1\tDiagnoz\t\tresult=0\tms=2.000\taccesses=1\tpauses=1\t";
    FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // The stream goes from writing to reading, which needs a reposition in between; this one also
    // returns to the first byte.
    std::rewind(f);
    const TraceSummary s = SummariseTrace(LinesOf(f), 1);
    std::fclose(f);
    // If a long line were split at a read boundary, this count would exceed 2 and the pieces would
    // show up as skipped.
    EXPECT_EQ(s.lines, 2u);
    EXPECT_EQ(s.calls, 2u);
    EXPECT_EQ(s.skipped, 0u);
    // The same text from memory must give the same calls as from the stream, so both forms of
    // LinesOf have to agree on where lines end.
    const TraceSummary same = SummariseTrace(LinesOf(text), 1);
    EXPECT_EQ(same.calls, 2u);
}

TEST(ToolTrace, MedianAndNearestRankPercentile) {
    // An empty list gives 0 rather than reading an element that does not exist.
    EXPECT_EQ(Median({}), 0);
    EXPECT_EQ(Median({5}), 5);
    EXPECT_EQ(Median({1, 2, 3}), 2);
    // An even count takes the mean of the middle two: (2 + 3) / 2 = 2.5. The outlier 10 has no
    // influence.
    EXPECT_EQ(Median({1, 2, 3, 10}), 2.5);
    const std::vector<double> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Nearest rank returns a value from the list and never interpolates: rank ceil(0.90 * 10) = 9
    // gives 9, while 91 percent gives ceil(9.1) = 10.
    EXPECT_EQ(Percentile(ten, 90), 9);
    EXPECT_EQ(Percentile(ten, 91), 10);
    EXPECT_EQ(Percentile(ten, 100), 10);
    // The formula gives rank 0 here, which is no element, so the lowest rank is held at 1.
    EXPECT_EQ(Percentile(ten, 0), 1);
    EXPECT_EQ(Percentile({7}, 90), 7);
    EXPECT_EQ(Percentile({1, 2, 3, 4, 5, 6}, 90), 6);   // rank ceil(5.4) = 6
}

TEST(ToolTrace, FiguresPerExport) {
    // The second argument limits how many of the slowest calls are kept per export; it does not
    // limit the calls counted.
    const TraceSummary s = SummariseTrace(LinesOf(std::string(FIXTURE)), 2);
    EXPECT_EQ(s.lines, 19u);
    // 14 calls and 4 skipped lines make 18 of the 19: the blank line counts as a line but as
    // neither of the others.
    EXPECT_EQ(s.calls, 14u);
    EXPECT_EQ(s.skipped, 4u) << "the header, the cut-off line, the time without millis, the bad duration";
    EXPECT_EQ(s.firstSkippedLine, 1u);
    EXPECT_EQ(s.first, "2026-12-24 21:22:07.123");
    // This is the ClearCash line, which ends after pauses= without its last field and still counts
    // as a call.
    EXPECT_EQ(s.last, "2026-12-24 21:22:54.000");
    ASSERT_EQ(s.exports.size(), 7u);
    const ExportStats& bars = s.exports[0];   // most calls first
    EXPECT_EQ(bars.name, "HistoryKot");
    EXPECT_EQ(bars.calls, 6u);
    // Failures are grouped by journal code, not by result. TikKot below shows the difference: its
    // failed call returned -1 but is filed under -6.
    EXPECT_EQ(bars.failuresByCode, (std::map<int32_t, size_t>{{101, 1}}));
    // The six durations in order are 10, 20, 25, 30, 40 and 31012.5, so the median is (25 + 30) /
    // 2 = 27.5. The 90th percentile has rank ceil(5.4) = 6, which is also the maximum.
    EXPECT_DOUBLE_EQ(bars.medianMs, 27.5);
    EXPECT_DOUBLE_EQ(bars.p90Ms, 31012.5);
    EXPECT_DOUBLE_EQ(bars.maxMs, 31012.5);
    ASSERT_EQ(bars.slowest.size(), 2u);
    EXPECT_EQ(bars.slowest[0].arguments, "\"XAU/USD\", 60, 100");
    EXPECT_EQ(bars.slowest[0].lineNumber, 6u);
    EXPECT_EQ(bars.slowest[1].ms, 40.0);
    const ExportStats& quotes = s.exports[1];
    EXPECT_EQ(quotes.name, "TikKot");
    EXPECT_EQ(quotes.calls, 3u);
    EXPECT_EQ(quotes.failuresByCode, (std::map<int32_t, size_t>{{-6, 1}}));
    EXPECT_DOUBLE_EQ(quotes.medianMs, 2.5);
    EXPECT_DOUBLE_EQ(quotes.p90Ms, 3.5);
    for (size_t k = 2; k < s.exports.size(); ++k) EXPECT_EQ(s.exports[k].calls, 1u) << s.exports[k].name;
    // Equal durations keep the earliest call.
    const TraceSummary t = SummariseTrace(
        LinesOf(std::string("2026-12-24 21:00:00.000\ttid=1\tDiagnoz\t\tresult=0\tms=5.000\taccesses=1\tpauses=1\t\n"
                            "2026-12-24 21:00:01.000\ttid=2\tDiagnoz\t\tresult=0\tms=5.000\taccesses=1\tpauses=1\t\n")),
        1);
    ASSERT_EQ(t.exports.size(), 1u);
    // With room for one call, the later one of equal length must not displace the one already
    // kept.
    EXPECT_EQ(t.exports[0].slowest[0].thread, 1u);
}

TEST(ToolTrace, SubcommandOverAFile) {
    char path[] = "/tmp/talvin-trace-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(FIXTURE, 1, sizeof FIXTURE - 1, f);
    std::fclose(f);
    auto run = [](const std::vector<std::string>& args, std::string& out, std::string& err) {
        Env env;
        FILE* o = std::tmpfile();
        FILE* e = std::tmpfile();
        env.out = o;
        env.err = e;
        const int code = tool::Run(args, env);
        auto read = [](FILE* x) {
            std::fflush(x);
            std::rewind(x);
            std::string s;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, x)) > 0) s.append(buf, n);
            std::fclose(x);
            return s;
        };
        out = read(o);
        err = read(e);
        return code;
    };
    std::string out, err;
    ASSERT_EQ(run({"trace", path}, out, err), 0) << err;
    EXPECT_EQ(out.rfind(std::string("trace ") + path + ": 14 calls from 2026-12-24 21:22:07.123 to 2026-12-24 "
                                                         "21:22:54.000\n4 lines skipped: not trace lines (the "
                                                         "first is line 1)\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("HistoryKot      6       1  101 x1            27.500  31012.500  31012.500\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("   31012.500 ms  2026-12-24 21:22:40.000  tid=1234  HistoryKot(\"XAU/USD\", 60, 100) = 101  "
                       "journal 101  (line 6)\n"),
              std::string::npos)
        << out;
    // The slowest calls are kept per export, and the heading says so.
    EXPECT_NE(out.find("\nslowest calls of each export (at most 3 per export, longest first):\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("\nslowest calls:\n"), std::string::npos) << out;
    ASSERT_EQ(run({"trace", path, "--top", "0"}, out, err), 0);
    EXPECT_EQ(out.find("slowest calls"), std::string::npos) << "--top 0 shows none\n" << out;
    ASSERT_EQ(run({"trace", path, "--csv", "--top", "1"}, out, err), 0);
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
              "export,calls,failed,journal codes,median ms,p90 ms,max ms,slowest at,slowest arguments,slowest result\n"
              "HistoryKot,6,1,101 x1,27.500,31012.500,31012.500,2026-12-24 21:22:40.000,\"\"\"XAU/USD\"\", 60, "
              "100\",101\n")
        << out;
    EXPECT_NE(err.find("4 lines skipped"), std::string::npos) << "the CSV stays clean";
    EXPECT_EQ(run({"trace", "/no/such/trace.txt"}, out, err), EXIT_USAGE);
    EXPECT_NE(err.find("cannot open /no/such/trace.txt"), std::string::npos);
    EXPECT_EQ(run({"trace"}, out, err), EXIT_USAGE);
    EXPECT_EQ(run({"trace", path, "--top", "-2"}, out, err), EXIT_USAGE);
    std::remove(path);
}

}  // namespace
}  // namespace talvin::tool
