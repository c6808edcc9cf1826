// The pattern compiler and matcher: a table of patterns against subjects
// (what matched, what subexpression 0 holds), the syntax errors by number,
// the matcher's limits, the code buffer's growth and the literal tail.
#include <gtest/gtest.h>

#include <string>

#include "vuplayer/engine/regex/regex_pattern.h"

namespace {

struct Found {
    bool matched = false;
    std::string whole;
    std::string sub0;
};

// Copies the spans into strings while the subject still exists. An empty sub0 can mean a failed
// match or a subexpression without a recorded span.
Found find(const char *pattern, const char *subject) {
    CompiledPattern p = compile_pattern(pattern);
    MatchState state;
    Found f;
    f.matched = regex_search(subject, p, state) == 1;
    if (f.matched) {
        f.whole.assign(state.match_start, state.match_end);
        if (state.sub_start[0] != nullptr) f.sub0.assign(state.sub_start[0], state.sub_end[0]);
    }
    return f;
}

// 0 means that the pattern compiled; errors raised while matching do not show up here.
int error_of(const char *pattern) {
    try {
        compile_pattern(pattern);
    } catch (const RegexError &e) {
        return e.number;
    }
    return 0;
}

struct MatchCase {
    const char *pattern, *subject;
    bool matched;
    const char *whole;
    const char *sub0;
};

TEST(RegexMatching, PatternsAgainstSubjects) {
    // The leftmost start wins and repetition is greedy: "[a-c]{2}d" fails at the "a" of "abcd",
    // where "c" stands in place of "d", and gives "bcd" from the next start. In "(x(y)$0)+" the
    // second "y" replaces the first. "(a*)*b" ends because its second, empty repetition goes
    // straight on to the "b".
    const MatchCase cases[] = {
        {"(a+)$0b", "xaab", true, "aab", "aa"},
        {"^ab", "cab", false, "", ""},
        {"ab", "cab", true, "ab", ""},
        {"[^0-9]+", "12ab34", true, "ab", ""},
        {"a{2,3}", "aaaa", true, "aaa", ""},
        {"a{2}", "a", false, "", ""},
        {"a{2,}", "aaaaa", true, "aaaaa", ""},
        {"ab|cd", "xcd", true, "cd", ""},
        {"*a", "x*a", true, "*a", ""},
        {"*a", "xa", false, "", ""},
        {"a\\.b", "axb a.b", true, "a.b", ""},
        {"x.z", "x\nz", true, "x\nz", ""},
        {"[]a]+", "b]a]c", true, "]a]", ""},
        {"[a-]+", "x-a-y", true, "-a-", ""},
        {"[^a]", "a", false, "", ""},
        {"ab$", "abab", true, "ab", ""},
        {"ab$", "abc", false, "", ""},
        {"a$b", "a$b", true, "a$b", ""},
        {"(ab)+c", "xababc", true, "ababc", ""},
        {"(a|b)*c", "abbac", true, "abbac", ""},
        {"(x(y)$0)+", "xyxy", true, "xyxy", "y"},
        {"a?b", "b", true, "b", ""},
        {"^", "", true, "", ""},
        {"(a*)$0b", "b", true, "b", ""},  // an empty span is not recorded
        {"(a*)*b", "aab", true, "aab", ""},
        {"colou?r", "the color", true, "color", ""},
        {"[a-c]{2}d", "abcd", true, "bcd", ""},
    };
    for (const MatchCase &c : cases) {
        Found f = find(c.pattern, c.subject);
        EXPECT_EQ(f.matched, c.matched) << c.pattern << " ~ " << c.subject;
        if (c.matched) {
            EXPECT_EQ(f.whole, c.whole) << c.pattern << " ~ " << c.subject;
            EXPECT_EQ(f.sub0, c.sub0) << c.pattern << " ~ " << c.subject;
        }
    }
}

TEST(RegexMatching, HighBytesAreTestedByTheirLowSevenBitsInClasses) {
    // 0xE1 has the low bits of "a".
    EXPECT_TRUE(find("[a]", "\xe1").matched);
    // A literal compares the whole byte, 0xE1 against 0x61, so the same subject fails.
    EXPECT_FALSE(find("a", "\xe1").matched);
}

TEST(RegexSyntax, ErrorsCarryTheEngineNumbers) {
    // "(*a)" gives 31 because a star is a literal only at the start of the pattern; "a|?b" gives
    // 30 because the quantifier follows a bar, not "(".
    const struct {
        const char *pattern;
        int number;
    } cases[] = {
        {"ab", 0},       {"(a)$x", 2},   {"a{x}", 3},    {"a{2,x}", 3},    {"a{2", 3},     {"(a)$12", 11},
        {"+a", 30},      {"a|?b", 30},   {"(+a)", 31},   {"(*a)", 31},     {"a**", 32},    {"a+?", 32},
        {"(a)*{2}", 32}, {"(a)$1*", 34}, {"a{255}", 36}, {"a{1,2,3}", 44}, {"a{3,2}", 46}, {"[abc", 49},
        {"[", 49},       {"a)", 56},     {"(a", 90},     {"((a)", 90},
    };
    for (const auto &c : cases) EXPECT_EQ(error_of(c.pattern), c.number) << c.pattern;
    // The top level has depth 0, so the 18th "(" is the last one accepted.
    std::string deep18(18, '('), deep19(19, '(');
    EXPECT_EQ(error_of((deep18 + "a" + std::string(18, ')')).c_str()), 0);
    EXPECT_EQ(error_of((deep19 + "a" + std::string(19, ')')).c_str()), 55);
}

TEST(RegexCode, LayoutOfACapturingPattern) {
    CompiledPattern p = compile_pattern("^(a|b)$3c*");
    // The header holds the highest number 3 and one top-level alternative. "^" leaves no byte,
    // only the flag. The group has 2 alternatives, and its close carries 1, 1 and the number 3.
    const uint8_t expected[] = {
        3, 1, RX_CAPTURE_OPEN,   2,   RX_CHAR,          'a', RX_ALTERNATIVE, RX_CHAR, 'b', RX_CAPTURE_CLOSE, 1,
        1, 3, RX_CHAR + RX_STAR, 'c', RX_END_OF_PATTERN};
    EXPECT_TRUE(p.anchored);
    EXPECT_EQ(p.code, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(compile_pattern("x{2,}").code,
              (std::vector<uint8_t>{0xFF, 1, RX_CHAR + RX_COUNTED, 'x', 2, 255, RX_END_OF_PATTERN}));
}

TEST(RegexCode, ALongPatternOutgrowsTheFirstBuffer) {
    // Each class takes 17 bytes: 100 of them need more than 1024.
    std::string pattern;
    for (int i = 0; i < 100; ++i) pattern += "[a-z]";
    CompiledPattern p = compile_pattern(pattern.c_str());
    // 1703 bytes with the header and the end mark, which fit the second attempt's 2048.
    EXPECT_EQ(p.code.size(), 2u + 100 * 17 + 1);
    EXPECT_TRUE(find(pattern.c_str(), std::string(100, 'q').c_str()).matched);
    // The last class meets the closing NUL, which no class takes.
    EXPECT_FALSE(find(pattern.c_str(), std::string(99, 'q').c_str()).matched);
}

TEST(RegexLimits, RepetitionFramesAndOpenMaximum) {
    // Each repetition of a group holds a frame: 80 are allowed at once.
    std::string eighty, eighty_one;
    for (int i = 0; i < 80; ++i) eighty += "ab";
    eighty_one = eighty + "ab";
    // A frame is taken when a repetition ends and held while the rest is matched, so the 80th
    // still passes and the 81st raises 42.
    EXPECT_TRUE(find("^(ab)*$", eighty.c_str()).matched);
    try {
        find("^(ab)*$", eighty_one.c_str());
        ADD_FAILURE() << "no limit error";
    } catch (const RegexError &e) {
        EXPECT_EQ(e.number, 42);
    }
    // Nested repetitions that would backtrack for ages stop at the work limit.
    try {
        // Forty characters cannot fill 80 frames, so this 42 comes from the step count: the ways
        // to split the text roughly double with one more character.
        find("(.*)+x", std::string(40, 'y').c_str());
        ADD_FAILURE() << "no work limit";
    } catch (const RegexError &e) {
        EXPECT_EQ(e.number, 42);
    }
    // A counted item with an open maximum takes at most 20000 beyond its minimum.
    std::string many(20002, 'a');
    EXPECT_TRUE(find("^a{1,}", many.c_str()).matched);
    // The minimum of 1 plus 20000 makes 20001 of the 20002 characters; the star form below has no
    // such limit.
    EXPECT_EQ(find("^a{1,}", many.c_str()).whole.size(), 20001u);
    EXPECT_EQ(find("^a*", many.c_str()).whole.size(), 20002u);
}

TEST(RegexLiteralTail, WhatTriggersAReceive) {
    // The text is read backwards up to an unescaped special character. For "ab|cd" the "c" next to
    // the bar is dropped, leaving "d"; in "(x)$1abc" the "1" belongs to the capture and is dropped
    // likewise. A bar at either edge of the pattern counts as an ordinary character.
    const struct {
        const char *pattern, *tail;
    } cases[] = {
        {"login:", "login:"}, {"a.*ok", "ok"},     {"x+$", ""},      {"ab|cd", "d"},   {"(x)$1abc", "abc"},
        {"a\\.b", "a.b"},     {"end\\n", "end\n"}, {"\\101B", "AB"}, {"\\\\x", "\\x"}, {"|ab", "|ab"},
        {"ab|", "ab|"},       {"[0-9]", ""},       {"(ab)", ""},     {"a\\$", "a$"},
    };
    for (const auto &c : cases) EXPECT_EQ(literal_tail(c.pattern), c.tail) << c.pattern;
    // Collecting stops at TAIL_LIMIT, so a longer literal keeps only its last 63 characters.
    EXPECT_EQ(literal_tail(std::string(100, 'z').c_str()).size(), 63u);
}

}  // namespace
