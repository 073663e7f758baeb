/*
 * Turns the text of a settings file or command line into a Settings object, and that object into a
 * simulated market. ApplyIni walks a file line by line and ParseCommandLine splits arguments; the
 * keys of both end in ApplySetting, which checks a value that has a form or range before storing
 * it and passes a symbol's own keys to ApplySymbolKey. Later calls overwrite earlier values, so
 * the caller's order decides which source wins. BuildMarket then reads the finished settings and
 * chooses, symbol by symbol, between bars from a file and generated ones.
 */
#include "papertrade/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "papertrade/calendar.h"
#include "papertrade/csv_bars.h"
#include "papertrade/generator.h"
#include "talvin2.h"

namespace talvin::paper {

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The whole text must be a number: "12x", an empty string, an infinity and a NaN all fail, and out
// is then left alone. errno is cleared first because strtod sets it on a range error but never
// resets it.
bool ToDouble(const std::string& v, double* out) {
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (v.empty() || end != v.c_str() + v.size() || errno != 0 || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// Base 0 lets the text choose its base: 0x10 is 16, and a leading zero means octal, so 010 is 8.
// That makes status words easy to give in hex.
bool ToInt(const std::string& v, int64_t* out) {
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 0);
    if (v.empty() || end != v.c_str() + v.size() || errno != 0) return false;
    *out = n;
    return true;
}

bool ToBool(const std::string& v, bool* out) {
    const std::string l = Lower(v);
    if (l == "1" || l == "yes" || l == "true" || l == "on") return *out = true, true;
    if (l == "0" || l == "no" || l == "false" || l == "off") return *out = false, true;
    return false;
}

// The general names all share one set of keys, so balance works under [market] as well as
// [account]. Any other section name is taken for a symbol, which means a new general section has
// to be added here.
bool IsGeneralSection(const std::string& section) {
    const std::string l = Lower(section);
    return l.empty() || l == "terminal" || l == "account" || l == "status" || l == "advisor" || l == "market" ||
           l == "window";
}

// The comma added to the end flushes the last item. Empty pieces are dropped, so "eurusd, gbpusd"
// gives EURUSD and GBPUSD; repeated names are kept.
std::vector<std::string> SplitList(const std::string& v) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : v + ",") {
        if (c == ',' || c == ';' || c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(Upper(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

struct Bit {
    const char* name;
    int32_t value;
};
// Read in both directions, by ParseStatusWord and DescribeStatus. Names must be lower case, since
// the parser lowers its input before comparing, and underscores become spaces in the description.
const Bit STATUS_BITS[] = {
    {"trade_disabled", TALVIN_STATUS_TRADE_DISABLED}, {"no_server", TALVIN_STATUS_NO_SERVER},
    {"dll_disabled", TALVIN_STATUS_DLL_DISABLED},     {"low_balance", TALVIN_STATUS_LOW_BALANCE},
    {"library_denied", TALVIN_STATUS_LIBRARY_DENIED}, {"no_advisor", TALVIN_STATUS_NO_ADVISOR},
};

// Stores a value only after it has passed its check, so a refused one leaves the earlier setting
// in place. error must not be null; ApplySetting sees to that. A bar file is only named here and
// not opened until BuildMarket.
bool ApplySymbolKey(SymbolSettings& sym, const std::string& key, const std::string& value, std::string* error) {
    auto bad = [&](const char* what) {
        *error = "\"" + value + "\" is not " + what + " for " + key;
        return false;
    };
    double d;
    int64_t n;
    if (key == "file") {
        sym.file = value;
    } else if (key == "digits") {
        if (!ToInt(value, &n) || n < 0 || n > 8) return bad("0 to 8");
        sym.digits = static_cast<int>(n);
    } else if (key == "spread") {
        if (!ToInt(value, &n) || n < 0 || n > 100000) return bad("a number of points");
        sym.spread = n;
    } else if (key == "contract") {
        if (!ToDouble(value, &d) || d <= 0) return bad("a positive number");
        sym.contract = d;
    } else if (key == "price") {
        if (!ToDouble(value, &d) || d <= 0) return bad("a positive price");
        sym.price = d;
    } else if (key == "min_lot" || key == "max_lot" || key == "lot_step") {
        // The lower bound is one CentiLots unit. The upper one comes to 10,000,000 units, far
        // below the size at which ToCentiLots gives up and returns 0.
        if (!ToDouble(value, &d) || d < 0.01 || d > 100000) return bad("a volume of 0.01 lots or more");
        (key == "min_lot" ? sym.minLot : key == "max_lot" ? sym.maxLot : sym.lotStep) = d;
    } else if (key == "base" || key == "quote") {
        if (value.size() != 3) return bad("a three-letter currency");
        (key == "base" ? sym.base : sym.quote) = Upper(value);
    } else if (key == "period") {
        if (!ToInt(value, &n) || n < 1 || n > 43200) return bad("a bar length in minutes");
        sym.periodMinutes = static_cast<int>(n);
    } else {
        *error = "unknown symbol key \"" + key + "\"";
        return false;
    }
    return true;
}

}  // namespace

// Tries the text as one number first and only then as a list of names. An unknown name makes the
// whole word fail, while an empty text gives 0.
std::optional<int32_t> ParseStatusWord(const std::string& text) {
    const std::string t = Trim(text);
    int64_t n;
    if (ToInt(t, &n)) {
        // The range covers both the signed and the unsigned way to write 32 bits: -1 and
        // 0xFFFFFFFF are both accepted and give the same word.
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
                // "ok" and "none" are valid words that add no bit, so they can stand alone for a
                // clear status.
                if (!found && l != "ok" && l != "none") return std::nullopt;
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    return word;
}

// Lists the known bits in table order, whatever order they were set in: no_server with low_balance
// reads "no server, low balance". Bits without a name are gathered into one decimal number at the
// end, so none is lost.
std::string DescribeStatus(int32_t status) {
    if (status == 0) return "ok";
    std::string out;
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

// The single entry point for keys from either source. It returns false with a reason in error,
// which may be null if the caller does not want it.
bool ApplySetting(Settings& s, const std::string& sectionIn, const std::string& keyIn, const std::string& valueIn,
                  std::string* error) {
    // Only the key is lowered. The value keeps its case, because it may be a title or a file name.
    std::string section = Trim(sectionIn), key = Lower(Trim(keyIn)), value = Trim(valueIn);
    // Command line options are written with hyphens and file keys with underscores; after this,
    // stop-out and stop_out are the same key.
    std::replace(key.begin(), key.end(), '-', '_');
    std::string dummy;
    if (!error) error = &dummy;
    // Quotes come off after trimming, so blanks inside them survive, as in a title with leading
    // spaces. The length test keeps a lone quote character from counting as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);

    // SYMBOL.key on the command line, or a key in a symbol's own section.
    if (IsGeneralSection(section)) {
        // With a key such as EURUSD.spread the section becomes EURUSD and the key spread. Inside a
        // symbol's own section the dot has no such meaning.
        size_t dot = key.find('.');
        if (dot != std::string::npos) {
            section = Upper(keyIn.substr(0, keyIn.find('.')));
            key = key.substr(dot + 1);
        }
    }
    // The first mention of a symbol creates its entry. Upper case makes [eurusd] and
    // --EURUSD.spread meet in the same one.
    if (!IsGeneralSection(section)) return ApplySymbolKey(s.symbol[Upper(section)], key, value, error);

    auto bad = [&](const char* what) {
        *error = "\"" + value + "\" is not " + what + " for " + key;
        return false;
    };
    double d;
    int64_t n;
    bool b;
    if (key == "symbols") {
        s.symbols = SplitList(value);
    } else if (key == "data") {
        size_t eq = value.find('=');
        // Splits at the first =, so the file name may contain more of them. An empty symbol is
        // refused, but an empty file is not: "EURUSD=" takes back an earlier file, and the symbol
        // is generated again.
        if (eq == std::string::npos || eq == 0) return bad("SYMBOL=FILE");
        s.symbol[Upper(Trim(value.substr(0, eq)))].file = Trim(value.substr(eq + 1));
    } else if (key == "seed") {
        if (!ToInt(value, &n)) return bad("a whole number");
        // A negative seed wraps to a large unsigned one, so it is still valid and repeatable.
        s.seed = static_cast<uint64_t>(n);
    } else if (key == "start") {
        auto t = ParseDateTime(value);
        if (!t) return bad("a date and time such as 2024.01.02 08:00");
        s.start = *t;
    } else if (key == "speed") {
        if (!ToDouble(value, &d) || d < 0 || d > 1e6) return bad("a speed from 0 to 1000000");
        s.speed = d;
    } else if (key == "history_days") {
        if (!ToInt(value, &n) || n < 0 || n > 3650) return bad("0 to 3650 days");
        s.historyDays = static_cast<int>(n);
    } else if (key == "minute_days") {
        if (!ToInt(value, &n) || n < 0 || n > 365) return bad("0 to 365 days");
        s.minuteDays = static_cast<int>(n);
    } else if (key == "title") {
        s.title = value;
    } else if (key == "chart_symbol") {
        s.chartSymbol = Upper(Trim(value));
    } else if (key == "chart_timeframe") {
        auto tf = ParseTimeframe(value);
        if (!tf) return bad("a timeframe (M1 M5 M15 M30 H1 H4 D1 W1 MN1, or minutes)");
        s.chartTimeframe = *tf;
    } else if (key == "snapshot") {
        s.snapshot = value;
    } else if (key == "balance") {
        if (!ToDouble(value, &d) || d <= 0 || d > 30000000) return bad("a balance above 0 and at most 30000000");
        s.balance = d;
    } else if (key == "leverage") {
        if (!ToInt(value, &n) || n < 1 || n > 10000) return bad("1 to 10000");
        s.leverage = static_cast<int>(n);
    } else if (key == "stop_out") {
        if (!ToDouble(value, &d) || d < 0 || d > 1000) return bad("a margin level in percent");
        s.stopOut = d;
    } else if (key == "max_orders") {
        if (!ToInt(value, &n) || n < 1 || n > 10000) return bad("1 to 10000");
        s.maxOrders = static_cast<int>(n);
    } else if (key == "status") {
        auto w = ParseStatusWord(value);
        if (!w) return bad("a status word (a number, or names such as no_server,low_balance)");
        s.status = *w;
    } else if (key == "status_seconds") {
        if (!ToDouble(value, &d) || d < 0) return bad("a number of seconds");
        s.statusSeconds = d;
    } else if (key == "low_balance_auto") {
        if (!ToBool(value, &b)) return bad("yes or no");
        s.lowBalanceAuto = b;
    } else if (key == "live_blocks") {
        if (!ToBool(value, &b)) return bad("yes or no");
        s.liveBlocks = b;
    } else if (key == "silent" || key == "leave_command" || key == "abandon") {
        if (!ToBool(value, &b)) return bad("yes or no");
        (key == "silent" ? s.faults.silent : key == "leave_command" ? s.faults.leaveCommand : s.faults.abandon) = b;
    } else if (key == "take_delay_ms" || key == "answer_delay_ms") {
        // The upper limit is 24 hours in milliseconds, which fits the 32-bit field.
        if (!ToInt(value, &n) || n < 0 || n > 86400000) return bad("a number of milliseconds");
        (key == "take_delay_ms" ? s.faults.takeDelayMs : s.faults.answerDelayMs) = static_cast<uint32_t>(n);
    } else if (key == "error") {
        // "134 not enough money": the code, then the text.
        std::string v = value;
        // The code ends at the first blank, tab or colon, so "134: not enough money" splits like
        // the form with a space. With "134" alone, cut is npos, the whole value is the code and
        // the text stays empty. Code 0 is refused.
        size_t cut = v.find_first_of(" \t:");
        int64_t code;
        if (!ToInt(v.substr(0, cut), &code) || code == 0) return bad("an error code and text, such as \"134 not enough money\"");
        s.faults.errorCode = static_cast<int32_t>(code);
        s.faults.errorText = cut == std::string::npos ? "" : Trim(v.substr(cut + 1));
    } else if (key == "done_value") {
        if (!ToInt(value, &n)) return bad("a whole number");
        s.faults.doneValue = static_cast<int32_t>(n);
    } else if (key == "only_command") {
        if (!ToInt(value, &n) || n < 0) return bad("a command code");
        s.faults.onlyCommand = static_cast<int32_t>(n);
    } else {
        *error = "unknown key \"" + key + "\"";
        return false;
    }
    return true;
}

// Applies each good line at once and goes on after a bad one, collecting an error with its line
// number. On false the settings therefore hold a mix, and LoadSettings gives up on them.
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
        // Some editors put a UTF-8 byte order mark at the start. Trim does not count it as blank,
        // so it would stick to the first key or section header.
        if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        // A comment starts at ; or # at the start or after a blank.
        for (size_t i = 0; i < line.size(); ++i)
            if ((line[i] == ';' || line[i] == '#') && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
                // A mark inside a word is kept, so the file name a#b.csv survives whole, while "60
                // # fast" is cut to the number.
                line.erase(i);
                break;
            }
        // Trimming also takes off the carriage return that getline may leave on lines from a
        // Windows file.
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // After a bad header the previous section stays in force, so the lines below it can
            // produce further errors of their own.
            if (line.back() != ']') {
                report("a section header needs its ]");
                continue;
            }
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        // The first = ends the key, which lets "data = EURUSD=f.csv" pass the rest on whole.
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

// Only splits the arguments; whether a key exists or a value fits is left to ApplySetting. It
// stops at the first malformed argument, and out then holds what came before it.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // Help does not end the loop, so a malformed argument after it is still reported as an
        // error.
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
            // The next argument is taken as it stands, even if it begins with a hyphen, so
            // --done-value -1 works.
            value = args[++i];
        }
        // The file name is kept apart from the options because the file must be applied before
        // them. If it is given twice, the last one counts.
        if (Lower(key) == "config")
            out->config = value;
        else
            out->options.emplace_back(key, value);
    }
    return true;
}

// Accepts a name or its length in minutes and returns minutes: "h4" and "240" both give 240. A
// length outside the table, such as 45, gives nothing.
std::optional<int> ParseTimeframe(const std::string& text) {
    // A week counts as 7 days of 1440 minutes and a month as a flat 30 days.
    static const std::pair<const char*, int> NAMES[] = {{"M1", 1},    {"M5", 5},    {"M15", 15},
                                                        {"M30", 30},  {"H1", 60},   {"H4", 240},
                                                        {"D1", 1440}, {"W1", 10080}, {"MN1", 43200}};
    const std::string t = Upper(Trim(text));
    for (const auto& [name, minutes] : NAMES)
        if (t == name || t == std::to_string(minutes)) return minutes;
    return std::nullopt;
}

std::string SettingsHelp() {
    return "talvin-paper: a paper terminal for TALVIN2.dll (simulated market, no broker)\n"
           "\n"
           "  --config FILE        settings file (default: paper.ini in the current folder,\n"
           "                       then next to the program; none is needed)\n"
           "  --symbols LIST       EURUSD,GBPUSD,USDJPY,USDCHF by default\n"
           "  --data SYMBOL=FILE   replay a Date,Time,Open,High,Low,Close,Volume file\n"
           "  --seed N             generator seed (1)\n"
           "  --start TIME         server time to start at, 2024.01.02 08:00\n"
           "  --speed X            replay seconds per second (60; 0 stops the clock)\n"
           "  --balance USD        starting balance (10000)\n"
           "  --leverage N         1:N (100)\n"
           "  --stop-out PERCENT   margin level that closes positions (50; 0 none)\n"
           "  --status WORD        status word to report: a number or names\n"
           "                       trade_disabled,no_server,dll_disabled,low_balance,\n"
           "                       library_denied,no_advisor (0)\n"
           "  --status-seconds S   the status word drops to 0 after S seconds (0: never)\n"
           "  --SYMBOL.KEY VALUE   per symbol: file digits spread contract price min_lot\n"
           "                       max_lot lot_step base quote period\n"
           "  --live-blocks no     write account and lists only when the library asks\n"
           "  --chart-symbol S     the symbol the chart shows first (the first symbol)\n"
           "  --chart-timeframe T  M1 M5 M15 M30 H1 H4 D1 W1 MN1 (M15, or the closest\n"
           "                       the data has)\n"
           "  --snapshot FILE      write the window as a BMP picture there when it\n"
           "                       closes and on F12, its scales into FILE.txt\n"
           "  advisor faults: --silent yes, --take-delay-ms N, --answer-delay-ms N,\n"
           "                  --error \"134 text\", --done-value N, --leave-command yes,\n"
           "                  --abandon yes, --only-command CODE\n"
           "\n"
           "Every key of the settings file is an option of the same name.\n";
}

// An explicit list wins outright, even over symbols that have a file but are not in it. Without a
// list, the symbols with files are used, and the defaults only when there are none. Setting just a
// symbol's spread does not add that symbol.
std::vector<std::string> ResolvedSymbols(const Settings& s) {
    if (!s.symbols.empty()) return s.symbols;
    std::vector<std::string> withFiles;
    for (const auto& [name, sym] : s.symbol)
        if (!sym.file.empty()) withFiles.push_back(name);
    if (!withFiles.empty()) return withFiles;
    return DefaultSymbolNames();
}

int64_t DefaultGeneratorStart() { return *ParseDateTime("2024.01.02 08:00"); }

// Works in two passes, because generated series need the start time and that may depend on the
// files. The first settles each symbol and loads its bars; the second builds the feeds. Returns
// null with the reason in error; notes may be null and receives one line per symbol.
std::unique_ptr<Market> BuildMarket(const Settings& s, std::string* error, std::vector<std::string>* notes) {
    std::string dummy;
    if (!error) error = &dummy;
    const std::vector<std::string> names = ResolvedSymbols(s);
    struct Pending {
        SymbolInfo info;
        std::vector<Bar> bars;   // from a file
        bool generated = false;
    };
    std::vector<Pending> list;
    std::optional<int64_t> fileStart;
    for (const std::string& name : names) {
        auto it = s.symbol.find(name);
        const SymbolSettings none;
        const SymbolSettings& cfg = it == s.symbol.end() ? none : it->second;
        const SymbolInfo* builtin = BuiltinSymbol(name);
        Pending p;
        p.info = GuessSymbol(name);
        const int guessDigits = p.info.digits;
        if (!cfg.file.empty()) {
            std::optional<int32_t> period;
            // The setting is in minutes and the loader takes seconds, so a period of 15 is passed
            // as 900.
            if (cfg.periodMinutes) period = *cfg.periodMinutes * 60;
            CsvBars csv = LoadCsvBars(cfg.file, cfg.digits, period);
            if (!csv.error.empty()) {
                *error = name + ": " + csv.error;
                return nullptr;
            }
            // A finer grid than the file's is harmless; a coarser one would
            // round its prices.
            p.info.digits = cfg.digits ? *cfg.digits : builtin ? std::max(csv.digits, guessDigits) : csv.digits;
            // Loaded prices are points of the grid they were read on, so a changed grid means
            // reading the file again. If a EURUSD file shows 4 digits and the symbol uses 5, a
            // price of 1.1040 must become 110400, not 11040.
            if (p.info.digits != csv.digits) {
                csv = LoadCsvBars(cfg.file, p.info.digits, period);
                if (!csv.error.empty()) {
                    *error = name + ": " + csv.error;
                    return nullptr;
                }
            }
            p.bars = std::move(csv.bars);
            // Leaves bars before the start as history: 500 of them, or half the file if that is
            // fewer. With 10000 bars the start is at index 500, with 600 at index 300.
            const size_t warm = std::min<size_t>(500, p.bars.size() / 2);
            const int64_t t = p.bars[warm].time;
            // The latest of these times is used, so that each file has reached its own warm-up
            // point when the market opens.
            fileStart = fileStart ? std::max(*fileStart, t) : t;
            if (notes)
                notes->push_back(name + ": " + std::to_string(p.bars.size()) + " bars of " +
                                 std::to_string(csv.period / 60) + " min from " + cfg.file + ", " +
                                 FormatServerTime(p.bars.front().time) + " to " +
                                 FormatServerTime(p.bars.back().time));
        } else {
            if (cfg.digits) p.info.digits = *cfg.digits;
            p.generated = true;
        }
        // The built-in spread is in points of the built-in grid.
        if (builtin && p.info.digits != builtin->digits) {
            double scale = 1;
            for (int k = builtin->digits; k < p.info.digits; ++k) scale *= 10;
            for (int k = p.info.digits; k < builtin->digits; ++k) scale /= 10;
            p.info.spread = std::max<Points>(1, std::llround(static_cast<double>(builtin->spread) * scale));
            p.info.startPrice = std::llround(static_cast<double>(builtin->startPrice) * scale);
            p.info.minuteSigmaTenths = std::max<int64_t>(1, std::llround(static_cast<double>(builtin->minuteSigmaTenths) * scale));
        }
        // Settings are applied after the scaling, so a configured spread counts in points of the
        // final grid and is not scaled itself.
        if (cfg.spread) p.info.spread = *cfg.spread;
        if (cfg.contract) p.info.contractSize = *cfg.contract;
        if (cfg.base) p.info.base = *cfg.base;
        if (cfg.quote) p.info.quote = *cfg.quote;
        bool exact = true;
        if (cfg.minLot) p.info.minLot = ToCentiLots(*cfg.minLot, &exact);
        if (cfg.maxLot) p.info.maxLot = ToCentiLots(*cfg.maxLot, &exact);
        if (cfg.lotStep) p.info.lotStep = ToCentiLots(*cfg.lotStep, &exact);
        if (!exact) {
            *error = name + ": lot sizes must be multiples of 0.01";
            return nullptr;
        }
        if (p.generated) {
            // A configured price matters only for a generated symbol, and is converted with the
            // final digits: 1.104 with 5 digits is 110400.
            if (cfg.price) p.info.startPrice = ToPoints(*cfg.price, p.info.digits);
            if (p.info.startPrice <= 0) {
                *error = name + ": no bar file and no built-in prices; give it a file, or a price to start from";
                return nullptr;
            }
            // Built-in symbols already have a sigma and keep it even when their price is set, so
            // this serves only names that are not in the table.
            if (p.info.minuteSigmaTenths <= 0) {
                // 0.5% a day spread over 1440 minutes, in tenths of a point.
                p.info.minuteSigmaTenths =
                    std::max<int64_t>(1, std::llround(static_cast<double>(p.info.startPrice) * 0.005 / 37.947 * 10));
            }
        }
        list.push_back(std::move(p));
    }
    // A configured start beats the one taken from the files, and the fixed default applies only
    // when all symbols are generated.
    const int64_t start = s.start ? *s.start : fileStart ? *fileStart : DefaultGeneratorStart();
    std::vector<SymbolFeed> feeds;
    for (Pending& p : list) {
        SymbolFeed f;
        f.info = p.info;
        if (p.generated) {
            // Both day counts reach back from the common start, at 86400 seconds a day. The seed
            // is combined with the symbol's name, and the same settings give the same seed on each
            // run.
            f.series = BarSeries(MakeGenerator(p.info, SymbolSeed(s.seed, p.info.name),
                                               start - static_cast<int64_t>(s.historyDays) * 86400,
                                               start - static_cast<int64_t>(s.minuteDays) * 86400));
            if (notes)
                notes->push_back(p.info.name + ": generated (seed " + std::to_string(s.seed) + "), spread " +
                                 std::to_string(p.info.spread) + " points");
        } else {
            // The bars are moved out instead of copied, so p.bars must not be read after this.
            f.series = BarSeries(std::move(p.bars));
        }
        feeds.push_back(std::move(f));
    }
    MarketConfig mc;
    mc.balance = s.balance;
    mc.leverage = s.leverage;
    mc.stopOutPercent = s.stopOut;
    mc.maxOrders = s.maxOrders;
    // Times up to here are in seconds, while the market takes its start in milliseconds.
    return Market::Create(mc, std::move(feeds), start * 1000, error);
}

}  // namespace talvin::paper
