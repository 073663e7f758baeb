/*
 * Turns argument words into ProgramOptions and builds the text of the log lines.
 * ParseProgramOptions offers an option word first to the fault parser, then to its own list. The
 * bytes of a run-time message go through SplitNulArguments to ParseRuntimeChange, which runs the
 * same parser on a fresh ProgramOptions and hands over just the faults and the status. FormatTaken
 * and FormatAnswer pass texts through Escape. Nothing here keeps state between calls.
 */
#include "advisor/program_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "advisor/data_file.h"
#include "advisor/fault_options.h"

namespace talvin::advisor {
namespace {

// The whole word has to be a decimal number within lo..hi: "12ms" stops strtoll at 'm' and is
// refused. `out` is written on success alone.
bool ToNumber(const std::string& w, long long lo, long long hi, long long& out) {
    if (w.empty()) return false;
    // strtoll reports overflow through errno and does not clear it, so a value left by an earlier
    // call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(w.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// Stops at the first bad argument, and `out` then keeps what was parsed before it. A repeated
// option overwrites the earlier value.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions& out,
                         std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    Faults& f = out.advisor.faults;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string faultWhy;
        // False has two meanings here: with an empty faultWhy the word is no fault option and the
        // chain below tries it; with a text it is a fault option with bad arguments.
        if (TakeFaultArguments(args, &i, f, &faultWhy)) continue;
        if (!faultWhy.empty()) return fail(faultWhy);
        const std::string& a = args[i];
        // Takes the next word whatever it looks like, so "--title --help" sets the title to
        // "--help". Moving `i` makes the loop skip the value; `a` still refers to the option's
        // name.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        // A missing value and a bad one both give false, so one message serves for both.
        auto number = [&](long long lo, long long hi, long long& v) {
            std::string w;
            if (!value(w)) return false;
            return ToNumber(w, lo, hi, v);
        };
        long long n = 0;
        const long long MAX_SIZE = 0x7fffffffLL;
        if (a == "--help" || a == "-h" || a == "/?") {
            out.help = true;
        } else if (a == "--title") {
            if (!value(out.title)) return fail("--title needs a text");
        } else if (a == "--data") {
            if (!value(out.dataFile)) return fail("--data needs a file");
        } else if (a == "--status") {
            if (!number(INT32_MIN, INT32_MAX, n)) return fail("--status needs a number");
            // hasStatus tells a given 0 from no status at all; the program overrides the data
            // file's status only when it is set.
            out.hasStatus = true;
            out.status = static_cast<int32_t>(n);
        } else if (a.rfind("--size-", 0) == 0) {
            // "--size-" has seven characters, so "--size-bars" leaves "bars". The name is checked
            // before the number, so an unknown block is reported even when its value is missing.
            std::string which = a.substr(7);
            size_t* target = which == "control"   ? &out.sizes.control
                             : which == "bars"    ? &out.sizes.bars
                             : which == "history" ? &out.sizes.history
                             : which == "open"    ? &out.sizes.open
                             : which == "account" ? &out.sizes.account
                             : which == "quotes"  ? &out.sizes.quotes
                                                  : nullptr;
            if (!target) return fail("unknown block in " + a);
            if (!number(0, MAX_SIZE, n)) return fail(a + " needs a size in bytes");
            *target = static_cast<size_t>(n);
        } else if (a == "--no-init-counts") {
            out.advisor.initializeCounts = false;
        } else if (a == "--invalidate-lists") {
            out.advisor.invalidateListsOnTrade = true;
        } else if (a == "--step-ms") {
            if (!number(0, 1000, n)) return fail("--step-ms needs 0..1000");
            out.stepMs = static_cast<uint32_t>(n);
        } else if (a == "--lifetime") {
            if (!number(0, 0x7fffffffffffLL, n)) return fail("--lifetime needs milliseconds");
            out.lifetimeMs = static_cast<uint64_t>(n);
        } else if (a == "--log") {
            if (!value(out.logFile)) return fail("--log needs a file or -");
        } else {
            return fail("unknown argument " + a);
        }
    }
    return true;
}

// Cuts the bytes at each NUL. Two NULs in a row give an empty argument, and size 0 gives none.
// With "--status", a NUL and "3" (10 bytes), the first word ends at index 8, start becomes 9, and
// the rest "3" is added after the loop.
std::vector<std::string> SplitNulArguments(const char* bytes, size_t size) {
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\0') {
            args.emplace_back(bytes + start, i - start);
            start = i + 1;
        }
    }
    if (start < size) args.emplace_back(bytes + start, size - start);   // last one without NUL
    return args;
}

