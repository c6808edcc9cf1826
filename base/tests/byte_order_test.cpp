/*
 * Checks 32-bit loads and stores in both byte orders at run time, and the swaps at compile time.
 */
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteOrder, LoadsAndStoresInBothOrders) {
    const uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(zr::load_u32(bytes, false), 0x84030201u);
    EXPECT_EQ(zr::load_u32(bytes, true), 0x01020384u);

    for (bool big_endian : {false, true}) {
        // The 0xEE bytes on either side reveal a store that writes outside its four bytes.
        uint8_t out[6] = {0xEE, 0, 0, 0, 0, 0xEE};
        zr::store_u32(out + 1, 0x84030201u, big_endian);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(out[5], 0xEE);
        EXPECT_EQ(out[1], big_endian ? 0x84 : 0x01);
        EXPECT_EQ(out[4], big_endian ? 0x01 : 0x84);
        EXPECT_EQ(zr::load_u32(out + 1, big_endian), 0x84030201u);
    }
    static_assert(zr::swap32(0x11223344u) == 0x44332211u);
    static_assert(zr::swap16(0x1122u) == 0x2211u);
}

}  // namespace
