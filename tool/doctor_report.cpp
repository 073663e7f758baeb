/*
 * Judges the doctor's readings and renders the verdict. Evaluate runs the checks in a fixed order,
 * each adding lines to one shared collector, then counts the failures and derives the exit code
 * from the areas they belong to. The checks work on Readings alone and ask nothing of the machine,
 * so one check may use what another phase found: CheckClock, for instance, uses the outcome of the
 * bar request that is reported further down. RenderText and RenderJson present the same finished
 * report, one for people and one for programs.
 */
#include "tool/doctor_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tool/format.h"
#include "tool/results.h"
#include "talvin2.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

constexpr size_t FOLDER_LIMIT = 299;              // the library's working folder holds no more
// Compared with "greater than", so a quote exactly 300 seconds old still passes.
constexpr uint32_t STALE_QUOTE_SECONDS = 300;     // of server time
// The library looks at `done` first one second after posting; an answer
// that misses that look costs a whole second more.
constexpr uint64_t ANSWER_IN_TIME_MS = 1500;
// Separates the two causes of a slow answer: a command still waiting in the mailbox at 1000 ms or
// later was picked up too late, otherwise the work itself took too long.
constexpr uint64_t TAKEN_LATE_MS = 1000;

// One decimal is enough for waits of seconds: 1260 ms gives "1.3 s". The division is done in
// floating point, as an integer one would lose the fraction.
std::string Seconds(uint64_t ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f s", ms / 1000.0);
    return b;
}

// A text of the machine's for a line of the report, as every view of the
// tool shows bytes that may be anything.
std::string Shown(const std::string& text) { return protocol::ShowBytes(text); }

// The bar request's time, to a hundredth: its floor is the library's 1 s.
std::string CallSeconds(uint64_t ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f s", ms / 1000.0);
    return b;
}

std::string Quoted(const std::string& s) { return "\"" + Shown(s) + "\""; }

std::string CommandLabel(int32_t command) { return std::to_string(command) + " (" + CommandName(command) + ")"; }

// Gathers the lines in the order in which the checks add them, which is also the order of the
// report.
class Lines {
public:
    // The reference points into the vector and holds only until the next line is added, which may
    // move the storage. Callers attach their details before they add anything else.
    CheckLine& Add(const std::string& id, Mark mark, Area area, const std::string& text, const std::string& hint = "") {
        lines_.push_back({id, mark, area, text, hint, {}});
        return lines_.back();
    }
    CheckLine& Ok(const std::string& id, Area area, const std::string& text) { return Add(id, Mark::Ok, area, text); }
    CheckLine& Fail(const std::string& id, Area area, const std::string& text, const std::string& hint) {
        return Add(id, Mark::Fail, area, text, hint);
    }
    // For things that could not be judged. A skipped line counts neither as a failure nor towards
    // the exit code.
    CheckLine& Skip(const std::string& id, Area area, const std::string& text) {
        return Add(id, Mark::Skipped, area, text);
    }
    // Moves the lines out, so the collector is finished with after this call.
    std::vector<CheckLine> Take() { return std::move(lines_); }

private:
    std::vector<CheckLine> lines_;
};

