// Settings of the paper terminal: the file, the command line, the status
// word, and the market they lead to.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "papertrade/engine/calendar.h"
#include "advisor/fault_options.h"
#include "papertrade/engine/paper_handler.h"
#include "papertrade/engine/settings.h"
#include "talvin2.h"
#include "talvin2_protocol.h"

namespace talvin::paper {
namespace {

// Settings are left untouched here, so each assertion pins a default: four symbols, a start at
// 08:00 on 2024.01.02 and a balance of 10000, which the market keeps in cents as 1000000.
TEST(PaperSettings, DefaultsMakeAWorkingMarket) {
    Settings s;
    std::string error;
    std::vector<std::string> notes;
    auto m = BuildMarket(s, &error, &notes);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->SymbolNames(), (std::vector<std::string>{"EURUSD", "GBPUSD", "USDJPY", "USDCHF"}));
    // ParseDateTime gives seconds while the market's clock runs in milliseconds, hence the factor
    // of 1000 here and in the tests below.
    EXPECT_EQ(m->NowMs(), *ParseDateTime("2024.01.02 08:00") * 1000);
    EXPECT_EQ(m->Account().balanceCents, 1000000);
    // BuildMarket leaves one note per symbol, so four symbols give four. The bar file test further
    // down has one symbol and expects one note.
    EXPECT_EQ(notes.size(), 4u);
    for (const std::string& name : m->SymbolNames()) {
        SCOPED_TRACE(name);
        Tick t = *m->Quote(name);
        // Bid, ask and spread are all whole points, so they can be compared exactly with no
        // rounding to price.
        EXPECT_EQ(t.ask - t.bid, m->Info(name)->spread);
        // Near the built-in start price: the generated year pulls back to it.
        EXPECT_NEAR(static_cast<double>(t.bid), static_cast<double>(m->Info(name)->startPrice),
                    0.15 * static_cast<double>(m->Info(name)->startPrice));
        std::vector<Bar> d1, m1;
        EXPECT_TRUE(m->Bars(name, 1440, 200, d1).Ok());
        // In unsigned integer arithmetic 200 * 5 / 7 is 142, so more than 132 daily bars must come
        // back for the 200 asked. Five in seven is the share of weekdays, and the 10 leaves some
        // slack.
        EXPECT_GT(d1.size(), 200u * 5 / 7 - 10) << d1.size();
        EXPECT_TRUE(m->Bars(name, 1, 10000, m1).Ok());
        EXPECT_EQ(m1.size(), 10000u);
    }
}

// The section decides where a key ends up: those under [EURUSD] go to that symbol's own
// SymbolSettings, those under [advisor] mostly to s.faults, the rest to Settings itself. A new key
// needs a line in the text and an expectation below.
TEST(PaperSettings, TheFileSetsEveryKey) {
    const char* ini =
        "; comment\n"
        "[terminal]\n"
        "symbols = eurusd, USDJPY ; trailing comment\n"
        "seed = 42\n"
        "start = 2024.03.04 09:30\n"
        "speed = 120\n"
        "history_days = 30\n"
        "minute_days = 5\n"
        "title = My MetaTrader paper\n"
        "[window]\n"
        "chart_symbol = usdjpy\n"
        "chart_timeframe = h4\n"
        "window_width = 640\n"
        "window_height = 470\n"
        "snapshot = C:\\pictures\\paper.bmp\n"
        "[account]\n"
        "balance = 2500.5\n"
        "leverage = 50\n"
        "stop_out = 30\n"
        "max_orders = 7\n"
        "[status]\n"
        "status = no_server, low_balance\n"
        "status_seconds = 4.5\n"
        "low_balance_auto = no\n"
        "[advisor]\n"
        "live_blocks = no\n"
        "silent = yes\n"
        "take_delay_ms = 10\n"
        "answer_delay_ms = 20\n"
        "error = 134 not enough money\n"
        "done_value = 2\n"
        "leave_command = on\n"
        "abandon = true\n"
        "only_command = 6\n"
        "[EURUSD]\n"
        "file = data/eurusd.csv\n"
        "digits = 4\n"
        "spread = 2\n"
        "contract = 1000\n"
        "price = 1.2\n"
        "min_lot = 0.1\n"
        "max_lot = 50\n"
        "lot_step = 0.1\n"
        "base = eur\n"
        "quote = usd\n"
        "period = 5\n";
    Settings s;
    std::vector<std::string> errors;
    ASSERT_TRUE(ApplyIni(s, ini, "paper.ini", &errors)) << (errors.empty() ? "" : errors[0]);
    // The list loses the comment after its semicolon and its names come back in upper case.
    // chart_symbol and the base and quote currencies are raised the same way.
    EXPECT_EQ(s.symbols, (std::vector<std::string>{"EURUSD", "USDJPY"}));
    EXPECT_EQ(s.seed, 42u);
    EXPECT_EQ(s.start, *ParseDateTime("2024.03.04 09:30"));
    EXPECT_EQ(s.speed, 120);
    EXPECT_EQ(s.historyDays, 30);
    EXPECT_EQ(s.minuteDays, 5);
    EXPECT_EQ(s.title, "My MetaTrader paper");
    EXPECT_EQ(s.chartSymbol, "USDJPY");
    // Timeframes are stored in minutes: h4 is 4 * 60 = 240, and the small letter is accepted.
    EXPECT_EQ(s.chartTimeframe, 240);
    EXPECT_EQ(s.windowWidth, 640);
    EXPECT_EQ(s.windowHeight, 470);
    EXPECT_EQ(s.snapshot, "C:\\pictures\\paper.bmp");
    EXPECT_EQ(s.balance, 2500.5);
    EXPECT_EQ(s.leverage, 50);
    EXPECT_EQ(s.stopOut, 30);
    EXPECT_EQ(s.maxOrders, 7);
    // Several status words on one line are combined as bits: no_server is 2 and low_balance is 8,
    // so the field holds 10.
    EXPECT_EQ(s.status, TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_LOW_BALANCE);
    EXPECT_EQ(s.statusSeconds, 4.5);
    EXPECT_FALSE(s.lowBalanceAuto);
    EXPECT_FALSE(s.liveBlocks);
    // The text spells its switches as yes, no, on and true, so the checks on the flags also cover
    // the accepted spellings.
    EXPECT_TRUE(s.faults.silent);
    EXPECT_EQ(s.faults.takeDelayMs, 10u);
    EXPECT_EQ(s.faults.answerDelayMs, 20u);
    ASSERT_TRUE(s.faults.error.has_value());
    // One value fills two fields: the leading number becomes the code, and what follows the space
    // is kept as the message.
    EXPECT_EQ(s.faults.error->errorCode, 134);
    EXPECT_EQ(s.faults.error->errorText, "not enough money");
    EXPECT_EQ(s.faults.doneValue, 2);
    EXPECT_TRUE(s.faults.leaveCommand);
    EXPECT_TRUE(s.faults.abandon);
    EXPECT_EQ(s.faults.onlyCommand, 6);
    // operator[] creates a default entry when the symbol is absent, so a lost [EURUSD] section
    // shows up as wrong values below and not as a crash.
    const SymbolSettings& e = s.symbol["EURUSD"];
    EXPECT_EQ(e.file, "data/eurusd.csv");
    EXPECT_EQ(e.digits, 4);
    EXPECT_EQ(e.spread, 2);
    EXPECT_EQ(e.contract, 1000);
    EXPECT_EQ(e.price, 1.2);
    EXPECT_EQ(e.minLot, 0.1);
    EXPECT_EQ(e.maxLot, 50);
    EXPECT_EQ(e.lotStep, 0.1);
    EXPECT_EQ(e.base, "EUR");
    EXPECT_EQ(e.quote, "USD");
    EXPECT_EQ(e.periodMinutes, 5);
}

// ApplyIni does not stop at the first bad line. It returns false once it has gone through the
// text, with one message per bad line in the order of the lines.
TEST(PaperSettings, BadLinesAreNamedWithTheirNumber) {
    const char* ini =
        "[account]\n"
        "balance = lots\n"
        "leverage = 0\n"
        "colour = blue\n"
        "no equals sign\n"
        "[broken\n"
        "[EURUSD]\n"
        "spread = -3\n"
        "[status]\n"
        "status = no_sever\n"
        "balance = 40000000\n";
    Settings s;
    std::vector<std::string> errors;
    EXPECT_FALSE(ApplyIni(s, ini, "p.ini", &errors));
    ASSERT_EQ(errors.size(), 8u);
    EXPECT_EQ(errors[0], "p.ini line 2: \"lots\" is not a balance above 0 and at most 30000000 for balance");
    EXPECT_EQ(errors[1], "p.ini line 3: \"0\" is not 1 to 10000 for leverage");
    EXPECT_EQ(errors[2], "p.ini line 4: unknown key \"colour\"");
    EXPECT_EQ(errors[3], "p.ini line 5: expected key = value");
    EXPECT_EQ(errors[4], "p.ini line 6: a section header needs its ]");
    EXPECT_EQ(errors[5], "p.ini line 8: \"-3\" is not a number of points for spread");
    // Just a part of the message is compared here, so the rest of its wording can change without
    // breaking the test.
    EXPECT_NE(errors[6].find("p.ini line 10: \"no_sever\" is not a status word"), std::string::npos);
    // The last error is pinned by its line number alone, whatever reason the message gives for
    // refusing that balance.
    EXPECT_NE(errors[7].find("line 11"), std::string::npos);
    EXPECT_EQ(s.balance, 10000);   // bad values change nothing
}

TEST(PaperSettings, TheCommandLineTakesEveryKeyAsAnOption) {
    CommandLine cl;
    std::string error;
    // Covers the option forms: a value in the next argument or after an equals sign, hyphens for
    // the underscores of the file's keys, and SYMBOL.KEY for one symbol. In --data=GBPUSD=g.csv
    // the first equals sign ends the option name and the second belongs to the value.
    ASSERT_TRUE(ParseCommandLine({"--config", "my.ini", "--speed", "0", "--balance=500", "--data", "EURUSD=e.csv",
                                  "--data=GBPUSD=g.csv", "--USDJPY.spread", "20", "--stop-out", "0", "--status",
                                  "0x81"},
                                 &cl, &error))
        << error;
    EXPECT_EQ(cl.config, "my.ini");
    Settings s;
    // Parsing just splits the arguments into pairs, and ApplySetting then checks each value. The
    // section is empty because an option does not stand under a header, so the key alone has to
    // find its field.
    for (const auto& [k, v] : cl.options) ASSERT_TRUE(ApplySetting(s, "", k, v, &error)) << k << ": " << error;
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.balance, 500);
    EXPECT_EQ(s.symbol["EURUSD"].file, "e.csv");
    EXPECT_EQ(s.symbol["GBPUSD"].file, "g.csv");
    EXPECT_EQ(s.symbol["USDJPY"].spread, 20);
    // Zero is a valid stop-out level and a valid speed, unlike leverage, which starts at 1.
    EXPECT_EQ(s.stopOut, 0);
    // 0x81 is 128 + 1, the bits of no_advisor and trade_disabled.
    EXPECT_EQ(s.status, TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_NO_ADVISOR);
    // Symbols with files are the ones quoted when none are named.
    EXPECT_EQ(ResolvedSymbols(s), (std::vector<std::string>{"EURUSD", "GBPUSD"}));

