// The graph data file: names, the header of each kind, the PERFORMANCE
// column block, the rows with their rounding, and the count lines patched
// in place.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "reports/common/tests/report_test_support.h"
#include "reports/resprep/graph_file.h"

using reports_test::ChannelCapture;
using reports_test::TempDir;

namespace {

// Runs in a private folder so that the default file names land there.
class ResprepGraphFileTest : public testing::Test {
protected:
    // The settings are one object for the whole process, so they go back to their defaults before
    // each test, and the graph options are then set up on top of them. The working folder is saved
    // before it is changed, because TearDown needs it; getcwd returns its buffer on success and
    // null on failure, so a failed save stops here before the chdir.
    void SetUp() override {
        reset_resprep_settings();
        graph_options_init(resprep_settings().graph_options);
        ASSERT_EQ(::getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    // Runs before dir_ is destroyed, so the process has already left the folder by then.
    void TearDown() override { ASSERT_EQ(::chdir(cwd_), 0); }
    // Looks in dir_, where relative names written by GraphFile land because SetUp made it the
    // working folder.
    std::string contents(const std::string &name) { return reports_test::read_file(dir_.file(name)); }

    TempDir dir_;
    char cwd_[4096];
};

// Builds the expected options text by running the real writer on default options, so the tests
// below check where the block stands in the file, not its wording. The file is closed before it is
// read back, otherwise buffered text could be absent.
std::string options_block() {
    TempDir dir;
    std::string path = dir.file("o");
    std::FILE *f = std::fopen(path.c_str(), "w");
    GraphOptions options;
    graph_options_init(options);
    graph_options_write(f, options);
    std::fclose(f);
    return reports_test::read_file(path);
}

TEST(ResprepGraphNames, DefaultPerKindAndDerivedFromTheOutput) {
    EXPECT_EQ(graph_file_name(ReportKind::response, "stdout"), "transactio.grp");
    EXPECT_EQ(graph_file_name(ReportKind::status, "stdout"), "result.grp");
    EXPECT_EQ(graph_file_name(ReportKind::result, "stdout"), "result.grp");
    EXPECT_EQ(graph_file_name(ReportKind::performance, "stdout"), "performanc.grp");
    EXPECT_EQ(graph_file_name(ReportKind::performance, "report.out"), "report.grp");
    EXPECT_EQ(graph_file_name(ReportKind::performance, "report.txt"), "report.txt.grp");
    EXPECT_EQ(graph_file_name(ReportKind::performance, ".out"), ".out.grp");  // fewer than 5 characters
    // The last digit picks the suffix, as in 21 "st", except that 11, 12 and 13 take "th".
    const char *expected[][2] = {{"1", "st"},  {"2", "nd"},  {"3", "rd"},  {"4", "th"},  {"11", "th"},
                                 {"12", "th"}, {"13", "th"}, {"21", "st"}, {"100", "th"}};
    for (auto &row : expected) EXPECT_STREQ(percentile_suffix(std::stoi(row[0])), row[1]) << row[0];
}

// The scaled value is rounded to the nearest whole unit: 0.29 * 100 comes out just below 29 and
// plain truncation would give 28, while 123.4 still goes down to 123.
TEST(ResprepGraphUnits, RoundedValuesGiveExactUnits) {
    EXPECT_EQ(graph_units(1.13, 100), 113);   // 1125 ms printed as 1.13
    EXPECT_EQ(graph_units(1.234, 100), 123);  // 1234 ms in a 7-wide table
    EXPECT_EQ(graph_units(33.3, 10), 333);
    EXPECT_EQ(graph_units(66.7, 10), 667);
    EXPECT_EQ(graph_units(0.29, 100), 29);  // 0.29 is 0.28999... in binary
}

TEST_F(ResprepGraphFileTest, PerformanceFileColumnsRowsAndPatchedCount) {
    ChannelCapture channel;
    ResprepSettings &s = resprep_settings();
    s.kind = ReportKind::performance;
    s.x_title = "say \"x\"";
    {
        // The inner block ends the life of the GraphFile before the file is read back below.
        GraphFile graph;
        EXPECT_TRUE(graph.wanted());
        graph.performance_columns();
        // Opening the file clears the shared setting.
        EXPECT_FALSE(s.graph_wanted);
        ResponseRowFigures row;
        row.label = "cmd1";
        row.count = 2;
        row.mean = 1.234;
        row.stddev = 0.5;
        row.minimum = 1.0;
        row.maximum = 1.23;
        row.percentiles = {1.0, 1.0, 1.13, 1.0, 1.0};
        graph.performance_row(row);
        // An empty label is written as NULL_CMDID.
        row.label = "";
        graph.performance_row(row);
        row.label = "TOTAL";
        // The total flag turns the last figure of the label line from 1 to 0.
        row.total = true;
        graph.performance_row(row);
        graph.performance_total_done();
    }
    // Each row has seven points, the five percentiles between minimum and maximum, which sit at 0
    // and 100 on the axis. With scale factor 100 the mean 1.234 becomes 123 and the third
    // percentile 1.13 becomes 113. The 3 after ARRAY counts the rows, the total included. Double
    // quotes inside a title become single ones, and a title of NONE is written as an empty string.
    std::string expected =
        "# GRAPH_TYPE PERFORMANCE\n# SCALE_FACTOR 100\n# X_TITLE \"say 'x'\"\n# Y_TITLE \"\"\n"
        "# HEADER_STRINGS \"Performance Report\"\n" +
        options_block() +
        "# POINT_LABELS \"MIN\" \"50th\" \"70th\" \"80th\" \"90th\" \"95th\" \"MAX\"\n"
        "ARRAY          3 7\n# XAXIS Values\n0 50 70 80 90 95 100\n"
        "# SET_LABEL \"cmd1\"     2 123 50 1\n 100 100 100 113 100 100 123\n"
        "# SET_LABEL \"NULL_CMDID\"     2 123 50 1\n 100 100 100 113 100 100 123\n"
        "# SET_LABEL \"TOTAL\"     2 123 50 0\n 100 100 100 113 100 100 123\n";
    EXPECT_EQ(contents("performanc.grp"), expected);
    EXPECT_EQ(channel.bytes(), "");
}

TEST_F(ResprepGraphFileTest, StatusFileRowsPercentagesAndClose) {
    ResprepSettings &s = resprep_settings();
    s.kind = ReportKind::status;
    s.header_strings = "NONE";
    s.footer = "the \"end\"";
    s.breakdown.levels = "t";
    s.output_path = "run.out";
    GraphFile graph;
    StatusRowFigures row;
    row.label = "cmd";
    // One expected out of three is 33.3 percent, written as 333 at scale factor 10; the two
    // unexpected give 667.
    row.expected = 1;
    row.unexpected = 2;
    graph.status_row(row);
    row.expected = 3;
    // A zero share is still written, so the row ends in 1000 and 0.
    row.unexpected = 0;
    graph.status_row(row);
    row.label = "TOTAL";
    row.expected = 4;
    row.unexpected = 2;
    row.total = true;
    graph.status_row(row);
    graph.status_done();
    EXPECT_FALSE(graph.is_open());
    // The label line carries the sum of both counts, 3 for the first row and 6 for the total, then
    // 1 for a plain row or 0 for the total. Header strings of NONE leave the keyword without a
    // value.
    std::string expected =
        "# GRAPH_TYPE STATUS\n# SCALE_FACTOR 10\n# X_TITLE \"\"\n# VERSION 2\n# Y_TITLE \"\"\n"
        "# HEADER_STRINGS\nARRAY          3 4\n# XAXIS Values - not used\n10 40 70 100\n"
        "# FOOTER_STRINGS \"the 'end'\"\n" +
        options_block() +
        "# SET_LABEL \"cmd\" 3 1\n1 2  333  667\n"
        "# SET_LABEL \"cmd\" 3 1\n3 0 1000    0\n"
        "# SET_LABEL \"TOTAL\" 6 0\n4 2  667  333\n";
    EXPECT_EQ(contents("run.grp"), expected);
    // Once closed, later rows write nothing and no second file is made.
    graph.status_row(row);
    EXPECT_EQ(contents("run.grp"), expected);
}

TEST_F(ResprepGraphFileTest, ResultFileTakesPerformanceRowsWithoutTheColumnBlock) {
    resprep_settings().kind = ReportKind::result;
    GraphFile graph;
    graph.performance_columns();  // the STATUS header already holds the count line
    ResponseRowFigures row;
    row.label = "a";
    row.count = 1;
    row.percentiles = {0, 0, 0, 0, 0};
    graph.performance_row(row);
    StatusRowFigures status;
    status.label = "a";
    status.expected = 1;
    graph.status_row(status);
    graph.status_done();
    std::string text = contents("result.grp");
    EXPECT_EQ(text.find("POINT_LABELS"), std::string::npos);
    // The count of 2 covers one performance row and one status row, so both kinds of row share it.
    EXPECT_NE(text.find("ARRAY          2 4\n"), std::string::npos);
    EXPECT_NE(text.find("# SET_LABEL \"a\"     1 0 0 1\n 0 0 0 0 0 0 0\n# SET_LABEL \"a\" 1 1\n1 0 1000    0\n"),
              std::string::npos);
}

TEST_F(ResprepGraphFileTest, ResponseBlocksAndTheRewrittenFirstLine) {
    resprep_settings().kind = ReportKind::response;
    GraphFile graph;
    ResponseRecord record;
    // The start time is derived as end minus response time: 1900 - 700 gives the 1200 expected in
    // the blocks.
    record.end_time = 1900;
    record.response_time = 700;
    record.user = 3;
    record.outcome = 'P';
    graph.response_block(record, "task1", "login", 4, "alice[1]", false);
    record.outcome = 'F';
    // Passing true with an empty user name yields the unquoted line, which has blanks padding the
    // command and ends at Non-X, without the name and the final 1 of the first block.
    graph.response_block(record, "task1", "x", 0, "", true);
    // The 4 passed here appears as 5 in the first line, which is rewritten in place after the
    // blocks are out.
    graph.response_listing_done(4);
    EXPECT_FALSE(graph.is_open());
    std::string text = contents("transactio.grp");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind("# GRAPH_TYPE RESPONSE          5\n# SCALE_FACTOR 1\n", 0), 0u);
    EXPECT_NE(text.find("GENERAL          2 2\n"), std::string::npos);
    EXPECT_NE(text.find("# SET_TINFO 3 \"task1\" 4 \"login\" \"P\" 1200 1900 \"Non-X\" \"alice[1]\" 1\n"
                        "2\n1200 1900\n3 3\n"
                        "# SET_TINFO 3 task1 0 x          F 1200 1900 Non-X\n2\n1200 1900\n3 3\n"),
              std::string::npos);
    // Later listings write no blocks.
    graph.response_block(record, "task1", "x", 0, "", true);
    EXPECT_EQ(contents("transactio.grp"), text);
}

TEST_F(ResprepGraphFileTest, NoFileBelowRelease5) {
    resprep_settings().graph_wanted = false;
    GraphFile graph;
    EXPECT_FALSE(graph.wanted());
    StatusRowFigures row;
    graph.status_row(row);
    // SetUp left the kind at its default, performance, so this is the name the file would have
    // had.
    EXPECT_FALSE(reports_test::file_exists(dir_.file("performanc.grp")));
}

}  // namespace
