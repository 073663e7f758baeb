/*
 * Carries out the tool's subcommands against the loaded library. Run reads the global options,
 * finds the subcommand in the table and parses its arguments; only then does it change the folder
 * and call the handler, so a wrong argument count touches neither. Handlers share a Context, which
 * loads the library on first use, writes in the chosen encoding and compares the journal before
 * and after an export call. That comparison tells an advisor's code from the library's code of the
 * same number, so MarkJournal has to come before the call it is to watch. A handler's return value
 * is the exit code.
 */
#include "commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "control_view.h"
#include "doctor_probe.h"
#include "doctor_report.h"
#include "doctor_system.h"
#include "format.h"
#include "help_text.h"
#include "order_kinds.h"
#include "paths.h"
#include "report_command.h"
#include "results.h"
#include "text_page.h"
#include "trace.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// Marks of records the library has not written: it writes every bar time
// as a date-time of 1970 or later and every posClearedInt as 0.
constexpr double UNWRITTEN_BAR_TIME = -1.0;
constexpr int32_t UNWRITTEN_CLEARED_INT = -1;
// Records beyond what the host asks for: the advisor may report more than
// asked, and the buffer must hold whatever the library copies.
constexpr size_t BAR_ROOM = 4096;
// The least number of records offered to OpenPos and HistoryPos; a larger block view raises it.
constexpr size_t POSITION_RECORDS = 10000;

// Declared ahead because Handler names it and the struct in turn holds a Handler.
struct Subcommand;

// Writes one piece of output as `mode` asks.
void Emit(const Env& env, TextOutput mode, FILE* to, const std::string& s) {
    if (s.empty()) return;
    if (mode == TextOutput::Utf8) {
        const std::string utf8 = Utf8From1251(s);
        std::fwrite(utf8.data(), 1, utf8.size(), to);
        return;
    }
    // When the console function is absent or answers false, the text goes out below as the 1251
    // bytes it came in.
    if (mode == TextOutput::Readable && env.console && env.console(to, Utf16From1251(s))) return;
    std::fwrite(s.data(), 1, s.size(), to);
}

// Writes output that is UTF-8 already (the doctor's JSON): a console gets
// it as UTF-16, anything else the UTF-8 bytes.
void EmitUtf8(const Env& env, TextOutput mode, FILE* to, const std::string& s) {
    if (s.empty()) return;
    if (mode == TextOutput::Readable && env.console && env.console(to, Utf16FromUtf8(s))) return;
    std::fwrite(s.data(), 1, s.size(), to);
}

// The text of a journal line after its '*', as LastError gives it.
std::string AfterStar(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The first star counts and the blank after it stays: "7 * no money" gives " no money", which
    // ShowJournal prints as "journal: no money". A line without a star is kept whole.
    const size_t star = line.find('*');
    return star == std::string::npos ? line : line.substr(star + 1);
}

// What one run of a subcommand shares: the library once loaded, the output encoding and the
// journal as it stood at the last mark. It keeps a reference to the Env, which has to outlive it.
class Context {
public:
    Context(const Env& env, std::string dllPath, TextOutput text = TextOutput::Readable)
        : env_(env), dllPath_(std::move(dllPath)), text_(text) {}
    const Env& env() const { return env_; }
    const std::string& dllPath() const { return dllPath_; }

    // The library, loaded on first use; null after printing why not.
    const Exports* Api() {
        // loadFailed_ keeps a second call from trying the load, and printing its error, again.
        if (!api_ && !loadFailed_) {
            std::string error;
            api_ = env_.load ? env_.load(dllPath_, error) : nullptr;
            if (!api_) {
                Err("talvin: " + (error.empty() ? std::string("cannot load TALVIN2.dll") : error) + "\n");
                loadFailed_ = true;
            }
        }
        return api_;
    }
    void Out(const std::string& s) const { Emit(env_, text_, env_.out, s); }
    void Err(const std::string& s) const { Emit(env_, text_, env_.err, s); }
    void OutUtf8(const std::string& s) const { EmitUtf8(env_, text_, env_.out, s); }
    bool ControlBlockExists() const {
        // No bytes are asked for, since the answer needs only the block's existence.
        return env_.readBlock && env_.readBlock(TALVIN_BLOCK_CONTROL, 0).exists;
    }

    // Marks the journal before an export call, so that what the call
    // journalled can be told afterwards.
    void MarkJournal() {
        before_.clear();
        watched_ = env_.readJournal != nullptr;
        // A journal that cannot be read counts as empty, so when the call creates the file, all
        // its lines are told as new.
        if (watched_ && !env_.readJournal(before_)) before_.clear();
    }
    // The lines journalled since MarkJournal, whole (with their breaks cut).
    std::vector<std::string> JournalledSinceMark() const {
        std::vector<std::string> lines;
        std::string now;
        if (!watched_ || !env_.readJournal(now)) return lines;
        // A journal that shrank or changed was replaced: all of it is new.
        size_t from = now.size() >= before_.size() && now.compare(0, before_.size(), before_) == 0 ? before_.size() : 0;
        // If the journal had 120 bytes at the mark and now has 180 with the same beginning, the
        // last 60 are split here. A last line without a line break is taken too.
        while (from < now.size()) {
            size_t end = now.find('\n', from);
            if (end == std::string::npos) end = now.size();
            std::string line = now.substr(from, end - from);
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
            from = end + 1;
        }
        return lines;
    }
    // Whether the call since MarkJournal journalled a line of code `r`.
    // Unknown (no journal to look at): nullopt-like -1; 0 no; 1 yes.
    int Journalled(int32_t r) const {
        // The caller has to keep -1 apart from 0: without a journal to look at, the lack of a line
        // proves nothing.
        if (!watched_) return -1;
        for (const std::string& line : JournalledSinceMark()) {
            protocol::JournalLine parsed;
            if (protocol::ParseJournalLine(line, &parsed) && parsed.code == r) return 1;
        }
        return 0;
    }
    // A nonzero result the advisor gave: the call journalled it, and it is
    // none of the codes the library journals itself.
    bool AdvisorsResult(int32_t r) const { return !LibraryJournalsCode(r) && Journalled(r) == 1; }