// Writes exactly three lines, one each for the folder, the terminal's path file and the journal.
// The three are judged independently, so a fault in one does not hide another.
void CheckFiles(const Readings& r, Lines& out) {
    if (r.folder.empty()) {
        out.Fail("folder", Area::Files, "the working folder is not known",
                 "run talvin from the host's folder, or give --dir DIR");
    } else if (r.folder.size() > FOLDER_LIMIT) {
        // The limit itself is allowed: a path of 299 characters passes and one of 300 fails.
        out.Fail("folder", Area::Files,
                 "working folder " + Quoted(r.folder) + " is longer than " + std::to_string(FOLDER_LIMIT) +
                     " characters: the library cannot work in it",
                 "run the host from a folder with a shorter path");
    } else {
        out.Ok("folder", Area::Files, "working folder " + Shown(r.folder));
    }

    const std::string datHint =
        "write the full path of the terminal's program (e.g. C:\\Program Files\\MetaTrader 4\\terminal.exe) as "
        "the first line of " TALVIN_TERMINAL_DAT " in the working folder; without it Start cannot launch the "
        "terminal and trade commands return 1 without waiting for the answer";
    if (!r.terminalDat.exists) {
        out.Fail(TALVIN_TERMINAL_DAT, Area::Files, TALVIN_TERMINAL_DAT " is missing in the working folder", datHint);
    } else if (r.terminalDat.firstLine.empty()) {
        out.Fail(TALVIN_TERMINAL_DAT, Area::Files, TALVIN_TERMINAL_DAT "'s first line is empty", datHint);
    } else if (r.terminalDat.firstLine.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // Judged before the test for a missing target: the path with the mark in front would
        // normally not be found, and the user would be told to correct a path that may be right.
        const std::string path = r.terminalDat.firstLine.substr(3);
        out.Fail(TALVIN_TERMINAL_DAT, Area::Files,
                 TALVIN_TERMINAL_DAT " starts with a UTF-8 byte-order mark (EF BB BF): the library takes those "
                 "three bytes as the start of the path; without them it names " + Quoted(path) +
                     (r.terminalBomlessExists ? ", which exists" : ", which does not exist"),
                 "save " TALVIN_TERMINAL_DAT " without the byte-order mark (as ANSI, code page 1251; Notepad: "
                 "Save as, Encoding ANSI), the path alone on its first line");
    } else if (!r.terminalTargetExists) {
        out.Fail(TALVIN_TERMINAL_DAT, Area::Files,
                 TALVIN_TERMINAL_DAT " names " + Quoted(r.terminalDat.firstLine) + ", which does not exist",
                 "correct the path in " TALVIN_TERMINAL_DAT " (first line, nothing around it)");
    } else {
        out.Ok(TALVIN_TERMINAL_DAT, Area::Files, TALVIN_TERMINAL_DAT " names " + Quoted(r.terminalDat.firstLine));
    }

    if (!r.journal.ok) {
        // Two different causes share this failure: a journal that is there but refuses writing,
        // and a folder in which none can be created. existed picks the wording, and the system's
        // own message follows when there is one.
        out.Fail(TALVIN_PROTOKOL_DAT, Area::Files,
                 std::string(r.journal.existed ? TALVIN_PROTOKOL_DAT " cannot be opened for appending"
                                               : TALVIN_PROTOKOL_DAT " is missing and the folder takes no new file") +
                     (r.journal.error.empty() ? "" : ": " + Shown(r.journal.error)),
                 "let this user write in the working folder (permissions, read-only attribute), or work in "
                 "another one; the library writes every failure there and LastError reads it back");
    } else if (r.journal.existed) {
        out.Ok(TALVIN_PROTOKOL_DAT, Area::Files, TALVIN_PROTOKOL_DAT " can be appended to");
    } else {
        out.Ok(TALVIN_PROTOKOL_DAT, Area::Files,
               TALVIN_PROTOKOL_DAT " is not there yet; the folder takes new files, so the library can make it");
    }
}

void CheckTerminal(const Readings& r, Lines& out) {
    if (!r.window.found) {
        out.Fail("window", Area::Terminal,
                 "no terminal window: no top-level window whose title holds " TALVIN_TERMINAL_KEYWORDS_TEXT
                 ", so every export answers " + std::to_string(TALVIN_TERMINAL_CLOSED),
                 "start the terminal (talvin start launches the program " TALVIN_TERMINAL_DAT " names); a terminal of "
                 "another user session or Wine prefix cannot be seen");
        return;
    }
    // Hidden is tested first, so a window that is both hidden and minimised is called hidden. None
    // of the three states is a failure, as the window only has to exist.
    const char* how = !r.window.visible ? "hidden" : r.window.minimised ? "minimised" : "visible";
    out.Ok("window", Area::Terminal, "terminal window " + Quoted(r.window.title) + " (" + how + ")");
}

