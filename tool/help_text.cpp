/*
 * Supplies the help texts of the talvin command line: the help of one subcommand, looked up by
 * name, and the general pieces such as the usage head and the exit codes. Most subcommands have
 * their text written out in MakeTable, while those that open orders get theirs generated from the
 * OrderKinds() table by the three Order functions. HelpOf builds the whole table on its first call
 * and hands out pointers into it, so the table must not change afterwards. Some numbers in the
 * prose come from constants and defaults of other headers; the rest are typed in and have to be
 * kept in step by hand. Nothing is printed here, the functions only return text.
 */
#include "help_text.h"

#include <map>

#include "doctor_probe.h"
#include "order_kinds.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// The file name is joined in by the compiler, so TALVIN_TERMINAL_DAT has to stay a macro for a
// string literal; a constant or a std::string would not compile here. The "exit:" lines in
// MakeTable repeat many of these codes, such as 9, 248, 249, 250 and 252, so a changed code has to
// be changed there too.
const char EXIT_TABLE[] =
    "exit codes:\n"
    "  0        success (the export returned 0, or a count of records)\n"
    "  1..255   the export's failure result as it is: 1 " TALVIN_TERMINAL_DAT " missing, 101 the advisor\n"
    "           did not finish in time, the status word for `status`, the advisor's own codes\n"
    "  9        result 999: terminal closed (no terminal window)\n"
    "  250      bars: no bars (HistoryKot returned 0; the history's depth is told)\n"
    "  248      doctor: the terminal or the files are the problem\n"
    "  249      doctor: the bridge advisor is the problem\n"
    "  251      inspect: no control block, the bridge advisor is not running\n"
    "  252      bad command line\n"
    "  253      TALVIN2.dll or one of its exports not found\n"
    "  254      a failure result above 255 other than 999 (printed in full)\n"
    "  255      result -1 (or any other negative result)\n";

// Used in two places, the help of `journal` and TextPageNote, so the wording must make sense both
// inside a subcommand's help and on its own.
const char TEXT_NOTE[] =
    "Texts of the library and the advisor (journal, error texts) are code page 1251 bytes. On a\n"
    "console (Windows, or Wine in a terminal) they are shown readably whatever its code page;\n"
    "to a pipe or a file the tool writes the 1251 bytes as they are (iconv -f cp1251 reads\n"
    "them). --utf8 writes UTF-8 wherever the output goes, --bytes the 1251 bytes even to a\n"
    "console.\n";

// Shared by the help of the order subcommands and, through TRADE_FAILURES, by modify, close and
// delete. It ends with a line break because both append further "code: meaning" lines directly
// after it.
const char FAILURE_RESULTS[] =
    "results: 999 terminal closed (exit 9), 101 the advisor did not finish in time, any other\n"
    "code is the advisor's error (its text from the journal is shown). The library journals\n"
    "every code of the advisor's and none of its own 1, 101 and -1, so a result whose call\n"
    "wrote a journal line of its code is the advisor's, whatever number it shares.\n";

// Reads the default from a freshly built ProbeOptions, so the help of `doctor` follows when that
// default changes. The field is in milliseconds, the --mailbox-wait option in seconds, hence the
// division: 5000 would be shown as 5.
std::string MailboxWaitDefault() { return std::to_string(ProbeOptions{}.mailboxWaitMs / 1000); }

// Derives the argument line from the same OrderKind that OrderDetails describes, so a slot added
// to a kind shows up in both without editing text here.
std::string OrderSynopsis(const OrderKind& k) {
    std::string s = KindTakesPrice(k) ? "SYMBOL LOTS PRICE" : "SYMBOL LOTS";
    // The options appear in the order of OPTION_SLOTS, not in the order in which the kind passes
    // them to NewPos; OrderDetails shows that order. A slot the kind does not carry is left out,
    // so the line offers only options that have a place to go.
    for (Slot slot : OPTION_SLOTS) {
        if (KindCarries(k, slot)) s += std::string(" [--") + SlotOption(slot) + " N]";
    }
    // --digits is no value of its own but the power of ten that scales PRICE, so it is offered
    // only where the price travels as whole points.
    if (KindCarries(k, Slot::PricePoints)) s += " [--digits D]";
    return s;
}

