// Host memory for the tests that hand the exports records and outputs:
// the records between guard bytes, every byte starting as a fill value,
// so that a test can tell which bytes the library wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace talvin::test {

template <class T>
class GuardedRecords {
public:
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t FILL = 0xA5;

    explicit GuardedRecords(size_t count) : count_(count), bytes_(2 * GUARD + count * sizeof(T), FILL) {}

    T* data() { return reinterpret_cast<T*>(bytes_.data() + GUARD); }
    size_t size() const { return count_; }
    const uint8_t* RecordBytes(size_t k) const { return bytes_.data() + GUARD + k * sizeof(T); }
    T Record(size_t k) const {
        T r;
        std::memcpy(&r, RecordBytes(k), sizeof r);
        return r;
    }

    bool GuardsIntact() const {
        return Filled(bytes_.data(), GUARD) && Filled(bytes_.data() + GUARD + count_ * sizeof(T), GUARD);
    }
    bool RecordUntouched(size_t k) const { return Filled(RecordBytes(k), sizeof(T)); }
    // Bytes [offset, offset + n) of record k still hold the fill.
    bool BytesUntouched(size_t k, size_t offset, size_t n) const { return Filled(RecordBytes(k) + offset, n); }

    static bool Filled(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != FILL) return false;
        return true;
    }

private:
    size_t count_;
    std::vector<uint8_t> bytes_;
};

}  // namespace talvin::test
