/*
 * Turns the integers of the library and the advisor into exit codes and readable text. The
 * functions depend only on their argument and on fixed tables. DecodeStatus and StatusNames walk
 * the same StatusBits table and strike out each bit they name, so whatever is left over is unknown
 * to both.
 */
#include "tool/results.h"

#include <cstdio>

#include "talvin2.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

// The order of the tests matters: 999 has to be caught before the test for results above 255. So
// 101 stays 101, 999 becomes 9, 300 becomes 254 and -10 becomes 255.
int ExitCodeFor(int32_t result) {
    if (result == 0) return EXIT_OK;
    // A positive result from 247 up to 255 passes through unchanged and then shares its number
    // with one of the tool's own codes.
    if (result == TALVIN_TERMINAL_CLOSED) return EXIT_TERMINAL_CLOSED;
    if (result < 0) return EXIT_NEGATIVE;
    if (result > 255) return EXIT_RESULT_TOO_LARGE;
    return result;
}

// An empty text tells the caller that the code has no meaning listed here, so the caller has to
// word that case.
std::string LibraryCodeMeaning(int32_t code) {
    switch (code) {
    case TALVIN_JOURNAL_LATE_ANSWER:
        return "late answer: an earlier command of this process was answered after its call returned; "
               "taken before the next command was posted";
    case TALVIN_JOURNAL_UNANSWERED:
        return "an earlier command of this process got no answer within 30 s more and was given up "
               "before the next command was posted";
    case TALVIN_LIST_NOT_READ:
        return "the list could not be read: it was asked for or counted, but the count or the list "
               "block could not be read (not an empty list)";
    case TALVIN_ACCOUNT_NOT_READ:
        return "the account was asked for, but the account block could not be read afterwards; "
               "the record is untouched";
    case TALVIN_JOURNAL_LOCK_TIMED_OUT:
        return "another caller held the exchange lock for the call's whole 10 minutes; the exchange "
               "went on without it";
    case TALVIN_JOURNAL_LOCK_UNAVAILABLE:
        return "the exchange lock could be neither opened nor created; the exchange went on without it";
    default:
        return "";
    }
}

// The codes are negative, so the range runs downwards with both ends included: -2 and -16 are
// inside, -1 and -17 are not.
bool LibraryJournalsCode(int32_t code) {
    return code == TALVIN_TERMINAL_CLOSED ||
           (code <= TALVIN_JOURNAL_START_FAILED && code >= TALVIN_JOURNAL_LOCK_UNAVAILABLE);
}

// The order of this table is the order in which both decoders list the known bits, whatever their
// values.
const std::vector<StatusBit>& StatusBits() {
    static const std::vector<StatusBit> bits = {
        {TALVIN_STATUS_TRADE_DISABLED, "TRADE_DISABLED", "trading is prohibited"},
        {TALVIN_STATUS_NO_SERVER, "NO_SERVER", "no connection with the trade server"},
        {TALVIN_STATUS_DLL_DISABLED, "DLL_DISABLED", "the terminal does not allow calls into libraries"},
        {TALVIN_STATUS_LOW_BALANCE, "LOW_BALANCE", "less than 1000 on the account"},
        {TALVIN_STATUS_LIBRARY_DENIED, "LIBRARY_DENIED", "access to the library is not allowed"},
        {TALVIN_STATUS_NO_CONTROL_BLOCK, "NO_CONTROL_BLOCK",
         "the control block cannot be opened: the bridge advisor is not running"},
        {TALVIN_STATUS_NO_TERMINAL, "NO_TERMINAL", "no terminal window exists"},
        {TALVIN_STATUS_NO_ADVISOR, "NO_ADVISOR", "the bridge advisor is not attached"},
    };
    return bits;
}

std::vector<std::string> DecodeStatus(int32_t status) {
    std::vector<std::string> lines;
    auto line = [&](uint32_t value, const char* name, const char* meaning) {
        // A longer line would be cut at 159 characters; snprintf still ends it with a zero.
        char b[160];
        // The cast makes the argument fit %lu whatever type uint32_t is on the platform. The width
        // of 3 is a minimum, so large bit values are printed in full.
        std::snprintf(b, sizeof b, "bit %3lu  %-16s  %s", static_cast<unsigned long>(value), name, meaning);
        lines.push_back(b);
    };
    // Worked on as unsigned, so a negative status is simply one with the top bit set.
    uint32_t rest = static_cast<uint32_t>(status);
    for (const StatusBit& b : StatusBits()) {
        if (rest & static_cast<uint32_t>(b.value)) {
            line(static_cast<uint32_t>(b.value), b.name, b.meaning);
            // Struck out so that the loop below reports only bits the table does not name.
            rest &= ~static_cast<uint32_t>(b.value);
        }
    }
    // These follow in ascending order, one line per bit.
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t v = 1u << bit;
        if (rest & v) line(v, "UNKNOWN", "not a known status bit");
    }
    return lines;
}

std::string StatusNames(int32_t status) {
    std::string names;
    uint32_t rest = static_cast<uint32_t>(status);
    for (const StatusBit& b : StatusBits()) {
        if (rest & static_cast<uint32_t>(b.value)) {
            names += (names.empty() ? "" : ", ") + std::string(b.name);
            rest &= ~static_cast<uint32_t>(b.value);
        }
    }
    // Unlike DecodeStatus, this gives the unknown bits as one sum: if 1024 and 2048 were both
    // unknown, the text would end in "UNKNOWN 3072".
    if (rest) names += (names.empty() ? "" : ", ") + std::string("UNKNOWN ") + std::to_string(rest);
    return names;
}

std::string CommandName(int32_t command) {
    switch (command) {
    case TALVIN_CMD_NONE: return "none (mailbox free)";
    case TALVIN_CMD_HISTORY: return "position history";
    case TALVIN_CMD_OPEN: return "open positions";
    case TALVIN_CMD_ACCOUNT: return "account values";
    case TALVIN_CMD_BARS: return "bar history";
    case TALVIN_CMD_MODIFY: return "modify order";
    case TALVIN_CMD_CLOSE_PARAM: return "close with parameters";
    case TALVIN_CMD_CLOSE: return "close position";
    case TALVIN_CMD_DELETE: return "delete order";
    default: break;
    }
    // The new-position commands are a range, not single codes: the distance from
    // TALVIN_CMD_NEW_BASE is the order type, which supplies the rest of the name.
    if (command >= TALVIN_CMD_NEW_BASE && command <= TALVIN_CMD_NEW_LAST) {
        return std::string("new position: ") + TalvinOrderTypeName(command - TALVIN_CMD_NEW_BASE);
    }
    return "unknown code";
}

std::string HistoryReasonName(int16_t reason) {
    // A null name marks a reason outside the known ones; it must be tested before a std::string is
    // made of it.
    const char* name = TalvinReasonName(reason);
    return name ? name : std::to_string(reason);
}

}  // namespace talvin::tool