void CheckBlocks(const Readings& r, Lines& out) {
    // No block at all is one finding: no advisor runs. Only an advisor
    // that makes some of them is the wrong one.
    bool none = true;
    // A block that can be opened but not mapped counts as present, since somebody must have made
    // it; it gets its own finding in the loop below.
    for (const BlockCopy& b : r.blocks) none &= !b.exists && !b.openedOnly;
    if (none) {
        // Uses the same id that the loop below gives the control block, so a program reading the
        // JSON finds a missing control block under one id in either case.
        out.Fail(std::string("block ") + BlockName(BLOCK_CONTROL), Area::Advisor,
                 std::string(BlockName(BLOCK_CONTROL)) + " (" + BlockRole(BLOCK_CONTROL) +
                     ") is missing: the bridge advisor is not running (none of the six blocks " +
                     BlockName(BLOCK_CONTROL) + " .. " + BlockName(BLOCK_QUOTES) + " exists)",
                 "attach the bridge advisor to a chart in the terminal and allow automated trading "
                 "and DLL imports; an advisor of another session or Wine prefix cannot be seen");
        return;
    }
    for (int k = 0; k < BLOCK_COUNT; ++k) {
        const BlockCopy& b = r.blocks[k];
        const std::string id = std::string("block ") + BlockName(k);
        const std::string label = std::string(BlockName(k)) + " (" + BlockRole(k) + ")";
        // Comes before the test for a missing block, because exists is false here too and the
        // advice would be the wrong one.
        if (!b.exists && b.openedOnly) {
            out.Fail(id, Area::Advisor, label + " exists but cannot be mapped for reading",
                     "the block was made by another user or with other rights: run the terminal and the "
                     "host as the same user");
            continue;
        }
        if (!b.exists) {
            if (k == BLOCK_CONTROL) {
                out.Fail(id, Area::Advisor, label + " is missing: the bridge advisor is not running",
                         "attach the bridge advisor to a chart in the terminal and allow automated trading "
                         "and DLL imports; an advisor of another session or Wine prefix cannot be seen");
            } else {
                // Reached only when at least one of the six blocks was seen, so a gap in the set
                // points to an advisor that does not match rather than to none at all.
                out.Fail(id, Area::Advisor, label + " is missing",
                         "the advisor makes only some of the six blocks: it is not the bridge advisor of this "
                         "library, or an older one; install the advisor that comes with TALVIN2.dll");
            }
            continue;
        }
        // A size of 0 means that the block's real size is not known. The extent of the view then
        // stands in for it, and since views are mapped in whole pages it can be larger than the
        // block, so a block that is slightly too small may still pass.
        const bool known = b.size != 0;
        const uint64_t size = known ? b.size : b.viewBound;
        const std::string sizeText =
            known ? std::to_string(size) + " bytes" : "a view of " + std::to_string(size) + " bytes";
        if (size < BlockNeeds(k)) {
            out.Fail(id, Area::Advisor,
                     label + " is " + sizeText + "; the library reads " + std::to_string(BlockNeeds(k)),
                     "the advisor makes the block smaller than the library's layout (include/talvin2_blocks.h): "
                     "install the advisor that comes with TALVIN2.dll");
            // One finding per block is enough; a block that is too small must not also receive the
            // line that calls it present.
            continue;
        }
        CheckLine& line = out.Ok(id, Area::Advisor, label + " present, " + sizeText);
        // The minimum for quotes is a single record, so a block with room for fewer than the full
        // list still passes and only gets this detail. It needs the real size, because the view's
        // extent could overstate the number of records.
        if (k == BLOCK_QUOTES && known && size < TALVIN_QUOTE_BLOCK_MIN_SIZE) {
            line.details.push_back("holds " + std::to_string(size / sizeof(TalvinBlockQuote)) + " of the " +
                                   std::to_string(TALVIN_QUOTE_RECORDS) + " quote records the library looks at");
        }
    }
}

// The area is more than a label: Evaluate picks the exit code by it. Bits that tell of a missing
// advisor, block or terminal count against the advisor that stored them, the others against the
// terminal.
Area StatusArea(int32_t bit) {
    return bit == TALVIN_STATUS_NO_ADVISOR || bit == TALVIN_STATUS_NO_CONTROL_BLOCK || bit == TALVIN_STATUS_NO_TERMINAL
               ? Area::Advisor
               : Area::Terminal;
}

// Callers pass 0 to get the advice for a bit that the advisor should not have stored; 0 is no bit
// and so ends in the default case.
std::string StatusHint(int32_t bit) {
    switch (bit) {
    case TALVIN_STATUS_TRADE_DISABLED:
        return "allow live trading in the terminal's options (Expert Advisors) and in the advisor's properties; "
               "an account opened with its investor password cannot trade";
    case TALVIN_STATUS_NO_SERVER:
        return "the terminal has no connection to its trade server: check its connection status, the login "
               "and the network";
    case TALVIN_STATUS_DLL_DISABLED:
        return "allow DLL imports in the terminal's options (Expert Advisors) and in the advisor's properties";
    case TALVIN_STATUS_LOW_BALANCE:
        return "the account holds less than 1000: top it up or use another account";
    case TALVIN_STATUS_LIBRARY_DENIED:
        return "the terminal refuses access to the library: allow it in the advisor's properties";
    case TALVIN_STATUS_NO_ADVISOR:
        return "attach the bridge advisor to a chart and switch automated trading on";
    default:
        return "the advisor stores a bit the library does not know (32 and 64 are the library's own): "
               "install the advisor that comes with TALVIN2.dll";
    }
}

// Why a reading of a block was not taken.
std::string Unreadable(const Readings& r, const char* block) {
    // With no block at all, the name of the single block would only distract, so the common cause
    // is given instead.
    return r.noBlock ? std::string("no block exists, the bridge advisor is not running")
                     : std::string("the ") + block + " block cannot be read";
}

