/*
 * Holds the table of subcommands and runs a command line against it. Run reads the global options,
 * looks up the row by name, derives the argument rules from the row's usage text with RulesOf,
 * parses the remaining words and calls the row's handler with a Context. The same rows feed the
 * help texts, so a change to a usage line alters both what is printed and what is accepted. Global
 * options count only before the subcommand's name, and the working folder is changed only after
 * the arguments have been accepted.
 */
#include "tool/commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "tool/command_context.h"
#include "tool/diagnosis_commands.h"
#include "tool/help_text.h"
#include "tool/list_commands.h"
#include "tool/market_commands.h"
#include "tool/order_kinds.h"
#include "tool/paths.h"
#include "tool/results.h"
#include "tool/startup_commands.h"
#include "tool/subcommand.h"
#include "tool/trading_commands.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

// The rows, in the order of the overview. A row's usage line is also what
// its command line is parsed by (RulesOf).
const std::vector<Subcommand>& Subcommands() {
    // Built once, on the first call, and constant from then on. FindSubcommand hands out pointers
    // into this vector, which stay valid because nothing adds or removes rows later.
    static const std::vector<Subcommand> table = [] {
        // Each row gives name, usage, summary, details and handler, in that order. The usage text
        // must keep to the notation RulesOf reads: brackets for optional parts, and "--" in front
        // of an option. An empty usage means no arguments and no options.
        std::vector<Subcommand> t = {
        {"status",
         "", "the status word (Diagnoz), its bits decoded",
         "Prints the status word that Diagnoz returns and names each set bit.\n"
         "0 means nothing stands in the way; 32 the control block cannot be opened (the\n"
         "bridge advisor is not running); 64 no terminal window; 999 terminal closed.\n\n"
         "exit: 0 for 0, 9 for 999, otherwise the status word when it fits in 1..255\n"
         "(254 when bits above 128 are set).\n",
         RunStatus},
        {"time",
         "", "the server time (LastTime)",
         "Prints LastTime as yyyy-mm-dd hh:mm:ss and as the raw date-time double.\n"
         "1970-01-01 00:00:00 (25569) means nothing could be read or the advisor left 0.\n\n"
         "exit: 0, or 9 when LastTime returns 999.0 (terminal closed).\n",
         RunTime},
        {"quote",
         "SYMBOL", "the current quote of a symbol (TikKot)",
         "Prints bid, ask and the time of the quote that TikKot finds for SYMBOL\n"
         "(EUR/USD or EURUSD).\n\n"
         "exit: 0 found; 255 no quote (-1); 9 terminal closed.\n",
         RunQuote},
        {"bars",
         "SYMBOL TIMEFRAME COUNT [--csv]", "bar history (HistoryKot), as a table or CSV",
         "Asks HistoryKot for COUNT bars of SYMBOL and prints time, open, high, low,\n"
         "close and volume. TIMEFRAME is passed on as a number: minutes, or one of\n"
         "M1 M5 M15 M30 H1 H4 D1 W1 MN. The tool makes room for more bars than COUNT,\n"
         "as the advisor may deliver more. HistoryKot can take minutes when the\n"
         "advisor delivers too few bars (it asks up to ten times).\n\n"   // TALVIN_BAR_ATTEMPTS
         "  --csv   comma-separated values with a header line\n\n"
         "HistoryKot returns 0 when the advisor delivers fewer than half of COUNT ten\n"
         "times over; the tool then tells how many bars it delivered (the depth of the\n"
         "history), so that asking for that many succeeds.\n\n"
         "exit: 0 with the bars; 250 no bars (result 0); otherwise the failure result:\n"
         "9 terminal closed, 101 the advisor did not finish, the advisor's code.\n",
         RunBars},
        {"account",
         "", "balance, equity, margin, free margin (Account)",
         "Prints the four account values that Account copies.\n\n"
         "exit: 0, or 9 terminal closed. Account returns 0 also when it wrote nothing;\n"
         "the tool then says so.\n",
         RunAccount},
        {"positions",
         "[--csv]", "open positions and orders (OpenPos)",
         "Prints the records that OpenPos writes: ticket, symbol, type, lots, open time,\n"
         "open price, stop loss, take profit, close time (- while open), current price,\n"
         "profit, magic (the randomTag of the NewPos that opened it) and reason (the\n"
         "advisor's word, a number while open). A list the advisor left earlier is used\n"
         "as it stands; `talvin clear` makes the next call ask again. CSV gives the type\n"
         "as its number and the close time as it came.\n\n"
         "  --csv   comma-separated values with a header line\n\n"
         "exit: 0 with the list; 9 terminal closed.\n",
         RunPositions},
        {"history",
         "[--csv]", "closed positions (HistoryPos)",
         "Prints the records that HistoryPos writes, with the columns of `positions`; the\n"
         "last one tells why the record is in the history: closed, stop loss, take profit,\n"
         "deleted, stop out, partly closed (the rest goes on under a new ticket), cancelled.\n"
         "CSV gives the type and the reason as numbers.\n\n"
         "  --csv   comma-separated values with a header line\n\n"
         "exit: 0 with the list; 9 terminal closed.\n",
         RunHistory},
        };
        // The order subcommands are generated, one row for each OrderKind, and all of them share
        // the handler RunOrder. They are added here so that they are listed between history and
        // modify.
        for (const OrderKind& k : OrderKinds()) {
            // The last field keeps the address of the OrderKind, by which RunOrder can tell which
            // order it is to place. The objects that OrderKinds returns must therefore outlive
            // this table. The handwritten rows leave that field at its default.
            t.push_back({k.subcommand, OrderSynopsis(k), OrderSummary(k), OrderDetails(k), RunOrder, &k});
        }
        // A second list, because the generated order rows have to come before these. Several
        // details below are put together at run time from shared texts and constants, such as
        // TradeFailures and MailboxWaitDefault, so the help follows when those change.
        std::vector<Subcommand> rest = {
        {"modify",
         "TICKET PRICE SL TP", "change an order (ModifyOrder)",
         "Calls ModifyOrder(TICKET, PRICE, SL, TP): realParam1 the new entry price of a\n"
         "pending order (0 keeps it), realParam2 the stop loss, realParam3 the take profit.\n\n" +
             TradeFailures(),
         RunModify},
        {"close",
         "TICKET [--lots L [--slippage N]]", "close a position (ClosePos, ClosePosParam)",
         "Closes position TICKET with ClosePos; with --lots, closes L lots of it with\n"
         "ClosePosParam(TICKET, slippage, L), intParam the slippage (0 unless given).\n\n"
         "  --lots L       lots to close (partial close)\n"
         "  --slippage N   slippage in points, only with --lots\n\n" +
             TradeFailures(),
         RunClose},
        {"delete",
         "TICKET", "delete a pending order (DeletePos)", "Calls DeletePos(TICKET).\n\n" + TradeFailures(),
         RunDelete},
        {"clear",
         "", "reset the request state in the control block (ClearCash)",
         "Calls ClearCash: command 0, done 0, the three counts -1, errorCode 0, so the\n"
         "next positions/history/account call asks the advisor afresh.\n\n"
         "exit: 0, or 9 terminal closed.\n",
         RunClear},
        {"init",
         "[PATH] [--terminal N] [--copy-library 32|64] [--force]",
         "write terminal.dat here for a terminal found or given",
         "Writes " TALVIN_TERMINAL_DAT " in the working folder: the path of the terminal's program,\n"
         "as Start reads it. Without PATH the terminal is found by the MetaTrader 4 data\n"
         "folders, %APPDATA%\\MetaQuotes\\Terminal\\<id>, each of which names its terminal's\n"
         "install folder in origin.txt; the program is terminal.exe there. When several\n"
         "are found they are listed, and --terminal N picks one. PATH names the program,\n"
         "or the folder that holds terminal.exe. An existing " TALVIN_TERMINAL_DAT " is left\n"
         "alone unless --force is given. Prints what it wrote.\n\n"
         "  --terminal N          the Nth terminal of the list (see talvin init without it)\n"
         "  --copy-library 32|64  copy TALVIN2.dll of the host's width here too: from\n"
         "                        talvin.exe's folder, else its x86 or x64 (win32 or win64)\n"
         "                        folder, beside it or one up, else the build's other\n"
         "                        width; the file's own header decides its width\n"
         "  --force               replace " TALVIN_TERMINAL_DAT " (and TALVIN2.dll) if there\n\n"
         "exit: 0 written; 247 nothing written (no terminal found, a file there without\n"
         "--force, a path that is no file); 252 bad command line, or several terminals\n"
         "found and none picked.\n",
         RunInit},
        {"start",
         "", "start the terminal and wait until it is ready (Start)",
         "Calls Start: reads " TALVIN_TERMINAL_DAT " in the working folder, starts the terminal\n"
         "when none runs and waits until the status word is 0. It may show message\n"
         "boxes and wait for the user.\n\n"
         "exit: 0 ready, 255 not ready (-1; the journal tells why).\n",
         RunStart},
        {"finish",
         "", "close the terminal's window (Finish)",
         "Calls Finish: sends WM_CLOSE to the terminal window and waits 5 s.\n\n"
         "exit: 0, or 255 when the window could not be found a second time (-1).\n",
         RunFinish},
        {"journal",
         "", "the journal's last message (LastError)",
         "Prints what LastError returns (byte for byte to a pipe or a file): the text\n"
         "after the '*' of the last line of " TALVIN_PROTOKOL_DAT " in the working folder.\n\n" +
             TextPageNote() + "\nexit: 0.\n",
         RunJournal},
        {"inspect",
         "", "the control block's fields as they stand, read only",
         "Opens \"MMFSharedDataX1\" for reading only and prints every field with its\n"
         "offset and meaning: the pending command, done, the counts, the parameters,\n"
         "serverTime as UTC, errorCode and errorText; then which of the other blocks\n"
         "exist. It never writes and does not load TALVIN2.dll, so it shows what the\n"
         "advisor left while the library is not involved.\n\n"
         "exit: 0, or 251 when the control block does not exist (no advisor running).\n",
         RunInspect},
        {"doctor",
         "[--json] [--mailbox-wait S]", "check terminal, files and advisor as the library sees them",
         "Checks, line by line, what the library needs, and says what holds and what\n"
         "does not, each failure with a hint of what to do:\n"
         "  files     the working folder, " TALVIN_TERMINAL_DAT " (its first line an existing file),\n"
         "            " TALVIN_PROTOKOL_DAT " (opened for appending, nothing written)\n"
         "  terminal  a window whose title holds " TALVIN_TERMINAL_KEYWORDS_TEXT ",\n"
         "            the status word's bits\n"
         "  advisor   the six blocks (present, large enough), serverTime moving (watched\n"
         "            up to 3 s), the quotes and how old they are, the mailbox free, and\n"
         "            one bar request through the library: HistoryKot of 2 M1 bars of\n"
         "            the first quoted symbol, timed, its done, errorCode and barCount\n"
         "Safe beside a running robot: blocks are read with FILE_MAP_READ only, no trade\n"
         "command, no ClearCash, Start or Finish. A command already in the mailbox is\n"
         "waited for (at most S seconds, default " +
             MailboxWaitDefault() +
             ") rather than overwritten; if it stays,\n"
             "the bar request is left out. A healthy run takes about 2 s; a silent advisor\n"
             "costs the library's " +
             std::to_string(TALVIN_BAR_COMPLETION_SECONDS) +
             " s.\n\n"
             "Marks: [ok] holds, [!!] does not (a hint follows), [--] not checked.\n\n"
             "  --json             the checks as JSON (texts in UTF-8)\n"
             "  --mailbox-wait S   wait at most S seconds for a busy mailbox (default " +
             MailboxWaitDefault() +
             ")\n\n"
             "exit: 0 all good; 248 the terminal or the files are the problem (also when the\n"
             "advisor has problems too: the library stops there first); 249 the bridge\n"
             "advisor is the problem.\n",
         RunDoctor},
        {"trace",
         "FILE [--csv] [--top N]", "sum up the library's call trace (TALVIN2_TRACE) per export",
         "Reads a trace file the library writes when TALVIN2_TRACE names one (one line per\n"
         "call: time, thread, export, arguments, result, milliseconds, block accesses,\n"
         "pauses, journal code) and prints per export: calls, failures (calls that wrote\n"
         "a journal line) by journal code, median, 90th percentile (nearest rank) and\n"
         "longest duration; then the N slowest calls of each export with their\n"
         "arguments. Lines that are not trace lines are skipped and counted.\n\n"
         "  --csv     one line per export, with its slowest call, for a spreadsheet\n"
         "  --top N   slowest calls shown per export (default 3)\n\n"
         "exit: 0; 252 when FILE cannot be opened.\n",
         RunTrace},
        {"report",
         "[--out FILE]", "the account's trading statistics, and an HTML report of them",
         "Reads HistoryPos, OpenPos and Account and prints the statistics of the closed\n"
         "trades: trades, winners, losers, gross profit and loss, net profit, profit\n"
         "factor, expected payoff, maximal drawdown of the balance (money and percent of\n"
         "its peak), largest and average win and loss, longest runs; then writes them\n"
         "with the account, the balance curve and every trade as one self-contained\n"
         "HTML page. A trade is a closing history record (a partial close counts);\n"
         "deleted pending orders are not trades. Deposits and withdrawals are not in\n"
         "the lists: the balance curve starts from the balance now minus the trades'\n"
         "net profit.\n\n"
         "  --out FILE   the page (default talvin-report.html in the working folder)\n\n"
         "exit: 0; a list's or Account's failure result as for history; 252 when FILE\n"
         "cannot be written.\n",
         RunReport},
        };
        // Joins the two lists; the resulting sequence is the order in which MainHelp prints the
        // rows and FindSubcommand searches them.
        t.insert(t.end(), rest.begin(), rest.end());
        return t;
    }();
    return table;
}

