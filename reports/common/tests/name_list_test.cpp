// Wildcard matching, name-pattern lists with ranges and exclusions, the
// tilde rule and the "./" task names, and the breakdown levels.
#include <gtest/gtest.h>

#include "reports/common/breakdown_levels.h"
#include "reports/common/name_list.h"
#include "reports/common/tests/report_test_support.h"

namespace {

using reports_test::channel_text;
using reports_test::ChannelCapture;

// Case counts, "?" takes exactly one character and "*" any run, even an empty one. In "*ab"
// against "aab" the star first takes nothing, fails at the second "a" and has to be retried with
// one character more. "*c*c" does not match "c", since one letter cannot serve twice.
TEST(ReportsWildcardMatch, WholeNameMatches) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"abc", "abc", true},    {"abc", "abcd", false},   {"a?c", "abc", true},    {"a?c", "abbc", false},
        {"a*c", "abc", true},    {"a*c", "ac", true},      {"a*c", "abd", false},   {"*b", "abc", false},
        {"*b", "ab", true},      {"*", "", true},          {"*", "~x", true},       {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "acb", false}, {"*bc*", "xxbcyy", true}, {"?*", "", false},       {"a*?", "a", false},
        {"a*?", "ab", true},     {"*ab", "aab", true},     {"x*ab*", "xaab", true}, {"A*", "abc", false},
        {"a**c", "abc", true},   {"*c*c", "cc", true},     {"*c*c", "c", false},    {"", "", true},
    };
    for (const Case &c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// A failed EXPECT does not end the function, so the result tests the list again before using it.
// The letter goes to both calls because it affects parsing as well as matching.
bool selects(const char *list_text, char letter, const char *name, bool tilde = true) {
    std::optional<NameList> list = parse_name_list(list_text, letter);
    EXPECT_TRUE(list.has_value()) << list_text;
    return list && match_name_list(name, *list, tilde, letter);
}

// Under the tilde rule a name that begins with "~" needs a pattern that begins with "~" too, or
// "ALL" for command ids. The same "*" and "~hidden" do match once the rule is switched off.
TEST(ReportsNameList, AllTakesTildeIdsAndAStarDoesNot) {
    ChannelCapture channel;
    EXPECT_TRUE(selects("ALL", 'c', "~hidden"));
    EXPECT_TRUE(selects("ALL", 'c', "login"));
    EXPECT_TRUE(selects("*", 'c', "login"));
    EXPECT_FALSE(selects("*", 'c', "~hidden"));
    EXPECT_TRUE(selects("*", 'c', "~hidden", false));  // without the tilde rule
    EXPECT_TRUE(selects("~*", 'c', "~hidden"));
    EXPECT_FALSE(selects("ALL", 'e', "~x"));  // "ALL" is special only for command ids
    EXPECT_EQ(channel.bytes(), "");
}

TEST(ReportsNameList, RangesExclusionsAndTaskNames) {
    ChannelCapture channel;
    // Only the first range of an item is expanded: Cmd[a-b]x[1-2] becomes two patterns that still
    // hold [1-2] as written, not four.
    std::optional<NameList> list = parse_name_list("Tsk[1-3],Cmd[a-b]x[1-2]", 'e');
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->include);
    EXPECT_EQ(list->patterns, (std::vector<std::string>{"Tsk1", "Tsk2", "Tsk3", "Cmdax[1-2]", "Cmdbx[1-2]"}));
    // With letter 'e' a leading "./" is passed over before matching, so "./Tsk1" counts as Tsk1.
    // Another folder, as in "x/Tsk1", is not removed.
    for (const char *name : {"Tsk1", "Tsk2", "Tsk3", "./Tsk1"}) EXPECT_TRUE(match_name_list(name, *list, false, 'e'));
    for (const char *name : {"Tsk4", "./", "x/Tsk1"}) EXPECT_FALSE(match_name_list(name, *list, false, 'e'));
    EXPECT_FALSE(selects("Tsk1", 'c', "./Tsk1"));  // "./" is for task names only

    // The "!" covers the whole list and is kept as include = false, not in the patterns. "login"
    // matches log* and is therefore refused, while "query" matches nothing and is selected.
    std::optional<NameList> excluded = parse_name_list("!log*,x", 'c');
    ASSERT_TRUE(excluded);
    EXPECT_FALSE(excluded->include);
    EXPECT_FALSE(match_name_list("login", *excluded, true, 'c'));
    EXPECT_TRUE(match_name_list("query", *excluded, true, 'c'));
    EXPECT_TRUE(match_name_list("anything", NameList{}, true, 'c'));  // an empty list selects all
    EXPECT_EQ(channel.bytes(), "");
}

