/*
 * Fills a FixedHandler from a text of one item per line. ParseDataFile cuts out the lines,
 * SplitWords turns each into words, and ParseLine picks the item by its first word and lets a
 * Reader convert the rest. A failure travels back as false with a reason, to which ParseDataFile
 * adds the line number. Items are stored as their lines are read, so those before a bad line stay
 * in the handler.
 */
#include "advisor/data_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace talvin::advisor {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a line into words; a quoted word keeps its escapes for Unescape.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string raw;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // An escape is copied as a pair, so the quote in \" does not end the word. A
                // backslash that is the last byte of the line is taken as plain text, and the word
                // then counts as unterminated.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    raw += line[i];
                    raw += line[i + 1];
                    i += 2;
                    continue;
                }
                if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                raw += line[i++];
            }
            if (!closed) {
                why = "unterminated quoted text";
                return false;
            }
            // The word ends at its closing quote even without a blank after it: "a"b gives two
            // words. An empty pair of quotes gives an empty word, which still counts as a value.
            words.push_back(Unescape(raw));
            continue;
        }
        // Quotes have a meaning only at the start of a word, so ab"c stays one word with the quote
        // in it.
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '\n')
            ++i;
        words.push_back(line.substr(start, i - start));
    }
    return true;
}

bool ToInt64(const std::string& w, long long lo, long long hi, long long& out) {
    if (w.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    // Decimal, or hexadecimal with 0x; never octal, so 010 is ten.
    const char* digits = w.c_str() + ((w[0] == '-' || w[0] == '+') ? 1 : 0);
    // The prefix is looked for behind the sign, so -0x10 selects base 16 and gives -16.
    int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
    long long v = std::strtoll(w.c_str(), &end, base);
    // A rest such as the x in 12x leaves end before the NUL and is refused, as is a word without
    // digits. `out` changes only on success.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Unlike ToInt64, this writes `out` even when it returns false.
bool ToDouble(const std::string& w, double& out) {
    if (w.empty()) return false;
    char* end = nullptr;
    out = std::strtod(w.c_str(), &end);
    return *end == '\0';
}

// Reads the words of one item against a picture: 'i' int32, 'u' uint32,
// 'h' int16, 'd' double, 's' text.
struct Reader {
    explicit Reader(const std::vector<std::string>& w) : words(w) {}
    const std::vector<std::string>& words;
    // Starts at 1 because words[0] is the item name; it moves on only after a value was accepted,
    // so Bad names the right one.
    size_t next = 1;
    std::string why;

    // Has to come before the reading methods, which index words[next] without a bounds check.
    bool Count(size_t n) {
        if (words.size() != n + 1) {
            why = words[0] + " takes " + std::to_string(n) + " values, not " +
                  std::to_string(words.size() - 1);
            return false;
        }
        return true;
    }
    // Returns false so that a reader can report and fail in one statement. For "quote X 1.5 abc 7"
    // the reason is "value 3 (abc) is not a number".
    bool Bad(const char* what) {
        why = "value " + std::to_string(next) + " (" + words[next] + ") is not " + what;
        return false;
    }
    bool I32(int32_t& v) {
        long long x;
        if (!ToInt64(words[next], INT32_MIN, INT32_MAX, x)) return Bad("a 32-bit integer");
        v = static_cast<int32_t>(x);
        ++next;
        return true;
    }
    bool U32(uint32_t& v) {
        long long x;
        // The lower bound 0 refuses negative input, so the cast below cannot turn -1 into a large
        // value.
        if (!ToInt64(words[next], 0, UINT32_MAX, x)) return Bad("an unsigned 32-bit integer");
        v = static_cast<uint32_t>(x);
        ++next;
        return true;
    }
    bool I16(int16_t& v) {
        long long x;
        if (!ToInt64(words[next], INT16_MIN, INT16_MAX, x)) return Bad("a 16-bit integer");
        v = static_cast<int16_t>(x);
        ++next;
        return true;
    }
    bool F64(double& v) {
        if (!ToDouble(words[next], v)) return Bad("a number");
        ++next;
        return true;
    }
    // The limit counts bytes after unescaping, so \x41 counts as one.
    bool Text(std::string& v, size_t maxLen) {
        v = words[next];
        if (v.size() > maxLen) {
            why = "text " + std::to_string(next) + " is longer than " + std::to_string(maxLen);
            return false;
        }
        ++next;
        return true;
    }
};

bool ReadPosition(Reader& r, TalvinBlockPosition& p) {
    // Clearing first supplies the NUL behind posText, since the text is held to one byte less than
    // the field.
    std::memset(&p, 0, sizeof p);
    std::string text;
    // The calls run left to right and stop at the first failure. Their order is the order of the
    // words, so swapping two would put values into the wrong fields.
    if (!r.Count(13) || !r.I32(p.posNumber1) || !r.Text(text, sizeof p.posText - 1) ||
        !r.I16(p.posWord1) || !r.I16(p.posWord2) || !r.I32(p.posNumber2) ||
        !r.U32(p.posUnixTime1) || !r.F64(p.posValue1) || !r.U32(p.posUnixTime2) ||
        !r.F64(p.posValue2) || !r.F64(p.posValue3) || !r.F64(p.posValue4) ||
        !r.F64(p.posValue5) || !r.F64(p.posValue6))
        return false;
    std::memcpy(p.posText, text.data(), text.size());
    return true;
}

// Needs at least one word; ParseDataFile ensures that by skipping blank lines.
bool ParseLine(const std::vector<std::string>& words, FixedHandler& h, uint32_t unixNow,
               std::string& why) {
    Reader r(words);
    const std::string& item = words[0];
    if (item == "status") {
        // The comma expression first copies the reason into why and then returns false; the later
        // items use the same form.
        if (!r.Count(1) || !r.I32(h.status)) return why = r.why, false;
        return true;
    }
    if (item == "servertime") {
        if (words.size() == 2 && words[1] == "now") {
            h.serverTime = unixNow;
            h.serverTimeFollowsClock = true;
            return true;
        }
        bool running = words.size() == 3 && words[2] == "running";
        if (running) {
            // The word count is already known to be three here, so Count is not needed:
            // "servertime 1000 running" reads 1000 as its only number.
            Reader two(words);
            if (!two.U32(h.serverTime)) return why = two.why, false;
            h.serverTimeFollowsClock = true;
            return true;
        }
        if (!r.Count(1) || !r.U32(h.serverTime)) return why = r.why, false;
        // A plain number also stops a clock that an earlier servertime line set running.
        h.serverTimeFollowsClock = false;
        return true;
    }
    if (item == "quote") {
        // The values go into a local first, so a line that fails halfway adds no quote.
        Quote q;
        if (!r.Count(4) || !r.Text(q.symbol, sizeof TalvinBlockQuote::quoteSymbol - 1) || !r.F64(q.bid) || !r.F64(q.ask) ||
            !r.U32(q.unixTime))
            return why = r.why, false;
        h.quotes.push_back(q);
        return true;
    }
    if (item == "account") {
        TalvinAccount a;
        if (!r.Count(4) || !r.F64(a.accountValue1) || !r.F64(a.accountValue2) ||
            !r.F64(a.accountValue3) || !r.F64(a.accountValue4))
            return why = r.why, false;
        // A later account line replaces an earlier one, whereas quotes, bars and positions add up.
        h.account = a;
        return true;
    }
    if (item == "bar") {
        std::string symbol;
        TalvinBlockBar b;
        std::memset(&b, 0, sizeof b);
        // The symbol is held to what the control block's field can carry with a NUL.
        if (!r.Count(7) || !r.Text(symbol, sizeof TalvinControlBlock::symbol - 1) || !r.U32(b.barUnixTime) || !r.F64(b.barValue1) ||
            !r.F64(b.barValue2) || !r.F64(b.barValue3) || !r.F64(b.barValue4) ||
            !r.I32(b.barExtra))
            return why = r.why, false;
        h.bars[symbol].push_back(b);
        return true;
    }
    if (item == "bars-newest-first") {
        if (!r.Count(0)) return why = r.why, false;
        h.barsNewestFirst = true;
        return true;
    }
    if (item == "bars-limit") {
        if (!r.Count(1) || !r.I32(h.maxBarsPerAnswer)) return why = r.why, false;
        return true;
    }
    if (item == "open" || item == "history") {
        TalvinBlockPosition p;
        if (!ReadPosition(r, p)) return why = r.why, false;
        (item == "open" ? h.openPositions : h.history).push_back(p);
        return true;
    }
    if (item == "outcome") {
        int32_t command = 0, code = 0;
        std::string text;
        // The text may be far longer than the error text BridgeAdvisor writes; the cut is made
        // there.
        if (!r.Count(3) || !r.I32(command) || !r.I32(code) || !r.Text(text, 100000))
            return why = r.why, false;
        h.outcomes[command] = Outcome::Error(code, text);
        return true;
    }
    why = "unknown item " + item;
    return false;
}

}  // namespace

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash with nothing behind it stays as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 'x': {
            // Both digits are looked up with a bounds check, and a missing one counts as invalid.
            // \x41 gives 4 * 16 + 1 = 65, the letter A.
            int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                // Only the two bytes read so far are put out; what follows is handled as ordinary
                // text, so \xZ1 comes out unchanged.
                out += "\\x";
                break;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: out += e; break;   // \\ and \" and anything else: the byte itself
        }
    }
    return out;
}

bool ParseDataFile(const std::string& text, FixedHandler& handler, uint32_t unixNow,
                   std::string* error) {
    size_t lineNo = 0;
    size_t pos = 0;
    // With <= an empty text, or one ending in a newline, yields one last empty line, which is
    // skipped. After it pos is size + 1 and the loop ends.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::vector<std::string> words;
        std::string why;
        // Counting \r as blank lets files with CRLF line ends pass, and a '#' may be indented.
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        if (!SplitWords(line, words, why) || !ParseLine(words, handler, unixNow, why)) {
            // lineNo includes skipped lines, so it matches the number an editor shows. The caller
            // may pass null for error.
            if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    return true;
}

}  // namespace talvin::advisor