    // The journal's line for result r: the one the call wrote when the
    // journal was watched, else LastError's last message (the library's
    // text is 1251, shown as the output asks).
    // The journal's lines for result r: those the call wrote with code r
    // (or, with none of that code, all it wrote) when the journal was
    // watched, else LastError's last message.
    void ShowJournal(FILE* to, int32_t r) {
        std::vector<std::string> texts, all;
        if (watched_) {
            for (const std::string& line : JournalledSinceMark()) {
                protocol::JournalLine parsed;
                all.push_back(AfterStar(line));
                if (protocol::ParseJournalLine(line, &parsed) && parsed.code == r) texts.push_back(all.back());
            }
            // With no line of code r, what else the call wrote is shown, as it may still tell the
            // reason.
            if (texts.empty()) texts = all;
        } else {
            const Exports* api = Api();
            if (!api) return;
            const char* text = api->LastError();
            // The star put in front is the one AfterStar cuts at, so LastError's text stays whole
            // even if it holds a star itself; only the line breaks at its end go.
            std::string s = AfterStar(std::string("*") + (text ? text : ""));
            if (!s.empty()) texts.push_back(s);
        }
        // Each of HistoryKot's attempts may journal the same text.
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (const std::string& t : texts) Emit(env_, text_, to, "journal:" + t + "\n");
    }

private:
    const Env& env_;
    std::string dllPath_;
    TextOutput text_;
    const Exports* api_ = nullptr;
    bool loadFailed_ = false;
    bool watched_ = false;
    // The journal's whole content at the mark. JournalledSinceMark compares it with the new
    // content, so it tells a replaced file from one that grew.
    std::string before_;
};

using Handler = int (*)(Context&, const Subcommand&, const ParsedArgs&);

// A subcommand as the code sees it; its texts are in help_text.cpp.
struct Subcommand {
    std::string name;
    std::vector<OptionRule> options;
    // Run checks the number of arguments against these before it calls the handler, so a handler
    // may index its required positionals without a test. An entry that lowers the minimum needs
    // such a test in its handler.
    size_t minPositionals, maxPositionals;
    Handler run;
    // RunOrder dereferences this without a test, so a row that names RunOrder has to set it.
    const OrderKind* kind;   // order subcommands only
};

std::string Synopsis(const Subcommand& s) {
    const CommandHelp* h = HelpOf(s.name);
    return h ? h->synopsis : "";
}

// Returns the usage exit code, so that a caller can print the reason and leave in one statement.
// The Context is used for writing only; the library is not loaded for it.
int Usage(const Context& c, const Subcommand& s, const std::string& why) {
    c.Err("talvin " + s.name + ": " + why + "\nusage: talvin " + s.name + " " + Synopsis(s) +
          "\n(talvin " + s.name + " --help for more)\n");
    return EXIT_USAGE;
}

// True with the number in v, or false once the usage message is out and `exit` holds the code that
// the handler has to return. RealArg follows the same contract.
bool IntArg(const Context& c, const Subcommand& s, const std::string& what, const std::string& text,
            int32_t& v, int& exit) {
    if (ParseInt(text, v)) return true;
    exit = Usage(c, s, what + " must be a whole number, not '" + text + "'");
    return false;
}

bool RealArg(const Context& c, const Subcommand& s, const std::string& what, const std::string& text,
             double& v, int& exit) {
    if (ParseReal(text, v)) return true;
    exit = Usage(c, s, what + " must be a number, not '" + text + "'");
    return false;
}

// The meaning of a failure result common to the request exports.
std::string CommonMeaning(int32_t r) {
    switch (r) {
    case TALVIN_TERMINAL_CLOSED:
        return "terminal closed: no top-level window whose title holds " TALVIN_TERMINAL_KEYWORDS_TEXT;
    case TALVIN_NOT_FINISHED:
        return "the advisor did not finish in time (or the control block could not be read)";
    case TALVIN_NOT_POSTED:
        return "not sent: no access reached the block, so nothing was posted or written; a retry is safe";
    default: {
        // A code the library has no meaning for is taken to be the advisor's.
        const std::string library = LibraryCodeMeaning(r);
        return library.empty() ? "the advisor's error code" : library;
    }
    }
}

// Prints the message, and the journal lines when `journal` is set, to the error output, so a table
// or CSV read from standard output is not mixed with them. A label, such as the order in words,
// goes before the result. The exit code comes from the result, not from the meaning text.
int Failure(Context& c, const Subcommand& s, int32_t r, const std::string& meaning, bool journal,
            const std::string& label = "") {
    c.Err("talvin " + s.name + ": " + (label.empty() ? "" : label + ": ") + "result " + std::to_string(r) +
          ": " + meaning + "\n");
    if (journal) c.ShowJournal(c.env().err, r);
    return ExitCodeFor(r);
}

// A failure of a request export: the advisor's code when the call
// journalled it, else what the library's result of that number means.
int RequestFailure(Context& c, const Subcommand& s, int32_t r) {
    // The journal is asked first because the two sets of numbers overlap: a code that the call
    // journalled, and that the library does not journal itself, is the advisor's, whatever the
    // library's own table says of that number.
    const std::string meaning = c.AdvisorsResult(r) ? "the advisor's error code" : CommonMeaning(r);
    return Failure(c, s, r, meaning, r != TALVIN_TERMINAL_CLOSED);
}

// Why a 0 may hide a block that was never reached.
std::string OlderLibrary() {
    return "a library older than the result " + std::to_string(TALVIN_NOT_POSTED) + " returns 0 then";
}

std::string Counted(int32_t n, const char* one, const char* many) {
    return "(" + std::to_string(n) + " " + (n == 1 ? one : many) + ")\n";
}

// A type without an order kind is shown as its number, so an unexpected record still appears in
// the table.
std::string TypeName(int16_t type) {
    const OrderKind* k = OrderKindByType(type);
    return k ? k->title : std::to_string(type);
}

// ---- status, time, quote, account ------------------------------------------

