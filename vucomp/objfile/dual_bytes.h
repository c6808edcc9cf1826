// A run of object-file bytes kept twice: little-endian for the native file
// and byte-swapped for its twin. Every field is appended once with its width,
// so the two copies always have the same size and layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/vu/object_file_layout.h"

namespace vuobj {

class DualBytes {
public:
    void u32(uint32_t value) {
        put_le(value, 4);
        put_be(value, 4);
    }
    void u16(uint16_t value) {
        put_le(value, 2);
        put_be(value, 2);
    }
    // Bytes that are the same in both files (texts, names).
    void bytes(const void *data, std::size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        native_.insert(native_.end(), p, p + size);
        swapped_.insert(swapped_.end(), p, p + size);
    }
    // A text with its NUL, no length in front (S2, S19, line table names).
    void text(const std::string &value) { bytes(value.c_str(), value.size() + 1); }
    // A length-prefixed string: the length counts the NUL.
    void string(const std::string &value) {
        u32(static_cast<uint32_t>(value.size() + 1));
        text(value);
    }
    // A missing string: length 0 and no bytes.
    void missing_string() { u32(0); }

    // A fixed record, each field converted by its width. The record is read
    // in the host's byte order.
    template <typename Record, std::size_t N>
    void record(const Record &value, const FieldWidth (&fields)[N]) {
        static_assert(std::is_trivially_copyable_v<Record>);
        uint8_t raw[sizeof(Record)];
        std::memcpy(raw, &value, sizeof raw);
        for (const FieldWidth &field : fields) {
            if (field.width == 1) {
                bytes(raw + field.offset, 1);
            } else if (field.width == 2) {
                uint16_t v;
                std::memcpy(&v, raw + field.offset, 2);
                u16(v);
            } else {
                uint32_t v;
                std::memcpy(&v, raw + field.offset, 4);
                u32(v);
            }
        }
    }

    // A run whose two copies were built elsewhere (the array data).
    static DualBytes from_pair(std::vector<uint8_t> native, std::vector<uint8_t> swapped) {
        DualBytes run;
        run.native_ = std::move(native);
        run.swapped_ = std::move(swapped);
        return run;
    }
    // True when both copies have one size (always, unless from_pair was
    // given copies of different sizes).
    bool consistent() const { return native_.size() == swapped_.size(); }

    // Another run appended to this one.
    void append(const DualBytes &other) {
        native_.insert(native_.end(), other.native_.begin(), other.native_.end());
        swapped_.insert(swapped_.end(), other.swapped_.begin(), other.swapped_.end());
    }
    // Rewrites a 32-bit word appended earlier at byte `at`.
    void patch_u32(std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            native_[at + i] = static_cast<uint8_t>(value >> (8 * i));
            swapped_[at + i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
        }
    }

    std::size_t size() const { return native_.size(); }
    bool empty() const { return native_.empty(); }
    // Output 0 the native bytes, 1 the swapped ones.
    const std::vector<uint8_t> &output(int which) const { return which == 0 ? native_ : swapped_; }
    void clear() {
        native_.clear();
        swapped_.clear();
    }

private:
    void put_le(uint32_t value, int width) {
        for (int i = 0; i < width; ++i) native_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void put_be(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) swapped_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    std::vector<uint8_t> native_;
    std::vector<uint8_t> swapped_;
};

}  // namespace vuobj
