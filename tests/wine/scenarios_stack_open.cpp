// Calling conventions on the working paths: with the reference advisor
// running (its window is the terminal window), every export reads and posts
// through the shared blocks, with the stack at each 4-byte alignment a
// 32-bit host may hand over. The library computes in SSE registers, so a
// function that took 16-byte alignment for granted would fault here.
#include <cmath>
#include <cstring>

#include "harness.h"
#include "stack_call.h"

using namespace talvin::harness;

namespace {

// 2024-01-02 10:00:00 as Unix time and as a date-time.
constexpr uint32_t SERVER_UNIX = 1704189600u;
constexpr double SERVER_DATE_TIME = 25569.0 + SERVER_UNIX / 86400.0;

const char ADVISOR_DATA[] =
    "status 0\n"
    "servertime 1704189600\n"
    "quote EURUSD 1.1000 1.1002 1704189600\n"
    "account 10000 10050 200 9850\n"
    "bar EURUSD 1704182400 1.10 1.12 1.09 1.11 100\n"
    "bar EURUSD 1704186000 1.11 1.13 1.10 1.12 120\n"
    "open 1001 EURUSD 0 0 777 1704189600 0.1 0 1.1 0 0 1.11 5.5\n"
    "history 900 EURUSD 1 0 0 1704100000 1.0 1704180000 1.2 0 0 1.25 50\n";

struct OpenCase {
    const char* name;
    StackArgs args;
    bool returnsDouble;
    int expected;  // exact result where the data fixes it, else ANY_RESULT
};
constexpr int ANY_RESULT = 0x7FFFFFFF;

}  // namespace

TALVIN_SCENARIO(stack_discipline_open,
                "every export on its working path, stack at 16n+0/4/8/12, advisor running") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    const std::string advisor = BuildProgram("bin\\talvin-advisor.exe");
    REQUIRE_TRUE(FileExists(advisor));
    REQUIRE_TRUE(WriteWholeFile(CurrentFolder() + "\\advisor-data.txt", ADVISOR_DATA));
    // Start wants a terminal path whose file exists.
    REQUIRE_TRUE(WriteWholeFile(TerminalDatPath(), advisor + "\r\n"));
    Child terminal = StartHelper(advisor, {"--data", "advisor-data.txt", "--lifetime", "240000"});
    REQUIRE_TRUE(!TerminalLikeTitles().empty());

    static TalvinBar bars[64];
    static TalvinPosition positions[64];
    static TalvinAccount account;
    static double quote[3];
    const char* symbol = "EUR/USD";

    std::vector<OpenCase> cases = {
        {"Start", StackArgs(), false, 0},
        {"Diagnoz", StackArgs(), false, 0},
        {"LastTime", StackArgs(), true, ANY_RESULT},
        {"Account", StackArgs().Ptr(&account), false, 0},
        {"TikKot", StackArgs().Ptr(symbol).Ptr(quote).Ptr(quote + 1).Ptr(quote + 2), false, 0},
        // Two bars wanted, two delivered: the first attempt is accepted.
        {"HistoryKot", StackArgs().Ptr(symbol).Int(60).Int(2).Ptr(bars), false, 2},
        {"OpenPos", StackArgs().Ptr(positions), false, 1},
        {"HistoryPos", StackArgs().Ptr(positions), false, 1},
        {"NewPos", StackArgs().Ptr(symbol).Int(0).Int(3).Dbl(0.1).Dbl(1.0).Dbl(1.2), false,
         ANY_RESULT},
        {"ModifyOrder", StackArgs().Int(1001).Dbl(1.1).Dbl(1.0).Dbl(1.2), false, ANY_RESULT},
        {"ClosePosParam", StackArgs().Int(1001).Int(3).Dbl(0.05), false, ANY_RESULT},
        {"ClosePos", StackArgs().Int(1001), false, ANY_RESULT},
        {"DeletePos", StackArgs().Int(1001), false, ANY_RESULT},
        {"ClearCash", StackArgs(), false, 0},
        {"LastError", StackArgs(), false, ANY_RESULT},
    };

    for (OpenCase& c : cases) {
        int row = ExportRow(c.name);
        REQUIRE_TRUE(row >= 0);
        EXPECT_EQ(TalvinExportInfoTable()[row].argumentBytes, c.args.Bytes());
        for (int misalign = 0; misalign < 16; misalign += 4) {
            Context ctx(std::string("calling ") + c.name + " with the stack at 16n+" +
                        std::to_string(misalign));
            double t0 = NowMs();
            StackCallResult r = CallWithStackAt(ExportAddress(row), c.args, c.returnsDouble, misalign);
            double ms = NowMs() - t0;
            ExpectStackDiscipline(r, c.returnsDouble);
            int result = static_cast<int32_t>(r.eax);
            if (c.returnsDouble) {
                EXPECT_TRUE(std::fabs(r.st0 - SERVER_DATE_TIME) < 1e-6);
            } else if (std::strcmp(c.name, "LastError") == 0) {
                EXPECT_TRUE(r.eax != 0);
            } else {
                // Never the closed path, never a request that timed out.
                EXPECT_NE(TALVIN_TERMINAL_CLOSED, result);
                EXPECT_NE(TALVIN_NOT_FINISHED, result);
                if (c.expected != ANY_RESULT) EXPECT_EQ(c.expected, result);
            }
            if (misalign == 0) {
                if (c.returnsDouble)
                    Log("%-13s -> %.9f  (%.0f ms)", c.name, r.st0, ms);
                else if (std::strcmp(c.name, "LastError") == 0)
                    Log("%-13s -> %s  (%.0f ms)", c.name,
                        Show(reinterpret_cast<const char*>(r.eax)).c_str(), ms);
                else
                    Log("%-13s -> %d  (%.0f ms)", c.name, result, ms);
            }
        }
    }
    EXPECT_EQ(10000.0, account.accountValue1);
    EXPECT_EQ(9850.0, account.accountValue4);
    EXPECT_EQ(1.1, quote[0]);
    EXPECT_EQ(1.1002, quote[1]);
    EXPECT_TRUE(std::fabs(bars[1].barTime - (25569.0 + 1704186000 / 86400.0)) < 1e-6);
    EXPECT_EQ(1.13, bars[1].barValue2);
    EXPECT_EQ(120, bars[1].barExtra);

    // Finish last, once: it closes the advisor's window and pauses 5 s.
    {
        Context ctx("calling Finish with the stack at 16n+8");
        StackCallResult r = CallWithStackAt(ExportAddress(ExportRow("Finish")), StackArgs(), false, 8);
        ExpectStackDiscipline(r, false);
        EXPECT_EQ(0, static_cast<int32_t>(r.eax));
        EXPECT_EQ(0, terminal.WaitForExit(5000));
    }
}
