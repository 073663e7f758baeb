/*
 * Turns text into the fields of Faults by two routes: SetFault reads one value string,
 * TakeFaultArguments reads a run of command-line arguments. Both follow a row of the FaultOptions
 * table, share the number checks in InRange and end in Store, which writes through the row's
 * member pointers. Store comes after the checks, so a rejected value leaves Faults as it was. The
 * table also feeds the name lookup and the help text, so a new row shows up in both.
 */
#include "advisor/fault_options.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "advisor/data_file.h"

namespace talvin::advisor {
namespace {

// '_' and '-' alike, letters in any case.
std::string Folded(const std::string& name) {
    std::string out;
    // tolower is undefined for negative numbers other than EOF, hence the cast for bytes above
    // 127. "Take_Delay_MS" becomes "take-delay-ms".
    for (char c : name) out += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Text of blanks only gives an empty string: b runs up to e and the second loop stops at once.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Decimal, or hexadecimal with 0x; never octal.
bool ToNumber(const std::string& w, long long lo, long long hi, long long& out) {
    // strtoll would take an empty string as 0 with nothing left over, so it has to be refused
    // here.
    if (w.empty()) return false;
    // The sign is stepped over to look for 0x behind it, so "-0x10" is read in base 16 and gives
    // -16.
    const char* digits = w.c_str() + ((w[0] == '-' || w[0] == '+') ? 1 : 0);
    const int base = (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) ? 16 : 10;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(w.c_str(), &end, base);
    // *end catches trailing characters and text without digits: "12ms" stops at 'm', a bare "0x"
    // at 'x'.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The result says whether the word was understood, out says which way it went: "off" returns true
// with out false. Other words leave out alone.
bool ToSwitch(const std::string& v, bool& out) {
    const std::string l = Folded(v);
    if (l == "1" || l == "yes" || l == "true" || l == "on") return out = true, true;
    if (l == "0" || l == "no" || l == "false" || l == "off") return out = false, true;
    return false;
}

constexpr long long MAX_MS = 0xffffffffLL;

// Needs n already checked with InRange for this option, since the casts would cut a larger number
// without notice. The Error row has no member pointer and is told by its kind.
void Store(Faults& f, const FaultOption& o, bool on, long long n, const std::string& text) {
    if (o.flag) f.*o.flag = on;
    if (o.milliseconds) f.*o.milliseconds = static_cast<uint32_t>(n);
    if (o.number) f.*o.number = static_cast<int32_t>(n);
    // Escapes are resolved here, after any trimming, so a blank written as \x20 at the end of the
    // text survives.
    if (o.value == FaultValue::Error) f.error = Outcome::Error(static_cast<int32_t>(n), Unescape(text));
}

bool InRange(const FaultOption& o, const std::string& w, long long& n) {
    return o.value == FaultValue::Milliseconds ? ToNumber(w, 0, MAX_MS, n) : ToNumber(w, INT32_MIN, INT32_MAX, n);
}

}  // namespace

const std::vector<FaultOption>& FaultOptions() {
    using F = Faults;
    // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
    // The help lists options in this order.
    static const std::vector<FaultOption> all = {
        {"silent", nullptr, FaultValue::Switch, "", "", "yes or no",
         "the advisor never takes a command", &F::silent, nullptr, nullptr},
        {"take-delay-ms", "take-delay", FaultValue::Milliseconds, "MS", "milliseconds", "a number of milliseconds",
         "it takes a command this late", nullptr, &F::takeDelayMs, nullptr},
        {"answer-delay-ms", "answer-delay", FaultValue::Milliseconds, "MS", "milliseconds",
         "a number of milliseconds", "it answers this late", nullptr, &F::answerDelayMs, nullptr},
        {"error", nullptr, FaultValue::Error, "CODE TEXT", "a code and a text",
         "an error code and text, such as \"134 not enough money\"", "it answers every command with this error",
         nullptr, nullptr, nullptr},
        {"done-value", "done", FaultValue::Number, "N", "a number", "a whole number",
         "it marks a request done with this value (1)", nullptr, nullptr, &F::doneValue},
        {"leave-command", nullptr, FaultValue::Switch, "", "", "yes or no",
         "it leaves the command code set", &F::leaveCommand, nullptr, nullptr},
        {"abandon", nullptr, FaultValue::Switch, "", "", "yes or no",
         "it takes a command, then exits with code 3", &F::abandon, nullptr, nullptr},
        {"only-command", nullptr, FaultValue::Number, "N", "a code", "a command code",
         "the faults hit this command code only", nullptr, nullptr, &F::onlyCommand},
    };
    return all;
}

// Only the name asked for is folded, so names and aliases in the table must be lower case with
// '-', or they would not match.
const FaultOption* FindFaultOption(const std::string& name) {
    const std::string n = Folded(name);
    for (const FaultOption& o : FaultOptions())
        if (n == o.name || (o.alias && n == o.alias)) return &o;
    return nullptr;
}

// Folded turns '_' back into '-', so the key still finds its row.
std::string FaultKeyName(const char* name) {
    std::string key = name;
    for (char& c : key)
        if (c == '-') c = '_';
    return key;
}

bool SetFault(Faults& faults, const FaultOption& o, const std::string& valueIn, std::string* why) {
    const std::string value = Trimmed(valueIn);
    auto bad = [&] {
        if (why) *why = o.isNot;
        return false;
    };
    bool on = false;
    long long n = 0;
    std::string text;
    switch (o.value) {
        case FaultValue::Switch:
            if (!ToSwitch(value, on)) return bad();
            break;
        case FaultValue::Milliseconds:
        case FaultValue::Number:
            if (!InRange(o, value, n)) return bad();
            break;
        case FaultValue::Error: {
            // "134 not enough money": the code, then the text.
            const size_t cut = value.find_first_of(" \t:");
            // For "134: no money" cut is 3, the code is 134 and the text is trimmed to "no money".
            // With no separator the whole value is the code and the text is empty. A leading ':'
            // leaves an empty code, which ToNumber refuses.
            if (!ToNumber(value.substr(0, cut), INT32_MIN, INT32_MAX, n)) return bad();
            text = cut == std::string::npos ? "" : Trimmed(value.substr(cut + 1));
            break;
        }
    }
    Store(faults, o, on, n, text);
    return true;
}

bool TakeFaultArguments(const std::vector<std::string>& args, size_t* index, Faults& faults, std::string* why) {
    if (why) why->clear();
    // A reference, so each step forward reaches the caller's index, while a below stays bound to
    // the option's own name for the message.
    size_t& i = *index;
    const std::string& a = args[i];
    const FaultOption* o = a.rfind("--", 0) == 0 ? FindFaultOption(a.substr(2)) : nullptr;
    if (!o) return false;
    auto fail = [&] {
        if (why) *why = a + " needs " + o->needs;
        return false;
    };
    long long n = 0;
    std::string text;
    if (o->value != FaultValue::Switch) {
        // The next argument is taken even when it starts with '-', so "--done-value -1" works;
        // another option in its place fails as a number.
        if (i + 1 >= args.size() || !InRange(*o, args[i + 1], n)) return fail();
        ++i;
    }
    if (o->value == FaultValue::Error) {
        if (i + 1 >= args.size()) return fail();
        // For --error at index 0, the code is at 1 and the text at 2, where the index stays. The
        // text is not inspected, even if it looks like an option.
        text = args[++i];
    }
    // A switch named on the command line is turned on; true has no effect on the other kinds,
    // whose flag pointer is null.
    Store(faults, *o, true, n, text);
    return true;
}

std::string FaultArgumentsHelp(const std::string& indent, size_t width) {
    std::string out, line, aliases;
    for (const FaultOption& o : FaultOptions()) {
        std::string item = std::string("--") + o.name;
        if (*o.valueName) item += std::string(" ") + o.valueName;
        // The 3 is the gap between items. With an indent of 2, "--silent" (8) and "--take-delay-ms
        // MS" (18) need 31 characters, so a width of 30 breaks the line. An item too long for the
        // width still gets a line to itself.
        if (!line.empty() && indent.size() + line.size() + 3 + item.size() > width) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : "   ") + item;
        if (o.alias) aliases += std::string(aliases.empty() ? "" : ", ") + "--" + o.alias;
    }
    // The loop writes a line only when the next item does not fit, so the last one is still
    // waiting here.
    if (!line.empty()) out += indent + line + "\n";
    if (!aliases.empty()) out += indent + "(older spellings taken too: " + aliases + ")\n";
    return out;
}

}  // namespace talvin::advisor
