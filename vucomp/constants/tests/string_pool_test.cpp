// The string pool: the empty string first, no sharing of equal texts, the
// string area, and the current literal the lexer leaves.
#include <gtest/gtest.h>

#include <string>

#include "vucomp/constants/string_pool.h"

namespace {

std::string area() { return std::string(string_area(), string_area_size()); }

TEST(StringPool, EntriesKindsAndArea) {
    EXPECT_EQ(init_string_pool(), 1);
    EXPECT_EQ(empty_string_index(), 1);
    EXPECT_EQ(string_entry(1).kind, STRING_KIND_FILE_OR_EMPTY);
    // Two equal literals give two entries.
    EXPECT_EQ(add_string_constant("abc", STRING_KIND_OUTSIDE_ROUTINE), 2);
    EXPECT_EQ(add_string_constant("abc", STRING_KIND_INSIDE_ROUTINE), 3);
    EXPECT_EQ(add_string_constant("x.s", STRING_KIND_FILE_OR_EMPTY), 4);
    EXPECT_EQ(string_count(), 4);
    EXPECT_EQ(area(), std::string("\0abc\0abc\0x.s\0", 13));
    struct Expected {
        uint16_t kind;
        uint32_t offset;
        uint32_t length;
    } expected[] = {{3, 0, 1}, {1, 1, 4}, {2, 5, 4}, {3, 9, 4}};
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(string_entry(i).kind, expected[i - 1].kind);
        EXPECT_EQ(string_entry(i).offset, expected[i - 1].offset);
        EXPECT_EQ(string_entry(i).length, expected[i - 1].length);
    }
    EXPECT_STREQ(string_text(3), "abc");
    // A new pool starts again from the empty string.
    init_string_pool();
    EXPECT_EQ(string_count(), 1);
    EXPECT_EQ(string_area_size(), 1u);
}

TEST(StringPool, CurrentLiteralIsTakenOverByTheNextEntry) {
    init_string_pool();
    EXPECT_FALSE(has_current_literal());
    EXPECT_EQ(current_literal_length(), 0u);
    // Adjacent literals join in the current literal; an octal escape may
    // put a NUL byte inside the text.
    append_current_literal("he", 2);
    append_current_literal("l\0o", 3);
    EXPECT_TRUE(has_current_literal());
    EXPECT_EQ(current_literal_length(), 6u);
    int32_t index = add_string(STRING_KIND_INSIDE_ROUTINE);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(has_current_literal());
    EXPECT_EQ(current_literal_length(), 0u);
    EXPECT_EQ(string_entry(index).length, 6u);
    EXPECT_EQ(area(), std::string("\0hel\0o\0", 7));
    // add_string_constant replaces a literal that was waiting.
    append_current_literal("waiting", 7);
    EXPECT_EQ(add_string_constant("f.s", STRING_KIND_FILE_OR_EMPTY), 3);
    EXPECT_STREQ(string_text(3), "f.s");
    EXPECT_FALSE(has_current_literal());
}

TEST(StringPoolDeathTest, IndexOutsideThePool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    init_string_pool();
    EXPECT_EXIT(string_entry(2), testing::ExitedWithCode(255),
                "fatal 3/9/224: string index 2 is not in the string pool");
    EXPECT_EXIT(string_text(0), testing::ExitedWithCode(255), "fatal 3/9/224");
}

}  // namespace
