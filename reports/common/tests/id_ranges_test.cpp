// Number-range lists: selection by ranges and open ranges, exclusions,
// sorting, the warnings of bad lists, and logextract's named user ranges.
#include <gtest/gtest.h>

#include "reports/common/id_ranges.h"
#include "reports/common/tests/report_test_support.h"

namespace {

using reports_test::channel_text;
using reports_test::ChannelCapture;

// A leading "!" turns the whole list round, so "!5-7,9" leaves out 9 as well as 5 to 7. A range
// without an end, as "10-", has no upper limit, and brackets around the list change nothing.
TEST(ReportsUserList, SelectsByRanges) {
    ChannelCapture channel;
    struct Case {
        const char *text;
        std::vector<int64_t> in, out;
    } cases[] = {
        {"!5-7,9", {4, 8, 10}, {5, 6, 7, 9}}, {"10-", {10, 11, 2147483647}, {0, 9}}, {"[3-4,8]", {3, 4, 8}, {2, 5, 9}},
        {"[5-]", {5, 100000}, {4}},           {"9,1-3,5", {1, 3, 5, 9}, {4, 6, 10}}, {"0", {0}, {1}},
    };
    for (const Case &c : cases) {
        std::optional<IdRangeList> list = parse_user_list(c.text, "-u");
        ASSERT_TRUE(list) << c.text;
        for (int64_t id : c.in) EXPECT_TRUE(id_in_ranges(id, *list)) << c.text << " " << id;
        for (int64_t id : c.out) EXPECT_FALSE(id_in_ranges(id, *list)) << c.text << " " << id;
    }
    // The parser stores ranges by rising start, whatever their order in the text: 9,1-3,5 becomes
    // 1-3, 5, 9.
    std::optional<IdRangeList> sorted = parse_user_list("9,1-3,5", "-u");
    ASSERT_EQ(sorted->ranges.size(), 3u);
    EXPECT_EQ(sorted->ranges[0].first, 1);
    EXPECT_EQ(sorted->ranges[0].last, 3);
    EXPECT_EQ(sorted->ranges[2].first, 9);
    // A list without ranges selects every number, so a default-made list filters nothing.
    EXPECT_TRUE(id_in_ranges(12345, IdRangeList{}));
    EXPECT_EQ(channel.bytes(), "");
}

// The warning depends on where the parse stops, not only on the bad text: "x" alone is 322, after
// a dash 323, and after a comma 324.
TEST(ReportsUserList, BadListsAreWarningsWithTheOptionName) {
    ChannelCapture channel(20);
    struct Case {
        const char *text;
        int warning;
    } cases[] = {{"", 322},      {"x", 322},   {"-3", 322}, {"!", 322},   {"7-5", 323},
                 {"5-7-9", 323}, {"5-x", 323}, {"5,", 324}, {"5,x", 324}, {"1,-3", 324}};
    std::string expected;
    // The texts stand in the order of their numbers from 322, so warning 323 picks texts[1].
    const char *texts[] = {"the list must begin with a number that is not negative",
                           "a range of the list is not a number, a dash and a higher number",
                           "a comma of the list is not followed by a number"};
    for (const Case &c : cases) {
        EXPECT_FALSE(parse_user_list(c.text, "-s")) << c.text;
        expected += channel_text(
            'w', "TRC-54-" + std::to_string(c.warning) + " -s: " + texts[c.warning - 322] + "; the option is ignored");
    }
    EXPECT_EQ(channel.bytes(), expected);
}

// The name ends at the first quote, and quotes then separate the ranges: Group1"1-3"7"[9-12]"
// gives 1-3, 7-7 and 9-12. A name alone is accepted with no ranges.
TEST(ReportsNamedUserRanges, NameThenQuotedRanges) {
    std::vector<NamedUserRanges> list;
    EXPECT_TRUE(parse_user_ranges("Group1\"1-3\"7\"[9-12]\"", list));
    EXPECT_TRUE(parse_user_ranges("Lonely", list));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_user_ranges("Bad\"1-3\"a", list));
    EXPECT_FALSE(parse_user_ranges("Bad\"--\"", list));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid user range\ninvalid user range\n");
    // Only the two good texts were added; a text that fails leaves no half-filled entry behind.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Group1");
    ASSERT_EQ(list[0].ranges.size(), 3u);
    EXPECT_EQ(list[0].ranges[0].first, 1);
    EXPECT_EQ(list[0].ranges[0].last, 3);
    EXPECT_EQ(list[0].ranges[1].first, 7);
    EXPECT_EQ(list[0].ranges[1].last, 7);
    EXPECT_EQ(list[0].ranges[2].first, 9);
    EXPECT_EQ(list[0].ranges[2].last, 12);
    EXPECT_EQ(list[1].name, "Lonely");
    EXPECT_TRUE(list[1].ranges.empty());
}

}  // namespace
