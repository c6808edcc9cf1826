// The string built-ins' algorithms over their edge cases: positions out of
// range, empty fields, the star rule of trans, squeezing, printable forms
// and base64 round trips and refusals.
#include <gtest/gtest.h>

#include <string>

#include "vuplayer/engine/builtins/text_functions.h"

namespace {

// Runs the text algorithms directly on literal byte strings and compares each result with a fixed
// value, without a player, a device line or a script. The tests share no state, so they can run in
// any order. They cover the limits more than the common case: the positions just outside a text,
// empty arguments and bytes above 127. The subfield and base64 cases stand in tables, so a new
// case is one more row.
TEST(TextFunctions, PositionsAreOneBasedAndOutOfRangeGivesZero) {
    EXPECT_EQ(text_stoc("abc", 1), 'a');
    EXPECT_EQ(text_stoc("abc", 3), 'c');
    EXPECT_EQ(text_stoc("abc", 0), 0);
    EXPECT_EQ(text_stoc("abc", 4), 0);
    EXPECT_EQ(text_stoc("\xff", 1), 255);  // bytes are unsigned
    EXPECT_EQ(text_cindex("abcabc", 'c'), 3);
    EXPECT_EQ(text_cindex("abc", 0x100 + 'b'), 2);  // the low byte counts
    EXPECT_EQ(text_cindex("abc", 0), 0);
    EXPECT_EQ(text_lcindex("abcabc", 'a'), 4);
    EXPECT_EQ(text_lcindex("abc", 'z'), 0);
    EXPECT_EQ(text_sindex("hello", "lo"), 3);
    EXPECT_EQ(text_sindex("hello", "xyz"), 0);
    // The second argument is a set, not a word: the last of "l" or "h" in "hello" is the second
    // "l", at position 4.
    EXPECT_EQ(text_lsindex("hello", "lh"), 4);
    EXPECT_EQ(text_lsindex("", "abc"), 0);
    EXPECT_EQ(text_strspan("aabba", "ab", 2), 4);
    EXPECT_EQ(text_strspan("aab", "ab", 0), 0);
    EXPECT_EQ(text_strspan("aab", "ab", 4), 0);
    EXPECT_EQ(text_strstr("hello", "ll"), 3);
    // An empty text is found at offset 0, hence position 1 and not 0.
    EXPECT_EQ(text_strstr("hello", ""), 1);
    EXPECT_EQ(text_strstr("hello", "lol"), 0);
}

TEST(TextFunctions, SetsRepeatsAndSubstrings) {
    // The upper end is cut to 255, which leaves the six bytes 250 to 255.
    std::string high = text_strset(250, 300);
    ASSERT_EQ(high.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(high.front()), 250);
    EXPECT_EQ(static_cast<unsigned char>(high.back()), 255);
    EXPECT_EQ(text_strset(65, 67), "ABC");
    EXPECT_EQ(text_strset(0, 5), "");
    EXPECT_EQ(text_strset(9, 8), "");
    std::string neg = text_strneg("a");
    // Of the 255 bytes other than NUL one is excluded, so 254 remain.
    EXPECT_EQ(neg.size(), 254u);
    EXPECT_EQ(neg.find('a'), std::string::npos);
    EXPECT_EQ(neg.front(), '\x01');
    EXPECT_EQ(text_strrep('x', 3), "xxx");
    EXPECT_EQ(text_strrep('x', 0), "");
    EXPECT_EQ(text_strrep(256, 2), "");
    EXPECT_EQ(text_strrep(0, 2), "");
    EXPECT_EQ(text_substr("abcde", 4, 10), "de");
    EXPECT_EQ(text_substr("abcde", 6, 1), "");
    EXPECT_EQ(text_substr("abcde", 0, 2), "");
    EXPECT_EQ(text_substr("abcde", 2, 0), "");
    EXPECT_EQ(text_substr("abcde", 2, 2), "bc");
}

TEST(TextFunctions, SubfieldCountsALeadingEmptyFieldAndMergesSeparatorRuns) {
    struct Case {
        const char *s, *sep;
        int n;
        const char *field;
    } cases[] = {
        {",a,,b", ",", 1, ""}, {",a,,b", ",", 2, "a"},  {",a,,b", ",", 3, "b"},
        {",a,,b", ",", 4, ""}, {"x y;z", " ;", 3, "z"}, {"abc", ",", 1, "abc"},
        {"abc", ",", 0, ""},   {"", ",", 1, ""},        {"a,", ",", 2, ""},
    };
    // The text and field number are printed on a failure, because the loop gives each row the same
    // source line.
    for (const Case &c : cases) EXPECT_EQ(text_subfield(c.s, c.sep, c.n), c.field) << c.s << " " << c.n;
}

TEST(TextFunctions, TransStarRuleDeletionAndSqueeze) {
    EXPECT_EQ(text_trans("abcd", "abc", "x*", false), "xxxd");
    // Without a star "b" and "c" have no partner in "x" and are deleted, while "d" is not in from
    // and stays.
    EXPECT_EQ(text_trans("abcd", "abc", "x", false), "xd");
    EXPECT_EQ(text_trans("abc", "abc", "*", false), "*");    // a lone star is a plain character
    EXPECT_EQ(text_trans("aba", "aa", "xy", false), "yby");  // the last occurrence in from counts
    EXPECT_EQ(text_trans("ab", "a", "xy*", false), "xb");    // to longer than from: no star rule
    EXPECT_EQ(text_trans("aab", "ab", "xx", true), "x");
    EXPECT_EQ(text_trans("aabb", "b", "y", true), "aay");  // only characters of to squeeze
}

TEST(TextFunctions, MkprintableEscapes) {
    EXPECT_EQ(text_mkprintable("a b\\"), "a b\\\\");
    EXPECT_EQ(text_mkprintable("\t\n\r\b\f"), "\\t\\n\\r\\b\\f");
    // Byte 128 is 200 in octal; it must not be printed as a negative number.
    EXPECT_EQ(text_mkprintable("\x80"), "\\200");
    EXPECT_EQ(text_mkprintable("\x01\x7f"), "\\001\\177");
}

TEST(TextFunctions, Base64EncodesPadsAndRefusesBadInput) {
    struct Case {
        const char *plain, *coded;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text_base64_encode(c.plain), c.coded);
        EXPECT_EQ(text_base64_decode(c.coded), c.plain);
    }
    EXPECT_EQ(text_base64_decode("Zm9"), "");
    // The length of eight passes; the "!" refuses the whole text, so the "foo" already decoded
    // from the first group is dropped too.
    EXPECT_EQ(text_base64_decode("Zm9v!A=="), "");
    EXPECT_EQ(text_base64_decode("AGJj"), "");  // a NUL first ends the text
}

}  // namespace
