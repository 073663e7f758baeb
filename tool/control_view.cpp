/*
 * Turns a raw copy of the control block into readable text in two steps: DescribeControlBlock
 * decodes the bytes into a ControlView, and RenderControlView lays that view out as columns
 * followed by starred findings. Numbers are read through Reader, whose loads check no bounds
 * themselves, so Has must be asked for the same offset and width first. The fields are listed
 * before the findings are drawn up, and both use the same few values decoded at the start, so they
 * cannot contradict each other. The text describes the one moment at which the bytes were copied.
 */
#include "tool/control_view.h"

#include <cstdio>
#include <cstring>

#include "tool/format.h"
#include "tool/results.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// Borrows the bytes without copying them, so the buffer has to outlive the Reader. size_ is the
// number of readable bytes, which may be less than the block's full layout.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    // A field that ends exactly at the copy's end still counts: with 12 bytes, offset 8 and width
    // 4 pass, while offset 9 does not.
    bool Has(size_t offset, size_t width) const { return offset + width <= size_; }
    int32_t I32(size_t offset) const { return Load<int32_t>(offset); }
    uint32_t U32(size_t offset) const { return Load<uint32_t>(offset); }
    double F64(size_t offset) const { return Load<double>(offset); }
    // A text field: up to its NUL, cut at its width and at the copy's end.
    std::string Text(size_t offset, size_t width, bool& cut) const {
        // An offset at or past the end gives 0 instead of a wrapped unsigned difference. With 100
        // bytes, offset 90 and width 32, only 10 bytes are looked at.
        size_t avail = size_ > offset ? size_ - offset : 0;
        size_t n = avail < width ? avail : width;
        std::string s = BoundedText(reinterpret_cast<const char*>(bytes_ + offset), n);
        // An n of 0 also sets cut, because the empty text has the same length; callers therefore
        // test the size before they ask for a text.
        cut = s.size() == n;   // no NUL within what could be read
        return s;
    }

private:
    template <typename T>
    T Load(size_t offset) const {
        T v;
        // Copied rather than read through a cast pointer, since a byte buffer promises no
        // alignment for T and the cast would break the aliasing rules.
        std::memcpy(&v, bytes_ + offset, sizeof v);
        return v;
    }
    const uint8_t* bytes_;
    size_t size_;
};

// The test for -1 has to come before the one for negative numbers, which would swallow it. A count
// of 0 falls through and is reported as ready, with no records.
std::string CountNote(int32_t count) {
    if (count == -1) return "not filled since the last reset";
    if (count < 0) return "negative: the library never asks again and copies nothing";
    return "records ready";
}

// Takes the sign off first, so the divisions below work on a magnitude. For example -93784 prints
// as "-1d 02h 03m 04s": 86400 is the day, 7200 the two hours, 180 the three minutes, and 4 seconds
// remain. Zero carries a plus sign.
std::string SignedDuration(int64_t seconds) {
    char b[64];
    const char sign = seconds < 0 ? '-' : '+';
    uint64_t s = static_cast<uint64_t>(seconds < 0 ? -seconds : seconds);
    std::snprintf(b, sizeof b, "%c%llud %02lluh %02llum %02llus", sign,
                  static_cast<unsigned long long>(s / 86400),
                  static_cast<unsigned long long>(s / 3600 % 24),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60));
    return b;
}

}  // namespace