int RunStatus(Context& c, const Subcommand&, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const int32_t r = api->Diagnoz();
    // This result is a value of its own and not a set of status bits, so it is taken out before
    // DecodeStatus splits the rest into lines.
    if (r == TALVIN_TERMINAL_CLOSED) {
        c.Out(std::to_string(TALVIN_TERMINAL_CLOSED) + "  " + CommonMeaning(r) + "\n");
        return EXIT_TERMINAL_CLOSED;
    }
    if (r == 0) {
        c.Out("0  ready: nothing stands in the way\n");
        return EXIT_OK;
    }
    std::string out = std::to_string(r) + "\n";
    for (const std::string& line : DecodeStatus(r)) out += "  " + line + "\n";
    if (r & TALVIN_STATUS_NO_CONTROL_BLOCK) out += "  (talvin inspect tells whether the block exists)\n";
    c.Out(out);
    return ExitCodeFor(r);
}

int RunTime(Context& c, const Subcommand&, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const double t = api->LastTime();
    // LastTime returns a double, so its failure code arrives as one too. A small whole number is
    // held exactly in a double, so comparing with == is sound here.
    if (t == static_cast<double>(TALVIN_TERMINAL_CLOSED)) {
        c.Err("talvin time: " + std::to_string(TALVIN_TERMINAL_CLOSED) +
              ".0: " + CommonMeaning(TALVIN_TERMINAL_CLOSED) + "\n");
        return EXIT_TERMINAL_CLOSED;
    }
    std::string out = "server time  " + DateTimeText(t) + "\nraw          " + Exact(t) + "\n";
    // 25569 is 1970-01-01 in days counted from 1899-12-30. The library gives this date in place of
    // a time it could not get, so the value is printed with a note and not as a failure.
    if (t == 25569.0) {
        out += "(1970-01-01: the control block could not be read, or serverTime is 0 or outside 1980..2100)\n";
    }
    c.Out(out);
    return EXIT_OK;
}

int RunQuote(Context& c, const Subcommand& s, const ParsedArgs& a) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    // The zeros are also marks: if the call gives TALVIN_NO_QUOTE and bid or ask has changed, a
    // record was found but its ask was not usable, and the message below says so.
    double bid = 0, ask = 0, time = 0;
    const std::string& symbol = a.positionals[0];
    c.MarkJournal();
    const int32_t r = api->TikKot(symbol.c_str(), &bid, &ask, &time);
    if (r == 0) {
        Table t({"symbol", "bid", "ask", "time"}, {true, false, false, true});
        t.Add({symbol, Price(bid), Price(ask), DateTimeText(time)});
        c.Out(t.Render());
        return EXIT_OK;
    }
    if (r == TALVIN_NO_QUOTE) {
        std::string why = "no quote for " + symbol + " in the quote block";
        if (bid != 0 || ask != 0) why += " (a record was found, but its ask " + Price(ask) + " is not above 0)";
        return Failure(c, s, r, why, false);
    }
    return RequestFailure(c, s, r);
}

int RunAccount(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    TalvinAccount rec;
    // Filled with a byte pattern and copied before the call. If the two are still equal after a
    // result of 0, the library returned without writing the record, and the table would have shown
    // the pattern as amounts.
    std::memset(&rec, 0xFF, sizeof rec);
    TalvinAccount untouched = rec;
    c.MarkJournal();
    const int32_t r = api->Account(&rec);
    if (r != 0) return RequestFailure(c, s, r);
    if (std::memcmp(&rec, &untouched, sizeof rec) == 0) {
        c.Err("talvin account: result 0, but the record was not written: the account block could not be "
              "read (is the advisor running? see talvin inspect; " + OlderLibrary() + ")\n");
        return EXIT_OK;
    }
    Table t({"", ""}, {true, false});
    t.Add({"balance", Fixed(rec.accountValue1, 2)});
    t.Add({"equity", Fixed(rec.accountValue2, 2)});
    t.Add({"margin", Fixed(rec.accountValue3, 2)});
    t.Add({"free margin", Fixed(rec.accountValue4, 2)});
    std::string out = t.Render();
    out.erase(0, out.find('\n') + 1);   // the empty header line
    c.Out(out);
    return EXIT_OK;
}

// ---- bars ------------------------------------------------------------------

bool BarWritten(const TalvinBar& b) {
    // Compares bytes and not values, so nothing but the exact mark set by RunBars counts as
    // unwritten.
    return std::memcmp(&b.barTime, &UNWRITTEN_BAR_TIME, sizeof(double)) != 0;
}

