/*
 * Turns key and value text into a Settings struct, and a finished Settings into a Market. ApplyIni
 * passes its lines to ApplySetting one by one, while ParseCommandLine only collects pairs and
 * applies nothing. ApplySetting finds the key's row in a table, Read converts the text by the
 * row's kind, and Put stores it through the row's member pointer; SettingsHelp prints from the
 * same rows. BuildMarket works in two passes: it plans each symbol from a file or a generator,
 * then picks one start time and makes the feeds, since that start can depend on the files.
 */
#include "papertrade/engine/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <variant>

#include "advisor/fault_options.h"
#include "papertrade/engine/calendar.h"
#include "papertrade/engine/csv_bars.h"
#include "papertrade/engine/generator.h"
#include "papertrade/engine/words.h"
#include "talvin2.h"
#include "talvin2_protocol.h"

namespace talvin::paper {

namespace {

// Accepts the text only when strtod consumes all of it, so "1.5x" and an empty string are refused.
// *out is written on success only.
bool ToDouble(const std::string& v, double* out) {
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // "1e999" fails through errno; "inf" and "nan" parse without an error and are caught by
    // isfinite.
    if (v.empty() || end != v.c_str() + v.size() || errno != 0 || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

bool ToInt(const std::string& v, int64_t* out) {
    errno = 0;
    char* end = nullptr;
    // Base 0 reads the prefix as C does: "0x0C" is 12 and "010" is octal 8, while "08" is refused
    // because parsing stops at the 8.
    long long n = std::strtoll(v.c_str(), &end, 0);
    if (v.empty() || end != v.c_str() + v.size() || errno != 0) return false;
    *out = n;
    return true;
}

// The comma expressions store the value and then return true; an unknown word leaves *out as it
// was.
bool ToBool(const std::string& v, bool* out) {
    const std::string l = Lower(v);
    if (l == "1" || l == "yes" || l == "true" || l == "on") return *out = true, true;
    if (l == "0" || l == "no" || l == "false" || l == "off") return *out = false, true;
    return false;
}

// These names are reserved: a section called anything else is taken as a symbol, so a new general
// section must be added here or its keys are looked up among the symbol keys.
bool IsGeneralSection(const std::string& section) {
    const std::string l = Lower(section);
    return l.empty() || l == "terminal" || l == "account" || l == "status" || l == "advisor" || l == "market" ||
           l == "window" || l == "tester";
}

// Names come out upper-cased, in the order written and with repeats kept.
std::vector<std::string> SplitList(const std::string& v) {
    std::vector<std::string> out;
    std::string cur;
    // The added comma flushes the last name, which has no separator of its own.
    for (char c : v + ",") {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            // Separators in a row leave cur empty, so "eurusd, gbpusd" gives two names and no
            // blank one between them.
            if (!cur.empty()) out.push_back(Upper(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// One named bit of the status word, used for reading names and for printing them.
struct Bit {
    const char* name;
    int32_t value;
};
// DescribeStatus lists names in this order. The names must stay lower case with underscores,
// because ParseStatusWord compares them with lower-cased input that it splits at blanks.
const Bit STATUS_BITS[] = {
    {"trade_disabled", TALVIN_STATUS_TRADE_DISABLED}, {"no_server", TALVIN_STATUS_NO_SERVER},
    {"dll_disabled", TALVIN_STATUS_DLL_DISABLED},     {"low_balance", TALVIN_STATUS_LOW_BALANCE},
    {"library_denied", TALVIN_STATUS_LIBRARY_DENIED}, {"no_advisor", TALVIN_STATUS_NO_ADVISOR},
};

// ---- the table of settings ----------------------------------------------------
//
// Every key of the settings file (and so every option) is one row: how its
// value is read, where it goes, the words of a refusal and its line of
// --help. ApplySetting and SettingsHelp both walk the rows; the advisor's
// faults come after them from advisor/fault_options.h.

enum class Kind {
    // Text, Upper and List take any input, which is why their rows can leave isNot null.
    Text,        // as written
    Upper,       // upper-cased (a symbol name)
    Currency,    // three letters, upper-cased
    List,        // symbol names split at , ; blanks
    Whole,       // a C number (0x.. hexadecimal) within [lo, hi]
    Real,        // a decimal number within [lo, hi] (above lo with aboveLow)
    YesNo,
    DateTime,    // server time, 2024.01.02 08:00
    Timeframe,   // M1 ... MN1 or minutes
    StatusWord,  // a number or bit names
};

// A value read by its kind; the field it goes to takes the part it holds.
struct Value {
    // Also carries the results of DateTime, Timeframe and StatusWord, not just those of Whole.
    int64_t whole = 0;
    double real = 0;
    bool yes = false;
    std::string text;
    std::vector<std::string> list;
};

void Put(std::string& to, const Value& v) { to = v.text; }
void Put(std::optional<std::string>& to, const Value& v) { to = v.text; }
void Put(std::vector<std::string>& to, const Value& v) { to = v.list; }
void Put(double& to, const Value& v) { to = v.real; }
void Put(std::optional<double>& to, const Value& v) { to = v.real; }
// The cast loses nothing for the present rows: those with an int target have limits well inside
// int, or hold a timeframe or a 32-bit status word. A new row for an int needs such limits too.
void Put(int& to, const Value& v) { to = static_cast<int>(v.whole); }
void Put(std::optional<int>& to, const Value& v) { to = static_cast<int>(v.whole); }
// A negative number wraps, so a seed of -1 is stored as 18446744073709551615.
void Put(uint64_t& to, const Value& v) { to = static_cast<uint64_t>(v.whole); }
void Put(std::optional<int64_t>& to, const Value& v) { to = v.whole; }
void Put(bool& to, const Value& v) { to = v.yes; }

// Stands for "no limit": a finite number passes a comparison with plus or minus infinity.
constexpr double ANY = std::numeric_limits<double>::infinity();

// One key of a settings struct. Where can hold a pointer to a member of any listed type; a new
// member type needs an alternative there and a matching Put, or the visit in ApplyRow does not
// compile.
template <class Target>
struct Row {
    using Where = std::variant<std::string Target::*, std::optional<std::string> Target::*,
                               std::vector<std::string> Target::*, double Target::*, std::optional<double> Target::*,
                               int Target::*, std::optional<int> Target::*, uint64_t Target::*,
                               std::optional<int64_t> Target::*, bool Target::*>;
    // Written in lower case with underscores, the form to which ApplySetting brings a key before
    // the lookup.
    const char* key;
    Kind kind;
    Where where;
    const char* isNot;       // "\"VALUE\" is not <isNot> for KEY"; null: never refused
    // Checked for Whole and Real only; the other kinds ignore both limits.
    double lo = -ANY, hi = ANY;
    bool aboveLow = false;   // lo itself is refused
    const char* valueName = nullptr;   // --help: "--key VALUE"; null: left out of --help
    const char* help = nullptr;        // may run on over lines split by \n
};

using S = Settings;
// The fields are positional, so a row that needs no limits still spells out -ANY, ANY, false to
// reach its help text.
const Row<Settings> SETTINGS[] = {
    {"symbols", Kind::List, &S::symbols, nullptr, -ANY, ANY, false, "LIST", "EURUSD,GBPUSD,USDJPY,USDCHF by default"},
    {"seed", Kind::Whole, &S::seed, "a whole number", -ANY, ANY, false, "N", "generator seed (1)"},
    {"start", Kind::DateTime, &S::start, "a date and time such as 2024.01.02 08:00", -ANY, ANY, false, "TIME",
     "server time to start at, 2024.01.02 08:00"},
    {"speed", Kind::Real, &S::speed, "a speed from 0 to 1000000", 0, 1e6, false, "X",
     "replay seconds per second (60; 0 stops the clock)"},
    {"test_from", Kind::DateTime, &S::testFrom, "a date and time such as 2024.01.08 00:00", -ANY, ANY, false, "TIME",
     "tester mode: the replay starts there (--test FROM TO)"},
    {"test_to", Kind::DateTime, &S::testTo, "a date and time such as 2024.02.05 00:00", -ANY, ANY, false, "TIME",
     "tester mode: the test ends there, the report is written"},
    {"test_step", Kind::Real, &S::testStep, "a step from 1 to 86400 seconds", 1, 86400, false, "S",
     "tester mode: replay seconds per command of the host (60)"},
    {"history_days", Kind::Whole, &S::historyDays, "0 to 3650 days", 0, 3650, false, "DAYS",
     "generator: hour bars this far back (365)"},
    {"minute_days", Kind::Whole, &S::minuteDays, "0 to 365 days", 0, 365, false, "DAYS",
     "generator: minute bars this far back (21)"},
    {"title", Kind::Text, &S::title, nullptr, -ANY, ANY, false, "TEXT",
     "window title; keep a terminal keyword in it:\n" TALVIN_TERMINAL_KEYWORDS_TEXT},
    {"chart_symbol", Kind::Upper, &S::chartSymbol, nullptr, -ANY, ANY, false, "S",
     "the symbol the chart shows first (the first symbol)"},
    {"chart_timeframe", Kind::Timeframe, &S::chartTimeframe, "a timeframe (M1 M5 M15 M30 H1 H4 D1 W1 MN1, or minutes)",
     -ANY, ANY, false, "T", "M1 M5 M15 M30 H1 H4 D1 W1 MN1 (M15, or the closest\nthe data has)"},
    {"window_width", Kind::Whole, &S::windowWidth, "200 to 10000 pixels", 200, 10000, false, "PX",
     "the window's width when it opens (1100)"},
    {"window_height", Kind::Whole, &S::windowHeight, "200 to 10000 pixels", 200, 10000, false, "PX",
     "the window's height when it opens (900)"},
    {"snapshot", Kind::Text, &S::snapshot, nullptr, -ANY, ANY, false, "FILE",
     "write the window as a BMP picture there when it\ncloses and on F12, its scales into FILE.txt"},
    {"report", Kind::Text, &S::report, nullptr, -ANY, ANY, false, "FILE",
     "write the session's report (HTML) there when it\ncloses and on F11 (talvin-paper-report.html;\nempty: not at close)"},
    {"balance", Kind::Real, &S::balance, "a balance above 0 and at most 30000000", 0, 30000000, true, "USD",
     "starting balance (10000)"},
    {"leverage", Kind::Whole, &S::leverage, "1 to 10000", 1, 10000, false, "N", "1:N (100)"},
    {"stop_out", Kind::Real, &S::stopOut, "a margin level in percent", 0, 1000, false, "PERCENT",
     "margin level that closes positions (50; 0 none)"},
    {"max_orders", Kind::Whole, &S::maxOrders, "1 to 10000", 1, 10000, false, "N",
     "open positions and pending orders together (200)"},
    {"status", Kind::StatusWord, &S::status, "a status word (a number, or names such as no_server,low_balance)", -ANY,
     ANY, false, "WORD",
     "status word to report: a number or names\ntrade_disabled,no_server,dll_disabled,low_balance,\nlibrary_denied,no_advisor (0)"},
    {"status_seconds", Kind::Real, &S::statusSeconds, "a number of seconds", 0, ANY, false, "S",
     "the status word drops to 0 after S seconds (0: never)"},
    {"low_balance_auto", Kind::YesNo, &S::lowBalanceAuto, "yes or no", -ANY, ANY, false, "no",
     "do not report low balance by itself below 1000"},
    {"live_blocks", Kind::YesNo, &S::liveBlocks, "yes or no", -ANY, ANY, false, "no",
     "write account and lists only when the library asks"},
};

using Y = SymbolSettings;
// These rows leave valueName and help null; SettingsHelp prints just their keys, together under
// --SYMBOL.KEY. Where the fifth field after the limits is true, as for contract and price, 0
// itself is refused, while a spread of 0 is allowed.
const Row<SymbolSettings> SYMBOL_KEYS[] = {
    {"file", Kind::Text, &Y::file, nullptr},
    {"digits", Kind::Whole, &Y::digits, "0 to 8", 0, 8},
    {"spread", Kind::Whole, &Y::spread, "a number of points", 0, 100000},
    {"contract", Kind::Real, &Y::contract, "a positive number", 0, ANY, true},
    {"price", Kind::Real, &Y::price, "a positive price", 0, ANY, true},
    {"min_lot", Kind::Real, &Y::minLot, "a volume of 0.01 lots or more", 0.01, 100000},
    {"max_lot", Kind::Real, &Y::maxLot, "a volume of 0.01 lots or more", 0.01, 100000},
    {"lot_step", Kind::Real, &Y::lotStep, "a volume of 0.01 lots or more", 0.01, 100000},
    {"base", Kind::Currency, &Y::base, "a three-letter currency"},
    {"quote", Kind::Currency, &Y::quote, "a three-letter currency"},
    {"period", Kind::Whole, &Y::periodMinutes, "a bar length in minutes", 1, 43200},
};

// The value as the row's kind reads it; false when it is not one.
template <class Target>
bool Read(const Row<Target>& row, const std::string& text, Value* v) {
    // hi is always inclusive and lo is unless aboveLow is set: a balance of 0 is refused, 0.01 and
    // 30000000 are taken.
    auto within = [&](double x) { return (row.aboveLow ? x > row.lo : x >= row.lo) && x <= row.hi; };
    switch (row.kind) {
        case Kind::Text: v->text = text; return true;
        case Kind::Upper: v->text = Upper(text); return true;
        case Kind::Currency: v->text = Upper(text); return text.size() == 3;
        case Kind::List: v->list = SplitList(text); return true;
        // The range is compared as a double, which is exact for the limited rows; seed has
        // infinite limits, so rounding of a huge value cannot refuse it.
        case Kind::Whole: return ToInt(text, &v->whole) && within(static_cast<double>(v->whole));
        case Kind::Real: return ToDouble(text, &v->real) && within(v->real);
        case Kind::YesNo: return ToBool(text, &v->yes);
        case Kind::DateTime: {
            auto t = ParseDateTime(text);
            if (t) v->whole = *t;
            return t.has_value();
        }
        case Kind::Timeframe: {
            auto tf = ParseTimeframe(text);
            if (tf) v->whole = *tf;
            return tf.has_value();
        }
        case Kind::StatusWord: {
            // Range and names are checked inside ParseStatusWord, so the row's lo and hi play no
            // part.
            auto w = ParseStatusWord(text);
            if (w) v->whole = *w;
            return w.has_value();
        }
    }
    // Each kind returns inside the switch; only a value outside the enum gets here, and it counts
    // as refused.
    return false;
}

// 1 applied, 0 no such key, -1 a bad value (with *error).
template <class Target, size_t N>
int ApplyRow(const Row<Target> (&rows)[N], Target& target, const std::string& key, const std::string& value,
             std::string* error) {
    // A plain scan that stops at the first row with the key, so a second row of the same name
    // would never be reached.
    for (const Row<Target>& row : rows) {
        if (key != row.key) continue;
        // The value is read into a temporary first, so a refused one leaves the target's earlier
        // or default value in place.
        Value v;
        if (!Read(row, value, &v)) {
            *error = "\"" + value + "\" is not " + (row.isNot ? row.isNot : "taken") + " for " + key;
            return -1;
        }
        // The visit recovers the member's real type from the variant, and that type selects the
        // Put overload.
        std::visit([&](auto member) { Put(target.*member, v); }, row.where);
        return 1;
    }
    return 0;
}

// "  --KEY VALUE        help", the key as an option writes it.
void HelpLine(std::string& out, std::string option, const char* help) {
    // Help text starts in this column. "--seed N" has 8 characters, so 2 blanks, the option and 25
    // - 2 - 8 = 15 blanks fill it exactly.
    constexpr size_t COLUMN = 25;
    out += "  " + option;
    const std::string pad(COLUMN, ' ');
    // An option of 23 characters or more would leave no gap, so its help starts on the next line.
    out += option.size() + 2 < COLUMN ? std::string(COLUMN - 2 - option.size(), ' ') : "\n" + pad;
    for (const char* p = help; *p; ++p) {
        out += *p;
        // Indents the continuation lines too, so that the help strings can hold a bare \n.
        if (*p == '\n') out += pad;
    }
    out += "\n";
}

// test_from becomes --test-from; ApplySetting turns the dashes back into underscores, so both
// spellings work.
std::string OptionName(const char* key) {
    std::string name = key;
    std::replace(name.begin(), name.end(), '_', '-');
    return "--" + name;
}

}  // namespace

// Tries the text as one number first and then as a list of names. An empty text has no names and
// gives 0.
std::optional<int32_t> ParseStatusWord(const std::string& text) {
    const std::string t = Trim(text);
    int64_t n;
    if (ToInt(t, &n)) {
        // The range spans both the signed and the unsigned 32-bit forms, so -1 and 0xFFFFFFFF give
        // the same word with all bits set.
        if (n < INT32_MIN || n > UINT32_MAX) return std::nullopt;
        return static_cast<int32_t>(static_cast<uint32_t>(n));
    }
    int32_t word = 0;
    std::string cur;
    for (char c : t + ",") {
        if (c == ',' || c == '|' || c == '+' || c == ' ') {
            if (!cur.empty()) {
                const std::string l = Lower(cur);
                bool found = false;
                for (const Bit& b : STATUS_BITS)
                    if (l == b.name) word |= b.value, found = true;
                // "ok" and "none" are accepted but add no bit. One unknown name refuses the whole
                // text, even when the others were good.
                if (!found && l != "ok" && l != "none") return std::nullopt;
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    return word;
}

// Meant for reading by people: the underscores become blanks, at which ParseStatusWord splits, so
// "no server" does not parse back.
std::string DescribeStatus(int32_t status) {
    if (status == 0) return "ok";
    std::string out;
    // Starts with all the bits and loses the named ones, so that what is left can be shown as a
    // number instead of being dropped.
    int32_t rest = status;
    for (const Bit& b : STATUS_BITS) {
        if (status & b.value) {
            if (!out.empty()) out += ", ";
            std::string name = b.name;
            std::replace(name.begin(), name.end(), '_', ' ');
            out += name;
            rest &= ~b.value;
        }
    }
    if (rest) {
        if (!out.empty()) out += ", ";
        out += "other bits " + std::to_string(rest);
    }
    return out;
}

// Tries the places a key can belong to in a fixed order: a symbol's keys, the data shorthand, the
// settings table, then the advisor's faults. A later call for the same key replaces the earlier
// value.
bool ApplySetting(Settings& s, const std::string& sectionIn, const std::string& keyIn, const std::string& valueIn,
                  std::string* error) {
    std::string section = Trim(sectionIn), key = Lower(Trim(keyIn)), value = Trim(valueIn);
    // Lets History-Days and history_days reach the same row.
    std::replace(key.begin(), key.end(), '-', '_');
    std::string dummy;
    if (!error) error = &dummy;
    // Takes off one pair of quotes after the trim, so blanks inside the quotes survive. The size
    // check keeps a lone quote mark from counting as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);

    // SYMBOL.key on the command line, or a key in a symbol's own section.
    if (IsGeneralSection(section)) {
        size_t dot = key.find('.');
        if (dot != std::string::npos) {
            // The name is cut from keyIn rather than key, because key has had its dashes turned
            // into underscores and a symbol's name must keep its own. Only the first dot splits.
            section = Upper(keyIn.substr(0, keyIn.find('.')));
            key = key.substr(dot + 1);
        }
    }
    if (!IsGeneralSection(section)) {
        // Indexing creates the symbol's entry even if the key is then refused. Such an entry has
        // no file, so ResolvedSymbols does not pick it up.
        const int applied = ApplyRow(SYMBOL_KEYS, s.symbol[Upper(section)], key, value, error);
        if (applied == 0) *error = "unknown symbol key \"" + key + "\"";
        return applied > 0;
    }

    if (key == "data") {   // SYMBOL=FILE, short for the symbol's file key
        size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = "\"" + value + "\" is not SYMBOL=FILE for " + key;
            return false;
        }
        // Only the first = splits, so a path may contain more of them. With nothing after it the
        // file is cleared, which puts the symbol back on the generator.
        s.symbol[Upper(Trim(value.substr(0, eq)))].file = Trim(value.substr(eq + 1));
        return true;
    }
    const int applied = ApplyRow(SETTINGS, s, key, value, error);
    // A bad value (-1) ends here with ApplyRow's message; only a key that the table does not know
    // goes on to the faults.
    if (applied != 0) return applied > 0;
    if (const advisor::FaultOption* fault = advisor::FindFaultOption(key)) {
        std::string why;
        if (advisor::SetFault(s.faults, *fault, value, &why)) return true;
        *error = "\"" + value + "\" is not " + why + " for " + key;
        return false;
    }
    *error = "unknown key \"" + key + "\"";
    return false;
}

// Carries on after a bad line, so one run reports all of them. The good lines are applied to s
// even when the result is false.
bool ApplyIni(Settings& s, const std::string& text, const std::string& name, std::vector<std::string>* errors) {
    std::istringstream in(text);
    std::string line, section;
    int lineNo = 0;
    bool ok = true;
    auto report = [&](const std::string& why) {
        ok = false;
        if (errors) errors->push_back(name + " line " + std::to_string(lineNo) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Drops a UTF-8 byte order mark; left in, it would hide the [ of a header on the first
        // line.
        if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        // A comment starts at ; or # at the start or after a blank.
        for (size_t i = 0; i < line.size(); ++i)
            if ((line[i] == ';' || line[i] == '#') && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
                // A mark inside a word does not match, so file = eur#2.csv keeps its name whole.
                line.erase(i);
                break;
            }
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                report("a section header needs its ]");
                // The section stays as it was, so the keys below a broken header still go to the
                // previous one.
                continue;
            }
            // The line starts with [ and ends with ], so it has at least two characters and the
            // length cannot underflow. [] gives the empty, general section.
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        // The first = ends the key: data = EURUSD=eurusd.csv has the value EURUSD=eurusd.csv.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            report("expected key = value");
            continue;
        }
        std::string error;
        if (!ApplySetting(s, section, line.substr(0, eq), line.substr(eq + 1), &error)) report(error);
    }
    return ok;
}

// Splits arguments into pairs without checking keys or values; that is left to ApplySetting. Both
// out and error must be non-null, and options keeps the order given, so a later duplicate can win
// when they are applied in turn.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "-h" || a == "--help" || a == "/?") {
            out->help = true;
            continue;
        }
        if (a.compare(0, 2, "--") != 0) {
            *error = "unexpected argument \"" + a + "\" (options start with --)";
            return false;
        }
        a = a.substr(2);
        std::string key = a, value;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            key = a.substr(0, eq);
            value = a.substr(eq + 1);   // --data=EURUSD=f.csv: the first = ends the key
        } else {
            if (i + 1 >= args.size()) {
                *error = "--" + key + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so a negative number works as a
            // value.
            value = args[++i];
        }
        if (Lower(key) == "test" && eq == std::string::npos) {
            // --test FROM TO: two values; a date may be followed by its time.
            std::vector<std::string> parts{value};
            while (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) parts.push_back(args[++i]);
            std::vector<std::string> times;
            for (size_t k = 0; k < parts.size(); ++k) {
                // Joins a date with a time that follows it. For 2024.01.08 06:00 2024.02.05 the
                // three parts become two times, "2024.01.08 06:00" and "2024.02.05".
                if (k + 1 < parts.size() && ParseTimeOfDay(parts[k + 1]) && ParseDate(parts[k])) {
                    times.push_back(parts[k] + " " + parts[k + 1]);
                    // Skips the time of day just joined, on top of the loop's own step.
                    ++k;
                } else {
                    times.push_back(parts[k]);
                }
            }
            if (times.size() != 2) {
                *error = "--test needs FROM and TO, such as --test 2024.01.08 2024.02.05 or "
                         "--test \"2024.01.08 06:00\" \"2024.02.05 00:00\"";
                return false;
            }
            // From here on the two times are ordinary settings, and whether they are valid dates
            // shows only when they are applied.
            out->options.emplace_back("test_from", times[0]);
            out->options.emplace_back("test_to", times[1]);
        } else if (Lower(key) == "config")
            out->config = value;
        else
            out->options.emplace_back(key, value);
    }
    return true;
}

// Takes a name or its exact minutes: "h4" and "240" both give 240, while "2" gives nothing because
// no listed timeframe has that length.
std::optional<int> ParseTimeframe(const std::string& text) {
    static const std::pair<const char*, int> NAMES[] = {{"M1", 1},    {"M5", 5},    {"M15", 15},
                                                        {"M30", 30},  {"H1", 60},   {"H4", 240},
                                                        {"D1", 1440}, {"W1", 10080}, {"MN1", 43200}};
    const std::string t = Upper(Trim(text));
    for (const auto& [name, minutes] : NAMES)
        if (t == name || t == std::to_string(minutes)) return minutes;
    return std::nullopt;
}

std::string SettingsHelp() {
    std::string out =
        "talvin-paper: a paper terminal for TALVIN2.dll (simulated market, no broker)\n"
        "\n";
    // config, data and test are handled in code and have no row in SETTINGS, so their help is
    // written by hand here.
    HelpLine(out, "--config FILE", "settings file (default: paper.ini in the current folder,\nthen next to the program; none is needed)");
    HelpLine(out, "--data SYMBOL=FILE", "replay a Date,Time,Open,High,Low,Close,Volume file");
    HelpLine(out, "--test FROM TO", "tester mode: replay FROM to TO on a clock the host's\ncommands move (test_step each), then write the report");
    for (const Row<Settings>& row : SETTINGS)
        if (row.valueName) HelpLine(out, OptionName(row.key) + " " + row.valueName, row.help);
    std::string keys = "per symbol:";
    for (const Row<SymbolSettings>& row : SYMBOL_KEYS) {
        // Start of the line being filled, which is what the wrap is measured from rather than the
        // whole string.
        const size_t lineStart = keys.rfind('\n') == std::string::npos ? 0 : keys.rfind('\n') + 1;
        // Breaks before a key that would take the line past 54 characters; with HelpLine's
        // 25-column indent the text stays within 79. The first line ends after min_lot at 53,
        // since max_lot would bring it to 61.
        keys += (keys.size() - lineStart + 1 + std::strlen(row.key) > 54 ? "\n" : " ") + std::string(row.key);
    }
    HelpLine(out, "--SYMBOL.KEY VALUE", keys.c_str());
    out += "  the advisor's faults (advisor/fault_options.h):\n";
    std::string aliases;
    for (const advisor::FaultOption& f : advisor::FaultOptions()) {
        const std::string value = f.value == advisor::FaultValue::Switch  ? "yes"
                                  : f.value == advisor::FaultValue::Error ? "\"CODE TEXT\""
                                                                          : f.valueName;
        HelpLine(out, std::string("--") + f.name + " " + value, f.help);
        if (f.alias) aliases += std::string(aliases.empty() ? "" : ", ") + "--" + f.alias;
    }
    if (!aliases.empty()) out += "  (older spellings taken too: " + aliases + ")\n";
    out += "\n"
           "Every key of the settings file is an option of the same name (with _ or -).\n";
    return out;
}

// An explicit list wins outright, so a symbol that has a file but is not in the list is not
// quoted.
std::vector<std::string> ResolvedSymbols(const Settings& s) {
    if (!s.symbols.empty()) return s.symbols;
    std::vector<std::string> withFiles;
    // The map is sorted by name, so symbols found through their files come out in that order and
    // not in the order of the settings file.
    for (const auto& [name, sym] : s.symbol)
        if (!sym.file.empty()) withFiles.push_back(name);
    if (!withFiles.empty()) return withFiles;
    return DefaultSymbolNames();
}

// The last resort in BuildMarket's choice of start. The result is dereferenced unchecked, so the
// text must stay one that ParseDateTime accepts.
int64_t DefaultGeneratorStart() { return *ParseDateTime("2024.01.02 08:00"); }

namespace {

// One symbol of the market before its series is made: its grid and rules,
// and its bars when they come from a file.
struct SymbolPlan {
    SymbolInfo info;
    std::vector<Bar> bars;   // from a file
    // Tells MakeFeed whether to build a generator or to use bars.
    bool generated = false;
};

// A random walk's spread grows with the square root of its steps: a day of
// 1440 minute steps spreads sqrt(1440) = 37.947 times one minute's.
constexpr double SQRT_MINUTES_PER_DAY = 37.947;
// The daily volatility given to a generated symbol that is not built in.
constexpr double GUESSED_DAILY_SIGMA = 0.005;

// Reads the symbol's file onto the grid that keeps every price exact. The
// warm-up time (500 bars in, or halfway) goes to *warmStart.
bool LoadSymbolFile(const std::string& name, const SymbolSettings& cfg, const SymbolInfo* builtin, SymbolPlan& p,
                    int64_t* warmStart, std::string* error, std::vector<std::string>* notes) {
    // Kept because info.digits is about to be replaced by the final grid.
    const int guessDigits = p.info.digits;
    std::optional<int32_t> period;
    // The setting is in minutes and the loader works in seconds: 60 becomes 3600.
    if (cfg.periodMinutes) period = *cfg.periodMinutes * 60;
    CsvBars csv = LoadCsvBars(cfg.file, cfg.digits, period);
    if (!csv.error.empty()) {
        *error = name + ": " + csv.error;
        return false;
    }
    // A finer grid than the file's is harmless; a coarser one would
    // round its prices.
    p.info.digits = cfg.digits ? *cfg.digits : builtin ? std::max(csv.digits, guessDigits) : csv.digits;
    // The first load had to find the file's own digits. If the chosen grid differs, the file is
    // read again on it: 4 digits in the file and 5 guessed for a built-in symbol give a second
    // load at 5.
    if (p.info.digits != csv.digits) {
        csv = LoadCsvBars(cfg.file, p.info.digits, period);
        if (!csv.error.empty()) {
            *error = name + ": " + csv.error;
            return false;
        }
    }
    p.bars = std::move(csv.bars);
    // With 1200 bars the replay can start at index 500, with 300 at index 150, so there is some
    // history behind the start even in a short file.
    const size_t warm = std::min<size_t>(500, p.bars.size() / 2);
    *warmStart = p.bars[warm].time;
    if (notes)
        notes->push_back(name + ": " + std::to_string(p.bars.size()) + " bars of " + std::to_string(csv.period / 60) +
                         " min from " + cfg.file + ", " + FormatServerTime(p.bars.front().time) + " to " +
                         FormatServerTime(p.bars.back().time));
    return true;
}

// The built-in spread, start price and volatility are in points of the
// built-in grid; a file or setting with other digits rescales them.
void RescaleBuiltin(const SymbolInfo& builtin, SymbolInfo& info) {
    // On the built-in grid the values already fit.
    if (info.digits == builtin.digits) return;
    double scale = 1;
    // At most one of the two loops runs, giving 10 to the power of the difference in digits. From
    // 5 digits to 4 the scale is 0.1: a spread of 12 points becomes 1 and a start price of 110000
    // becomes 11000.
    for (int k = builtin.digits; k < info.digits; ++k) scale *= 10;
    for (int k = info.digits; k < builtin.digits; ++k) scale /= 10;
    // A coarser grid could round a small spread to 0; the floor of one point prevents that.
    info.spread = std::max<Points>(1, std::llround(static_cast<double>(builtin.spread) * scale));
    info.startPrice = std::llround(static_cast<double>(builtin.startPrice) * scale);
    info.minuteSigmaTenths = std::max<int64_t>(1, std::llround(static_cast<double>(builtin.minuteSigmaTenths) * scale));
}

// Overwrites only what the settings name and leaves the rest of info alone.
bool ApplySymbolKeys(const std::string& name, const SymbolSettings& cfg, SymbolInfo& info, std::string* error) {
    if (cfg.spread) info.spread = *cfg.spread;
    if (cfg.contract) info.contractSize = *cfg.contract;
    if (cfg.base) info.base = *cfg.base;
    if (cfg.quote) info.quote = *cfg.quote;
    bool exact = true;
    if (cfg.minLot) info.minLot = ToCentiLots(*cfg.minLot, &exact);
    if (cfg.maxLot) info.maxLot = ToCentiLots(*cfg.maxLot, &exact);
    if (cfg.lotStep) info.lotStep = ToCentiLots(*cfg.lotStep, &exact);
    // info may be partly changed by now; that does no harm because PlanSymbol drops the whole plan
    // on false.
    if (!exact) *error = name + ": lot sizes must be multiples of 0.01";
    return exact;
}

// Needs the final digits in info, since the price is converted to points on that grid.
bool SetGeneratorStart(const std::string& name, const SymbolSettings& cfg, SymbolInfo& info, std::string* error) {
    if (cfg.price) info.startPrice = ToPoints(*cfg.price, info.digits);
    // Reached by a symbol that has neither a built-in price nor a price setting.
    if (info.startPrice <= 0) {
        *error = name + ": no bar file and no built-in prices; give it a file, or a price to start from";
        return false;
    }
    // Turns the guessed daily volatility into tenths of a point per minute. A price of 125000
    // points gives 125000 * 0.005 / 37.947 * 10 = 164.7, rounded to 165, or 16.5 points. The floor
    // of 1 keeps very low prices from standing still.
    if (info.minuteSigmaTenths <= 0)
        info.minuteSigmaTenths = std::max<int64_t>(
            1, std::llround(static_cast<double>(info.startPrice) * GUESSED_DAILY_SIGMA / SQRT_MINUTES_PER_DAY * 10));
    return true;
}

// Decides all that can be settled before the start time is known. fileStart is shared by the calls
// and moves forward as files are loaded.
std::optional<SymbolPlan> PlanSymbol(const Settings& s, const std::string& name, std::optional<int64_t>& fileStart,
                                     std::string* error, std::vector<std::string>* notes) {
    // Matches because SplitList upper-cases the listed names and ApplySetting the section names.
    auto it = s.symbol.find(name);
    // cfg is a reference, so the empty settings need an object that lives as long as the function.
    const SymbolSettings none;
    const SymbolSettings& cfg = it == s.symbol.end() ? none : it->second;
    const SymbolInfo* builtin = BuiltinSymbol(name);
    SymbolPlan p;
    p.info = GuessSymbol(name);
    if (!cfg.file.empty()) {
        int64_t t = 0;
        if (!LoadSymbolFile(name, cfg, builtin, p, &t, error, notes)) return std::nullopt;
        // Keeps the latest warm-up time, so that at the start each file has reached its own
        // warm-up bar.
        fileStart = fileStart ? std::max(*fileStart, t) : t;
    } else {
        if (cfg.digits) p.info.digits = *cfg.digits;
        p.generated = true;
    }
    // Runs after the digits are fixed and before the symbol's keys: a spread from the settings is
    // already in points of the final grid and must not be scaled.
    if (builtin) RescaleBuiltin(*builtin, p.info);
    if (!ApplySymbolKeys(name, cfg, p.info, error)) return std::nullopt;
    if (p.generated && !SetGeneratorStart(name, cfg, p.info, error)) return std::nullopt;
    return p;
}

// Takes the bars out of the plan, so a plan from a file can be used only once.
SymbolFeed MakeFeed(const Settings& s, SymbolPlan& p, int64_t start, std::vector<std::string>* notes) {
    SymbolFeed f;
    f.info = p.info;
    if (p.generated) {
        // Each symbol's seed is made from the common seed and its name. The day counts become
        // seconds before the start: 365 days are 31536000 and 21 days are 1814400.
        f.series = BarSeries(MakeGenerator(p.info, SymbolSeed(s.seed, p.info.name),
                                           start - static_cast<int64_t>(s.historyDays) * 86400,
                                           start - static_cast<int64_t>(s.minuteDays) * 86400));
        if (notes)
            notes->push_back(p.info.name + ": generated (seed " + std::to_string(s.seed) + "), spread " +
                             std::to_string(p.info.spread) + " points");
    } else {
        f.series = BarSeries(std::move(p.bars));
    }
    return f;
}

}  // namespace

// Returns null with *error set when the test times do not fit together or a symbol cannot be
// planned; notes may be null.
std::unique_ptr<Market> BuildMarket(const Settings& s, std::string* error, std::vector<std::string>* notes) {
    std::string dummy;
    if (!error) error = &dummy;
    // One test time without the other is refused, which lets the code below look at testFrom
    // alone.
    if (s.testFrom.has_value() != s.testTo.has_value()) {
        *error = "tester mode needs both test_from and test_to (--test FROM TO)";
        return nullptr;
    }
    if (s.testFrom && *s.testTo <= *s.testFrom) {
        *error = "the test must end after it starts: test_to " + FormatServerTime(*s.testTo) + " is not after " +
                 FormatServerTime(*s.testFrom);
        return nullptr;
    }
    // Plans come first for all symbols, because the generators need the start time and that may
    // come from the last file loaded.
    std::vector<SymbolPlan> plans;
    std::optional<int64_t> fileStart;
    for (const std::string& name : ResolvedSymbols(s)) {
        std::optional<SymbolPlan> p = PlanSymbol(s, name, fileStart, error, notes);
        if (!p) return nullptr;
        plans.push_back(std::move(*p));
    }
    // The first one present decides: test start, start setting, files' warm-up time, fixed
    // default. An explicit start is used even if it lies before the warm-up time.
    const int64_t start = s.testFrom ? *s.testFrom : s.start ? *s.start : fileStart ? *fileStart : DefaultGeneratorStart();
    std::vector<SymbolFeed> feeds;
    for (SymbolPlan& p : plans) feeds.push_back(MakeFeed(s, p, start, notes));
    MarketConfig mc;
    mc.balance = s.balance;
    mc.leverage = s.leverage;
    mc.stopOutPercent = s.stopOut;
    mc.maxOrders = s.maxOrders;
    // Times here are in seconds and the market is given its start multiplied by 1000.
    return Market::Create(mc, std::move(feeds), start * 1000, error);
}

}  // namespace talvin::paper
