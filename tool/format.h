// Text forms and argument parsing of the talvin tool.
//
// Kept free of Windows so the native unit tests can check them: everything
// here works on plain values and strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talvin::tool {

// ---- date-time -----------------------------------------------------------

// "yyyy-mm-dd hh:mm:ss" of a date-time (days since 1899-12-30 00:00, the
// fraction the time of day), brought to the nearest second. Computed with
// the library's civil-date arithmetic (include/talvin2_civil_date.h) in 64 bits on
// the proleptic Gregorian calendar, so it does not
// depend on the user's regional settings the way the library's own texts do.
// Values that are not finite or lie outside years 0001..9999 give
// "invalid (<value>)".
std::string DateTimeText(double dateTime);

// The same text for a Unix time (seconds since 1970-01-01 00:00:00), taken
// as unsigned like every time in a shared block.
std::string UnixTimeText(uint32_t unixSeconds);

// ---- numbers -------------------------------------------------------------

std::string Fixed(double value, int decimals);   // "%.*f"; "nan", "inf" as printf
// The decimals a symbol's prices are quoted to. The library hands the tool
// no symbol's digits (its records carry prices only), so they come from the
// name, as a terminal's own pairs have them: 3 when the quote currency is
// the yen (USDJPY, EURJPY, with a broker's prefix or suffix too: USDJPYm,
// .USDJPY), else 5. Not from the price's size: USDMXN (17.xxxxx) has 5,
// while a yen pair at 99 or at 160 always has 3.
int SymbolDigits(const std::string& symbol);
// A price in the symbol's digits.
std::string Price(double value, const std::string& symbol);
std::string Exact(double value);                 // shortest "%.17g"-style text that reads back

// ---- parsing -------------------------------------------------------------

// A whole decimal number in the int32 range, nothing else around it.
bool ParseInt(const std::string& text, int32_t& value);
// A finite decimal number; a comma is taken as the decimal separator when
// the text holds no point, as users of Russian settings type it.
bool ParseReal(const std::string& text, double& value);
// A timeframe: a number of minutes, or one of the names M1 M5 M15 M30 H1 H4
// D1 W1 MN (any case), given their usual minute counts.
bool ParseTimeframe(const std::string& text, int32_t& minutes);

// What a subcommand accepts.
struct OptionRule {
    std::string name;    // without the leading "--"
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options;   // flags hold ""
    bool help = false;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
};

// Splits args into positionals and options. Options are "--name value" or
// "--name=value"; "--help" and "-h" anywhere ask for help; "--" ends the
// options; a text starting with "-" and a digit or point is a (negative)
// number, not an option. On an unknown option, a missing value, a value
// given to a flag or a repeated option, returns false with the reason.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
               ParsedArgs& out, std::string& error);

// ---- texts ---------------------------------------------------------------

// The text in bytes [0, capacity) up to its first NUL; never reads past
// capacity, so a field without a NUL is cut at its end.
std::string BoundedText(const char* bytes, size_t capacity);

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

// A table with right-aligned columns (left-aligned where asked) and a
// header line; every line ends with "\n".
class Table {
public:
    explicit Table(std::vector<std::string> header, std::vector<bool> leftAligned = {});
    void Add(std::vector<std::string> row);
    std::string Render() const;
    std::string RenderCsv() const;
    size_t Rows() const { return rows_.size(); }

private:
    std::vector<std::string> header_;
    std::vector<bool> left_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace talvin::tool
