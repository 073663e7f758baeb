/*
 * Builds help texts, some from fixed literals and the order kinds' from an OrderKind row.
 * Synopsis, summary and details read the same row, so a changed row changes all three together.
 * OrderDetails and TradeFailures both start their failure notes from FAILURE_RESULTS and add
 * result codes taken from the protocol constants. Nothing is stored between calls.
 */
#include "tool/help_text.h"

#include "tool/doctor_probe.h"
#include "tool/order_kinds.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// The file name is joined in by the compiler, so TALVIN_TERMINAL_DAT has to stay a macro for a
// string literal; a pointer or std::string would not compile here. The exit codes are typed as
// text, so a changed EXIT_ constant has to be carried over by hand.
const char EXIT_TABLE[] =
    "exit codes:\n"
    "  0        success (the export returned 0, or a count of records)\n"
    "  1..255   the export's failure result as it is: 1 " TALVIN_TERMINAL_DAT " missing, 101 the advisor\n"
    "           did not finish in time, the status word for `status`, the advisor's own codes\n"
    "  9        result 999: terminal closed (no terminal window)\n"
    "  247      init: nothing written (no terminal found, a file there without --force)\n"
    "  250      bars: no bars (HistoryKot returned 0; the history's depth is told)\n"
    "  248      doctor: the terminal or the files are the problem\n"
    "  249      doctor: the bridge advisor is the problem\n"
    "  251      inspect: no control block, the bridge advisor is not running\n"
    "  252      bad command line\n"
    "  253      TALVIN2.dll or one of its exports not found\n"
    "  254      a failure result above 255 other than 999 (printed in full)\n"
    "  255      result -1 (or any other negative result)\n";

const char TEXT_NOTE[] =
    "Texts of the library and the advisor (journal, error texts) are code page 1251 bytes. On a\n"
    "console (Windows, or Wine in a terminal) they are shown readably whatever its code page;\n"
    "to a pipe or a file the tool writes the 1251 bytes as they are (iconv -f cp1251 reads\n"
    "them). --utf8 writes UTF-8 wherever the output goes, --bytes the 1251 bytes even to a\n"
    "console.\n";

// Ends with a line feed, because both users append their own result lines directly after it.
const char FAILURE_RESULTS[] =
    "results: 999 terminal closed (exit 9), 101 the advisor did not finish in time, any other\n"
    "code is the advisor's error (its text from the journal is shown). The library journals\n"
    "every code of the advisor's and none of its own 1, 101 and -1, so a result whose call\n"
    "wrote a journal line of its code is the advisor's, whatever number it shares.\n";

}  // namespace

// Read from a default ProbeOptions, so the help follows the real default. The division drops part
// seconds: 1500 ms would show as 1.
std::string MailboxWaitDefault() { return std::to_string(ProbeOptions{}.mailboxWaitMs / 1000); }

std::string OrderSynopsis(const OrderKind& k) {
    std::string s = KindTakesPrice(k) ? "SYMBOL LOTS PRICE" : "SYMBOL LOTS";
    // Options come in the order of OPTION_SLOTS, whatever parameter of the row carries them.
    for (Slot slot : OPTION_SLOTS) {
        if (KindCarries(k, slot)) s += std::string(" [--") + SlotOption(slot) + " N]";
    }
    // Only a price sent as a count of points needs a number of digits to scale it.
    if (KindCarries(k, Slot::PricePoints)) s += " [--digits D]";
    return s;
}

std::string OrderSummary(const OrderKind& k) {
    return std::string(k.pending ? "place a " : "open a ") + k.title +
           (k.pending ? " order (NewPos)" : " position (NewPos)");
}

std::string OrderDetails(const OrderKind& k) {
    // The leading std::string is needed: without it the first + would add two pointers. The
    // command code is the base plus the row's type.
    std::string d = std::string("Opens a ") + (k.pending ? "pending order" : "position") + " (" + k.title +
                    ") with NewPos, type " + std::to_string(k.type) + " (command code " +
                    std::to_string(TALVIN_CMD_NEW_BASE + k.type) + ").\nSYMBOL as EUR/USD or EURUSD.\n\nThe values go into NewPos as:\n";
    // Which value travels in which NewPos parameter differs by kind, so the four lines come from
    // the row and not from fixed text.
    d += std::string("  intParam   ") + SlotName(k.intParam) + "\n";
    d += std::string("  realParam1 ") + SlotName(k.real1) + "\n";
    d += std::string("  realParam2 ") + SlotName(k.real2) + "\n";
    d += std::string("  realParam3 ") + SlotName(k.real3) + "\n";
    d += "Options left out send 0. Reals reach the advisor at single precision.\n";
    // With D 3, a price of 150.250 goes as 150250. The defaults named here, 3 and 5, are those
    // SymbolDigits returns, and the text has to change with them.
    if (KindCarries(k, Slot::PricePoints)) {
        d += "PRICE goes as a whole number of points: PRICE x 10^D, D from --digits, else 3\n"
             "for a symbol quoted in JPY and 5 for any other (1.10250 -> 110250).\n";
    }
    d += "\n";
    d += FAILURE_RESULTS;
    // Kept out of FAILURE_RESULTS because a missing terminal.dat means something else here: NewPos
    // posts nothing, while TradeFailures tells of a command that was posted but not awaited.
    d += std::to_string(TALVIN_NEWPOS_NO_TERMINAL_DAT) +
         ": " TALVIN_TERMINAL_DAT " is missing in the working folder, nothing was posted (exit 255).\n";
    d += std::to_string(TALVIN_NOT_POSTED) +
         ": no access reached the control block: nothing was posted, a retry is safe (exit 255).\n";
    return d;
}

std::string TradeFailures() {
    // The conversion to std::string lets + join the pieces; a char array and a std::string
    // temporary make one text only from there on.
    return std::string(FAILURE_RESULTS) + std::to_string(TALVIN_NO_TERMINAL_DAT) +
           ": " TALVIN_TERMINAL_DAT " is missing: the command was posted but not awaited.\n";
}

std::string MainHelpHead() {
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

std::string TextPageNote() { return TEXT_NOTE; }

}  // namespace talvin::tool