    // An option at the end with no value and a word without dashes are both refused while parsing,
    // before any setting is looked up.
    CommandLine bad;
    EXPECT_FALSE(ParseCommandLine({"--speed"}, &bad, &error));
    EXPECT_EQ(error, "--speed needs a value");
    EXPECT_FALSE(ParseCommandLine({"speed"}, &bad, &error));
    CommandLine help;
    // --help is complete without a value, unlike --speed above.
    ASSERT_TRUE(ParseCommandLine({"--help"}, &help, &error));
    EXPECT_TRUE(help.help);
    EXPECT_NE(SettingsHelp().find("--status WORD"), std::string::npos);
}

// The advisor's faults are keys and options of the paper terminal in the
// advisor program's spellings too; the help lists them from the one table.
TEST(PaperSettings, AdvisorFaultsInEverySpelling) {
    // Mixes the short names, such as --done for done_value, with the file's own key written as an
    // option, --answer_delay_ms.
    CommandLine cl;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"--take-delay", "15", "--answer_delay_ms", "25", "--done", "3", "--silent", "no",
                                  "--error", "6: no connection", "--only-command", "12"},
                                 &cl, &error))
        << error;
    Settings s;
    // Set beforehand so that "--silent no" has something to change. Starting from false, the check
    // below would pass even if the option were ignored.
    s.faults.silent = true;
    for (const auto& [k, v] : cl.options) ASSERT_TRUE(ApplySetting(s, "", k, v, &error)) << k << ": " << error;
    EXPECT_EQ(s.faults.takeDelayMs, 15u);
    EXPECT_EQ(s.faults.answerDelayMs, 25u);
    EXPECT_EQ(s.faults.doneValue, 3);
    EXPECT_FALSE(s.faults.silent);
    ASSERT_TRUE(s.faults.error.has_value());
    EXPECT_EQ(s.faults.error->errorCode, 6);
    // The colon after the code is dropped along with the space, so "6: no connection" splits the
    // same way as "134 not enough money" does in the file.
    EXPECT_EQ(s.faults.error->errorText, "no connection");
    EXPECT_EQ(s.faults.onlyCommand, 12);

    // Refusals quote the value and the key as they were given, so the whole message can be
    // compared.
    EXPECT_FALSE(ApplySetting(s, "advisor", "take_delay_ms", "-5", &error));
    EXPECT_EQ(error, "\"-5\" is not a number of milliseconds for take_delay_ms");
    EXPECT_FALSE(ApplySetting(s, "advisor", "abandon", "perhaps", &error));
    EXPECT_EQ(error, "\"perhaps\" is not yes or no for abandon");

    const std::string help = SettingsHelp();
    // Walks the option table itself, so a fault added there without a line in the help fails here
    // with no change to this test.
    for (const advisor::FaultOption& o : advisor::FaultOptions()) {
        // The trailing space makes the whole name match. Without it, a name that begins a longer
        // one would be found inside that one.
        EXPECT_NE(help.find(std::string("--") + o.name + " "), std::string::npos) << o.name;
        if (o.alias) {
            const std::string alias = std::string("--") + o.alias;
            // An alias has to be followed by a comma or a closing bracket, again so that part of a
            // longer name does not count.
            EXPECT_TRUE(help.find(alias + ",") != std::string::npos || help.find(alias + ")") != std::string::npos)
                << o.alias;
        }
    }
}