ControlView DescribeControlBlock(const uint8_t* bytes, size_t size, uint32_t nowUnix) {
    ControlView v;
    Reader r(bytes, size);
    // value is a callable, run only after Has has confirmed the field, so a short copy is never
    // read past its end. The note is different: the caller builds it before add runs, so it must
    // come from values that were already guarded.
    auto add = [&](size_t offset, size_t width, const char* name, auto value, std::string note) {
        FieldLine f{offset, name, "", ""};
        if (r.Has(offset, width)) {
            f.value = value();
            f.note = std::move(note);
        } else {
            f.note = "beyond the view (" + std::to_string(size) + " bytes readable)";
        }
        v.fields.push_back(std::move(f));
    };
    // These return a closure instead of the text, which puts the read off until add has checked
    // the bounds. off is captured by value because the parameter is gone by the time the closure
    // runs.
    auto i32 = [&](size_t off) { return [&r, off] { return std::to_string(r.I32(off)); }; };
    auto f64 = [&](size_t off) { return [&r, off] { return Exact(r.F64(off)); }; };
    auto has = [&](size_t off, size_t w) { return r.Has(off, w); };

    using CB = TalvinControlBlock;
    // Read ahead because both the notes and the findings need them. A field past the copy's end
    // becomes 0 here, so the findings ask has() again to tell a stored 0 from an absent one.
    const int32_t command = has(offsetof(CB, command), 4) ? r.I32(offsetof(CB, command)) : 0;
    const int32_t status = has(offsetof(CB, status), 4) ? r.I32(offsetof(CB, status)) : 0;
    const int32_t done = has(offsetof(CB, done), 4) ? r.I32(offsetof(CB, done)) : 0;
    const int32_t errorCode = has(offsetof(CB, errorCode), 4) ? r.I32(offsetof(CB, errorCode)) : 0;
    const uint32_t serverTime = has(offsetof(CB, serverTime), 4) ? r.U32(offsetof(CB, serverTime)) : 0;

    add(offsetof(CB, command), 4, "command", i32(offsetof(CB, command)), CommandName(command));
    {
        bool cut = false;
        FieldLine f{offsetof(CB, symbol), "symbol", "", ""};
        // Handled apart from add, which wants the full width: a text is worth showing in part, so
        // one readable byte is enough.
        if (size > offsetof(CB, symbol)) {
            f.value = "\"" + protocol::ShowBytes(r.Text(offsetof(CB, symbol), sizeof(CB::symbol), cut)) + "\"";
            if (cut) f.note = "no NUL within the field: cut";
        } else {
            f.note = "beyond the view";
        }
        v.fields.push_back(std::move(f));
    }
    const std::string statusNote = status == 0 ? "nothing stands in the way" : StatusNames(status);
    add(offsetof(CB, status), 4, "status", i32(offsetof(CB, status)), statusNote);
    add(offsetof(CB, done), 4, "done", i32(offsetof(CB, done)),
        done == 0 ? "not finished (or reset)" : done == 1 ? "finished" : "finished (other than 1)");
    add(offsetof(CB, spareWord), 4, "spareWord", i32(offsetof(CB, spareWord)), "");
    const size_t countOffsets[] = {offsetof(CB, historyCount), offsetof(CB, barCount), offsetof(CB, openCount)};
    const char* countNames[] = {"historyCount", "barCount", "openCount"};
    for (int k = 0; k < 3; ++k) {
        const size_t off = countOffsets[k];
        // The bounds are tested here as well, because this argument is evaluated before add gets
        // to its own test.
        add(off, 4, countNames[k], i32(off), has(off, 4) ? CountNote(r.I32(off)) : "");
    }
    add(offsetof(CB, intParam), 4, "intParam", i32(offsetof(CB, intParam)), "");
    add(offsetof(CB, posNumber), 4, "posNumber", i32(offsetof(CB, posNumber)), "");
    add(offsetof(CB, reserved), 4, "reserved", i32(offsetof(CB, reserved)), "");
    add(offsetof(CB, realParam1), 8, "realParam1", f64(offsetof(CB, realParam1)), "");
    add(offsetof(CB, realParam2), 8, "realParam2", f64(offsetof(CB, realParam2)), "");
    add(offsetof(CB, realParam3), 8, "realParam3", f64(offsetof(CB, realParam3)), "");
    add(offsetof(CB, timeframe), 4, "timeframe", i32(offsetof(CB, timeframe)), "");
    add(offsetof(CB, barsWanted), 4, "barsWanted", i32(offsetof(CB, barsWanted)), "");
    add(offsetof(CB, randomTag), 4, "randomTag", i32(offsetof(CB, randomTag)), "");
    // Read as unsigned, since i32 would show times above 2147483647 as negative numbers.
    add(offsetof(CB, serverTime), 4, "serverTime",
        [&] { return std::to_string(r.U32(offsetof(CB, serverTime))); },
        serverTime == 0 ? "never written" : UnixTimeText(serverTime) + " as UTC");
    add(offsetof(CB, errorCode), 4, "errorCode", i32(offsetof(CB, errorCode)),
        errorCode == 0 ? "no error" : "the advisor's error code");
    {
        bool cut = false;
        FieldLine f{offsetof(CB, errorText), "errorText", "", ""};
        if (size > offsetof(CB, errorText)) {
            f.value = "\"" + protocol::ShowBytes(r.Text(offsetof(CB, errorText), sizeof(CB::errorText), cut)) + "\"";
            // The cut may come from the field's own width or from a copy that ends inside the
            // field; the note covers both.
            if (cut) f.note = "no NUL within the readable bytes: cut";
        } else {
            f.note = "beyond the view";
        }
        v.fields.push_back(std::move(f));
    }

    // What the values say.
    if (has(offsetof(CB, command), 4) && command != 0) {
        // The first matching case wins. A command still waiting is reported before done is
        // considered, because done then says nothing about that command.
        v.findings.push_back("command " + std::to_string(command) + " (" + CommandName(command) +
                             ") waits in the mailbox: the advisor has not taken it. A running advisor "
                             "sets command back to 0 as soon as it reads the parameters.");
    } else if (has(offsetof(CB, done), 4) && done == 0) {
        v.findings.push_back("the mailbox is free and done is 0: the last command was taken but not "
                             "finished yet, or the block was reset (clear) and nothing was posted since.");
    } else if (has(offsetof(CB, done), 4)) {
        v.findings.push_back("the last command is finished (done " + std::to_string(done) + ")" +
                             (errorCode != 0 ? ", with error code " + std::to_string(errorCode) + "." : ", without error."));
    }
    if (has(offsetof(CB, status), 4) && status != 0) {
        v.findings.push_back("status " + std::to_string(status) + ": " + statusNote + ".");
    }
    if (has(offsetof(CB, serverTime), 4)) {
        if (serverTime == 0) {
            v.findings.push_back("serverTime is 0: the advisor has never written the server time.");
        } else if (nowUnix != 0) {
            // Widened to signed 64 bits before subtracting, so a server time behind this clock
            // gives a negative difference: 1000 against 1060 is 60 seconds behind, not a huge
            // unsigned number.
            v.findings.push_back("serverTime minus this machine's UTC clock: " +
                                 SignedDuration(static_cast<int64_t>(serverTime) - nowUnix) +
                                 " (the server's zone offset included; run inspect twice to see it move).");
        }
    }
    if (size < TALVIN_CONTROL_BLOCK_MIN_SIZE) {
        v.findings.push_back("only " + std::to_string(size) + " bytes could be read; the block needs " +
                             std::to_string(TALVIN_CONTROL_BLOCK_MIN_SIZE) + ".");
    }
    return v;
}

std::string RenderControlView(const ControlView& view) {
    // Fixed columns rather than a Table: a 300-byte errorText would widen
    // every line.
    std::string out = "offset  field         value                   meaning\n";
    for (const FieldLine& f : view.fields) {
        char head[64];
        // The name column is as wide as "historyCount", the longest name at 12 characters; a
        // longer one would push the rest of its line to the right.
        std::snprintf(head, sizeof head, "%6zu  %-12s  ", f.offset, f.name.c_str());
        std::string value = f.value.empty() ? "-" : f.value;
        // Short values are padded to the column and long ones are left whole, so a long errorText
        // shifts its own note but loses nothing.
        if (value.size() < 22) value.resize(22, ' ');
        // An empty note leaves the padding at the end of the line, which the loop below strips.
        std::string line = head + value + "  " + f.note;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    if (!view.findings.empty()) {
        out += "\n";
        for (const std::string& s : view.findings) out += "* " + s + "\n";
    }
    return out;
}

}  // namespace talvin::tool