// The pending flag picks both the verb and the noun: a kind with title T reads "place a T order
// (NewPos)" when pending and "open a T position (NewPos)" otherwise. The article is fixed as "a",
// so a title has to read well after it.
std::string OrderSummary(const OrderKind& k) {
    return std::string(k.pending ? "place a " : "open a ") + k.title +
           (k.pending ? " order (NewPos)" : " position (NewPos)");
}

// Builds the long help in a fixed order: what is opened, where each value goes, the price scaling
// if there is any, then the failure results. Each piece ends with its own line break, so a piece
// can be left out without joining two lines.
std::string OrderDetails(const OrderKind& k) {
    // The command code shown is the sum of TALVIN_CMD_NEW_BASE and the kind's type, so it moves
    // along when either changes. The leading std::string is needed because two plain C strings
    // cannot be added.
    std::string d = std::string("Opens a ") + (k.pending ? "pending order" : "position") + " (" + k.title +
                    ") with NewPos, type " + std::to_string(k.type) + " (command code " +
                    std::to_string(TALVIN_CMD_NEW_BASE + k.type) + ").\nSYMBOL as EUR/USD or EURUSD.\n\nThe values go into NewPos as:\n";
    // These four lines show which value travels in which NewPos parameter, taken from the kind's
    // own slots. The labels are padded to one width so that the slot names line up in a column.
    d += std::string("  intParam   ") + SlotName(k.intParam) + "\n";
    d += std::string("  realParam1 ") + SlotName(k.real1) + "\n";
    d += std::string("  realParam2 ") + SlotName(k.real2) + "\n";
    d += std::string("  realParam3 ") + SlotName(k.real3) + "\n";
    d += "Options left out send 0. Reals reach the advisor at single precision.\n";
    // Only for kinds that send the price as an integer. With D = 5 the price 1.10250 becomes
    // 1.10250 x 100000 = 110250; with D = 3 a price of 150.250 becomes 150250. A wrong D shifts
    // the price by a power of ten, which is why the rule for the default is spelled out.
    if (KindCarries(k, Slot::PricePoints)) {
        d += "PRICE goes as a whole number of points: PRICE x 10^D, D from --digits, else 3\n"
             "for a symbol quoted in JPY and 5 for any other (1.10250 -> 110250).\n";
    }
    d += "\n";
    d += FAILURE_RESULTS;
    // The result numbers come from the constants, but "exit 255" is typed into the text. By
    // EXIT_TABLE a negative result ends as 255, so both lines hold as long as these constants stay
    // negative.
    d += std::to_string(TALVIN_NEWPOS_NO_TERMINAL_DAT) +
         ": " TALVIN_TERMINAL_DAT " is missing in the working folder, nothing was posted (exit 255).\n";
    d += std::to_string(TALVIN_NOT_POSTED) +
         ": no access reached the control block: nothing was posted, a retry is safe (exit 255).\n";
    return d;
}

// For commands on an existing ticket: modify, close and delete. They differ from the order
// subcommands in one point a user has to know: with the terminal file missing the command has
// already been posted, whereas NewPos then posts nothing. That is why OrderDetails does not use
// this text. It is built during static initialisation and read by MakeTable, so HelpOf must not be
// called from the static initialiser of another source file, where this string might not exist
// yet.
const std::string TRADE_FAILURES = std::string(FAILURE_RESULTS) +
                                   std::to_string(TALVIN_NO_TERMINAL_DAT) +
                                   ": " TALVIN_TERMINAL_DAT " is missing: the command was posted but not awaited.\n";