const Subcommand* FindSubcommand(const std::string& name) {
    // The name must match exactly, including case, and abbreviations are not accepted. If two rows
    // had the same name, the first would win and the second could not be reached.
    for (const Subcommand& s : Subcommands()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// Derives the parsing rules from a usage line by splitting it at white space and tracking the
// bracket depth. "TICKET [--lots L [--slippage N]]" gives one required positional and two options,
// lots and slippage, both with a value. "[PATH] [--force]" gives at least 0 and at most 1
// positional, and the option force without a value.
UsageRules RulesOf(const std::string& usage) {
    UsageRules rules;
    std::vector<std::string> words;
    std::istringstream in(usage);
    for (std::string w; in >> w;) words.push_back(w);
    int depth = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // core is the word without its brackets; words[i] keeps them, which the look at the
        // following word relies on.
        std::string core = words[i];
        size_t opens = 0;
        while (opens < core.size() && core[opens] == '[') ++opens;
        core.erase(0, opens);
        depth += static_cast<int>(opens);
        // The depth is taken after the opening brackets and before the closing ones. For "[PATH]"
        // it is 1, which marks the word as optional, although the depth is back at 0 after the
        // word.
        const int inside = depth;
        size_t closes = 0;
        // Counts the closing brackets at the end of the word. The count also decides below whether
        // an option can have a value: in "[--csv]" the bracket closes at once, so no value
        // follows.
        while (!core.empty() && core.back() == ']') {
            core.pop_back();
            ++closes;
        }
        depth -= static_cast<int>(closes);
        // Options are told from positionals by the leading "--", once the brackets are off. They
        // are stored without it, so "--csv" becomes "csv". The bracket depth plays no part in
        // whether an option is required; the rules record only its name and whether it takes a
        // value.
        if (core.rfind("--", 0) == 0) {
            // A value word follows the option within the option's brackets.
            const bool takesValue = closes == 0 && i + 1 < words.size() && words[i + 1][0] != '[' &&
                                    words[i + 1].rfind("--", 0) != 0;
            // An option takes the next word as its value unless its own bracket closes first, or
            // that word opens a bracket or starts with "--". A usage line that put a positional
            // straight after an unbracketed option would therefore turn that positional into the
            // option's value.
            rules.options.push_back({core.substr(2), takesValue});
            if (takesValue) {
                // Steps over the value word so that it is not counted as a positional as well.
                ++i;
                const std::string& value = words[i];
                // The skipped word may carry closing brackets, which still have to be counted. In
                // "[--lots L [--slippage N]]" the depth is 2 at N, and the two brackets in "N]]"
                // bring it back to 0; without this, words after it would look optional.
                for (char ch : value) depth -= ch == ']' ? 1 : 0;
            }
            continue;
        }
        // Each word that is no option raises the maximum, and only those outside brackets raise
        // the minimum. "SYMBOL TIMEFRAME COUNT [--csv]" ends with both at 3.
        ++rules.maxPositionals;
        if (inside == 0) ++rules.minPositionals;
    }
    return rules;
}

std::string MainHelp() {
    std::string h = MainHelpHead();
    for (const Subcommand& s : Subcommands()) {
        char line[200];
        // Names are padded to 11 columns so that the summaries line up. The buffer limits a line
        // to 199 characters: with a name of up to 11, a summary of up to 184 fits together with
        // its line break, and anything longer is cut.
        std::snprintf(line, sizeof line, "  %-11s %s\n", s.name.c_str(), s.summary.c_str());
        h += line;
    }
    h += "\n" + ExitCodeText() + "\n" + TextPageNote();
    return h;
}

std::string SubcommandHelp(const std::string& name) {
    const Subcommand* s = FindSubcommand(name);
    if (!s) return "";
    // The full stop after the summary is added here, so summaries in the table are written without
    // one. An empty usage adds no space after the name.
    return "usage: talvin " + s->name + (s->usage.empty() ? "" : " " + s->usage) + "\n\n" + s->summary + ".\n\n" +
           s->details;
}

int Run(const std::vector<std::string>& args, const Env& env) {
    std::string dll, dir;
    size_t i = 0;
    // Readable is the mode until an option changes it. The two lambdas below capture text by
    // reference, so each message uses the mode in force when it is printed.
    TextOutput text = TextOutput::Readable;
    auto err = [&](const std::string& s) { Emit(env, text, env.err, s); };
    auto out = [&](const std::string& s) { Emit(env, text, env.out, s); };
    // Reads options up to the first word that does not start with a dash. A lone "-" or an empty
    // word also ends the loop and is then looked up as a subcommand.
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        const std::string& a = args[i];
        // Takes effect where it stands: options before it have been applied, those after it are
        // not looked at. An unknown option in front of it is reported instead of the help.
        if (a == "--help" || a == "-h") {
            out(MainHelp());
            return EXIT_OK;
        }
        if (a == "--bytes" || a == "--raw" || a == "--utf8") {
            // The two names --bytes and --raw mean the same mode. When several of these options
            // are given, the last one decides.
            text = a == "--utf8" ? TextOutput::Utf8 : TextOutput::Bytes;
            ++i;
            continue;
        }
        // target is where the value goes, and it stays null for a word that is neither --dll nor
        // --dir in this two-word form.
        std::string* target = a == "--dll" ? &dll : a == "--dir" ? &dir : nullptr;
        std::string value;
        if (!target && (a.rfind("--dll=", 0) == 0 || a.rfind("--dir=", 0) == 0)) {
            // The two names first differ at index 3, 'l' in "--dll=" and 'i' in "--dir=". Both
            // prefixes are 6 characters long, hence the substr(6). An empty value after the equals
            // sign leaves the option as if it had not been given.
            target = a[3] == 'l' ? &dll : &dir;
            value = a.substr(6);
        } else if (target) {
            if (i + 1 >= args.size()) {
                err("talvin: " + a + " needs a value\n");
                return EXIT_USAGE;
            }
            // The next word is taken whatever it looks like, even with a leading dash. The index
            // moves to the value here and past it at the end of the loop.
            value = args[++i];
        } else {
            err("talvin: unknown option " + a + " (talvin --help)\n");
            return EXIT_USAGE;
        }
        *target = value;
        ++i;
    }
    if (i >= args.size()) {
        // Without a subcommand the help goes to the error stream with the usage exit code, while a
        // requested --help goes to the output stream with EXIT_OK.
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
    // Everything after the subcommand's name is judged by that row's rules, not by the global loop
    // above.
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    const UsageRules rules = RulesOf(s->usage);
    const bool ok = ParseArgs(rest, rules.options, parsed, error);
    // Help wins over mistakes: when parsing failed, a --help anywhere in the words still prints
    // the subcommand's help instead of the error. The argument counts are checked only afterwards,
    // so --help needs no positionals.
    if (parsed.help || (!ok && std::find(rest.begin(), rest.end(), "--help") != rest.end())) {
        out(SubcommandHelp(s->name));
        return EXIT_OK;
    }
    // Serves only the usage messages below. The handler gets a second Context, because this one
    // copied dll before it was made absolute.
    Context usage(env, dll, text);
    if (!ok) return Usage(usage, *s, error);
    if (parsed.positionals.size() < rules.minPositionals) return Usage(usage, *s, "too few arguments");
    if (parsed.positionals.size() > rules.maxPositionals) {
        // Indexes count from 0, so maxPositionals is the index of the first surplus word. For
        // quote the maximum is 1, and "quote EURUSD M5" names M5.
        return Usage(usage, *s, "unexpected argument '" + parsed.positionals[rules.maxPositionals] + "'");
    }
    // A relative --dll names a file from where the tool was started; once
    // --dir has changed the folder it would name another.
    if (!dll.empty() && env.currentDirectory) dll = AbsolutePath(dll, env.currentDirectory());
    Context c(env, dll, text);
    if (!dir.empty()) {
        std::string why;
        // A missing changeDirectory hook counts as a failure, with no reason to print. The folder
        // has to be changed before the handler runs, since the journal and the library's other
        // files are looked up in the current directory.
        if (!env.changeDirectory || !env.changeDirectory(dir, why)) {
            err("talvin: cannot work in " + dir + (why.empty() ? "" : ": " + why) + "\n");
            return EXIT_USAGE;
        }
    }
    // The handler's return value is the program's exit code, passed on unchanged. The handler gets
    // the Context by reference and must not keep it, as it ends with this call.
    return s->run(c, *s, parsed);
}

}  // namespace talvin::tool