TEST(PaperSettings, TheHelpListsEveryKeyAndTheDefaultTitleNamesATerminal) {
    const std::string help = SettingsHelp();
    // Entries with an argument word, such as "--seed N", pin that word in the help as well. The
    // others pin the option's name alone.
    for (const char* option : {"--symbols LIST", "--seed N", "--start TIME", "--speed X", "--history-days",
                               "--minute-days", "--title TEXT", "--chart-symbol", "--chart-timeframe", "--window-width PX",
                               "--window-height PX", "--snapshot FILE",
                               "--balance USD", "--leverage N", "--stop-out PERCENT", "--max-orders", "--status WORD",
                               "--status-seconds", "--low-balance-auto", "--live-blocks", "--data SYMBOL=FILE",
                               "--config FILE", "--SYMBOL.KEY"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const char* key : {"file", "digits", "spread", "contract", "price", "min_lot", "max_lot", "lot_step", "base",
                            "quote", "period"})
        EXPECT_NE(help.find(key), std::string::npos) << key;
    EXPECT_NE(help.find(TALVIN_TERMINAL_KEYWORDS_TEXT), std::string::npos);
    // The default title has to pass the protocol's own test for a terminal window, so changing it
    // can break this even when it reads well.
    EXPECT_TRUE(talvin::protocol::TitleNamesTerminal(Settings().title)) << Settings().title;
}

TEST(PaperSettings, StatusWordsByNumberOrName) {
    // The names may be joined by a comma, a bar or a plus sign, in either case, and their bits add
    // up: 2 + 4 = 6, 8 + 16 = 24 and 128 + 1 = 129. Numbers are read as decimal, or as hex after
    // 0x, so 0x10 is 16.
    const std::pair<const char*, int32_t> good[] = {
        {"0", 0}, {"12", 12}, {"0x10", 16}, {"ok", 0}, {"trade_disabled", 1}, {"NO_SERVER|dll_disabled", 6},
        {"low_balance+library_denied", 24}, {"no_advisor, trade_disabled", 129},
    };
    for (const auto& [text, word] : good) EXPECT_EQ(ParseStatusWord(text), word) << text;
    EXPECT_FALSE(ParseStatusWord("offline"));
    // This number needs 33 bits and does not fit the 32-bit status word, so it is refused and not
    // cut down.
    EXPECT_FALSE(ParseStatusWord("0x1FFFFFFFF"));
    EXPECT_EQ(DescribeStatus(0), "ok");
    EXPECT_EQ(DescribeStatus(10), "no server, low balance");
    // A bit without a name is still reported, as a number after the named ones.
    EXPECT_EQ(DescribeStatus(128 | 256), "no advisor, other bits 256");
}

// Puts a text into gtest's temporary folder for the length of a scope. It must outlive each
// BuildMarket call that reads the path, since the destructor removes the file.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& text) : path_(::testing::TempDir() + name) {
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before the constructor returns. Binary mode keeps the line ends as written.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// With a file and no start given, the replay begins 500 bars in, which leaves those bars as
// history behind the first quote.
TEST(PaperSettings, BarFilesReplayFromFiveHundredBarsIn) {
    std::string csv = "Date,Time,Open,High,Low,Close,Volume\n";
    const int64_t first = *ParseDateTime("2024.01.02 00:00");
    // Bar i opens at 1.1000 plus i in the fourth decimal, so a price tells which bar it came from.
    // The largest value printed is 1005 + 1199 = 2204, so each price keeps four decimals.
    for (int i = 0; i < 1200; ++i) {
        CivilTime t = CivilFromUnix(first + 60 * i);
        char line[120];
        std::snprintf(line, sizeof line, "%04d.%02d.%02d,%02d:%02d,1.%04d,1.%04d,1.%04d,1.%04d,%d\n", t.year,
                      t.month, t.day, t.hour, t.minute, 1000 + i, 1005 + i, 1000 + i, 1002 + i, i);
        csv += line;
    }
    TempFile f("paper_eurusd.csv", csv);
    Settings s;
    s.symbol["EURUSD"].file = f.Path();
    std::string error;
    std::vector<std::string> notes;
    auto m = BuildMarket(s, &error, &notes);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->SymbolNames(), std::vector<std::string>{"EURUSD"});
    // 500 one-minute bars after midnight is 08:20.
    EXPECT_EQ(m->NowMs(), (first + 500 * 60) * 1000);
    // 4 decimals in the file on a 5-digit symbol: the finer grid, the spread in its points.
    EXPECT_EQ(m->Info("EURUSD")->digits, 5);
    EXPECT_EQ(m->Info("EURUSD")->spread, 10);
    // Bar 500 opens at 1.1500, which is 115000 points at five digits.
    EXPECT_EQ(m->Quote("EURUSD")->bid, 115000);
    std::vector<Bar> bars;
    ASSERT_TRUE(m->Bars("EURUSD", 60, 100, bars).Ok());
    // At 08:20 eight whole hours have passed and the ninth has begun, so Bars includes the
    // unfinished one in its count.
    EXPECT_EQ(bars.size(), 9u);   // 00:00 to 08:00, the last one forming
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("1200 bars of 1 min"), std::string::npos) << notes[0];

    // A given start wins; the generator fills the other symbols around it.
    s.symbols = {"EURUSD", "USDJPY"};
    // Minute 1000 is 16:40, still inside the file's 1200 minutes.
    s.start = first + 1000 * 60;
    // The notes are optional: a null pointer means the caller does not want them.
    m = BuildMarket(s, &error, nullptr);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->NowMs(), (first + 1000 * 60) * 1000);
    EXPECT_GT(m->Quote("USDJPY")->bid, 100000);
}

