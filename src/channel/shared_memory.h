// Loads and stores of fields in a block that another process writes too.
//
// The library and the bridge advisor share the control block without a
// lock; they stay in step only by the order of their stores. A command's
// parameters must be visible before its code, and the advisor's results
// before its `done`, so the hand-over stores are releases and the loads
// that look for them are acquires. Every access here is a single aligned
// load or store of the field's width, never torn and never merged by the
// compiler.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace talvin {

inline int32_t LoadShared(const int32_t* field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}
inline uint32_t LoadShared(const uint32_t* field) {
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}
inline void StoreShared(int32_t* field, int32_t value) {
    os::NoteSharedStore(field, sizeof *field);
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}
inline void StoreShared(double* field, double value) {
    os::NoteSharedStore(field, sizeof *field);
    // One 8-byte store: the view is page aligned and the field at a
    // multiple of 8, so the copy through a volatile 64-bit word is a
    // single move on every target we build for.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    __atomic_store_n(reinterpret_cast<uint64_t*>(field), bits, __ATOMIC_RELEASE);
}
// Texts are written before the code that publishes them; plain byte stores
// suffice, the later release store orders them.
inline void StoreSharedBytes(void* field, const void* bytes, size_t n) {
    os::NoteSharedStore(field, n);
    auto* dst = static_cast<volatile unsigned char*>(field);
    auto* src = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}
// Copies bytes the advisor wrote; volatile so that each is read once from
// the view, as it stands now. Records lie at aligned offsets of a page
// aligned view, so they go as 32-bit words.
inline void LoadSharedBytes(void* out, const void* field, size_t n) {
    auto* dst = static_cast<unsigned char*>(out);
    if (((reinterpret_cast<uintptr_t>(field) | n) & 3u) == 0) {
        auto* words = static_cast<const volatile uint32_t*>(field);
        for (size_t i = 0; i < n / 4; ++i) {
            uint32_t w = words[i];
            std::memcpy(dst + 4 * i, &w, 4);
        }
        return;
    }
    auto* src = static_cast<const volatile unsigned char*>(field);
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
}

}  // namespace talvin