// Returns the table by value; HelpOf calls it once and keeps the result. The key is the subcommand
// as typed, in lower case and without dashes.
std::map<std::string, CommandHelp> MakeTable() {
    // Each entry holds, by position, the argument line, the one-line summary and the full text;
    // swapping two strings still compiles. Adjacent literals merge before any + is applied, so an
    // entry may add a std::string in the middle, but two char arrays need a std::string around one
    // of them, as with TEXT_NOTE. The doctor's waiting times come from MailboxWaitDefault and
    // TALVIN_BAR_COMPLETION_SECONDS, while "ten times" for bars, the 5 s of finish and the default
    // 3 of --top are typed in. The timeframe names listed for bars have to match the table in
    // ParseTimeframe, which also takes MN1.
    std::map<std::string, CommandHelp> t = {
        {"status",
         {"", "the status word (Diagnoz), its bits decoded",
          "Prints the status word that Diagnoz returns and names each set bit.\n"
          "0 means nothing stands in the way; 32 the control block cannot be opened (the\n"
          "bridge advisor is not running); 64 no terminal window; 999 terminal closed.\n\n"
          "exit: 0 for 0, 9 for 999, otherwise the status word when it fits in 1..255\n"
          "(254 when bits above 128 are set).\n"}},
        {"time",
         {"", "the server time (LastTime)",
          "Prints LastTime as yyyy-mm-dd hh:mm:ss and as the raw date-time double.\n"
          "1970-01-01 00:00:00 (25569) means nothing could be read or the advisor left 0.\n\n"
          "exit: 0, or 9 when LastTime returns 999.0 (terminal closed).\n"}},
        {"quote",
         {"SYMBOL", "the current quote of a symbol (TikKot)",
          "Prints bid, ask and the time of the quote that TikKot finds for SYMBOL\n"
          "(EUR/USD or EURUSD).\n\n"
          "exit: 0 found; 255 no quote (-1); 9 terminal closed.\n"}},
        {"bars",
         {"SYMBOL TIMEFRAME COUNT [--csv]", "bar history (HistoryKot), as a table or CSV",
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
          "9 terminal closed, 101 the advisor did not finish, the advisor's code.\n"}},
        {"account",
         {"", "balance, equity, margin, free margin (Account)",
          "Prints the four account values that Account copies.\n\n"
          "exit: 0, or 9 terminal closed. Account returns 0 also when it wrote nothing;\n"
          "the tool then says so.\n"}},
        {"positions",
         {"[--csv]", "open positions and orders (OpenPos)",
          "Prints the records that OpenPos writes: ticket, symbol, type, lots, open time,\n"
          "open price, stop loss, take profit, close time, current price, profit, the tag\n"
          "(the randomTag of the NewPos that opened it) and the advisor's second word. A\n"
          "list the advisor left earlier is used as it stands; `talvin clear` makes the\n"
          "next call ask again. CSV gives the type as its number.\n\n"
          "  --csv   comma-separated values with a header line\n\n"
          "exit: 0 with the list; 9 terminal closed.\n"}},
        {"history",
         {"[--csv]", "closed positions (HistoryPos)",
          "Prints the records that HistoryPos writes, with the columns of `positions`; the\n"
          "last one tells why the record is in the history: closed, stop loss, take profit,\n"
          "deleted, stop out, partly closed (the rest goes on under a new ticket), cancelled.\n"
          "CSV gives the type and the reason as numbers.\n\n"
          "  --csv   comma-separated values with a header line\n\n"
          "exit: 0 with the list; 9 terminal closed.\n"}},
        {"modify",
         {"TICKET PRICE SL TP", "change an order (ModifyOrder)",
          "Calls ModifyOrder(TICKET, PRICE, SL, TP): realParam1 the new entry price of a\n"
          "pending order (0 keeps it), realParam2 the stop loss, realParam3 the take profit.\n\n" +
              TRADE_FAILURES}},
        {"close",
         {"TICKET [--lots L [--slippage N]]", "close a position (ClosePos, ClosePosParam)",
          "Closes position TICKET with ClosePos; with --lots, closes L lots of it with\n"
          "ClosePosParam(TICKET, slippage, L), intParam the slippage (0 unless given).\n\n"
          "  --lots L       lots to close (partial close)\n"
          "  --slippage N   slippage in points, only with --lots\n\n" +
              TRADE_FAILURES}},
        {"delete", {"TICKET", "delete a pending order (DeletePos)", "Calls DeletePos(TICKET).\n\n" + TRADE_FAILURES}},
        {"clear",
         {"", "reset the request state in the control block (ClearCash)",
          "Calls ClearCash: command 0, done 0, the three counts -1, errorCode 0, so the\n"
          "next positions/history/account call asks the advisor afresh.\n\n"
          "exit: 0, or 9 terminal closed.\n"}},
        {"start",
         {"", "start the terminal and wait until it is ready (Start)",
          "Calls Start: reads " TALVIN_TERMINAL_DAT " in the working folder, starts the terminal\n"
          "when none runs and waits until the status word is 0. It may show message\n"
          "boxes and wait for the user.\n\n"
          "exit: 0 ready, 255 not ready (-1; the journal tells why).\n"}},
        {"finish",
         {"", "close the terminal's window (Finish)",
          "Calls Finish: sends WM_CLOSE to the terminal window and waits 5 s.\n\n"
          "exit: 0, or 255 when the window could not be found a second time (-1).\n"}},
        {"journal",
         {"", "the journal's last message (LastError)",
          "Prints what LastError returns (byte for byte to a pipe or a file): the text\n"
          "after the '*' of the last line of " TALVIN_PROTOKOL_DAT " in the working folder.\n\n" +
              std::string(TEXT_NOTE) + "\nexit: 0.\n"}},
        {"inspect",
         {"", "the control block's fields as they stand, read only",
          "Opens \"MMFSharedDataX1\" for reading only and prints every field with its\n"
          "offset and meaning: the pending command, done, the counts, the parameters,\n"
          "serverTime as UTC, errorCode and errorText; then which of the other blocks\n"
          "exist. It never writes and does not load TALVIN2.dll, so it shows what the\n"
          "advisor left while the library is not involved.\n\n"
          "exit: 0, or 251 when the control block does not exist (no advisor running).\n"}},
        {"doctor",
         {"[--json] [--mailbox-wait S]", "check terminal, files and advisor as the library sees them",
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
              "advisor is the problem.\n"}},
        {"trace",
         {"FILE [--csv] [--top N]", "sum up the library's call trace (TALVIN2_TRACE) per export",
          "Reads a trace file the library writes when TALVIN2_TRACE names one (one line per\n"
          "call: time, thread, export, arguments, result, milliseconds, block accesses,\n"
          "pauses, journal code) and prints per export: calls, failures (calls that wrote\n"
          "a journal line) by journal code, median, 90th percentile (nearest rank) and\n"
          "longest duration; then the N slowest calls of each export with their\n"
          "arguments. Lines that are not trace lines are skipped and counted.\n\n"
          "  --csv     one line per export, with its slowest call, for a spreadsheet\n"
          "  --top N   slowest calls shown per export (default 3)\n\n"
          "exit: 0; 252 when FILE cannot be opened.\n"}},
        {"report",
         {"[--out FILE]", "the account's trading statistics, and an HTML report of them",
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
          "cannot be written.\n"}},
    };
    // Runs after the written entries and assigns through [], so a kind whose subcommand equals an
    // existing name, say "close", would silently replace that help. Subcommand names of order
    // kinds therefore have to differ from the names above and from each other.
    for (const OrderKind& k : OrderKinds()) t[k.subcommand] = {OrderSynopsis(k), OrderSummary(k), OrderDetails(k)};
    return t;
}

}  // namespace

