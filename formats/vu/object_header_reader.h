// The one reader of a VU object file's header: the 48-byte header decoded
// from the file's byte order, the release word's valid bits, the descriptor
// blocks behind it, and whether a section named by a size and an offset lies
// inside the file. Each reader of object files maps the result onto its own
// diagnostics; nothing here reports anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "formats/vu/object_file_layout.h"

namespace vuobj {

// Header word 0: the bits a release word may have, the release number's
// bits, and the flag that marks a file written in the other byte order.
constexpr uint32_t RELEASE_VALID_BITS = 0xa03f803fu;
constexpr uint32_t RELEASE_NUMBER_BITS = 0x3fu;
constexpr uint32_t OTHER_BYTE_ORDER_FLAG = 0x8000u;

// One 32-bit field in the file's (little-endian) byte order.
inline uint32_t file_word(const uint8_t *bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A header or descriptor block of plain 32-bit words from the file's bytes;
// `bytes` holds sizeof(Block) bytes.
template <typename Block>
Block decode_block(const uint8_t *bytes) {
    static_assert(sizeof(Block) % 4 == 0);
    uint32_t words[sizeof(Block) / 4];
    for (std::size_t k = 0; k < sizeof(Block) / 4; ++k) words[k] = file_word(bytes + 4 * k);
    Block block;
    std::memcpy(&block, words, sizeof(Block));
    return block;
}

inline bool release_word_valid(uint32_t word) { return (word & ~RELEASE_VALID_BITS) == 0; }

enum class HeaderStatus {
    ok,
    too_short,         // fewer bytes than the header holds
    bad_release_bits,  // word 0 has bits outside RELEASE_VALID_BITS
};

struct HeaderRead {
    HeaderStatus status = HeaderStatus::too_short;
    FileHeader header{};  // decoded whenever the bytes hold it
};

// The header from the first bytes of a file.
HeaderRead read_file_header(std::span<const uint8_t> bytes);

// True when `size` bytes from offset `at` lie inside a file of `file_size`
// bytes (no sum overflows).
constexpr bool section_fits(uint64_t file_size, uint64_t at, uint64_t size) {
    return at <= file_size && size <= file_size - at;
}

}  // namespace vuobj
