// The talvin tool's view of the control block (inspect): every field at
// its offset, read only as far as the copy reaches, and what the values say.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "talvin2_blocks.h"
#include "tool/control_view.h"
#include "tool_test_blocks.h"

namespace talvin::tool {
namespace {

// ---- control block view ----------------------------------------------------------------

std::string FieldValue(const ControlView& v, const std::string& name) {
    // The marker for a missing field differs from an empty value, which is what a field beyond the
    // end of the view has.
    for (const FieldLine& f : v.fields) {
        if (f.name == name) return f.value;
    }
    return "<absent>";
}
// The pointer leads into v.fields and holds as long as v does. It is null for an unlisted name, so
// callers that dereference it at once must ask for a field the view is sure to list.
const FieldLine* Field(const ControlView& v, const std::string& name) {
    for (const FieldLine& f : v.fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}


TEST(ToolControlView, EveryFieldAtItsOffsetDecoded) {
    const TalvinControlBlock b = SampleBlock();
    // The last argument is the local clock, set one hour behind the block's serverTime. That hour
    // is the +0d 01h 00m 00s looked for among the findings below.
    const ControlView v = DescribeControlBlock(reinterpret_cast<const uint8_t*>(&b), sizeof b, 1088683200 - 3600);
    // The count is asserted, not just expected, because the loop below indexes the 20 rows of
    // expect by the view's own field count.
    ASSERT_EQ(v.fields.size(), 20u);
    // The offsets are written out as numbers so that a shifted field shows up here. realParam1 is
    // printed with enough digits to show the stored double, here 1.2345 after rounding to single
    // precision.
    const struct { const char* name; size_t offset; const char* value; } expect[] = {
        {"command", 0, "2"}, {"symbol", 4, "\"EURUSD\""}, {"status", 36, "9"}, {"done", 40, "0"},
        {"spareWord", 44, "0"}, {"historyCount", 48, "-1"}, {"barCount", 52, "500"}, {"openCount", 56, "-7"},
        {"intParam", 60, "3"}, {"posNumber", 64, "12345"}, {"reserved", 68, "0"},
        {"realParam1", 72, "1.2345000505447388"}, {"realParam2", 80, "0"}, {"realParam3", 88, "0"},
        {"timeframe", 96, "60"}, {"barsWanted", 100, "100"}, {"randomTag", 104, "345678"},
        {"serverTime", 108, "1088683200"}, {"errorCode", 112, "134"},
        {"errorText", 116, "\"not enough money\""},
    };
    for (size_t k = 0; k < v.fields.size(); ++k) {
        EXPECT_EQ(v.fields[k].name, expect[k].name);
        EXPECT_EQ(v.fields[k].offset, expect[k].offset) << expect[k].name;
        EXPECT_EQ(v.fields[k].value, expect[k].value) << expect[k].name;
    }
    EXPECT_EQ(Field(v, "command")->note, "open positions");
    // The notes carry the decoded meaning beside the raw value; status 9 is 1 | 8, so both of its
    // names must appear.
    EXPECT_NE(Field(v, "status")->note.find("TRADE_DISABLED"), std::string::npos);
    EXPECT_NE(Field(v, "status")->note.find("LOW_BALANCE"), std::string::npos);
    EXPECT_EQ(Field(v, "historyCount")->note, "not filled since the last reset");
    EXPECT_EQ(Field(v, "serverTime")->note, "2004-07-01 12:00:00 as UTC");
    // A command still in the mailbox is the first thing said; the clock
    // difference is shown with the server's zone in it.
    ASSERT_GE(v.findings.size(), 3u);
    EXPECT_NE(v.findings[0].find("has not taken it"), std::string::npos);
    bool clock = false;
    // Just the first finding has a fixed place, so the clock difference is searched for in all of
    // them.
    for (const auto& f : v.findings) clock |= f.find("+0d 01h 00m 00s") != std::string::npos;
    EXPECT_TRUE(clock);
    const std::string text = RenderControlView(v);
    EXPECT_NE(text.find("   112  errorCode     134"), std::string::npos) << text;
}

TEST(ToolControlView, ErrorTextWithoutNulIsCutAtItsField) {
    TalvinControlBlock b = SampleBlock();
    // errorText starts at offset 116 and its 300 bytes end at 416, the end of the block, so a
    // search for a terminator that ignored the field's length would leave the block.
    std::memset(b.errorText, 'E', sizeof b.errorText);   // no NUL in all 300 bytes
    // Exactly 416 bytes on the heap: a read past the block is a sanitizer error.
    std::unique_ptr<uint8_t[]> view(new uint8_t[sizeof b]);
    std::memcpy(view.get(), &b, sizeof b);
    const ControlView v = DescribeControlBlock(view.get(), sizeof b, 0);
    EXPECT_EQ(FieldValue(v, "errorText"), "\"" + std::string(300, 'E') + "\"");
    EXPECT_NE(Field(v, "errorText")->note.find("cut"), std::string::npos);
}

// Control bytes are written as escapes, tab as \x09 and 0x7F as \x7F. Bytes of the upper half such
// as CE and F8 pass through raw, and a backslash is not doubled, so paths stay readable.
TEST(ToolControlView, TextFieldsShownByteForByte) {
    TalvinControlBlock b = SampleBlock();
    std::strcpy(b.symbol, "EUR\\USD");
    std::strcpy(b.errorText, "C:\\x\t\xCE\xF8\x7F");
    const ControlView v = DescribeControlBlock(reinterpret_cast<const uint8_t*>(&b), sizeof b, 0);
    EXPECT_EQ(FieldValue(v, "symbol"), "\"EUR\\USD\"");
    EXPECT_EQ(FieldValue(v, "errorText"), "\"C:\\x\\x09\xCE\xF8\\x7F\"");
}

TEST(ToolControlView, ShortViewReadsNothingPastIt) {
    const TalvinControlBlock b = SampleBlock();
    // The sizes sit on and inside field borders: 3 cuts command, 20 cuts symbol, 60 ends just
    // before intParam, 111 cuts serverTime one byte short, 116 ends just before errorText and 200
    // cuts it.
    for (size_t size : {size_t{0}, size_t{3}, size_t{20}, size_t{60}, size_t{111}, size_t{116}, size_t{200}}) {
        // The buffer is as long as the view, so a read past it is caught by the sanitizer. Size 0
        // still gets one byte to point at.
        std::unique_ptr<uint8_t[]> view(new uint8_t[size ? size : 1]);
        std::memcpy(view.get(), &b, size);
        const ControlView v = DescribeControlBlock(view.get(), size, 0);
        for (const FieldLine& f : v.fields) {
            // Text is shown as soon as its first byte is inside, but a number needs all its bytes:
            // at size 111 serverTime at 108 would need 112, so it stays empty and its note says
            // why.
            const bool inside = f.offset < size;
            if (f.name == "symbol" || f.name == "errorText") {
                EXPECT_EQ(!f.value.empty(), inside) << f.name << " at size " << size;
            } else if (f.offset + 4 > size) {
                EXPECT_TRUE(f.value.empty()) << f.name << " at size " << size;
                EXPECT_NE(f.note.find("beyond the view"), std::string::npos);
            }
        }
        bool saysShort = false;
        // Comparing with 0 asks that the finding begins with these words, not merely contains
        // them.
        for (const auto& s : v.findings) saysShort |= s.find("only " + std::to_string(size) + " bytes") == 0;
        EXPECT_TRUE(saysShort) << size;
    }
    // A view cut in the middle of the symbol shows what is there.
    std::unique_ptr<uint8_t[]> view(new uint8_t[8]);
    // Four bytes go to command, which leaves four for the symbol: EURU.
    std::memcpy(view.get(), &b, 8);
    EXPECT_EQ(FieldValue(DescribeControlBlock(view.get(), 8, 0), "symbol"), "\"EURU\"");
}

TEST(ToolControlView, FindingsTellTheMailboxStates) {
    TalvinControlBlock b = SampleBlock();
    const auto findingsOf = [](const TalvinControlBlock& blk) {
        return DescribeControlBlock(reinterpret_cast<const uint8_t*>(&blk), sizeof blk, 0).findings;
    };
    // The state is read from two fields. A command that is not 0 still waits; command 0 with done
    // 0 is taken and being worked on; command 0 with done 1 is finished, and errorCode then tells
    // how.
    b.command = 0;
    b.done = 0;
    EXPECT_NE(findingsOf(b)[0].find("taken but not finished"), std::string::npos);
    b.done = 1;
    EXPECT_NE(findingsOf(b)[0].find("finished (done 1), with error code 134"), std::string::npos);
    b.errorCode = 0;
    b.status = 0;
    b.serverTime = 0;
    const auto f = findingsOf(b);
    // Clearing status removes its findings, so exactly the mailbox line and the server time line
    // are left.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].find("without error"), std::string::npos);
    EXPECT_NE(f[1].find("never written"), std::string::npos);
}

}  // namespace
}  // namespace talvin::tool
