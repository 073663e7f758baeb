// The fixed data of the stand-alone advisor program (--data FILE).
//
// A text file of one item per line; blank lines and lines starting with '#'
// are skipped. Words are separated by blanks or tabs; a word in double
// quotes may hold blanks, and in quoted words the escapes \\ \" \t \r \n
// \xHH stand for single bytes (so 1251 texts and control bytes can be
// written). Numbers are C numbers (decimal point, optional exponent).
//
//   status N                          status word (bits of TALVIN_STATUS_*)
//   servertime N [running]            Unix seconds; "running" moves on with
//                                     the clock
//   servertime now                    the real time (unixNow), running
//   quote SYMBOL BID ASK TIME         one record of the quote block, in order
//   account V1 V2 V3 V4               the four account values
//   bar SYMBOL TIME V1 V2 V3 V4 EXTRA one bar, oldest first per symbol
//   bars-newest-first                 serve bars newest first
//   bars-limit N                      never more than N bars per answer
//   open N1 TEXT W1 W2 N2 T1 V1 T2 V2 V3 V4 V5 V6
//   history (the same thirteen fields)
//                                     one position record, fields in block
//                                     order: posNumber1 posText posWord1
//                                     posWord2 posNumber2 posUnixTime1
//                                     posValue1 posUnixTime2 posValue2..6
//   outcome COMMAND CODE TEXT         answer that command code with this
//                                     error code and text
#pragma once

#include <string>

#include "advisor/fixed_handler.h"

namespace talvin::advisor {

// Adds what `text` holds to `handler`. On a bad line returns false and
// tells which line and why in *error. unixNow is what "servertime now"
// stands for: the real time at the clock's 0.
bool ParseDataFile(const std::string& text, FixedHandler& handler, uint32_t unixNow,
                   std::string* error);

// Turns the escapes of a quoted word into bytes (also used for texts on
// the program's command line).
std::string Unescape(const std::string& text);

}  // namespace talvin::advisor