// The three results are written after every check has passed, so a refused change leaves the
// caller's values as they were.
bool ParseRuntimeChange(const std::vector<std::string>& args, Faults& faults, bool& hasStatus,
                        int32_t& status, std::string* error) {
    // Both start from the defaults: `fresh` takes the arguments, `defaults` stays untouched to
    // compare with. A new start-time option in ProgramOptions needs a line in the comparison
    // below, or a running program would accept it silently.
    ProgramOptions fresh, defaults;
    if (!ParseProgramOptions(args, fresh, error)) return false;
    const BlockSizes& a = fresh.sizes;
    const BlockSizes& b = defaults.sizes;
    bool startOnly = fresh.title != defaults.title || fresh.dataFile != defaults.dataFile ||
                     a.control != b.control || a.bars != b.bars || a.history != b.history ||
                     a.open != b.open || a.account != b.account || a.quotes != b.quotes ||
                     fresh.stepMs != defaults.stepMs || fresh.lifetimeMs != defaults.lifetimeMs ||
                     fresh.logFile != defaults.logFile || fresh.help ||
                     fresh.advisor.initializeCounts != defaults.advisor.initializeCounts ||
                     fresh.advisor.invalidateListsOnTrade != defaults.advisor.invalidateListsOnTrade;
    if (startOnly) {
        if (error) *error = "only faults and --status can be changed while running";
        return false;
    }
    faults = fresh.advisor.faults;
    hasStatus = fresh.hasStatus;
    status = fresh.status;
    return true;
}

// Kept in step with ParseProgramOptions by hand, except for the fault options, whose text comes
// from FaultArgumentsHelp.
std::string UsageText() {
    return "talvin-advisor [options]\n"
           "  --title TEXT   --data FILE   --status N\n"
           "  --size-control|bars|history|open|account|quotes N   (0: no block)\n" +
           FaultArgumentsHelp("  ", 80) +
           "  --no-init-counts   --invalidate-lists   --step-ms N   --lifetime MS\n"
           "  --log FILE|-\n";
}

std::string Escape(const std::string& bytes) {
    std::string out;
    // Unsigned, because bytes from 0x80 up could be negative as plain char and pass for control
    // bytes; as it is, they go out unchanged.
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c < ' ' || c == 0x7f) {
            char buf[8];
            // A newline becomes the four characters \x0A, which fit in buf with the final NUL.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FormatTaken(const Command& c) {
    char buf[400];
    std::string line = "take " + std::to_string(c.code);
    if (c.code == TALVIN_CMD_BARS) {
        std::snprintf(buf, sizeof buf, " symbol=%s timeframe=%d barsWanted=%d",
                      Escape(c.symbol).c_str(), c.timeframe, c.barsWanted);
        // snprintf cuts at the buffer's size, so a very long symbol shortens the line instead of
        // overrunning buf.
        line += buf;
    } else if (c.code >= TALVIN_CMD_NEW_BASE && c.code <= TALVIN_CMD_NEW_LAST) {
        // The type is the distance from the first code of the range, so TALVIN_CMD_NEW_BASE itself
        // logs type=0. Seventeen significant digits let a double be read back exactly.
        std::snprintf(buf, sizeof buf,
                      " symbol=%s type=%d intParam=%d real1=%.17g real2=%.17g real3=%.17g"
                      " randomTag=%d",
                      Escape(c.symbol).c_str(), c.code - TALVIN_CMD_NEW_BASE, c.intParam,
                      c.realParam1, c.realParam2, c.realParam3, c.randomTag);
        line += buf;
    } else if (c.code == TALVIN_CMD_MODIFY) {
        std::snprintf(buf, sizeof buf, " posNumber=%d real1=%.17g real2=%.17g real3=%.17g",
                      c.posNumber, c.realParam1, c.realParam2, c.realParam3);
        line += buf;
    } else if (c.code == TALVIN_CMD_CLOSE_PARAM) {
        std::snprintf(buf, sizeof buf, " posNumber=%d intParam=%d real1=%.17g", c.posNumber,
                      c.intParam, c.realParam1);
        line += buf;
    } else if (c.code == TALVIN_CMD_CLOSE || c.code == TALVIN_CMD_DELETE) {
        line += " posNumber=" + std::to_string(c.posNumber);
    }
    // A code that matches no branch still gets its line, with just the code and the time.
    line += " at=" + std::to_string(c.takenAtMs);
    return line;
}

// The error text may hold spaces, so it stands in quotes; Escape marks the quotes inside it, which
// lets a reader find its end.
std::string FormatAnswer(int32_t code, int32_t done, const Outcome& outcome, uint64_t atMs) {
    return "answer " + std::to_string(code) + " done=" + std::to_string(done) +
           " error=" + std::to_string(outcome.errorCode) + " text=\"" + Escape(outcome.errorText) +
           "\" at=" + std::to_string(atMs);
}

}  // namespace talvin::advisor