void CheckStatus(const Readings& r, Lines& out) {
    if (!r.control.read) {
        out.Skip("status", Area::Terminal, "status word: " + Unreadable(r, "control"));
        return;
    }
    const int32_t status = r.control.status;
    if (status == 0) {
        out.Ok("status", Area::Terminal, "status word 0: nothing stands in the way");
        return;
    }
    // Unsigned, so that the highest bit can be masked and tested like the others. Bits are removed
    // from rest once they are reported, and whatever is left goes to the second loop.
    uint32_t rest = static_cast<uint32_t>(status);
    for (const StatusBit& b : StatusBits()) {
        const uint32_t v = static_cast<uint32_t>(b.value);
        if (!(rest & v)) continue;
        // Keeps a bit from being reported twice. A status of 96, for example, is 64 + 32 and gives
        // two failures, one for each bit.
        rest &= ~v;
        // These bits are meant to be made by the library itself. Finding one stored in the block
        // says something about the advisor that wrote it, hence the remark in the text and the
        // generic hint.
        const bool libraryOwn = b.value == TALVIN_STATUS_NO_CONTROL_BLOCK || b.value == TALVIN_STATUS_NO_TERMINAL;
        out.Fail("status bit " + std::to_string(b.value), StatusArea(b.value),
                 "status bit " + std::to_string(b.value) + " " + b.name + ": " + b.meaning +
                     (libraryOwn ? " (stored by the advisor, though only the library makes this bit)" : ""),
                 StatusHint(libraryOwn ? 0 : b.value));
    }
    // Walks the bits that no table entry claimed. The shift uses an unsigned 1 because bit 31
    // would not fit into a signed int.
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t v = 1u << bit;
        if (!(rest & v)) continue;
        out.Fail("status bit " + std::to_string(v), Area::Advisor,
                 "status bit " + std::to_string(v) + ": not a known status bit", StatusHint(0));
    }
}

// Whether the advisor's loop was seen running: it answered the doctor's
// bar request (marked it done), or took a command that stood waiting.
bool AdvisorSeenAnswering(const Readings& r) {
    // Both conditions are needed: mailboxFreed is true by default, so on its own it would count a
    // mailbox that was empty from the start as proof.
    if (r.commandFound != 0 && r.mailboxFreed) return true;
    // A finished call alone proves nothing, since HistoryKot also returns when the advisor stays
    // silent; done has to be 1 in the block afterwards.
    return r.requestMade && r.call.finished && r.after.read && r.after.done == 1;
}

void CheckClock(const Readings& r, Lines& out) {
    if (!r.watched) {
        out.Skip("server time", Area::Advisor, "serverTime: " + Unreadable(r, "control"));
        return;
    }
    // Tested before any movement, because 0 is no time at all and must not be shown as a date.
    if (r.serverTimeLast == 0) {
        out.Fail("server time", Area::Advisor, "serverTime is 0: the advisor has never written the server time",
                 "the advisor's loop does not run, or its control block is smaller than the " +
                     std::to_string(TALVIN_CONTROL_BLOCK_MIN_SIZE) +
                     " bytes the library reads (an advisor leaves the fields past its block's end unwritten; a "
                     "view does not show the difference): restart the advisor, or install the one that comes "
                     "with TALVIN2.dll");
        return;
    }
    const std::string at = UnixTimeText(r.serverTimeLast);
    // Any change proves that the clock is being written, backwards as well: from 1000 to 997 the
    // text says "-3 s". The plus sign is added by hand, as to_string gives none.
    if (r.serverTimeLast != r.serverTimeFirst) {
        const int64_t moved = static_cast<int64_t>(r.serverTimeLast) - static_cast<int64_t>(r.serverTimeFirst);
        out.Ok("server time", Area::Advisor,
               "serverTime moves: " + at + " (" + (moved > 0 ? "+" : "") + std::to_string(moved) + " s within " +
                   Seconds(r.watchedMs) + ")");
        return;
    }
    // A stopped server clock and a stopped advisor look alike in the block;
    // the bar request tells them apart, since only a running loop answers.
    const std::string stood = "serverTime stood at " + at + " for " + Seconds(r.watchedMs);
    // A clock that stood still is judged in three steps: an advisor that answered is fine, one
    // that was asked and stayed silent has stopped, and without a request both explanations remain
    // open.
    if (AdvisorSeenAnswering(r)) {
        out.Ok("server time", Area::Advisor,
               stood + ", but the advisor answers (the bar request below): its loop runs and the server's clock "
                       "stands still: a stopped replay clock (the paper terminal's speed 0 or pause), or no ticks "
                       "(market closed)");
        return;
    }
    if (r.requestMade) {
        out.Fail("server time", Area::Advisor,
                 stood + ", and the advisor did not answer the bar request below: the advisor's loop has stopped",
                 "restart the advisor: is it still attached to its chart, with automated trading on?");
        return;
    }
    // Counts as a failure although the cause is undecided, so the hint has to cover a stopped
    // advisor as well as missing ticks.
    out.Fail("server time", Area::Advisor,
             stood + ": a stopped replay clock or a stopped advisor (no bar request was made to tell which)",
             "the advisor's loop has stopped (is it still attached, automated trading on?), or no ticks come "
             "in (market closed, no connection, a replay clock stopped)");
}

