// Argument descriptors: packing of the 6-bit codes, capacity in steps of
// five, growth across words, and signature strings with their two faults.
#include <gtest/gtest.h>

#include "vucomp/calls/argument_descriptor.h"

namespace {

TEST(ArgumentDescriptor, SignatureLettersAndDimensionDigits) {
    ArgDescriptor d;
    EXPECT_EQ(parse_signature(d, 6, "i0s1I2S3si"), '\0');
    EXPECT_EQ(d.argc, 6);
    EXPECT_EQ(d.argm, 10);
    ASSERT_EQ(d.argt.size(), 2u);
    const uint32_t expected[] = {0, 1, 0x12, 0x23, 0x31, 0};
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(arg_code(d, i), expected[i - 1]) << i;
    // Argument i sits in word (i-1)/5 at bit 6 x ((i-1)%5).
    EXPECT_EQ(d.argt[0], 0u | 1u << 6 | 0x12u << 12 | 0x23u << 18 | 0x31u << 24);
    EXPECT_EQ(d.argt[1], 0u);
}

TEST(ArgumentDescriptor, SignatureBeyondTheCapacityIsIgnored) {
    ArgDescriptor d;
    // Count 2 gives 5 slots; letters 6 and 7 are not read.
    EXPECT_EQ(parse_signature(d, 2, "sssssSS"), 'S');
    EXPECT_EQ(d.argm, 5);
    EXPECT_EQ(d.argt.size(), 1u);
    EXPECT_EQ(arg_code(d, 5), ARG_STRING);
    EXPECT_EQ(arg_code(d, 6), 0u);
    // Count 0: an empty descriptor whatever the letters.
    EXPECT_EQ(parse_signature(d, 0, "i"), 'i');
    EXPECT_EQ(d.argc, 0);
    EXPECT_EQ(d.argm, 0);
    EXPECT_TRUE(d.argt.empty());
}

TEST(ArgumentDescriptor, BadSignatureIsProgramError7Or8) {
    ArgDescriptor d;
    EXPECT_EXIT(parse_signature(d, 1, "4i"), testing::ExitedWithCode(255), "fatal 3/9/7: .*4");
    EXPECT_EXIT(parse_signature(d, 2, "ix"), testing::ExitedWithCode(255), "fatal 3/9/8: .*'x'");
}

TEST(ArgumentDescriptor, AppendingGrowsByWholeWords) {
    ArgDescriptor d;
    set_first_arg_code(d, ARG_STRING);
    EXPECT_EQ(d.argc, 1);
    EXPECT_EQ(d.argm, 5);
    for (uint32_t i = 2; i <= 12; ++i) append_arg_code(d, i % 4);
    EXPECT_EQ(d.argc, 12);
    EXPECT_EQ(d.argm, 15);
    EXPECT_EQ(d.argt.size(), 3u);
    EXPECT_EQ(arg_code(d, 1), ARG_STRING);
    for (int i = 2; i <= 12; ++i) EXPECT_EQ(arg_code(d, i), static_cast<uint32_t>(i % 4)) << i;
    free_arg_codes(d);
    EXPECT_EQ(d.argc, 0);
    EXPECT_EQ(d.argm, 0);
    EXPECT_TRUE(d.argt.empty());
}

TEST(ArgumentDescriptor, ArgumentDeclarationsOrIntoTheirSlots) {
    ArgDescriptor d;
    alloc_arg_codes(d, 3);
    d.argc = 3;
    EXPECT_EQ(d.argm, 5);
    or_arg_code(d, 2, ARG_STRING);
    or_arg_code(d, 2, ARG_INT_ADDRESS);  // reference string: 3
    or_arg_code(d, 3, 0x10);             // an int array
    EXPECT_EQ(arg_code(d, 1), ARG_INT) << "an undeclared argument stays int";
    EXPECT_EQ(arg_code(d, 2), ARG_STRING_ADDRESS);
    EXPECT_EQ(arg_code(d, 3), 0x10u);
    grow_arg_codes(d, 11);
    EXPECT_EQ(d.argm, 15);
    EXPECT_EQ(arg_code(d, 2), ARG_STRING_ADDRESS) << "growing keeps the codes";
    EXPECT_EQ(arg_code(d, 11), 0u);
}

}  // namespace