int RunBars(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t timeframe = 0, count = 0;
    // The timeframe and the count are checked before Api(), so a wrong argument is reported even
    // where the library cannot be loaded.
    if (!ParseTimeframe(a.positionals[1], timeframe)) {
        return Usage(c, s, "TIMEFRAME must be minutes or M1 M5 M15 M30 H1 H4 D1 W1 MN, not '" +
                               a.positionals[1] + "'");
    }
    if (!IntArg(c, s, "COUNT", a.positionals[2], count, exit)) return exit;
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;

    size_t room = BAR_ROOM;
    if (c.env().readBlock) {
        BlockCopy block = c.env().readBlock(TALVIN_BLOCK_BARS, 0);
        // The view of the bar block bounds how many records it can hold. When that is more than
        // BAR_ROOM the buffer grows with it, and the added one makes up for the division rounding
        // down.
        if (block.exists) room = std::max(room, block.viewBound / sizeof(TalvinBlockBar) + 1);
    }
    // A count of 100 with the default room gives 4196 records. A count of -5 is taken as 1, giving
    // 4097; cast as it stands, it would become a huge size_t.
    const size_t capacity = static_cast<size_t>(std::max<int32_t>(count, 1)) + room;
    std::unique_ptr<TalvinBar[]> bars;
    // The count comes from the command line and may ask for more memory than there is; this
    // reports it in place of letting the exception end the tool.
    try {
        bars.reset(new TalvinBar[capacity]);
    } catch (const std::bad_alloc&) {
        c.Err("talvin bars: no memory for " + std::to_string(capacity) + " bar records\n");
        return EXIT_USAGE;
    }
    for (size_t k = 0; k < capacity; ++k) {
        std::memset(&bars[k], 0, sizeof(TalvinBar));
        // Each record needs the mark before the call, because the count of written records stops
        // at the first one that still has it.
        bars[k].barTime = UNWRITTEN_BAR_TIME;
    }
    const std::string& symbol = a.positionals[0];
    c.MarkJournal();
    // HistoryKot is given the count but not the buffer's capacity, so the room worked out above is
    // what keeps its copy inside the buffer.
    const int32_t r = api->HistoryKot(symbol.c_str(), timeframe, count, bars.get());

    size_t written = 0;
    while (written < capacity && BarWritten(bars[written])) ++written;
    if (r == 0) {
        // Each attempt copies what the advisor delivered, so the records
        // written are what the last one got: how deep the history is.
        static_assert(TALVIN_BAR_ATTEMPTS == 10, "the message spells the attempts out");
        std::string why = "talvin bars: result 0: no bars: ";
        if (written > 0) {
            why += "the advisor holds " + std::to_string(written) + (written == 1 ? " bar" : " bars") + " of " +
                   symbol + " at " + std::to_string(timeframe) + " minutes, fewer than half of the " +
                   std::to_string(count) + " asked for (HistoryKot asked ten times, then returned 0); ask for " +
                   std::to_string(written) + " or fewer\n";
        } else {
            why += "the advisor delivered none, ten times over (no history of " + symbol + " at " +
                   std::to_string(timeframe) + " minutes, or the advisor's error: see the journal)\n";
        }
        c.Err(why);
        // Asks for lines of code 0; when the call journalled none of that code, ShowJournal prints
        // all it did journal.
        c.ShowJournal(c.env().err, 0);
        return EXIT_NO_BARS;
    }
    // A failure code and a count share the result; only a count comes with
    // that many records written.
    if (r < 0 || static_cast<size_t>(r) > written) {
        if (r > 0 && static_cast<size_t>(r) > capacity) {
            return Failure(c, s, r, "more than the " + std::to_string(capacity) +
                                        " records the tool made room for", false);
        }
        // A result of 130 with no record written ends here as a failure code. With 130 or more
        // records written, the same 130 would have been a count of bars.
        return RequestFailure(c, s, r);
    }
    // More bars than asked for is no failure: the rows are printed in full, and the notice goes to
    // the error output, where it does not disturb a CSV.
    if (r > count) {
        c.Err("talvin bars: the advisor delivered " + std::to_string(r) + " bars, more than the " +
              std::to_string(count) + " asked for\n");
    }
    Table t({"time", "open", "high", "low", "close", "volume"});
    for (int32_t k = 0; k < r; ++k) {
        const TalvinBar& b = bars[k];
        t.Add({DateTimeText(b.barTime), Price(b.barValue1), Price(b.barValue2), Price(b.barValue3),
               Price(b.barValue4), std::to_string(b.barExtra)});
    }
    if (a.Has("csv")) {
        c.Out(t.RenderCsv());
    } else {
        // The count line is left out of the CSV, where a reader would take it for a row.
        c.Out(t.Render() + Counted(r, "bar", "bars"));
    }
    return EXIT_OK;
}

// ---- positions, history ------------------------------------------------------

int RunPositionList(Context& c, const Subcommand& s, const ParsedArgs& a, bool open) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    size_t capacity = POSITION_RECORDS;
    if (c.env().readBlock) {
        // The open list and the history have blocks of their own, so the one that the export will
        // copy from is measured.
        BlockCopy block = c.env().readBlock(open ? TALVIN_BLOCK_OPEN : TALVIN_BLOCK_HISTORY, 0);
        if (block.exists) capacity = std::max(capacity, block.viewBound / sizeof(TalvinBlockPosition) + 16);
    }
    std::vector<TalvinPosition> records(capacity);
    for (TalvinPosition& p : records) {
        std::memset(&p, 0, sizeof p);
        // The library writes 0 into this field, so a record that still holds -1 after the call was
        // not reached. Zeroing alone would not do: an unwritten record would look like a written
        // one.
        p.posClearedInt = UNWRITTEN_CLEARED_INT;
    }
    c.MarkJournal();
    // Neither export is told how many records fit, which is why the capacity has to be settled
    // from the block before this call.
    const int32_t r = open ? api->OpenPos(records.data()) : api->HistoryPos(records.data());
    size_t written = 0;
    while (written < capacity && records[written].posClearedInt != UNWRITTEN_CLEARED_INT) ++written;
    if (r < 0 || static_cast<size_t>(r) > written) {
        if (r > 0 && static_cast<size_t>(r) > capacity) {
            return Failure(c, s, r, "more than the " + std::to_string(capacity) +
                                        " records the tool made room for", false);
        }
        // As with bars, a result counts records only when that many were written: 7 with an
        // untouched buffer is an error code, 7 with seven records is a list. A result of 0 passes
        // as an empty list.
        return RequestFailure(c, s, r);
    }
    // The table names the type and, in the history, why a record left the
    // open list; CSV keeps the numbers, which is what a program reads.
    const bool csv = a.Has("csv");
    Table t({"ticket", "symbol", "type", "lots", "open time", "open price", "sl", "tp", "close time",
             "price", "profit", "tag", open ? "word2" : "reason"},
            {false, true, true, false, true, false, false, false, true, false, false, false, !open});
    for (int32_t k = 0; k < r; ++k) {
        const TalvinPosition& p = records[k];
        std::string word2 = std::to_string(p.posWord2);
        if (!open && !csv) word2 = HistoryReasonName(p.posWord2);
        // posText is a fixed array, so its size goes along as the bound for reading it.
        t.Add({std::to_string(p.posNumber1), protocol::ShowBytes(BoundedText(p.posText, sizeof p.posText)),
               csv ? std::to_string(p.posWord1) : TypeName(p.posWord1), Fixed(p.posValue1, 2),
               DateTimeText(p.posTime1), Price(p.posValue2), Price(p.posValue3), Price(p.posValue4),
               DateTimeText(p.posTime2), Price(p.posValue5), Fixed(p.posValue6, 2), std::to_string(p.posNumber2),
               word2});
    }
    // Tested before the empty case, so that an empty list in CSV is still rendered as a table and
    // not as a sentence.
    if (csv) {
        c.Out(t.RenderCsv());
    } else if (r == 0) {
        c.Out(open ? "no open positions\n" : "no history\n");
    } else {
        c.Out(t.Render() + (open ? Counted(r, "open position", "open positions")
                                  : Counted(r, "history record", "history records")));
    }
    return EXIT_OK;
}

