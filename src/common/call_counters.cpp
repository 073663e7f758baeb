/*
 * Hands each thread its own counters, created zeroed at first use.
 */
#include "common/call_counters.h"

namespace talvin {

CallCounters& ThisThreadCounters() {
    static thread_local CallCounters counters;
    return counters;
}

}  // namespace talvin
