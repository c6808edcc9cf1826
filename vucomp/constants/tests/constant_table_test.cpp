// The integer constant table: the three first entries, pooling of equal
// values, and growth in steps of 25.
#include <gtest/gtest.h>

#include "vucomp/constants/constant_table.h"

namespace {

TEST(ConstantTable, StartsWithZeroOneMinusOneAndPoolsValues) {
    init_constants();
    ASSERT_EQ(constant_count(), 3u);
    EXPECT_EQ(constant_at(CONSTANT_INDEX_ZERO), 0);
    EXPECT_EQ(constant_at(CONSTANT_INDEX_ONE), 1);
    EXPECT_EQ(constant_at(CONSTANT_INDEX_MINUS_ONE), -1);
    // The literal 0 adds nothing; the first other new number gets index 3.
    EXPECT_EQ(add_int_constant(0), 0);
    EXPECT_EQ(add_int_constant(-1), 2);
    EXPECT_EQ(constant_count(), 3u);
    EXPECT_EQ(add_int_constant(42), 3);
    EXPECT_EQ(add_int_constant(97), 4);
    EXPECT_EQ(add_int_constant(42), 3);
    EXPECT_EQ(add_int_constant(1), 1);
    EXPECT_EQ(constant_count(), 5u);
    EXPECT_EQ(constant_values()[4], 97);
    // init_constants starts a new table.
    init_constants();
    EXPECT_EQ(constant_count(), 3u);
    EXPECT_EQ(add_int_constant(97), 3);
}

TEST(ConstantTable, GrowsTwentyFiveAtATime) {
    init_constants();
    EXPECT_EQ(constant_capacity(), 25u);
    for (int32_t v = 100; v < 122; ++v) add_int_constant(v);
    EXPECT_EQ(constant_count(), 25u);
    EXPECT_EQ(constant_capacity(), 25u);
    EXPECT_EQ(add_int_constant(INT32_MIN), 25);
    EXPECT_EQ(constant_capacity(), 50u);
    for (int32_t v = 100; v < 122; ++v) EXPECT_EQ(constant_at(static_cast<std::size_t>(v - 97)), v);
}

}  // namespace
