// x87 control word and SSE MXCSR around every export.
#include <cstdint>

#include "platform/platform.h"

namespace talvin::os {

namespace {
constexpr uint16_t DEFAULT_X87 = 0x027F;   // all masked, 53-bit precision, round to nearest
constexpr uint32_t DEFAULT_MXCSR = 0x1F80; // all masked, round to nearest, no flags
}  // namespace

FloatState EnterLibraryFloatState() {
    FloatState host;
    __asm__ volatile("fnstcw %0" : "=m"(host.x87ControlWord));
    __asm__ volatile("stmxcsr %0" : "=m"(host.mxcsr));
    uint16_t x87 = DEFAULT_X87;
    uint32_t mxcsr = DEFAULT_MXCSR;
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(x87));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return host;
}

void LeaveLibraryFloatState(const FloatState& hostState) {
    // Flags raised under the library's masks must not fire once the host's
    // masks are back.
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(hostState.x87ControlWord));
    __asm__ volatile("ldmxcsr %0" : : "m"(hostState.mxcsr));
}

}  // namespace talvin::os
