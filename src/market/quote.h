// The current quote of a symbol and the server time, read without a command.
#pragma once

namespace talvin {

// TikKot after the call frame.
int ReadQuote(const char* symbol, double* value1, double* value2, double* quoteTime);
// LastTime after the call frame.
double ReadServerTime();

}  // namespace talvin