TEST(PaperSettings, ChartTimeframesByNameOrMinutes) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"M1", 1},      {"m5", 5},       {" M15 ", 15},      {"30", 30},       {"H1", 60},
        {"h4", 240},    {"D1", 1440},    {"W1", 10080},      {"MN1", 43200},   {"43200", 43200},
        {"M2", std::nullopt}, {"7", std::nullopt}, {"", std::nullopt}, {"H", std::nullopt},
    };
    // The expected value is an optional, so one comparison covers both the minutes and the
    // refusals. Spaces around a name are ignored, W1 is 7 * 1440 = 10080, and numbers such as 7
    // that are not a listed period give nullopt.
    for (const auto& [text, minutes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseTimeframe(text), minutes);
    }
    Settings s;
    std::string error;
    EXPECT_FALSE(ApplySetting(s, "", "chart_timeframe", "M2", &error));
    EXPECT_NE(error.find("a timeframe"), std::string::npos) << error;
}

// BuildMarket reports failure by returning no market and putting the reason into error. Each of
// the first three settings has one thing wrong, so the message can be tied to its cause.
TEST(PaperSettings, WhatCannotWorkIsRefusedWithAReason) {
    struct Case {
        const char* what;
        Settings settings;
        const char* error;
    };
    Settings missing;
    missing.symbol["EURUSD"].file = "/nonexistent/e.csv";
    Settings unknown;
    unknown.symbols = {"GOLD"};
    Settings cross;
    cross.symbols = {"EURGBP"};
    // The price gets the cross past the refusal that GOLD runs into. What is left missing is a
    // rate between GBP, its quote currency, and the account's USD.
    cross.symbol["EURGBP"].price = 0.85;
    Settings goldOk;
    goldOk.symbols = {"XAUUSD"};
    goldOk.symbol["XAUUSD"].price = 2050.5;
    goldOk.symbol["XAUUSD"].digits = 2;
    goldOk.symbol["XAUUSD"].contract = 100;
    const Case cases[] = {
        {"missing file", missing, "cannot read /nonexistent/e.csv"},
        {"no prices for a name it does not know", unknown, "GOLD: no bar file and no built-in prices"},
        {"no rate for the quote currency", cross, "GBPUSD or USDGBP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(BuildMarket(c.settings, &error, nullptr));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    auto m = BuildMarket(goldOk, &error, nullptr);
    ASSERT_TRUE(m) << error;
    // No base was set, so XAU has to come from the symbol's name.
    EXPECT_EQ(m->Info("XAUUSD")->base, "XAU");
    // 2050.5 at two digits is 205050 points. The generated price may wander 15 percent from it, as
    // in the test of the defaults.
    EXPECT_NEAR(static_cast<double>(m->Quote("XAUUSD")->bid), 205050, 205050 * 0.15);
}


// Tester mode: the period on the command line in every spelling a user
// types it, in its own section of the file, and what cannot be a test.
TEST(PaperSettings, TheTestPeriodAndStep) {
    struct Spelling {
        std::vector<std::string> args;
        const char* from;
        const char* to;
    };
    // FROM and TO each take one argument or two, depending on whether a time follows the date. In
    // the third row the parser has to take 06:00 as part of FROM and yet stop before --speed. A
    // date alone means midnight.
    const Spelling spellings[] = {
        {{"--test", "2024.01.08", "2024.02.05"}, "2024.01.08 00:00:00", "2024.02.05 00:00:00"},
        {{"--test", "2024.01.08 06:00", "2024.02.05 18:30"}, "2024.01.08 06:00:00", "2024.02.05 18:30:00"},
        {{"--test", "2024.01.08", "06:00", "2024.02.05", "--speed", "1"}, "2024.01.08 06:00:00", "2024.02.05 00:00:00"},
        {{"--test_from", "2024-01-08", "--test-to=2024-02-05"}, "2024.01.08 00:00:00", "2024.02.05 00:00:00"},
    };
    for (const Spelling& sp : spellings) {
        SCOPED_TRACE(sp.args[1]);
        CommandLine cl;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(sp.args, &cl, &error)) << error;
        Settings s;
        for (const auto& [k, v] : cl.options) ASSERT_TRUE(ApplySetting(s, "", k, v, &error)) << k << ": " << error;
        // Both ends are optional values and are dereferenced below, so they are asserted first.
        ASSERT_TRUE(s.testFrom && s.testTo);
        EXPECT_EQ(FormatServerTime(*s.testFrom), sp.from);
        EXPECT_EQ(FormatServerTime(*s.testTo), sp.to);
    }
    CommandLine bad;
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--test", "2024.01.08"}, &bad, &error));
    EXPECT_NE(error.find("--test needs FROM and TO"), std::string::npos) << error;

    Settings s;
    std::vector<std::string> errors;
    ASSERT_TRUE(ApplyIni(s, "[tester]\ntest_from = 2024.01.08\ntest_to = 2024.01.09 12:00\ntest_step = 3600\n", "t.ini",
                         &errors));
    EXPECT_EQ(s.testStep, 3600);
    auto m = BuildMarket(s, &error, nullptr);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->NowMs(), *s.testFrom * 1000) << "a test starts at its FROM, whatever start says";
    // Settings keep the test's end and step in seconds while the handler works in milliseconds, so
    // a step of 3600 becomes 3600000.
    const HandlerOptions o = HandlerOptionsFrom(s);
    EXPECT_EQ(o.testToMs, *s.testTo * 1000);
    EXPECT_EQ(o.testStepMs, 3600000);

    // The two ends arrive as separate keys, so neither can be judged against the other while being
    // applied. BuildMarket is where the pair is checked.
    Settings half, backwards;
    half.testFrom = *ParseDateTime("2024.01.08");
    backwards.testFrom = *ParseDateTime("2024.01.08");
    backwards.testTo = *ParseDateTime("2024.01.07");
    EXPECT_FALSE(BuildMarket(half, &error, nullptr));
    EXPECT_NE(error.find("needs both test_from and test_to"), std::string::npos) << error;
    EXPECT_FALSE(BuildMarket(backwards, &error, nullptr));
    EXPECT_NE(error.find("must end after it starts"), std::string::npos) << error;
    // A step of zero is refused as soon as it is applied, before any market is built.
    EXPECT_FALSE(ApplySetting(s, "tester", "test_step", "0", &error));
}

}  // namespace
}  // namespace talvin::paper