int RunPositions(Context& c, const Subcommand& s, const ParsedArgs& a) { return RunPositionList(c, s, a, true); }
int RunHistory(Context& c, const Subcommand& s, const ParsedArgs& a) { return RunPositionList(c, s, a, false); }

// ---- trade commands ------------------------------------------------------------

int TradeOutcome(Context& c, const Subcommand& s, const std::string& label, int32_t r, bool newPos) {
    if (r == 0) {
        c.Out(label + ": done\n");
        // Result 0 alone does not prove that the command was posted, so the block is looked for as
        // well. The warning leaves the exit code at EXIT_OK, since the library reported success.
        if (!c.ControlBlockExists()) {
            c.Err("talvin " + s.name + ": the control block does not exist, so nothing was posted "
                  "(" + OlderLibrary() + ")\n");
        }
        return EXIT_OK;
    }
    // The library's 1, 101 and NewPos's -1 are never journalled; the
    // advisor's code always is, with its text. So a journal line of the
    // call's code tells the advisor's code from the library's same number.
    std::string meaning;
    bool journal = false;
    // Kept as three values, because the last branch treats "no line" and "no journal to look at"
    // differently.
    const int journalled = c.Journalled(r);
    if (r == TALVIN_TERMINAL_CLOSED) {
        meaning = CommonMeaning(r);
    } else if (r == TALVIN_NOT_POSTED) {
        meaning = CommonMeaning(r);
        journal = true;
    } else if (c.AdvisorsResult(r)) {
        // This branch has to stay ahead of the library's own numbers below. A result of 1 for
        // which the call wrote a journal line of code 1 is the advisor's; the same 1 without a
        // line falls through to the library's meaning.
        meaning = "the advisor's error code";
        journal = true;
    } else if (r == TALVIN_NOT_FINISHED) {
        meaning = CommonMeaning(r);
    } else if (newPos && r == TALVIN_NEWPOS_NO_TERMINAL_DAT) {
        meaning = TALVIN_TERMINAL_DAT " is missing in the working folder: nothing was posted";
    } else if (!newPos && r == TALVIN_NO_TERMINAL_DAT) {
        // NewPos and the other trade exports report the missing file by different numbers and at
        // different moments: NewPos has posted nothing, while the others have already posted their
        // command. Repeating the command is therefore not the same thing in the two cases.
        meaning = TALVIN_TERMINAL_DAT " is missing in the working folder: the command was posted but not awaited";
    } else {
        meaning = "the advisor's error code";
        if (journalled == 0) meaning += " (the call journalled no line: is " TALVIN_PROTOKOL_DAT " writable?)";
        // The journal is shown when a line of this code exists, or when it was not watched, in
        // which case LastError stands in. With 0 the note above already says that there is no such
        // line.
        journal = journalled != 0;
    }
    return Failure(c, s, r, meaning, journal, label);
}

// Serves all the order subcommands; the kind in the table row decides which arguments count and
// which slots are filled. The numbers are parsed and converted before the library is loaded, so a
// mistyped price or lot size cannot reach NewPos.
int RunOrder(Context& c, const Subcommand& s, const ParsedArgs& a) {
    const OrderKind& kind = *s.kind;
    const std::string& symbol = a.positionals[0];
    int exit = 0;
    OrderValues v;
    if (!RealArg(c, s, "LOTS", a.positionals[1], v.lots, exit)) return exit;
    const bool takesPrice = KindTakesPrice(kind);
    // The third positional exists only for kinds that take a price. The table gives those three
    // positionals and the others two, so takesPrice has to be tested before the index is used.
    if (takesPrice && !RealArg(c, s, "PRICE", a.positionals[2], v.price, exit)) return exit;
    if (a.Has("sl") && !RealArg(c, s, "--sl", a.options.at("sl"), v.stopLoss, exit)) return exit;
    if (a.Has("tp") && !RealArg(c, s, "--tp", a.options.at("tp"), v.takeProfit, exit)) return exit;
    if (a.Has("slippage") && !IntArg(c, s, "--slippage", a.options.at("slippage"), v.slippage, exit)) return exit;
    if (a.Has("magic") && !IntArg(c, s, "--magic", a.options.at("magic"), v.magic, exit)) return exit;
    std::string label = std::string(kind.title) + " " + symbol + " " + a.positionals[1];
    if (takesPrice) label += " at " + a.positionals[2];
    if (KindCarries(kind, Slot::PricePoints)) {
        // The symbol supplies a default that --digits replaces. The number matters because it
        // scales the price: the same price means ten times as many points with one digit more.
        int32_t digits = DefaultDigits(symbol);
        if (a.Has("digits") && !IntArg(c, s, "--digits", a.options.at("digits"), digits, exit)) return exit;
        bool exact = true;
        // 1.2345 with 4 digits is 12345 points. 1.23456 with 4 digits is no whole number of
        // points, so `exact` comes back false and the order goes on with the rounded value after a
        // notice. A false return stops the order with a usage error.
        if (!PriceToPoints(v.price, digits, v.pricePoints, exact)) {
            return Usage(c, s, "PRICE " + a.positionals[2] + " with " + std::to_string(digits) +
                                   " digits gives no whole number of points in the int range (--digits 0..9)");
        }
        if (!exact) {
            c.Err("talvin " + s.name + ": PRICE " + a.positionals[2] + " is rounded to " +
                  std::to_string(v.pricePoints) + " points of " + std::to_string(digits) + " digits\n");
        }
        label += " (" + std::to_string(v.pricePoints) + " points)";
    }
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    // What intParam and the three reals carry depends on the kind, so the slots are laid out in
    // BuildNewPos and passed on here in its order.
    const NewPosArgs n = BuildNewPos(kind, v);
    c.MarkJournal();
    const int32_t r = api->NewPos(symbol.c_str(), n.type, n.intParam, n.real1, n.real2, n.real3);
    return TradeOutcome(c, s, label, r, true);
}

