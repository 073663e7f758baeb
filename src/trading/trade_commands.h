// The five trade exports: each posts one command and waits for it.
#pragma once

#include <cstdint>

namespace talvin {

// Real parameters reach the advisor at single precision.
inline double NarrowToFloat(double value) { return static_cast<double>(static_cast<float>(value)); }

// 100000..599999 from a generator that is never seeded: the same sequence
// in every process.
int32_t NextRandomTag();
// Back to the generator's first value.
void ResetRandomTag();

// The trade exports after the call frame.
// `symbolRead` (when given) becomes true once the host's symbol is read: the
// -1 and -7 refusals come before, and read none of it.
int PostNewPosition(const char* symbol, int type, int intParam, double r1, double r2, double r3,
                    bool* symbolRead = nullptr);
int PostClosePosition(int posNumber);
int PostClosePositionParam(int posNumber, int intParam, double r1);
int PostModifyOrder(int posNumber, double r1, double r2, double r3);
int PostDeletePosition(int posNumber);

}  // namespace talvin
