// The stand-alone advisor's inputs: the data file and the command line, and
// its log lines (a Wine test reads them back to see what the library sent).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "advisor/data_file.h"
#include "advisor/fault_options.h"
#include "advisor/program_options.h"
#include "talvin2_protocol.h"

namespace talvin::advisor {
namespace {

// Feeds text to the stand-alone advisor's parsers and checks the fields that come out, with no
// advisor running. ParseDataFile fills a FixedHandler, ParseProgramOptions a ProgramOptions, and
// ParseRuntimeChange only the faults and the status; a false return means the input was refused.
// Fault options go through one table, so the tests set the same fault by command line and by
// settings key and compare. The last test goes the other way, from a taken command and an answer
// to log lines, and reads the escaped text back.
TEST(AdvisorDataFile, ReadsEveryItem) {
    // The backslashes of the quoted texts are doubled so that the parser, not the C++ compiler,
    // has to decode them. One line ends in \r\n to show that the \r does not stick to `running`.
    const std::string text =
        "# a comment, then a blank line\n"
        "\n"
        "status 0x11\n"
        "servertime 1704189600 running\r\n"
        "quote EURUSD 1.1 1.1002 1704189600\n"
        "quote \"eurusd  \" 0 2e-1 7\n"
        "account 10000 nan -5 1e300\n"
        "bar EURUSD 100 1 2 0.5 1.5 -7\n"
        "bar EURUSD 160 1.5 2.5 1 2 8\n"
        "bars-newest-first\n"
        "bars-limit 010\n"
        "open 1001 EURUSD 0 -2 777 1704189600 0.1 0 1.1 1.0 1.2 1.11 5.5\n"
        "history 900 \"\\xC5\\xE2\\xF0\\xEE\" 1 0 0 1 2 3 4 5 6 7 8\n"
        "outcome 14 4108 \"  \\x01invalid ticket\\t \"\n";
    FixedHandler h;
    std::string error;
    // The clock passed in is 5; the file gives its own servertime, so 1704189600 must win over it.
    ASSERT_TRUE(ParseDataFile(text, h, 5, &error)) << error;
    EXPECT_EQ(h.status, 17);
    EXPECT_EQ(h.serverTime, 1704189600u);
    EXPECT_TRUE(h.serverTimeFollowsClock);
    ASSERT_EQ(h.quotes.size(), 2u);
    // Quotes keep the lower case and both trailing spaces, so this is a second entry and not an
    // update of EURUSD.
    EXPECT_EQ(h.quotes[1].symbol, "eurusd  ");
    EXPECT_EQ(h.quotes[1].ask, 0.2);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(h.account.accountValue2));
    EXPECT_EQ(h.account.accountValue4, 1e300);
    ASSERT_EQ(h.bars["EURUSD"].size(), 2u);
    EXPECT_EQ(h.bars["EURUSD"][0].barExtra, -7);
    EXPECT_EQ(h.bars["EURUSD"][1].barUnixTime, 160u);
    EXPECT_TRUE(h.barsNewestFirst);
    EXPECT_EQ(h.maxBarsPerAnswer, 10) << "decimal, never octal";
    ASSERT_EQ(h.openPositions.size(), 1u);
    const TalvinBlockPosition& p = h.openPositions[0];
    EXPECT_EQ(p.posNumber1, 1001);
    EXPECT_STREQ(p.posText, "EURUSD");
    EXPECT_EQ(p.posWord2, -2);
    EXPECT_EQ(p.posNumber2, 777);
    EXPECT_EQ(p.posUnixTime1, 1704189600u);
    EXPECT_EQ(p.posValue1, 0.1);
    // The 0 after posValue1 (0.1) is not one of the posValue fields: 1.1, 1.0, 1.2, 1.11 and 5.5
    // are values 2 to 6, which puts 1.2 in the fourth and 5.5 in the sixth.
    EXPECT_EQ(p.posValue4, 1.2);
    EXPECT_EQ(p.posValue6, 5.5);
    ASSERT_EQ(h.history.size(), 1u);
    EXPECT_STREQ(h.history[0].posText, "\xC5\xE2\xF0\xEE");  // "Euro" in Russian, cp1251
    ASSERT_EQ(h.outcomes.count(14), 1u);
    EXPECT_EQ(h.outcomes[14].errorCode, 4108);
    EXPECT_EQ(h.outcomes[14].errorText, "  \x01invalid ticket\t ");
}

TEST(AdvisorDataFile, ServerTimeForms) {
    struct Case {
        const char* line;
        uint32_t time;
        bool running;
    };
    // A bare number stands still, `running` lets it follow the clock, and `now` takes the caller's
    // clock (1234 below) and follows it too. None of the lines ends in a newline, so the last line
    // of a file must parse without one.
    const Case cases[] = {
        {"servertime 42", 42, false},
        {"servertime 42 running", 42, true},
        {"servertime now", 1234, true},
    };
    for (const Case& c : cases) {
        FixedHandler h;
        std::string error;
        ASSERT_TRUE(ParseDataFile(c.line, h, 1234, &error)) << c.line << ": " << error;
        EXPECT_EQ(h.serverTime, c.time) << c.line;
        EXPECT_EQ(h.serverTimeFollowsClock, c.running) << c.line;
    }
}

TEST(AdvisorDataFile, BadLinesAreNamed) {
    struct Case {
        const char* text;
        const char* where;
    };
    // The limits are missed by one: the quote symbol has 20 characters, the position symbol 16,
    // and 4294967296 is 2^32. The second case shows that comment lines count in the line number.
    const Case cases[] = {
        {"status\n", "line 1"},
        {"# ok\nstatus x\n", "line 2"},
        {"quote EURUSD 1 2\n", "line 1"},
        {"quote ABCDEFGHIJKLMNOPQRST 1 2 3\n", "longer than 19"},
        {"open 1 EURUSDXXXXXXXXXX 0 0 0 0 0 0 0 0 0 0 0\n", "longer than 15"},
        {"bar EURUSD -1 1 1 1 1 1\n", "unsigned"},
        {"account 1 2 3 four\n", "not a number"},
        {"history 1 \"unterminated 0 0 0 0 0 0 0 0 0 0 0\n", "unterminated"},
        {"status 4294967296\n", "32-bit"},
        {"frobnicate 1\n", "unknown item"},
    };
    for (const Case& c : cases) {
        FixedHandler h;
        std::string error;
        EXPECT_FALSE(ParseDataFile(c.text, h, 0, &error)) << c.text;
        EXPECT_NE(error.find(c.where), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(AdvisorProgramOptions, ParsesFaultsSizesAndTheRest) {
    ProgramOptions o;
    std::string error;
    const std::vector<std::string> args = {
        "--title", "STRAIGHTHOLD x", "--data", "C:\\d.txt", "--status", "5",
        "--size-control", "416", "--size-bars", "0", "--size-quotes", "100",
        "--silent", "--take-delay", "7", "--answer-delay", "250",
        "--error", "5", " \\x01 oops\\t", "--done", "2", "--leave-command", "--abandon",
        "--only-command", "14", "--no-init-counts", "--invalidate-lists",
        "--step-ms", "0", "--lifetime", "60000", "--log", "-"};
    ASSERT_TRUE(ParseProgramOptions(args, o, &error)) << error;
    EXPECT_EQ(o.title, "STRAIGHTHOLD x");
    EXPECT_EQ(o.dataFile, "C:\\d.txt");
    EXPECT_TRUE(o.hasStatus);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.sizes.control, 416u);
    EXPECT_EQ(o.sizes.bars, 0u);
    // No --size-history was given, so the default stands, while the 0 for bars above is kept as a
    // real value.
    EXPECT_EQ(o.sizes.history, 144u * 10000u);
    EXPECT_EQ(o.sizes.quotes, 100u);
    const Faults& f = o.advisor.faults;
    EXPECT_TRUE(f.silent);
    EXPECT_EQ(f.takeDelayMs, 7u);
    EXPECT_EQ(f.answerDelayMs, 250u);
    ASSERT_TRUE(f.error.has_value());
    EXPECT_EQ(f.error->errorCode, 5);
    // The leading space survives and the escapes are decoded, as in the data file's quoted texts.
    EXPECT_EQ(f.error->errorText, " \x01 oops\t");
    EXPECT_EQ(f.doneValue, 2);
    EXPECT_TRUE(f.leaveCommand);
    EXPECT_TRUE(f.abandon);
    EXPECT_EQ(f.onlyCommand, 14);
    EXPECT_FALSE(o.advisor.initializeCounts);
    EXPECT_TRUE(o.advisor.invalidateListsOnTrade);
    EXPECT_EQ(o.stepMs, 0u);
    EXPECT_EQ(o.lifetimeMs, 60000u);
    EXPECT_EQ(o.logFile, "-");

    ProgramOptions defaults;
    ASSERT_TRUE(ParseProgramOptions({}, defaults, &error));
    EXPECT_EQ(defaults.title, DEFAULT_TITLE);
    EXPECT_EQ(defaults.stepMs, 1u);
    EXPECT_EQ(defaults.advisor.faults.doneValue, 1);
}

TEST(AdvisorProgramOptions, RefusesBadArguments) {
    // In order: an unknown option, a missing value, a near miss of --size-quotes, a negative size,
    // a word for a number, an error code without its text, and a step above the accepted range.
    const std::vector<std::vector<std::string>> bad = {
        {"--frob"}, {"--title"}, {"--size-quote", "4"}, {"--size-bars", "-1"},
        {"--answer-delay", "soon"}, {"--error", "5"}, {"--step-ms", "5000"},
    };
    for (const auto& args : bad) {
        ProgramOptions o;
        std::string error;
        EXPECT_FALSE(ParseProgramOptions(args, o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(AdvisorProgramOptions, RuntimeChangeReplacesTheFaultsOnly) {
    // The literal is cut after each \0 because an octal escape takes up to three digits: "\0500"
    // would be the character \050 followed by a 0.
    const char bytes[] = "--answer-delay\0" "500\0" "--status\0" "4\0" "--error\0" "7\0" "\0";
    // The -1 drops the NUL that the compiler appends, which would otherwise count as one more
    // empty argument. The last \0 written out is the empty text of --error.
    std::vector<std::string> args = SplitNulArguments(bytes, sizeof bytes - 1);
    ASSERT_EQ(args, (std::vector<std::string>{"--answer-delay", "500", "--status", "4", "--error",
                                              "7", ""}));
    Faults f;
    // Set beforehand and not named in the change: a parser that merged into the old faults would
    // leave it true.
    f.silent = true;
    bool hasStatus = false;
    int32_t status = 0;
    std::string error;
    ASSERT_TRUE(ParseRuntimeChange(args, f, hasStatus, status, &error)) << error;
    EXPECT_FALSE(f.silent) << "replaced as a whole";
    EXPECT_EQ(f.answerDelayMs, 500u);
    ASSERT_TRUE(f.error.has_value());
    EXPECT_EQ(f.error->errorText, "");
    EXPECT_TRUE(hasStatus);
    EXPECT_EQ(status, 4);

    // An empty change is valid and clears what the previous one set, the error as well as the
    // status.
    ASSERT_TRUE(ParseRuntimeChange({}, f, hasStatus, status, &error));
    EXPECT_FALSE(f.error.has_value());
    EXPECT_FALSE(hasStatus);
    // Length 8 leaves out the NUL: a last argument without a terminator still counts.
    EXPECT_EQ(SplitNulArguments("--silent", 8), std::vector<std::string>{"--silent"});

    // The last entry starts with an option that is allowed at run time; one start-only option
    // refuses the whole list.
    const std::vector<std::vector<std::string>> startOnly = {
        {"--size-control", "416"}, {"--title", "x"}, {"--log", "-"}, {"--no-init-counts"},
        {"--silent", "--step-ms", "5"}};
    for (const auto& a : startOnly) {
        EXPECT_FALSE(ParseRuntimeChange(a, f, hasStatus, status, &error)) << a[0];
    }
}

// Each fault in every spelling: the program's arguments and the paper
// terminal's settings-file value reach the same field through the one
// table.
TEST(AdvisorFaultOptions, EverySpellingSetsTheSameField) {
    struct Case {
        std::vector<std::string> args;   // talvin-advisor's command line
        const char* key;                 // a settings file's key ...
        const char* value;               // ... and value
        std::function<bool(const Faults&)> set;
    };
    // The values also pin the number forms: 0x46 is hexadecimal 70, 010 is decimal 10, and
    // 4294967295 is the largest 32-bit delay. Keys ignore case and treat - and _ alike. A settings
    // file has one value where the command line has two arguments, so an error's code ends at a
    // space or at a colon and a space.
    const Case cases[] = {
        {{"--silent"}, "silent", "yes", [](const Faults& f) { return f.silent; }},
        {{"--take-delay-ms", "70"}, "take_delay_ms", "70", [](const Faults& f) { return f.takeDelayMs == 70; }},
        {{"--take-delay", "0x46"}, "take_delay", "0x46", [](const Faults& f) { return f.takeDelayMs == 70; }},
        {{"--answer-delay-ms", "4294967295"}, "answer_delay_ms", "4294967295",
         [](const Faults& f) { return f.answerDelayMs == 4294967295u; }},
        {{"--answer-delay", "250"}, "ANSWER-DELAY", "250", [](const Faults& f) { return f.answerDelayMs == 250; }},
        {{"--error", "134", "not enough money"}, "error", "134 not enough money",
         [](const Faults& f) { return f.error && f.error->errorCode == 134 && f.error->errorText == "not enough money"; }},
        {{"--error", "-1", "\\xC5\\x01"}, "error", "-1: \\xC5\\x01",
         [](const Faults& f) { return f.error && f.error->errorCode == -1 && f.error->errorText == "\xC5\x01"; }},
        {{"--done-value", "2"}, "done_value", "2", [](const Faults& f) { return f.doneValue == 2; }},
        {{"--done", "010"}, "done", "010", [](const Faults& f) { return f.doneValue == 10; }},
        {{"--leave-command"}, "leave_command", "on", [](const Faults& f) { return f.leaveCommand; }},
        {{"--abandon"}, "abandon", "true", [](const Faults& f) { return f.abandon; }},
        {{"--only-command", "14"}, "only_command", "14", [](const Faults& f) { return f.onlyCommand == 14; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramOptions o;
        std::string error;
        ASSERT_TRUE(ParseProgramOptions(c.args, o, &error)) << error;
        EXPECT_TRUE(c.set(o.advisor.faults));
        // Guards the predicate itself: if it held for default faults, the check above would pass
        // without the option doing anything.
        EXPECT_FALSE(c.set(Faults{}));

        const FaultOption* option = FindFaultOption(c.key);
        ASSERT_NE(option, nullptr) << c.key;
        // Compares addresses: both spellings must lead to the same table entry, not to two equal
        // ones. substr(2) strips the dashes.
        EXPECT_EQ(option, FindFaultOption(c.args[0].substr(2)));
        Faults f;
        ASSERT_TRUE(SetFault(f, *option, c.value, &error)) << error;
        EXPECT_TRUE(c.set(f));
    }
}

TEST(AdvisorFaultOptions, BadValuesAreRefusedInBothForms) {
    struct Case {
        std::vector<std::string> args;
        const char* needs;   // the command line's complaint
        const char* value;   // the same value in a settings file
        const char* isNot;
    };
    // 4294967296 is one past the unsigned 32-bit range and 2147483648 one past the signed one.
    // Where the command line just ends, the settings form gets an empty or unusable value instead.
    const Case cases[] = {
        {{"--take-delay-ms", "-1"}, "--take-delay-ms needs milliseconds", "-1", "a number of milliseconds"},
        {{"--take-delay", "4294967296"}, "--take-delay needs milliseconds", "4294967296", "a number of milliseconds"},
        {{"--done", "2147483648"}, "--done needs a number", "2147483648", "a whole number"},
        {{"--only-command", "x"}, "--only-command needs a code", "x", "a command code"},
        {{"--error", "oops", "text"}, "--error needs a code and a text", "oops text", "an error code and text"},
        {{"--error", "5"}, "--error needs a code and a text", "", "an error code and text"},
        {{"--answer-delay-ms"}, "--answer-delay-ms needs milliseconds", "soon", "a number of milliseconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ProgramOptions o;
        std::string error;
        EXPECT_FALSE(ParseProgramOptions(c.args, o, &error));
        // The whole message is compared, so it has to name the option as it was typed,
        // --take-delay and not --take-delay-ms.
        EXPECT_EQ(error, c.needs);
        Faults f;
        EXPECT_FALSE(SetFault(f, *FindFaultOption(c.args[0].substr(2)), c.value, &error));
        // rfind from position 0 can match only at the start, so this is a prefix test and more
        // text may follow.
        EXPECT_EQ(error.rfind(c.isNot, 0), 0u) << error;
    }
    Faults f;
    std::string error;
    EXPECT_FALSE(SetFault(f, *FindFaultOption("silent"), "maybe", &error));
    EXPECT_EQ(error, "yes or no");
    // A name that merely begins with a known one, here take-delay, must not match.
    EXPECT_EQ(FindFaultOption("take-delay-seconds"), nullptr);
}

TEST(AdvisorFaultOptions, TheHelpNamesEveryOptionAndAlias) {
    const std::string usage = UsageText();
    const size_t aliasesAt = usage.find("older spellings");
    ASSERT_NE(aliasesAt, std::string::npos) << usage;
    // Aliases are looked for in this one line only: --take-delay is also the beginning of
    // --take-delay-ms, so a search of the whole text would find it even if the alias were not
    // listed.
    const std::string aliases = usage.substr(aliasesAt, usage.find('\n', aliasesAt) - aliasesAt);
    for (const FaultOption& o : FaultOptions()) {
        EXPECT_NE(usage.find(std::string("--") + o.name), std::string::npos) << o.name;
        if (o.alias) {
            EXPECT_NE(aliases.find(std::string("--") + o.alias), std::string::npos) << o.alias;
        }
    }
    // Walks the text line by line and relies on it ending in a newline, because the next start is
    // one past the newline found.
    for (size_t start = 0, end; start < usage.size(); start = end + 1) {
        end = usage.find('\n', start);
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    }
}

TEST(AdvisorProgramOptions, TheDefaultTitleNamesATerminal) {
    EXPECT_TRUE(talvin::protocol::TitleNamesTerminal(DEFAULT_TITLE)) << DEFAULT_TITLE;
}

TEST(AdvisorLogLines, CarryTheParametersOfTheCodeAndReadBack) {
    Command c;
    c.code = 8;
    c.symbol = "EURUSD";
    c.intParam = 3;
    // A float widened to double prints its rounding error, hence 0.10000000149011612 below instead
    // of 0.1.
    c.realParam1 = 0.1f;   // as the library narrows it
    c.randomTag = 123456;
    c.posNumber = 99;      // not a parameter of 8
    c.takenAtMs = 17;
    EXPECT_EQ(FormatTaken(c),
              "take 8 symbol=EURUSD type=2 intParam=3 real1=0.10000000149011612 real2=0 real3=0"
              " randomTag=123456 at=17");
    // Only the code changes: posNumber now appears, and symbol, type, real2, real3 and randomTag
    // drop out although the Command still holds its values.
    c.code = 13;
    EXPECT_EQ(FormatTaken(c), "take 13 posNumber=99 intParam=3 real1=0.10000000149011612 at=17");

    // Split after \x01 because a hex escape takes every hex digit that follows, and `a` is one.
    const std::string text = "  \x01" "a \"b\" \\ \xC5\t";
    const std::string line = FormatAnswer(14, 2, Outcome::Error(5, text), 40);
    // Control bytes become \x and two digits, the tab included; quotes and backslashes get a
    // backslash, and the byte C5 passes unchanged.
    EXPECT_EQ(line, "answer 14 done=2 error=5 text=\"  \\x01a \\\"b\\\" \\\\ \xC5\\x09\" at=40");
    // The text holds escaped quotes of its own, so the delimiters are the first and the last quote
    // of the line.
    size_t open = line.find('"'), close = line.rfind('"');
    EXPECT_EQ(Unescape(line.substr(open + 1, close - open - 1)), text);
}

}  // namespace
}  // namespace talvin::advisor
