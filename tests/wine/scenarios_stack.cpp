// Calling conventions as a separately built host meets them: every export
// is called through the thunk of stack_call.h, with the stack at each of
// the four 4-byte alignments a 32-bit Windows host may hand over.
#include <cmath>
#include <cstring>

#include "harness.h"
#include "stack_call.h"

using namespace talvin::harness;

namespace {

struct Case {
    const char* name;
    StackArgs args;
    bool returnsDouble;
};

}  // namespace

TALVIN_SCENARIO(stack_discipline_closed,
                "stdcall exports remove exactly their arguments; registers, x87 stack, "
                "ST0 result (terminal closed)") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());

    // The host's memory behind every pointer argument; nothing may change it
    // on this path.
    static unsigned char area[8192];
    std::memset(area, 0xCC, sizeof area);
    const void* p = area;
    const char* symbol = "EUR/USD";

    std::vector<Case> cases = {
        {"Finish", StackArgs(), false},
        {"HistoryKot", StackArgs().Ptr(symbol).Int(1440).Int(10).Ptr(p), false},
        {"HistoryPos", StackArgs().Ptr(p), false},
        {"Account", StackArgs().Ptr(p), false},
        {"TikKot", StackArgs().Ptr(symbol).Ptr(area + 0).Ptr(area + 8).Ptr(area + 16), false},
        {"OpenPos", StackArgs().Ptr(p), false},
        {"NewPos", StackArgs().Ptr(symbol).Int(0).Int(3).Dbl(0.1).Dbl(1.05).Dbl(1.15), false},
        {"ClosePos", StackArgs().Int(12345), false},
        {"ClosePosParam", StackArgs().Int(12345).Int(2).Dbl(0.05), false},
        {"ClearCash", StackArgs(), false},
        {"ModifyOrder", StackArgs().Int(12345).Dbl(1.1).Dbl(1.0).Dbl(1.2), false},
        {"LastError", StackArgs(), false},
        {"DeletePos", StackArgs().Int(12345), false},
        {"Diagnoz", StackArgs(), false},
        {"LastTime", StackArgs(), true},
    };

    for (Case& c : cases) {
        int row = ExportRow(c.name);
        REQUIRE_TRUE(row >= 0);
        // The table of the export list and the argument words must agree,
        // or this scenario tests nothing.
        EXPECT_EQ(TalvinExportInfoTable()[row].argumentBytes, c.args.Bytes());
        for (int misalign = 0; misalign < 16; misalign += 4) {
            Context ctx(std::string("calling ") + c.name + " with the stack at 16n+" +
                        std::to_string(misalign));
            StackCallResult r = CallWithStackAt(ExportAddress(row), c.args, c.returnsDouble, misalign);
            ExpectStackDiscipline(r, c.returnsDouble);
            if (c.returnsDouble) {
                EXPECT_EQ(999.0, r.st0);
            } else if (std::strcmp(c.name, "Finish") == 0) {
                EXPECT_EQ(0, static_cast<int32_t>(r.eax));
            } else if (std::strcmp(c.name, "LastError") == 0) {
                EXPECT_TRUE(r.eax != 0);
            } else {
                EXPECT_EQ(999, static_cast<int32_t>(r.eax));
            }
        }
    }

    bool untouched = true;
    for (unsigned char b : area) untouched = untouched && b == 0xCC;
    EXPECT_TRUE(untouched);
}

TALVIN_SCENARIO(last_time_typed_pointer, "LastTime's double read by a compiled call") {
    REQUIRE_TRUE(TerminalLikeTitles().empty());
    // Twice: a value left on the x87 stack by the first call would show in
    // the second, or as a NaN once the stack overflows after eight calls.
    for (int i = 0; i < 10; ++i) {
        Context ctx("call " + std::to_string(i + 1));
        double t = Dll().LastTime();
        EXPECT_EQ(999.0, t);
    }
    double sum = 0;
    for (int i = 0; i < 3; ++i) sum += Dll().LastTime() * 2.0;
    EXPECT_EQ(5994.0, sum);
}