int RunModify(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t ticket = 0;
    double price = 0, sl = 0, tp = 0;
    // The chain stops at the first argument that does not parse, so one usage message is printed
    // and `exit` belongs to it.
    if (!IntArg(c, s, "TICKET", a.positionals[0], ticket, exit) ||
        !RealArg(c, s, "PRICE", a.positionals[1], price, exit) ||
        !RealArg(c, s, "SL", a.positionals[2], sl, exit) || !RealArg(c, s, "TP", a.positionals[3], tp, exit)) {
        return exit;
    }
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->ModifyOrder(ticket, price, sl, tp);
    return TradeOutcome(c, s, "modify " + std::to_string(ticket), r, false);
}

int RunClose(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t ticket = 0, slippage = 0;
    double lots = 0;
    if (!IntArg(c, s, "TICKET", a.positionals[0], ticket, exit)) return exit;
    // Refused rather than dropped: ClosePos, used without --lots, takes the ticket alone, and the
    // user would not learn that the limit had no effect.
    if (a.Has("slippage") && !a.Has("lots")) {
        return Usage(c, s, "--slippage goes with --lots (a plain close carries no slippage)");
    }
    if (a.Has("lots") && !RealArg(c, s, "--lots", a.options.at("lots"), lots, exit)) return exit;
    if (a.Has("slippage") && !IntArg(c, s, "--slippage", a.options.at("slippage"), slippage, exit)) return exit;
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    if (a.Has("lots")) {
        c.MarkJournal();
        // The slippage comes before the lots here. Swapped, the two numbers would still compile
        // through implicit conversion, so keep to the export's order.
        const int32_t r = api->ClosePosParam(ticket, slippage, lots);
        return TradeOutcome(c, s, "close " + std::to_string(ticket) + " " + a.options.at("lots") + " lots", r, false);
    }
    c.MarkJournal();
    const int32_t r = api->ClosePos(ticket);
    return TradeOutcome(c, s, "close " + std::to_string(ticket), r, false);
}

int RunDelete(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int exit = 0;
    int32_t ticket = 0;
    if (!IntArg(c, s, "TICKET", a.positionals[0], ticket, exit)) return exit;
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->DeletePos(ticket);
    return TradeOutcome(c, s, "delete " + std::to_string(ticket), r, false);
}

// ---- clear, start, finish, journal ---------------------------------------------

int RunClear(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->ClearCash();
    if (r != 0) return RequestFailure(c, s, r);
    // Looked at again after a result of 0, since a missing block can give 0 as well and the line
    // below would then report a reset that did not happen.
    if (!c.ControlBlockExists()) {
        c.Err("talvin clear: the control block does not exist, so nothing was reset "
              "(" + OlderLibrary() + ")\n");
        return EXIT_OK;
    }
    c.Out("control block reset: command 0, done 0, the three counts -1, errorCode 0\n");
    return EXIT_OK;
}

int RunStart(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    c.MarkJournal();
    const int32_t r = api->Start();
    if (r == 0) {
        c.Out("terminal ready: a terminal window exists and the status word is 0\n");
        return EXIT_OK;
    }
    // The journal is shown with this failure because the result number says little by itself;
    // lines of other codes appear when none has this one.
    return Failure(c, s, r, "the terminal did not become ready", true);
}

int RunFinish(Context& c, const Subcommand& s, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    // No MarkJournal is needed before this call, because its failure is reported without journal
    // lines and nothing asks about them afterwards.
    const int32_t r = api->Finish();
    if (r == 0) {
        c.Out("done: the terminal window was sent WM_CLOSE, or no terminal window was open\n");
        return EXIT_OK;
    }
    return Failure(c, s, r, "the terminal window found first could not be found a second time", false);
}

int RunJournal(Context& c, const Subcommand&, const ParsedArgs&) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    const char* text = api->LastError();
    // A null and an empty text are treated alike. Having no message is an answer and not a
    // failure, so the exit code stays EXIT_OK and the note goes to the error output.
    std::string s = text ? text : "";
    if (s.empty()) {
        c.Err("(no journal message: " TALVIN_PROTOKOL_DAT " is missing, unreadable, or has no line with '*')\n");
        return EXIT_OK;
    }
    if (s.back() != '\n') s += '\n';
    c.Out(s);
    return EXIT_OK;
}

// ---- inspect -----------------------------------------------------------------------

int RunInspect(Context& c, const Subcommand&, const ParsedArgs&) {
    // Uses the block reader alone and does not load the library, so it still answers where the DLL
    // is missing or will not load.
    if (!c.env().readBlock) return EXIT_NO_LIBRARY;
    const BlockCopy control = c.env().readBlock(TALVIN_BLOCK_CONTROL, sizeof(TalvinControlBlock));
    std::string out;
    if (c.env().terminalWindow) {
        const std::string title = c.env().terminalWindow();
        out += title.empty() ? "terminal window: none (the library would answer " +
                                   std::to_string(TALVIN_TERMINAL_CLOSED) + ", terminal closed)\n"
                             : "terminal window: \"" + protocol::ShowBytes(title) + "\"\n";
    }
    // Told apart from a missing block because the cause differs: the name could be opened, so
    // something has created the block, but no view of it could be had. The exit code is the same
    // for both.
    if (!control.exists && control.openedOnly) {
        out += "control block \"" TALVIN_BLOCK_CONTROL "\" exists but cannot be mapped for reading\n";
        c.Out(out);
        return EXIT_NO_CONTROL_BLOCK;
    }
    if (!control.exists) {
        out += "control block \"" TALVIN_BLOCK_CONTROL "\" does not exist: the bridge advisor is not "
               "running (or runs in another session or Wine prefix)\n";
        c.Out(out);
        return EXIT_NO_CONTROL_BLOCK;
    }
    out += "control block \"" TALVIN_BLOCK_CONTROL "\", view of " + std::to_string(control.viewBound) +
           " bytes, read only; values as they stood when copied\n\n";
    const uint32_t now = c.env().nowUnix ? c.env().nowUnix() : 0;
    // The copy may be shorter than the control block's structure when the view was, so its real
    // size goes along with the bytes.
    out += RenderControlView(DescribeControlBlock(control.bytes.data(), control.bytes.size(), now));
    out += "\nother blocks:\n";
    static const struct { const char* name; const char* what; } OTHERS[] = {
        {TALVIN_BLOCK_BARS, "bars"}, {TALVIN_BLOCK_HISTORY, "history"}, {TALVIN_BLOCK_OPEN, "open positions"},
        {TALVIN_BLOCK_ACCOUNT, "account"}, {TALVIN_BLOCK_QUOTES, "quotes"},
    };
    for (const auto& o : OTHERS) {
        // Asks for 0 bytes: presence and view size are all that these lines show.
        const BlockCopy b = c.env().readBlock(o.name, 0);
        char line[160];
        if (b.exists) {
            std::snprintf(line, sizeof line, "  %-16s %-15s present, view of %zu bytes\n", o.name, o.what, b.viewBound);
        } else {
            std::snprintf(line, sizeof line, "  %-16s %-15s %s\n", o.name, o.what,
                          b.openedOnly ? "exists, cannot be mapped" : "missing");
        }
        out += line;
    }
    c.Out(out);
    return EXIT_OK;
}

