// Calling an export through a hand-written thunk that watches what the
// compiler would hide: how far the stack pointer moved, whether the
// callee-saved registers and the x87 stack came back as they went in, and
// the double left in ST0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"

namespace talvin::harness {

struct StackCallResult {
    uint32_t eax;          //  0
    uint32_t edx;          //  4
    double st0;            //  8: popped only when the callee returns a double
    int32_t espDelta;      // 16: stack pointer after the call minus before the arguments
    uint32_t esi;          // 20: sentinel loaded before the call
    uint32_t edi;          // 24: sentinel loaded before the call
    uint32_t eflags;       // 28: right after the call
    uint16_t fpuStatus;    // 32: x87 status word right after the call
    uint16_t pad;
};
static_assert(offsetof(StackCallResult, st0) == 8, "thunk layout");
static_assert(offsetof(StackCallResult, espDelta) == 16, "thunk layout");
static_assert(offsetof(StackCallResult, eflags) == 28, "thunk layout");
static_assert(offsetof(StackCallResult, fpuStatus) == 32, "thunk layout");

inline constexpr uint32_t STACK_SENTINEL_ESI = 0x5E5E1234u;
inline constexpr uint32_t STACK_SENTINEL_EDI = 0xED1D4321u;

// Pushes words[count-1] .. words[0] (so words[0] is the first argument),
// with the stack pointer at the call instruction equal to `misalign`
// modulo 16, and calls fn.
extern "C" void talvin_stack_call(const void* fn, const uint32_t* words, int count,
                                  StackCallResult* out, int returnsDouble, int misalign);

// Argument words in the order of the parameter list.
class StackArgs {
public:
    StackArgs& Int(int32_t v) {
        words_.push_back(static_cast<uint32_t>(v));
        return *this;
    }
    StackArgs& Ptr(const void* p) {
        words_.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
        return *this;
    }
    StackArgs& Dbl(double d) {
        uint32_t halves[2];
        std::memcpy(halves, &d, sizeof d);
        words_.push_back(halves[0]);
        words_.push_back(halves[1]);
        return *this;
    }
    const std::vector<uint32_t>& Words() const { return words_; }
    int Bytes() const { return static_cast<int>(words_.size() * 4); }

private:
    std::vector<uint32_t> words_;
};

// x87 TOP field (bits 11..13) of a status word: 0 for an empty stack,
// 7 after one value was pushed onto it.
inline int FpuTop(uint16_t status) { return (status >> 11) & 7; }

// Calls fn with the arguments, the stack pointer at the call `misalign`
// modulo 16. ST0 starts as -1 so that a double that was never returned
// shows.
inline StackCallResult CallWithStackAt(const void* fn, const StackArgs& args, bool returnsDouble,
                                       int misalign) {
    StackCallResult r;
    std::memset(&r, 0, sizeof r);
    r.st0 = -1.0;
    talvin_stack_call(fn, args.Words().data(), static_cast<int>(args.Words().size()), &r,
                      returnsDouble, misalign);
    return r;
}

// What a stdcall callee must leave as it found it: its arguments removed
// exactly, the callee-saved registers, the direction flag clear, and the
// x87 stack empty but for a double result.
inline void ExpectStackDiscipline(const StackCallResult& r, bool returnsDouble) {
    EXPECT_EQ(0, r.espDelta);
    EXPECT_EQ(STACK_SENTINEL_ESI, r.esi);
    EXPECT_EQ(STACK_SENTINEL_EDI, r.edi);
    EXPECT_EQ(0u, r.eflags & 0x400u);
    EXPECT_EQ(returnsDouble ? 7 : 0, FpuTop(r.fpuStatus));
}

}  // namespace talvin::harness