// Returns nullptr for an unknown name, so the result has to be checked before use. The match is
// exact: "close" is found, "Close" and "--close" are not.
const CommandHelp* HelpOf(const std::string& name) {
    // Built on the first call, not at program start, which lets MakeTable use TRADE_FAILURES and
    // the order kinds once they are initialised. The language makes this first call thread-safe.
    // As the map is const and lives until the program ends, the returned pointers stay valid and
    // the caller must not free them.
    static const std::map<std::string, CommandHelp> table = MakeTable();
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Ends right after the heading "subcommands:", so the list itself has to be appended by whoever
// prints it.
std::string MainHelpHead() {
    // The order told here is a promise to keep: a relative --dll path is resolved against the
    // starting folder, so that has to happen before --dir changes the working folder. The options
    // in this text stand before SUBCOMMAND; what follows it belongs to the subcommand.
    return "talvin - calls TALVIN2.dll the way a host program does\n\n"
           "usage: talvin [--dll PATH] [--dir DIR] [--utf8 | --bytes] SUBCOMMAND [ARGS...]\n"
           "       talvin SUBCOMMAND --help\n\n"
           "  --dll PATH   load this TALVIN2.dll (default: the one beside talvin.exe, then the\n"
           "               normal search); a relative PATH is taken from the folder talvin\n"
           "               was started in, before --dir changes it\n"
           "  --dir DIR    work in DIR: the library's working folder, where it reads " TALVIN_TERMINAL_DAT "\n"
           "               and writes " TALVIN_PROTOKOL_DAT " (default: the current directory)\n"
           "  --utf8       texts as UTF-8, to a console, a pipe or a file alike\n"
           "  --bytes      texts as the 1251 bytes they are, even to a console (also --raw)\n\n"
           "subcommands:\n";
}

std::string ExitCodeText() { return EXIT_TABLE; }

// The same constant that the help of `journal` embeds, so the two explanations cannot drift apart.
std::string TextPageNote() { return TEXT_NOTE; }

}  // namespace talvin::tool