void CheckQuotes(const Readings& r, Lines& out) {
    if (!r.quoteBlockRead) {
        out.Skip("quotes", Area::Advisor, "quotes: " + Unreadable(r, "quote"));
        return;
    }
    if (r.quotes.empty()) {
        out.Fail("quotes", Area::Advisor, "the quote block holds no quote (no record with an ask above 0)",
                 "the advisor refreshes no quotes: add the symbols to the terminal's Market Watch and let the "
                 "advisor run; TikKot finds nothing until then");
        return;
    }
    // Ages are measured against the advisor's server time, not this machine's clock, which may
    // differ from it by the server's zone offset. The value is 0 when the control block could not
    // be read, and the ages are then left out.
    const uint32_t now = r.serverTimeLast;
    // Stands for "no age measured yet". Any real age is smaller, so the first one replaces it, and
    // the test after the loop recognises it if none did.
    int64_t newest = INT64_MAX;
    std::vector<std::string> details;
    for (const QuoteSeen& q : r.quotes) {
        std::string line = Shown(q.symbol) + "  " + Price(q.bid, q.symbol) + " / " + Price(q.ask, q.symbol) + "  at " +
                           (q.time ? UnixTimeText(q.time) : std::string("time 0"));
        if (now != 0 && q.time != 0) {
            const int64_t age = static_cast<int64_t>(now) - static_cast<int64_t>(q.time);
            // A quote ahead of the server time counts as age 0: time 1005 against 1000 gives -5,
            // shown as 5 s ahead. Without the clamp, newest would turn negative and appear so in
            // the summary line.
            newest = std::min(newest, age < 0 ? 0 : age);
            line += age >= 0 ? ", " + std::to_string(age) + " s old" : ", " + std::to_string(-age) + " s ahead of serverTime";
            // Only marks this one quote. The check fails when even the newest quote is too old:
            // with ages of 20 and 900 seconds the line is ok and the second quote is marked stale.
            if (age > STALE_QUOTE_SECONDS) line += " (stale)";
        }
        details.push_back(line);
    }
    const std::string count = std::to_string(r.quotes.size()) + (r.quotes.size() == 1 ? " quoted symbol" : " quoted symbols");
    // Points at the line added below so that all three outcomes can receive the details. It is
    // used before anything else is added, as the collector requires.
    CheckLine* line = nullptr;
    if (newest == INT64_MAX) {
        line = &out.Ok("quotes", Area::Advisor, count + " (their age unknown: no serverTime to measure it by)");
    } else if (newest > STALE_QUOTE_SECONDS) {
        line = &out.Fail("quotes", Area::Advisor,
                         count + ", every one older than 5 minutes of server time (the newest " +
                             std::to_string(newest) + " s)",
                         "the advisor has stopped refreshing the quote block, or the market is closed");
    } else {
        line = &out.Ok("quotes", Area::Advisor, count + ", the newest " + std::to_string(newest) + " s old");
    }
    line->details = std::move(details);
}

void CheckMailbox(const Readings& r, Lines& out) {
    if (!r.control.read) {
        out.Skip("mailbox", Area::Advisor, "mailbox: " + Unreadable(r, "control"));
        return;
    }
    if (r.commandFound == 0) {
        out.Ok("mailbox", Area::Advisor, "mailbox free");
    } else if (r.mailboxFreed) {
        // Still ok, because a command that disappears during the wait shows an advisor at work;
        // the line mentions it since it explains the doctor's delay.
        out.Ok("mailbox", Area::Advisor,
               "command " + CommandLabel(r.commandFound) + " was waiting in the mailbox; it was taken within " +
                   Seconds(r.mailboxWaitedMs) + " (the doctor waited rather than overwrite it)");
    } else {
        // The waiting command is never overwritten by the doctor, so this failure also means that
        // no bar request was made.
        out.Fail("mailbox", Area::Advisor,
                 "command " + CommandLabel(r.commandFound) + " has stood in the mailbox for " +
                     Seconds(r.mailboxWaitedMs) + ": the advisor does not take commands",
                 "the advisor's loop does not read the mailbox: restart the advisor; a library call now would "
                 "wait " + std::to_string(TALVIN_FREE_MAILBOX_WAITS) + " s and then overwrite the command");
    }
}

// The bar request, judged phase by phase: whether it could be made, how it
// ended (the doctor stopped looking, or HistoryKot returned), what its
// result says, and for a count, how the advisor gave it. Each phase that
// reaches a verdict writes its line and ends the judgement.
const char* const REQUEST_ID = "bar request";

// Like the other phases that return bool, gives true when it has written the verdict, which tells
// CheckRequest to stop.
bool RequestNotMade(const Readings& r, Lines& out) {
    // Comes first because a failed load also leaves requestMade false, and the test below would
    // turn it into a mere skip. It belongs to the files area, so the exit code points away from
    // the advisor.
    if (!r.libraryError.empty()) {
        out.Fail(REQUEST_ID, Area::Files, "TALVIN2.dll could not be loaded: " + Shown(r.libraryError),
                 "put TALVIN2.dll beside talvin.exe, or name it with --dll PATH");
        return true;
    }
    if (!r.requestMade) {
        out.Skip(REQUEST_ID, Area::Advisor, "bar request not made: " + r.skipped);
        return true;
    }
    return false;
}

