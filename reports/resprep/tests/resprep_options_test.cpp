// resprep's option parser: the value parsers (-d, -R, -T, -l, -t) with
// their numbered diagnostics, the settling of defaults after the loop, the
// argument-file splice and the fatal ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/common/tests/report_test_support.h"
#include "reports/resprep/resprep_options.h"

using reports_test::ChannelCapture;
using reports_test::TempDir;

namespace {

// Runs the parser over a command line whose argument 0 is the kind word.
void parse(std::vector<std::string> words) {
    // The parser fills one shared settings object, so it is reset first; otherwise options from an
    // earlier call would show up in this one.
    reset_resprep_settings();
    std::vector<char *> argv;
    // The pointers lead into the by-value words, which live until this call returns. The vector of
    // strings must not grow while they are in use.
    for (std::string &w : words) argv.push_back(w.data());
    // argv ends with a null pointer that is not part of the count, as it does for main.
    argv.push_back(nullptr);
    parse_report_options(static_cast<int>(words.size()), argv.data());
}

// Finds the tag anywhere in the captured output; neither its place nor the number of occurrences
// matters.
bool has_message(const ChannelCapture &channel, const std::string &tag) {
    return channel.bytes().find(tag) != std::string::npos;
}

TEST(ResprepPercentiles, ListsRangesLimitsAndWarnings) {
    // The values come out sorted, and duplicates stay. The limit cuts a range with a warning,
    // [10-20] at 14 for a limit of 5. A bad item such as 101 or 20-10 is skipped and the rest of
    // the list still counts, but with nothing usable left the old list stays.
    struct Case {
        const char *text;
        std::size_t limit;
        std::vector<int> expected;  // empty: the list stays as it was
        const char *warning;        // "" for none
    } cases[] = {
        {"[10-12,50]", 5, {10, 11, 12, 50}, ""},
        {"[95,50]", 5, {50, 95}, ""},
        {"[10-20]", 5, {10, 11, 12, 13, 14}, "RSP-54-358"},
        {"[1,2,3,4,5,6]", 5, {1, 2, 3, 4, 5}, ""},  // a sixth value is ignored silently
        {"[10-20]", 12, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, ""},
        {"[50,50,10]", 5, {10, 50, 50}, ""},
        {"", 5, {}, "RSP-54-351"},
        {"50,90", 5, {}, "RSP-54-352"},
        {"[a]", 5, {}, "RSP-54-353"},
        {"[101,50]", 5, {50}, "RSP-54-354"},
        {"[5-]", 5, {}, "RSP-54-355"},
        {"[5-101]", 5, {}, "RSP-54-356"},
        {"[20-10,30]", 5, {30}, "RSP-54-357"},
        {"[]", 5, {}, "RSP-54-359"},
    };
    for (const Case &c : cases) {
        ChannelCapture channel;
        // The 7 is a marker: it shows whether a refused text left the list alone, and that an
        // accepted one replaced it instead of adding to it.
        std::vector<int> list{7};
        bool changed = parse_percentiles(c.text, c.limit, list);
        SCOPED_TRACE(c.text);
        if (c.expected.empty()) {
            EXPECT_FALSE(changed);
            EXPECT_EQ(list, std::vector<int>{7});
        } else {
            EXPECT_TRUE(changed);
            EXPECT_EQ(list, c.expected);
        }
        // A case without a tag demands complete silence, so an unexpected warning fails it too.
        if (*c.warning)
            EXPECT_TRUE(has_message(channel, c.warning)) << channel.bytes();
        else
            EXPECT_EQ(channel.bytes(), "");
    }
}

TEST(ResprepRangeLimit, BoundsBracketsAndWarnings) {
    // Bounds are given in seconds and stored in milliseconds, so 2.25 becomes 2250. A lone number
    // is the lower bound and a leading comma leaves that one out. Brackets turn on clamping at
    // both ends, which the status kind refuses. 3000000 seconds would be 3000000000 ms, more than
    // 2147483647, and each bound has its own message for that.
    struct Case {
        const char *text;
        bool status_kind;
        bool present;
        bool has_low, has_high, clamp_low, clamp_high;
        int32_t low, high;
        const char *message;
    } cases[] = {
        {"2", false, true, true, false, false, false, 2000, 0, ""},
        {",5", false, true, false, true, false, false, 0, 5000, ""},
        {"[2,5]", false, true, true, true, true, true, 2000, 5000, ""},
        {"1.5,2.25", false, true, true, true, false, false, 1500, 2250, ""},
        {"5,2", false, false, false, false, false, false, 0, 0, "RSP-54-235"},
        {"[x", false, false, false, false, false, false, 0, 0, "RSP-54-234"},
        {"[2,5]", true, false, false, false, false, false, 0, 0, "RSP-54-236"},
        {"3000000", false, false, false, false, false, false, 0, 0, "RSP-59-170"},
        {"1,3000000", false, false, false, false, false, false, 0, 0, "RSP-59-174"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ChannelCapture channel;
        RangeLimit range;
        EXPECT_EQ(parse_range_limit(c.text, c.status_kind, range), c.present);
        // The return value and the flag in the range have to agree, whichever of them a caller
        // looks at.
        EXPECT_EQ(range.present, c.present);
        if (c.present) {
            EXPECT_EQ(range.has_low, c.has_low);
            EXPECT_EQ(range.has_high, c.has_high);
            EXPECT_EQ(range.clamp_low, c.clamp_low);
            EXPECT_EQ(range.clamp_high, c.clamp_high);
            // A bound is compared just when its flag is set; the 0 in the table for a missing
            // bound is a filler.
            if (c.has_low) {
                EXPECT_EQ(range.low_ms, c.low);
            }
            if (c.has_high) {
                EXPECT_EQ(range.high_ms, c.high);
            }
        }
        if (*c.message) {
            EXPECT_TRUE(has_message(channel, c.message)) << channel.bytes();
        }
    }
}

TEST(ResprepRangeLimitDeathTest, UnreadableOrNegativeBoundsAreFatal) {
    // These end the run, unlike the warned forms above. An exponent, a closing bracket without an
    // opening one and a comma with nothing after it all count as unreadable.
    for (const char *text : {"abc", "-1", "1,", "1,x", "1,-2", "1e3", "2]"}) {
        SCOPED_TRACE(text);
        // The empty pattern accepts any text on stderr, so the exit status 255 is what is checked
        // here.
        EXPECT_EXIT(
            {
                RangeLimit range;
                parse_range_limit(text, false, range);
            },
            testing::ExitedWithCode(255), "");
    }
}

TEST(ResprepTimePeriods, PeriodsInMillisecondsMergedAsAPlainUnion) {
    // Times are seconds, minutes:seconds or hours:minutes:seconds, so 1:00 is 60000 ms and
    // 1:00:01.5 after the hour is 3601500. A period without an end runs to 2147483647. In
    // "5,10-20" the lone first number is an end, and its period starts at -1. The result is sorted
    // whatever the order given.
    struct Case {
        const char *text;
        WindowList expected;
    } cases[] = {
        {"10-20,30-", {{10000, 20000}, {30000, 2147483647}}},
        {"1:00-2:00", {{60000, 120000}}},
        {"1:00:00-1:00:01.5", {{3600000, 3601500}}},
        {"5,10-20", {{-1, 5000}, {10000, 20000}}},
        {"30-40,10-20", {{10000, 20000}, {30000, 40000}}},
        {"10-20,15-30", {{10000, 30000}}},  // overlapping periods join
        {"10-20,20-30", {{10000, 30000}}},  // touching ones too
        {"10-20,30-40,35-", {{10000, 20000}, {30000, 2147483647}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WindowList periods;
        parse_time_periods(c.text, periods);
        // The sizes have to be equal before the loop indexes both lists, so this one is an ASSERT.
        ASSERT_EQ(periods.size(), c.expected.size());
        for (std::size_t i = 0; i < periods.size(); ++i) {
            EXPECT_EQ(periods[i].start, c.expected[i].start);
            EXPECT_EQ(periods[i].end, c.expected[i].end);
        }
    }
}

TEST(ResprepTimePeriodsDeathTest, EachBadFormIsItsNumberedFatalError) {
    // Some errors depend on the place. The reversed period 20-10 is 179 with another period after
    // it and 181 at the end. A lone number, accepted above as the first of several periods, is 180
    // when it is the whole text. 3000000 seconds exceed the millisecond range and give 167.
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"10", "RSP-59-180"},       {"-5-10", "RSP-59-176"},     {"1:2:3:4-5", "RSP-59-177"},
        {"10-20-30", "RSP-59-178"}, {"20-10,30-", "RSP-59-179"}, {"20-10", "RSP-59-181"},
        {"10-x", "RSP-59-182"},     {"10-20,", "RSP-59-183"},    {"", "RSP-59-184"},
        {"3000000-", "RSP-59-167"}, {"1e3-", "RSP-59-182"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ChannelCapture channel;  // the child writes into the parent's capture
        // The parser ends the process, so it runs in a child, and the channel is read after the
        // child has finished.
        EXPECT_EXIT(
            {
                WindowList periods;
                parse_time_periods(c.text, periods);
            },
            testing::ExitedWithCode(255), "");
        EXPECT_TRUE(has_message(channel, c.error)) << channel.bytes();
        EXPECT_NE(channel.bytes().find("d  0"), std::string::npos);  // the end the host waits for
    }
}

TEST(ResprepOptions, KindFlagsAndDefaults) {
    ChannelCapture channel;
    // The kind comes from the last part of the path in argument 0, so the directory in front of it
    // must not matter.
    parse({"/opt/x/status", "-i", "log"});
    const ResprepSettings &s = resprep_settings();
    EXPECT_EQ(s.kind, ReportKind::status);
    EXPECT_FALSE(s.expected_tables);
    EXPECT_TRUE(s.status_report);
    EXPECT_EQ(s.input_path, "log");
    EXPECT_EQ(s.lines_per_page, kNoPaging);
    EXPECT_TRUE(s.graph_wanted);
    EXPECT_TRUE(s.current_release);
    EXPECT_EQ(s.timing_index, 4);
    // The kind word is matched with its case: "Status" is not status and falls to result.
    EXPECT_EQ(report_kind_of("Status"), ReportKind::result);
    EXPECT_EQ(report_kind_of("response"), ReportKind::response);
}

TEST(ResprepOptions, ResponseFlagsResolveAfterTheLoop) {
    // The letters of -q select categories: those named become ONLY and the others OFF. A doubled
    // letter, "bb", sets that category to TWICE and leaves the others at ONLY. An f alone is
    // warned about for performance and changes nothing, while "fr" for status sets failures_only
    // and keeps r. With -b, NONE turns off that one category and ONLY turns off the other three.
    struct Case {
        std::vector<std::string> args;
        uint8_t b, c, i, r;
        bool failures_only;
        const char *warning;
    } cases[] = {
        {{"performance", "-q", "bi"}, CATEGORY_ONLY, CATEGORY_OFF, CATEGORY_ONLY, CATEGORY_OFF, false, ""},
        {{"performance", "-q", "bb"}, CATEGORY_TWICE, CATEGORY_ONLY, CATEGORY_ONLY, CATEGORY_ONLY, false, ""},
        {{"performance", "-q", "f"}, CATEGORY_ONLY, CATEGORY_ONLY, CATEGORY_ONLY, CATEGORY_ONLY, false, "RSP-54-237"},
        {{"status", "-q", "fr"}, CATEGORY_OFF, CATEGORY_OFF, CATEGORY_OFF, CATEGORY_ONLY, true, ""},
        {{"performance", "-b", "NONE"}, CATEGORY_OFF, CATEGORY_ONLY, CATEGORY_ONLY, CATEGORY_ONLY, false, ""},
        {{"performance", "-b", "ONLY"}, CATEGORY_ONLY, CATEGORY_OFF, CATEGORY_OFF, CATEGORY_OFF, false, ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.args[2]);
        ChannelCapture channel;
        // An input is required: without -i the parser ends with RSP-59-398 and the case would not
        // reach its checks.
        c.args.push_back("-i");
        c.args.push_back("log");
        parse(c.args);
        const ResprepSettings &s = resprep_settings();
        EXPECT_EQ(s.category_b, c.b);
        EXPECT_EQ(s.category_c, c.c);
        EXPECT_EQ(s.category_i, c.i);
        EXPECT_EQ(s.category_r, c.r);
        EXPECT_EQ(s.failures_only, c.failures_only);
        if (*c.warning) {
            EXPECT_TRUE(has_message(channel, c.warning)) << channel.bytes();
        }
    }
}

TEST(ResprepOptions, ReleasePagingTimingAndPercentileSwitches) {
    {
        ChannelCapture channel;
        // An older release brings pages of 58 lines and no graph, where the default is no paging
        // with a graph.
        parse({"performance", "-i", "log", "-C", "3.2"});
        EXPECT_EQ(resprep_settings().lines_per_page, 58);
        EXPECT_FALSE(resprep_settings().graph_wanted);
        EXPECT_FALSE(resprep_settings().current_release);
    }
    {
        ChannelCapture channel;
        // Release 1 differs again: the page length is the largest int, which is not the same
        // setting as kNoPaging, and the heading is NONE.
        parse({"performance", "-i", "log", "-C", "1"});
        EXPECT_EQ(resprep_settings().lines_per_page, 2147483647);
        EXPECT_EQ(resprep_settings().page_heading, "NONE");
    }
    {
        ChannelCapture channel;
        // Ten lines are too few for a page, so the value is refused with a warning and the default
        // stays; the 40 in the next block is accepted.
        parse({"performance", "-i", "log", "-L", "10"});
        EXPECT_EQ(resprep_settings().lines_per_page, kNoPaging);
        EXPECT_TRUE(has_message(channel, "RSP-54-224"));
    }
    {
        ChannelCapture channel;
        // The limit in force when -d is read decides how much of the range is kept. With the usual
        // five, [10-20] would stop at 14; here all 11 values fit.
        parse({"performance", "-i", "log", "-L", "40", "-t", "fsfr", "-W", "-d", "[10-20]"});
        const ResprepSettings &s = resprep_settings();
        EXPECT_EQ(s.lines_per_page, 40);
        EXPECT_EQ(s.timing_index, 1);
        EXPECT_EQ(s.send_choice, kChoiceFirst);
        EXPECT_EQ(s.receive_choice, kChoiceFirst);
        EXPECT_TRUE(s.wide_layout);
        EXPECT_EQ(s.percentiles.size(), 11u);  // -W before -d allows twelve
    }
    {
        ChannelCapture channel;
        // The quote in the -h value must arrive unchanged, both as the page heading and as the
        // header strings.
        parse({"response", "-i", "log", "-M", "PASS", "-I", "-m", "-f", ";", "-F", "foot", "-h", "a\"b"});
        const ResprepSettings &s = resprep_settings();
        EXPECT_FALSE(s.unexpected_tables);
        EXPECT_FALSE(s.shorter_ids_first);  // -I turns -m off
        EXPECT_EQ(s.field_separator, ";");
        EXPECT_EQ(s.footer, "foot");
        EXPECT_EQ(s.page_heading, "a\"b");
        EXPECT_EQ(s.header_strings, "a\"b");
    }
    {
        ChannelCapture channel;
        parse({"performance", "-i", "log", "-l", "3-2"});
        // The upper limit is below the lower one and is not used: the lower limit of 3 stays and
        // the upper end is open.
        EXPECT_EQ(resprep_settings().load_low, 3);
        EXPECT_EQ(resprep_settings().load_high, 2147483647);
        // The settings are reset before this second run, so the limits seen below come from "2-6"
        // alone.
        parse({"performance", "-i", "log", "-l", "2-6"});
        EXPECT_EQ(resprep_settings().load_high, 6);
    }
}

TEST(ResprepOptions, WarnedValuesKeepTheSetting) {
    // The two-tag cases show that a bad -C value gives two messages, one after the other.
    struct Case {
        std::vector<std::string> args;
        const char *warnings;  // the tags expected, in order
    } cases[] = {
        {{"performance", "-C", "x.1"}, "RSP-54-216 RSP-54-217"},
        {{"performance", "-C", "4x"}, "RSP-54-218 RSP-54-219"},
        {{"performance", "-D", "SOME"}, "RSP-54-221"},
        {{"response", "-D", "SOME"}, "RSP-54-220"},
        {{"performance", "-G", "SOME"}, "RSP-54-222"},
        {{"result", "-g", "SOME"}, "RSP-54-223"},
        {{"response", "-M", "SOME"}, "RSP-54-225"},
        {{"performance", "-b", "SOME"}, "RSP-54-215"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.args[2]);
        ChannelCapture channel;
        c.args.push_back("-i");
        c.args.push_back("log");
        parse(c.args);
        std::string bytes = channel.bytes();
        std::size_t at = 0;
        std::string tags = c.warnings;
        for (std::size_t start = 0; start < tags.size();) {
            std::size_t space = tags.find(' ', start);
            // Without a further space, npos - start is a huge count, and substr then takes the
            // rest of the string.
            std::string tag = tags.substr(start, space - start);
            // Each search starts where the last tag was found, so the tags have to appear in the
            // order listed and not just somewhere.
            at = bytes.find(tag, at);
            EXPECT_NE(at, std::string::npos) << tag << " in " << bytes;
            start = space == std::string::npos ? tags.size() : space + 1;
        }
        const ResprepSettings &s = resprep_settings();
        // For "4x" the 4 is read before the value is found bad, so the release becomes 4 with the
        // default minor number 1. In the other cases the default 5.1 stays.
        EXPECT_EQ(s.release_major, c.args[2] == "4x" ? 4 : 5);  // "4x" sets the major only
        EXPECT_EQ(s.release_minor, 1);
        EXPECT_EQ(s.graph_options.graph_type, 2);
        EXPECT_EQ(s.graph_options.graph_style, 2);
        EXPECT_TRUE(s.expected_tables);
    }
}

TEST(ResprepOptions, GraphWordsAndASecondArgumentFileOption) {
    ChannelCapture channel;
    TempDir dir;
    std::string file = dir.file("args");
    // The file holds one argument per line. The -G after the inner -a still takes effect, so
    // "other" is consumed together with the ignored option.
    reports_test::write_file(file, "-D\nPIE\n-a\nother\n-G\nREPORT\n");
    parse({"performance", "-i", "log", "-a", file});
    const ResprepSettings &s = resprep_settings();
    EXPECT_EQ(s.graph_options.graph_type, 4);
    EXPECT_EQ(s.graph_options.graph_style, 0);
    EXPECT_TRUE(has_message(channel, "RSP-54-214"));  // the spliced -a is ignored
    // The -i stood before -a and was handled before the splice, so its value remains.
    EXPECT_EQ(s.input_path, "log");
}

TEST(ResprepOptions, ArgumentFilesAreSplicedAndFollowingArgumentsDropped) {
    ChannelCapture channel;
    TempDir dir;
    std::string file = dir.file("args");
    reports_test::write_file(file, "-i\nfrom_file.log\n-r\n");
    // The -o stands after the file option and is lost with its value, which is why the output path
    // is still the default. Options that matter have to come before -a or be in the file.
    parse({"performance", "-a", file, "-o", "dropped"});
    const ResprepSettings &s = resprep_settings();
    EXPECT_EQ(s.input_path, "from_file.log");
    EXPECT_TRUE(s.no_parameters_line);
    EXPECT_EQ(s.output_path, "stdout");
    // Counts performance, -a and the file name, then -i, from_file.log and -r from the file: 3 + 3
    // = 6. The two dropped words are not in it.
    EXPECT_EQ(s.arguments.argc(), 6);
    // The argument file is deleted once it has been read, so a caller cannot use it again.
    EXPECT_FALSE(reports_test::file_exists(file));
}

TEST(ResprepOptions, SixArgumentFileNamesKeepTheCommandLine) {
    ChannelCapture channel;
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back(dir.file("f" + std::to_string(i)));
        reports_test::write_file(names.back(), "-r\n");
    }
    std::string list = names[0];
    for (int i = 1; i < 6; ++i) list += "," + names[i];
    // Six names are too many, so nothing is spliced. The arguments after -a are then still parsed,
    // and -i log takes effect, unlike in the test before.
    parse({"performance", "-a", list, "-i", "log"});
    EXPECT_TRUE(has_message(channel, "RSP-54-226"));
    EXPECT_TRUE(has_message(channel, "RSP-54-229"));
    EXPECT_EQ(resprep_settings().input_path, "log");  // the old vector stays
    EXPECT_FALSE(resprep_settings().no_parameters_line);
    // The list is refused as a whole: none of the files is read or deleted, not even the first
    // five.
    for (const std::string &name : names) EXPECT_TRUE(reports_test::file_exists(name));
}

TEST(ResprepOptionsDeathTest, FatalCombinationsAndUsage) {
    // An unknown option ends with the usage text on stderr, headed by the word in argument 0. The
    // letters it lists depend on the kind, and -W is refused for status and response. The brackets
    // are escaped because the texts are regular expressions.
    struct Case {
        std::vector<std::string> args;
        const char *stderr_pattern;
        const char *message;  // on the channel; "" for the usage text
    } cases[] = {
        {{"performance", "-i", "log", "-q", "b", "-b", "ONLY"}, "", "RSP-59-158 -q cannot be given with -b"},
        {{"status", "-i", "log", "-q", "b", "-F"}, "", "RSP-59-158 -q cannot be given with -F"},
        {{"performance", "-i", "log", "-t", "fsls", "-U"}, "", "RSP-59-160"},
        {{"performance"}, "", "RSP-59-398"},
        {{"performance", "-i", "log", "-t", "xxxx"}, "valid arguments are fsls fsfr fslr", "RSP-59-185"},
        {{"performance", "-i", "log", "-l", "-3"}, "", "RSP-59-159"},
        {{"performance", "-i", "log", "-l", "3x"}, "", "RSP-59-159"},
        {{"performance", "-i", "log", "-x"}, "usage: performance \\[-mnrUVW\\]", ""},
        {{"status", "-i", "log", "-W"}, "usage: status \\[-mrSV\\]", ""},
        {{"response", "-i", "log", "-W"}, "usage: response \\[-ImrxUV\\]", ""},
        {{"result", "-i", "log", "-x"}, "usage: result \\[-mnrUVW\\]", ""},
        {{"other", "-i", "log", "-x"}, "usage: other \\[-ImrxUV\\]", ""},
        {{"performance", "-i"}, "usage: performance", ""},  // a missing value
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        ChannelCapture channel;
        // Parsing happens in the child, so settings changed there do not reach this process. An
        // empty pattern accepts whatever stderr holds, and the channel message then identifies the
        // error.
        EXPECT_EXIT(parse(c.args), testing::ExitedWithCode(255), c.stderr_pattern);
        if (*c.message) {
            EXPECT_TRUE(has_message(channel, c.message)) << channel.bytes();
        } else {
            EXPECT_EQ(channel.bytes(), "");  // the usage text alone, no "d"
        }
    }
}

}  // namespace
