/*
 * Maps order type and reason codes to fixed names by array index, so the names must stand in the
 * order of their codes; the strings are static and need no freeing.
 */
#include "talvin2_protocol.h"

namespace {
constexpr const char* ORDER_TYPE_NAMES[TALVIN_ORDER_TYPE_COUNT] = {
    "buy", "sell", "buy limit", "sell limit", "buy stop", "sell stop",
};
constexpr const char* REASON_NAMES[TALVIN_REASON_COUNT] = {
    "closed", "stop loss", "take profit", "deleted", "stop out", "partly closed", "cancelled",
};
}  // namespace

extern "C" const char* TalvinOrderTypeName(int type) {
    return type >= 0 && type < TALVIN_ORDER_TYPE_COUNT ? ORDER_TYPE_NAMES[type] : "unknown";
}

extern "C" const char* TalvinReasonName(int reason) {
    // Null, unlike "unknown" above, lets the caller print the number instead.
    return reason >= 0 && reason < TALVIN_REASON_COUNT ? REASON_NAMES[reason] : nullptr;
}