// "HistoryKot("EURUSD", 1, 2)" and the control block as it stood afterwards.
struct RequestTexts {
    std::string label, after;
};

RequestTexts DescribeRequest(const Readings& r) {
    char call[160];
    // snprintf cuts a very long symbol at the buffer's end, so the label may be shortened but
    // never runs over.
    std::snprintf(call, sizeof call, "HistoryKot(\"%s\", %d, %d)", Shown(r.requestSymbol).c_str(),
                  r.requestTimeframe, r.requestBars);
    const ControlSeen& a = r.after;
    // done, errorCode and barCount are quoted only from a readable copy; the defaults of an unread
    // one would look like real zeros.
    return {call, a.read ? "done " + std::to_string(a.done) + ", errorCode " + std::to_string(a.errorCode) +
                               ", barCount " + std::to_string(a.barCount)
                         : std::string("control block not readable afterwards")};
}

// The doctor stopped looking before HistoryKot returned.
bool RequestCutShort(const Readings& r, const RequestTexts& t, Lines& out) {
    // The three flags match the three early exits of WatchBarRequest. Each exit sets one flag and
    // leaves the loop, so at most one of them holds here. They have to be ruled out before the
    // result is judged, because the call had not returned and there is no result yet.
    if (r.windowVanished) {
        out.Fail(REQUEST_ID, Area::Advisor,
                 t.label + ": the terminal window went away " + Seconds(r.callMs) +
                     " into the request: the advisor is gone",
                 "restart the terminal and its bridge advisor; the library answers " +
                     std::to_string(TALVIN_TERMINAL_CLOSED) + " until a terminal window is back");
        return true;
    }
    if (r.oddDone != 0) {
        // The doctor stops early in this case: the library would keep waiting for a done of 1
        // through all its attempts, and the outcome is already certain.
        out.Fail(REQUEST_ID, Area::Advisor,
                 t.label + ": the advisor marked the request done with " + std::to_string(r.oddDone) +
                     "; the library waits for done 1, so HistoryKot waits " +
                     std::to_string(TALVIN_BAR_COMPLETION_SECONDS) + " s in each of its " +
                     std::to_string(TALVIN_BAR_ATTEMPTS) + " attempts and then returns 0",
                 "the advisor must set done to 1 when it has finished a command");
        return true;
    }
    if (r.gaveUp) {
        out.Fail(REQUEST_ID, Area::Advisor,
                 t.label + " has not returned in " + Seconds(r.callMs) + " (" + t.after + ")",
                 "the advisor takes commands but never answers them as the library expects: restart it");
        return true;
    }
    return false;
}

// A result that is no count of bars: the library's codes, 0, the advisor's.
bool RequestFailed(const Readings& r, const RequestTexts& t, Lines& out) {
    // Called only for a result that is no count. Every path below writes a verdict, so the
    // judgement ends here whichever one is taken.
    const ControlSeen& a = r.after;
    const int32_t result = r.call.result;
    const std::string is = t.label + " = " + std::to_string(result);
    if (result == TALVIN_TERMINAL_CLOSED) {
        out.Fail(REQUEST_ID, Area::Terminal, is + ": the terminal window was gone when the library looked",
                 "start the terminal");
        return true;
    }
    if (result == TALVIN_NOT_FINISHED) {
        // The control block tells the two timeouts apart: a bar command still in the mailbox was
        // never taken, while a changed one was taken and left unfinished.
        if (a.read && a.command == TALVIN_CMD_BARS) {
            out.Fail(REQUEST_ID, Area::Advisor,
                     is + " after " + Seconds(r.callMs) + ": the advisor did not take the command (command " +
                         std::to_string(TALVIN_CMD_BARS) + " still waits in the mailbox)",
                     "the advisor's loop does not read the mailbox (is it still attached, automated trading on?): "
                     "restart it");
        } else {
            out.Fail(REQUEST_ID, Area::Advisor,
                     is + " after " + Seconds(r.callMs) + ": the advisor took the command but did not finish it in " +
                         std::to_string(TALVIN_BAR_COMPLETION_SECONDS) + " s (" + t.after + ")",
                     "the advisor hangs in the command or never sets done: restart it");
        }
        return true;
    }
    if (result == 0) {
        static_assert(TALVIN_BAR_ATTEMPTS == 10, "the text spells the attempts out");
        out.Fail(REQUEST_ID, Area::Advisor,
                 is + " after " + Seconds(r.callMs) +
                     ": the advisor delivered fewer than half the bars asked for, ten times (" + t.after + ")",
                 "the terminal has no M1 history of " + Shown(r.requestSymbol) +
                     " yet (open a chart of it), or the advisor cuts its answers, or its bar block is too small "
                     "to hold them");
        return true;
    }
    // Whatever is left is treated as the advisor's own error. The code in the block is preferred,
    // and the returned number stands in for it when the block could not be read afterwards.
    std::string text = is + ": the advisor answered with error " + std::to_string(a.read ? a.errorCode : result);
    if (a.read && !a.errorText.empty()) text += " " + Quoted(a.errorText);
    out.Fail(REQUEST_ID, Area::Advisor, text,
             "the advisor refused a plain bar request: see what its error code means (the journal "
             TALVIN_PROTOKOL_DAT " has the line as well)");
    return true;
}

