// Settings of the paper terminal: a small INI file and command-line
// options, every one with a default that works (no file at all gives four
// generated majors, 10000 USD at 1:100, one bar-minute per second).
//
// The file (paper.ini; see papertrade/paper.ini for every key):
//   [terminal]  symbols, seed, start, speed, history_days, minute_days, title
//   [tester]    test_from, test_to, test_step  (--test FROM TO sets the first two)
//   [window]    chart_symbol, chart_timeframe, window_width, window_height, snapshot, report
//   [account]   balance, leverage, stop_out, max_orders
//   [status]    status, status_seconds, low_balance_auto
//   [advisor]   live_blocks, and the advisor's faults: silent, take_delay_ms,
//               answer_delay_ms, error, done_value, leave_command, abandon,
//               only_command (advisor/fault_options.h, which also takes the
//               advisor program's spellings take_delay, answer_delay, done)
//   [EURUSD]    file, digits, spread, contract, price, min_lot, max_lot,
//               lot_step, base, quote, period      (any symbol's own section)
// Keys outside a symbol section are known by name alone, so the section
// headers are only for the reader. On the command line every key is an
// option: --speed 120, --balance=5000, --EURUSD.spread 12, and
// --data EURUSD=eurusd.csv is short for --EURUSD.file eurusd.csv.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "papertrade/engine/market.h"

namespace talvin::paper {

struct SymbolSettings {
    std::string file;                   // bar file; empty: the generator
    std::optional<int> digits;
    std::optional<int64_t> spread;      // points
    std::optional<double> contract;
    std::optional<double> price;        // generator: first bid
    std::optional<double> minLot, maxLot, lotStep;
    std::optional<std::string> base, quote;
    std::optional<int> periodMinutes;   // bar file: the length of its bars
};

struct Settings {
    std::vector<std::string> symbols;             // empty: see ResolvedSymbols
    std::map<std::string, SymbolSettings> symbol;
    uint64_t seed = 1;
    std::optional<int64_t> start;                 // server time, Unix seconds
    double speed = 60;                            // replay seconds per real second
    // Tester mode (both set): the replay runs from testFrom to testTo on a
    // clock the host's commands move, testStep replay seconds each.
    std::optional<int64_t> testFrom, testTo;      // server time, Unix seconds
    double testStep = 60;
    int historyDays = 365;                        // generator: hour bars this far back
    int minuteDays = 21;                          // generator: minute bars this far back
    std::string title = "Paper terminal - MetaTrader compatible (TALVIN)";
    std::string chartSymbol;                      // empty: the first symbol
    std::optional<int> chartTimeframe;            // minutes; none: M15 or the closest the data has
    int windowWidth = 1100, windowHeight = 900;   // the window's size when it opens, frame included
    std::string snapshot;                         // BMP written at close and on F12; empty: F12 only, to a default name
    std::string report = "talvin-paper-report.html";   // HTML report written at close, from the menu and on F11; empty: none at close

    double balance = 10000;
    int leverage = 100;
    double stopOut = 50;                          // margin level in percent; 0: none
    int maxOrders = 200;

    int32_t status = 0;                           // the status word reported
    double statusSeconds = 0;                     // after this long it drops to 0; 0: for ever
    bool lowBalanceAuto = true;                   // report low balance below 1000 by itself

    advisor::Faults faults;                       // the advisor's test faults (advisor/fault_options.h)
    // Keep the account block and both lists current on every step, so that
    // Account, OpenPos and HistoryPos see the market as it stands. With
    // false they are written only when the library asks (commands 1, 2, 3).
    bool liveBlocks = true;
};

// The symbols quoted, in quote-block order: `symbols` when given, else
// those whose section names a file, else the default majors.
std::vector<std::string> ResolvedSymbols(const Settings& s);

// One key; `section` is the INI section it stood in (empty on the command
// line, where a symbol key is written SYMBOL.key). Keys are one table in
// settings.cpp, which --help is made from too.
bool ApplySetting(Settings& s, const std::string& section, const std::string& key, const std::string& value,
                  std::string* error);

// The file's text; every bad line is reported as "NAME line N: why".
bool ApplyIni(Settings& s, const std::string& text, const std::string& name, std::vector<std::string>* errors);

struct CommandLine {
    std::optional<std::string> config;            // --config FILE
    bool help = false;
    std::vector<std::pair<std::string, std::string>> options;   // in order
};
// argv without the program name. "--key value", "--key=value"; --test FROM
// TO (each a date, a date and a time in one argument, or a date and a time
// in two) stands for --test_from FROM --test_to TO.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error);

// M1 ... MN1, or the minutes of a standard timeframe.
std::optional<int> ParseTimeframe(const std::string& text);

// Text for --help.
std::string SettingsHelp();

// The status word from a number (12, 0x0C) or bit names joined by , | or +
// (no_server,low_balance).
std::optional<int32_t> ParseStatusWord(const std::string& text);
std::string DescribeStatus(int32_t status);   // "no server, low balance" or "ok"

// Loads the bar files, sets the generators up and makes the market.
// notes gets one line per symbol saying where its prices come from.
std::unique_ptr<Market> BuildMarket(const Settings& s, std::string* error, std::vector<std::string>* notes);
// The replay start the settings lead to (after loading the files).
int64_t DefaultGeneratorStart();

}  // namespace talvin::paper