// ---- doctor ---------------------------------------------------------------------------

int RunDoctor(Context& c, const Subcommand& s, const ParsedArgs& a) {
    ProbeOptions options;
    if (a.Has("mailbox-wait")) {
        int32_t seconds = 0;
        int exit = 0;
        if (!IntArg(c, s, "--mailbox-wait", a.options.at("mailbox-wait"), seconds, exit)) return exit;
        // Checked before the cast and the product below: a negative number would wrap to a huge
        // unsigned one, while the largest allowed value, 3600 seconds, gives 3600000 ms and fits
        // easily.
        if (seconds < 0 || seconds > 3600) return Usage(c, s, "--mailbox-wait takes 0..3600 seconds");
        options.mailboxWaitMs = static_cast<uint32_t>(seconds) * 1000;
    }
    if (!c.env().doctorSystem) return EXIT_NO_LIBRARY;
    // The doctor is given the path and not a loaded library, so a DLL that fails to load does not
    // end the command here before the other checks have run.
    std::unique_ptr<DoctorSystem> system = c.env().doctorSystem(c.dllPath());
    if (!system) return EXIT_NO_LIBRARY;
    // Probe collects the findings and Evaluate judges them. Both get the same options, so the
    // verdict is made with the settings the probing used.
    const DoctorReport report = Evaluate(Probe(*system, options), options);
    if (a.Has("json")) {
        // The JSON is UTF-8 already; sent through Out it would be converted as if it were 1251
        // text.
        c.OutUtf8(RenderJson(report));
    } else {
        c.Out(RenderText(report));
    }
    return report.exitCode;
}

// ---- trace ----------------------------------------------------------------------------

int RunTrace(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int32_t top = 3;
    int exit = 0;
    if (a.Has("top") && !IntArg(c, s, "--top", a.options.at("top"), top, exit)) return exit;
    // Tested before the cast to size_t below, where -1 would become the largest possible number.
    if (top < 0 || top > 1000) return Usage(c, s, "--top takes 0..1000");
    const std::string& file = a.positionals[0];
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        c.Err("talvin trace: cannot open " + file + "\n");
        return EXIT_USAGE;
    }
    // LinesOf reads from the open file while the summary is being made, so the file has to stay
    // open until SummariseTrace has returned.
    const TraceSummary summary = SummariseTrace(LinesOf(in), static_cast<size_t>(top));
    std::fclose(in);
    if (a.Has("csv")) {
        c.Out(RenderTraceCsv(summary));
        if (summary.skipped) {
            // In CSV mode the skipped lines are reported on the error output, which leaves nothing
            // but the table on standard output.
            c.Err("talvin trace: " + std::to_string(summary.skipped) + " lines skipped (the first is line " +
                  std::to_string(summary.firstSkippedLine) + ")\n");
        }
    } else {
        c.Out(RenderTraceText(summary, file));
    }
    return EXIT_OK;
}

int RunReport(Context& c, const Subcommand&, const ParsedArgs& a) {
    const Exports* api = c.Api();
    if (!api) return EXIT_NO_LIBRARY;
    // The report gets the two streams themselves, so the encoding chosen for this Context does not
    // reach what it writes.
    return RunReportCommand(*api, a.Has("out") ? a.options.at("out") : DEFAULT_REPORT_FILE, c.env().out, c.env().err);
}

// ---- the table of subcommands --------------------------------------------------------

std::vector<OptionRule> OrderOptions(const OrderKind& k) {
    std::vector<OptionRule> options;
    for (Slot slot : OPTION_SLOTS) {
        // An option is listed for a kind only when the kind has a slot for its value, so the
        // parser is not told of options that NewPos could not carry. The true says that a value
        // follows.
        if (KindCarries(k, slot)) options.push_back({SlotOption(slot), true});
    }
    if (KindCarries(k, Slot::PricePoints)) options.push_back({"digits", true});
    return options;
}

// In the order of the overview.
const std::vector<Subcommand>& Subcommands() {
    // Built once and then left unchanged. FindSubcommand hands out pointers into this vector, so
    // it must not be copied or grown after the first call.
    static const std::vector<Subcommand> table = [] {
        std::vector<Subcommand> t = {
            {"status", {}, 0, 0, RunStatus, nullptr},
            {"time", {}, 0, 0, RunTime, nullptr},
            {"quote", {}, 1, 1, RunQuote, nullptr},
            {"bars", {{"csv", false}}, 3, 3, RunBars, nullptr},
            {"account", {}, 0, 0, RunAccount, nullptr},
            {"positions", {{"csv", false}}, 0, 0, RunPositions, nullptr},
            {"history", {{"csv", false}}, 0, 0, RunHistory, nullptr},
        };
        for (const OrderKind& k : OrderKinds()) {
            // SYMBOL, LOTS and PRICE for a kind that takes a price, else SYMBOL and LOTS. RunOrder
            // relies on these counts when it indexes the positionals.
            const size_t positionals = KindTakesPrice(k) ? 3 : 2;
            // The row keeps the address of k, so OrderKinds() has to give elements that outlive
            // the table.
            t.push_back({k.subcommand, OrderOptions(k), positionals, positionals, RunOrder, &k});
        }
        std::vector<Subcommand> rest = {
            {"modify", {}, 4, 4, RunModify, nullptr},
            {"close", {{"lots", true}, {"slippage", true}}, 1, 1, RunClose, nullptr},
            {"delete", {}, 1, 1, RunDelete, nullptr},
            {"clear", {}, 0, 0, RunClear, nullptr},
            {"start", {}, 0, 0, RunStart, nullptr},
            {"finish", {}, 0, 0, RunFinish, nullptr},
            {"journal", {}, 0, 0, RunJournal, nullptr},
            {"inspect", {}, 0, 0, RunInspect, nullptr},
            {"doctor", {{"json", false}, {"mailbox-wait", true}}, 0, 0, RunDoctor, nullptr},
            {"trace", {{"csv", false}, {"top", true}}, 1, 1, RunTrace, nullptr},
            {"report", {{"out", true}}, 0, 0, RunReport, nullptr},
        };
        t.insert(t.end(), rest.begin(), rest.end());
        return t;
    }();
    return table;
}