// A count: the answer is there; whether the block agrees with it.
bool CountDisagrees(const Readings& r, const RequestTexts& t, Lines& out) {
    const ControlSeen& a = r.after;
    const int32_t result = r.call.result;
    // Tested before the general comparison, which would usually catch this case too but with a
    // vaguer text. If 2 bars were asked for and barCount says 500, the advisor ignored the number
    // wanted, and the advice can say so.
    if (a.read && a.done == 1 && a.errorCode == 0 && a.barCount > r.requestBars) {
        out.Fail(REQUEST_ID, Area::Advisor,
                 t.label + " = " + std::to_string(result) + " bars, but the advisor delivered " +
                     std::to_string(a.barCount) + " for the " + std::to_string(r.requestBars) +
                     " asked (the library copies only those): it did not read barsWanted",
                 "the advisor reads the control block in another layout, or its block is smaller than the " +
                     std::to_string(TALVIN_CONTROL_BLOCK_MIN_SIZE) +
                     " bytes the library writes: install the advisor that comes with TALVIN2.dll");
        return true;
    }
    // Needs a readable block. If there is none, nothing contradicts the count and it is accepted
    // as it stands.
    if (a.read && (a.done != 1 || a.errorCode != 0 || a.barCount != result)) {
        out.Fail(REQUEST_ID, Area::Advisor,
                 t.label + " = " + std::to_string(result) + " bars, but the block says " + t.after,
                 "the advisor's answer does not hold together: install the advisor that comes with TALVIN2.dll");
        return true;
    }
    return false;
}

// A count that holds together: how long it took, and the mailbox after it.
void CountAnswered(const Readings& r, const RequestTexts& t, Lines& out) {
    const ControlSeen& a = r.after;
    const std::string done = t.label + " = " + std::to_string(r.call.result) + " bars in " + CallSeconds(r.callMs) +
                             "; " + t.after;
    // The limit sits between the library's first two looks: an answer in time returns after about
    // 1 s, one that misses the first look after about 2 s. So 1.02 s passes and 2.03 s fails.
    if (r.callMs > ANSWER_IN_TIME_MS) {
        // If the command was last seen waiting at 1400 ms, the pickup was late; if it was last
        // seen at 50 ms, the advisor took it at once and spent the time on the work. commandSeen
        // is needed because the time is 0 when the command was never seen.
        const bool takenLate = r.commandSeen && r.commandSeenUntilMs >= TAKEN_LATE_MS;
        out.Fail(REQUEST_ID, Area::Advisor,
                 done + (takenLate ? ": the advisor took the command only after about " + Seconds(r.commandSeenUntilMs)
                                   : ": the advisor took the command at once but answered it late"),
                 "a healthy advisor answers before the library's first look after 1 s; every second more slows "
                 "each call: let the advisor poll the mailbox every few milliseconds (a timer, not ticks)");
        return;
    }
    out.Ok(REQUEST_ID, Area::Advisor, done);
    // A good answer does not prove a clean mailbox: an advisor can finish the request without
    // resetting command, and the next call would then have to wait. This is why a second line
    // follows the first.
    if (a.read && a.command != 0) {
        out.Fail("mailbox after", Area::Advisor,
                 "the advisor answered, but left command " + CommandLabel(a.command) +
                     " in the mailbox: every later call waits " + std::to_string(TALVIN_FREE_MAILBOX_WAITS) +
                     " s for it",
                 "the advisor must set command back to 0 as soon as it takes a command");
    } else if (a.read) {
        out.Ok("mailbox after", Area::Advisor, "mailbox free after the answer");
    }
}

void CheckRequest(const Readings& r, Lines& out) {
    // The phases run from coarse to fine, and each may assume what the earlier ones ruled out: the
    // request was made, it returned, and its result is a count.
    if (RequestNotMade(r, out)) return;
    const RequestTexts t = DescribeRequest(r);
    if (RequestCutShort(r, t, out)) return;
    // A positive result with that many records written is a count, whatever
    // code it shares its number with.
    const bool isCount = r.call.result > 0 && r.call.written >= r.call.result;
    // With result 2 and 2 records written, the value is a count and the failure phase is passed
    // over. With result 2 and nothing written, it is read as a code.
    if (!isCount && RequestFailed(r, t, out)) return;
    if (CountDisagrees(r, t, out)) return;
    CountAnswered(r, t, out);
}

