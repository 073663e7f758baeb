// Symbols as the host writes them ("eur/usd ") and as the blocks hold them
// ("EURUSD").
#pragma once

#include <cstddef>

namespace talvin {

// Trims bytes 0x00..0x20 at both ends and upper-cases a..z in place;
// returns the start of the trimmed text (within `text`).
char* TrimAndUpperCase(char* text, size_t* length);

// Block form of a host symbol: trimmed, a..z upper-cased (1251 letters
// untouched) and, when it holds a slash anywhere, characters 1-3 and 5-7:
// the fourth character is taken to be the slash. Writes at most
// capacity-1 characters and a NUL; returns the full length of the block
// form, so a result >= capacity means it was cut.
size_t ToBlockSymbol(const char* hostSymbol, char* out, size_t capacity);

}  // namespace talvin
