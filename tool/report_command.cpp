/*
 * Fetches the closed trades, the open positions and the account from the library, computes the
 * statistics, prints them and writes the HTML page. Any fetch that fails ends the run before
 * anything is printed to out or the file is opened. Each buffer is filled with a recognisable
 * pattern before its call, so that a record the library left alone can be told from real data.
 * ReportRecordOf and the helpers convert money to whole cents and times to Unix seconds on the way
 * into the page.
 */
#include "tool/report_command.h"

#include <cmath>
#include <cstring>

#include "tool/format.h"
#include "tool/order_kinds.h"
#include "tool/results.h"
#include "talvin2_blocks.h"

namespace talvin::tool {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to this source.
const char* const REPORT_NOTE =
    "Deposits and withdrawals are not in the lists the library returns: the balance curve starts from "
    "the balance now minus the net profit of the closed trades, and runs through them in closing order, "
    "as if no money had come in or gone out. The history is what the terminal shows (a real terminal: "
    "the period its history tab is set to). Pending orders deleted or cancelled before they filled are "
    "not trades.";

namespace {

// The library writes every posClearedInt as 0: what stays -1 was never written.
constexpr int32_t UNWRITTEN = -1;
// The records made ready for one list. A result above this exceeds any possible count of written
// records and is reported as a failure.
constexpr size_t RECORDS = 10000;
constexpr double UNIX_EPOCH_DAYS = 25569.0;   // 1970-01-01 as a date-time

// Rounds instead of cutting off: 0.29 * 100 comes out just below 29 in a double, and truncation
// would lose the cent.
int64_t Cents(double money) { return std::llround(money * 100.0); }

int64_t UnixOf(double dateTime) {
    // Written as !(x > 0) so that NaN is caught too; zero and negative times also become 0. A
    // valid 25570.5 is 1.5 days after the epoch, or 129600 seconds.
    if (!(dateTime > 0) || !std::isfinite(dateTime)) return 0;
    return std::llround((dateTime - UNIX_EPOCH_DAYS) * 86400.0);
}

// Writes by length and without a format string, so a percent sign in the text is printed as it
// stands.
void Say(FILE* f, const std::string& s) { std::fwrite(s.data(), 1, s.size(), f); }

// One list through its export; false after saying why.
bool ReadList(TalvinHistoryPosFn fn, const char* what, std::vector<report::TradeRecord>* into, FILE* err,
              int* exit) {
    std::vector<TalvinPosition> records(RECORDS);
    for (TalvinPosition& p : records) {
        std::memset(&p, 0, sizeof p);
        p.posClearedInt = UNWRITTEN;
    }
    const int32_t r = fn(records.data());
    size_t written = 0;
    while (written < records.size() && records[written].posClearedInt != UNWRITTEN) ++written;
    // A result is accepted as a count only if that many records from the front were written; a
    // positive failure code fails this when fewer were.
    if (r < 0 || static_cast<size_t>(r) > written) {
        Say(err, std::string("talvin report: ") + what + ": result " + std::to_string(r) +
                     (r == TALVIN_TERMINAL_CLOSED ? ": terminal closed" : ": the list could not be read") + "\n");
        *exit = ExitCodeFor(r);
        return false;
    }
    // Appending starts only after the checks, so a failed list adds nothing to into.
    for (int32_t k = 0; k < r; ++k) into->push_back(ReportRecordOf(records[k]));
    return true;
}

}  // namespace

report::TradeRecord ReportRecordOf(const TalvinPosition& p) {
    report::TradeRecord r;
    r.ticket = p.posNumber1;
    r.symbol = BoundedText(p.posText, sizeof p.posText);
    r.type = p.posWord1;
    r.lots = p.posValue1;
    r.openTime = UnixOf(p.posTime1);
    r.closeTime = UnixOf(p.posTime2);
    r.openPrice = p.posValue2;
    r.stopLoss = p.posValue3;
    r.takeProfit = p.posValue4;
    r.closePrice = p.posValue5;
    r.profitCents = Cents(p.posValue6);
    r.reason = p.posWord2;
    // The record's digits are not read from the library but derived from the symbol, as for the
    // prices the tool prints.
    r.digits = DefaultDigits(r.symbol);
    return r;
}

int RunReportCommand(const Exports& api, const std::string& outPath, FILE* out, FILE* err) {
    report::ReportPage page;
    int exit = EXIT_OK;
    if (!ReadList(api.HistoryPos, "HistoryPos", &page.history, err, &exit)) return exit;
    if (!ReadList(api.OpenPos, "OpenPos", &page.open, err, &exit)) return exit;
    TalvinAccount account;
    // The copy keeps the pattern for comparison by bytes; as doubles, all bits set is NaN, which
    // does not even equal itself.
    std::memset(&account, 0xFF, sizeof account);
    const TalvinAccount untouched = account;
    const int32_t r = api.Account(&account);
    if (r != 0 || std::memcmp(&account, &untouched, sizeof account) == 0) {
        Say(err, "talvin report: Account: result " + std::to_string(r) +
                     (r == 0 ? ": the record was not written (is the advisor running?)" : "") + "\n");
        // A result of 0 with an untouched record is still a failure, and ExitCodeFor would turn
        // that 0 into EXIT_OK.
        return r == 0 ? EXIT_NEGATIVE : ExitCodeFor(r);
    }
    page.account = {true, Cents(account.accountValue1), Cents(account.accountValue2), Cents(account.accountValue3),
                    Cents(account.accountValue4)};
    page.title = "Account report";
    page.source = "written by talvin report from HistoryPos, OpenPos and Account";
    page.notes.push_back(REPORT_NOTE);

    const report::Statistics stats = report::PageStatistics(page);
    Table t({"", ""}, {true, false});
    for (const report::Figure& f : report::Figures(stats)) t.Add({f.label, f.value});
    std::string text = t.Render();
    // Without a newline, find gives npos, npos + 1 wraps to 0, and nothing is erased.
    text.erase(0, text.find('\n') + 1);   // the empty header line
    Say(out, text);
    Say(out, std::to_string(page.history.size()) + " history records, " + std::to_string(page.open.size()) +
                 " open; balance " + report::MoneyText(page.account.balanceCents) + "\n");
    Say(out, std::string("note: deposits and withdrawals are not in the lists; the balance curve assumes none\n"));

    const std::string html = report::RenderReport(page);
    // Binary mode keeps the C library on Windows from turning each newline into two characters.
    FILE* f = std::fopen(outPath.c_str(), "wb");
    const bool ok = f && std::fwrite(html.data(), 1, html.size(), f) == html.size();
    // Closed even after a short write, so the handle is not leaked. The result counts because
    // buffered data may reach the disk only here.
    const bool closed = f && std::fclose(f) == 0;
    // The figures are already printed by now; only the page is lost, and the exit code says so.
    if (!ok || !closed) {
        Say(err, "talvin report: cannot write " + outPath + "\n");
        return EXIT_USAGE;
    }
    Say(out, "report " + outPath + "\n");
    return EXIT_OK;
}

}  // namespace talvin::tool