// All marks have the same width, so the texts behind them line up. The last return only serves a
// value outside the enum.
const char* MarkText(Mark m) {
    switch (m) {
    case Mark::Ok: return "[ok]";
    case Mark::Fail: return "[!!]";
    case Mark::Skipped: return "[--]";
    }
    return "[??]";
}

// These words and those of AreaName go into the JSON, so changing one changes what programs
// reading the report have to match.
const char* MarkName(Mark m) {
    switch (m) {
    case Mark::Ok: return "ok";
    case Mark::Fail: return "fail";
    case Mark::Skipped: return "skipped";
    }
    return "?";
}

const char* AreaName(Area a) {
    switch (a) {
    case Area::Files: return "files";
    case Area::Terminal: return "terminal";
    case Area::Advisor: return "advisor";
    }
    return "?";
}

// Converts from code page 1251 to UTF-8 before escaping. The added quotes make the result a
// complete JSON string, so callers must not put their own around it.
std::string Json(const std::string& s) {
    const std::string utf8 = Utf8From1251(s);
    std::string out = "\"";
    // Unsigned on purpose: with a signed char the bytes of a multi-byte character would be
    // negative, fall below 0x20 and be escaped one by one, which would garble the text.
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

DoctorReport Evaluate(const Readings& r, const ProbeOptions&) {
    Lines lines;
    // The order follows what depends on what: files and terminal first, then the advisor's blocks,
    // and the live request at the end.
    CheckFiles(r, lines);
    CheckTerminal(r, lines);
    CheckBlocks(r, lines);
    CheckStatus(r, lines);
    CheckClock(r, lines);
    CheckQuotes(r, lines);
    CheckMailbox(r, lines);
    CheckRequest(r, lines);
    DoctorReport report;
    report.lines = lines.Take();
    bool system = false;
    for (const CheckLine& l : report.lines) {
        if (l.mark != Mark::Fail) continue;
        ++report.failures;
        // One failure outside the advisor's area is enough to set this, however many the advisor
        // has. Skipped lines never get this far.
        system |= l.area != Area::Advisor;
    }
    if (report.failures == 0) {
        report.exitCode = EXIT_OK;
        report.summary = "all good: the library can work with this terminal and its advisor";
        return report;
    }
    // Without the files and the terminal the library stops before the
    // advisor is asked anything, so they are named first.
    report.exitCode = system ? EXIT_DOCTOR_SYSTEM : EXIT_DOCTOR_ADVISOR;
    // Takes its wording from the same flag as the exit code, so the two always name the same
    // culprit. For example, two advisor failures and one files failure give "3 problems" and blame
    // the terminal or the files.
    report.summary = std::to_string(report.failures) + (report.failures == 1 ? " problem" : " problems") +
                     (system ? ": the terminal or the files are the problem" : ": the bridge advisor is the problem") +
                     " (exit " + std::to_string(report.exitCode) + ")";
    return report;
}

std::string RenderText(const DoctorReport& report) {
    std::string out;
    for (const CheckLine& l : report.lines) {
        out += std::string(MarkText(l.mark)) + " " + l.text + "\n";
        for (const std::string& d : l.details) out += "       " + d + "\n";
        // Hints are printed only under failures, so a line that passed never tells the user to
        // change something.
        if (l.mark == Mark::Fail && !l.hint.empty()) out += "     -> " + l.hint + "\n";
    }
    out += report.summary + "\n";
    return out;
}

std::string RenderJson(const DoctorReport& report) {
    std::string out = "{\n  \"checks\": [\n";
    for (size_t k = 0; k < report.lines.size(); ++k) {
        const CheckLine& l = report.lines[k];
        // Free texts go through Json for escaping. Marks and areas come from fixed words without
        // special characters, so plain quotes are enough for them.
        out += "    {\"id\": " + Json(l.id) + ", \"mark\": \"" + MarkName(l.mark) + "\", \"area\": \"" +
               AreaName(l.area) + "\", \"text\": " + Json(l.text);
        // A hint and details are left out when there are none, instead of being written empty, so
        // a reader of the JSON must treat both as optional.
        if (!l.hint.empty() && l.mark == Mark::Fail) out += ", \"hint\": " + Json(l.hint);
        if (!l.details.empty()) {
            out += ", \"details\": [";
            for (size_t d = 0; d < l.details.size(); ++d) out += (d ? ", " : "") + Json(l.details[d]);
            out += "]";
        }
        // The comma is dropped after the last check, because JSON does not allow a trailing one.
        out += k + 1 < report.lines.size() ? "},\n" : "}\n";
    }
    // The exit code is repeated inside the document, so a saved report still shows how the run
    // ended.
    out += "  ],\n  \"failures\": " + std::to_string(report.failures) + ",\n  \"exit\": " +
           std::to_string(report.exitCode) + ",\n  \"summary\": " + Json(report.summary) + "\n}\n";
    return out;
}

}  // namespace talvin::tool
