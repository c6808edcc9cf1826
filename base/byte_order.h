// Byte order at a file boundary: 16- and 32-bit words in little- or
// big-endian order, loaded and stored byte by byte (no alignment needed).
#pragma once

#include <cstdint>

namespace zr {

constexpr std::uint16_t swap16(std::uint16_t v) { return static_cast<std::uint16_t>(v << 8 | v >> 8); }
constexpr std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }

constexpr std::uint32_t load_u32(const std::uint8_t *at, bool big_endian) {
    return big_endian ? std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3]
                      : std::uint32_t(at[3]) << 24 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[1]) << 8 | at[0];
}

constexpr void store_u32(std::uint8_t *at, std::uint32_t value, bool big_endian) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (big_endian ? 8 * (3 - i) : 8 * i));
}

}  // namespace zr