// The name has to match exactly; a null return leaves the message to the caller.
const Subcommand* FindSubcommand(const std::string& name) {
    for (const Subcommand& s : Subcommands()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

}  // namespace

std::string MainHelp() {
    std::string h = MainHelpHead();
    for (const Subcommand& s : Subcommands()) {
        const CommandHelp* help = HelpOf(s.name);
        char line[200];
        // A summary too long for the buffer is cut by snprintf, its line break included, so keep
        // summaries well under 200 characters.
        std::snprintf(line, sizeof line, "  %-11s %s\n", s.name.c_str(), help ? help->summary.c_str() : "");
        h += line;
    }
    h += "\n" + ExitCodeText() + "\n" + TextPageNote();
    return h;
}

std::string SubcommandHelp(const std::string& name) {
    const Subcommand* s = FindSubcommand(name);
    const CommandHelp* h = HelpOf(name);
    // Both halves are needed, the row in the table and its text; with either missing the result is
    // empty.
    if (!s || !h) return "";
    return "usage: talvin " + s->name + (h->synopsis.empty() ? "" : " " + h->synopsis) + "\n\n" +
           h->summary + ".\n\n" + h->details;
}

// Global options are accepted before the subcommand only; what follows its name is parsed by that
// subcommand's own rules. The return value is the exit code of the program.
int Run(const std::vector<std::string>& args, const Env& env) {
    std::string dll, dir;
    size_t i = 0;
    TextOutput text = TextOutput::Readable;
    // Both lambdas hold `text` by reference, so an encoding option already read applies to the
    // messages and help printed after it.
    auto err = [&](const std::string& s) { Emit(env, text, env.err, s); };
    auto out = [&](const std::string& s) { Emit(env, text, env.out, s); };
    // Stops at the first argument without a leading dash. A lone "-" stops it as well, and is then
    // looked up as a subcommand name.
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out(MainHelp());
            return EXIT_OK;
        }
        if (a == "--bytes" || a == "--raw" || a == "--utf8") {
            // If several of these are given, the last one counts.
            text = a == "--utf8" ? TextOutput::Utf8 : TextOutput::Bytes;
            ++i;
            continue;
        }
        // Null for the joined form, which is tried next. That order keeps a plain "--dll" from
        // being taken for an unknown option.
        std::string* target = a == "--dll" ? &dll : a == "--dir" ? &dir : nullptr;
        std::string value;
        if (!target && (a.rfind("--dll=", 0) == 0 || a.rfind("--dir=", 0) == 0)) {
            // The fourth character is 'l' in "--dll=" and 'i' in "--dir=". Both prefixes are six
            // characters long, so "--dll=x.dll" leaves "x.dll".
            target = a[3] == 'l' ? &dll : &dir;
            value = a.substr(6);
        } else if (target) {
            if (i + 1 >= args.size()) {
                err("talvin: " + a + " needs a value\n");
                return EXIT_USAGE;
            }
            // The next argument is taken as it is, even when it begins with a dash.
            value = args[++i];
        } else {
            err("talvin: unknown option " + a + " (talvin --help)\n");
            return EXIT_USAGE;
        }
        *target = value;
        ++i;
    }
    if (i >= args.size()) {
        // Without a subcommand the help goes to the error output with the usage code, while --help
        // prints the same text to standard output with EXIT_OK.
        err(MainHelp());
        return EXIT_USAGE;
    }
    const Subcommand* s = FindSubcommand(args[i]);
    if (!s) {
        err("talvin: unknown subcommand '" + args[i] + "' (talvin --help lists them)\n");
        return EXIT_USAGE;
    }
    ParsedArgs parsed;
    std::string error;
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    const bool ok = ParseArgs(rest, s->options, parsed, error);
    // The raw arguments are searched as well, because an earlier mistake may have stopped the
    // parser before it came to --help. A user who asks for help gets it even beside a wrong
    // option.
    if (parsed.help || (!ok && std::find(rest.begin(), rest.end(), "--help") != rest.end())) {
        out(SubcommandHelp(s->name));
        return EXIT_OK;
    }
    // Used for the messages below, before the path is made absolute and the folder changed;
    // nothing is loaded through it.
    Context usage(env, dll, text);
    if (!ok) return Usage(usage, *s, error);
    if (parsed.positionals.size() < s->minPositionals) return Usage(usage, *s, "too few arguments");
    if (parsed.positionals.size() > s->maxPositionals) {
        return Usage(usage, *s, "unexpected argument '" + parsed.positionals[s->maxPositionals] + "'");
    }
    // A relative --dll names a file from where the tool was started; once
    // --dir has changed the folder it would name another.
    if (!dll.empty() && env.currentDirectory) dll = AbsolutePath(dll, env.currentDirectory());
    // Made after the path has been settled, because the Context takes its own copy and would not
    // see a later change to dll.
    Context c(env, dll, text);
    if (!dir.empty()) {
        std::string why;
        // Without a function to change the folder, --dir is an error: the handler would otherwise
        // work on the files of the wrong folder.
        if (!env.changeDirectory || !env.changeDirectory(dir, why)) {
            err("talvin: cannot work in " + dir + (why.empty() ? "" : ": " + why) + "\n");
            return EXIT_USAGE;
        }
    }
    return s->run(c, *s, parsed);
}

}  // namespace talvin::tool