// One bad item discards the whole list: in "a,Tsk[1-" the good "a" is not kept. The number tells a
// wrongly written range (333) from a reversed one (334) and an unclosed one (335).
TEST(ReportsNameList, BadRangesAreWarningsAndNoList) {
    ChannelCapture channel(19);
    struct Case {
        const char *text;
        int warning;
    } cases[] = {{"Tsk[3-1]", 334}, {"Tsk[1x3]", 333}, {"Tsk[", 333}, {"Tsk[1-3", 335}, {"a,Tsk[1-", 335}};
    std::string expected;
    for (const Case &c : cases) {
        EXPECT_FALSE(parse_name_list(c.text, 'e')) << c.text;
        // The texts follow the numbers from 333, so 334 picks the second.
        const char *texts[] = {"a range of the list is not written [a-b]", "a range of the list ends below its start",
                               "a range of the list has no closing ]"};
        expected += channel_text(
            'w', "RSP-54-" + std::to_string(c.warning) + " -e: " + texts[c.warning - 333] + "; the option is ignored");
    }
    EXPECT_EQ(channel.bytes(), expected);
}

// The digits are short forms: 1 stands for no levels, 2 for "u", 3 for "t" and 4 for "ut". Letters
// keep the order in which they were typed, so "tc" stays "tc".
TEST(ReportsBreakdownLevels, DigitsAndLetters) {
    struct Case {
        const char *text, *levels;
        bool command;
    } cases[] = {{"1", "", false},     {"2", "u", false},  {"3", "t", false}, {"4", "ut", false},
                 {"ctu", "ctu", true}, {"tc", "tc", true}, {"u", "u", false}};
    for (const Case &c : cases) {
        BreakdownLevels levels;
        parse_breakdown(c.text, levels);
        // "1" yields an empty level string but still counts as given, so a caller has to look at
        // this flag to learn whether the option was used.
        EXPECT_TRUE(levels.given);
        EXPECT_EQ(levels.levels, c.levels) << c.text;
        EXPECT_EQ(levels.uses_command, c.command) << c.text;
    }
}

// A repeated letter has its own error: 388 for c, 389 for t, 390 for u. "ctuc" also repeats c but
// is reported as 392, so the check behind 392 has to win over the one for repeats.
TEST(ReportsBreakdownLevels, BadLevelsEndTheProgram) {
    struct Case {
        const char *text;
        int error;
    } cases[] = {{"cc", 388}, {"tut", 389}, {"uu", 390}, {"x", 391}, {"5", 391}, {"ctuc", 392}};
    for (const Case &c : cases) {
        // A new capture for each case keeps the output of earlier cases out of the comparison.
        ChannelCapture channel(21);
        BreakdownLevels levels;
        EXPECT_EXIT(parse_breakdown(c.text, levels), testing::ExitedWithCode(255), "") << c.text;
        std::string bytes = channel.bytes();
        // The five characters after "e" are the length field. They are taken from the output
        // itself, so only the code and the message identity are checked and the wording may
        // change.
        EXPECT_EQ(bytes.substr(0, 16), "e" + bytes.substr(1, 5) + "USG-59-" + std::to_string(c.error)) << c.text;
        EXPECT_EQ(bytes.substr(bytes.size() - 4), "d  0");
    }
}

}  // namespace
