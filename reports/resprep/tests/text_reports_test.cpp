// The text tables and the report driver over hand-made records: header
// layout, row figures checked against hand-worked values, status rows,
// the TOTAL re-sort before status tables, breakdown groups and graph rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reports/common/tests/report_test_support.h"
#include "reports/resprep/response_statistics.h"
#include "reports/resprep/text_reports.h"

namespace {

// Records every row the tables hand to the graph file.
class RecordingGraph : public GraphRows {
public:
    // The recorder claims to want graph rows, and its other methods only store or count what they
    // are given. A test can therefore check the graph side from the fields once run() has
    // returned.
    bool wanted() const override { return true; }
    void performance_columns() override { ++columns; }
    void performance_row(const ResponseRowFigures &row) override { performance.push_back(row); }
    void performance_total_done() override { ++totals; }
    void status_row(const StatusRowFigures &row) override { status.push_back(row); }
    void status_done() override { ++status_closed; }
    void response_block(const ResponseRecord &, const std::string &, const std::string &, int32_t, const std::string &,
                        bool) override {
        ++blocks;
    }
    // Keeps only the latest count, unlike the counters around it, which add up over several runs.
    void response_listing_done(int32_t ranks) override { listing_ranks = ranks; }

    // listing_ranks starts at -1 so that a listing that was never closed can be told from one
    // closed with zero ranks.
    int columns = 0, totals = 0, status_closed = 0, blocks = 0, listing_ranks = -1;
    std::vector<ResponseRowFigures> performance;
    std::vector<StatusRowFigures> status;
};

class ResprepTextReports : public testing::Test {
protected:
    // The collector is built from collection and windows, so both must be declared above it in the
    // class; members are constructed in order of declaration, whatever the initializer list says.
    ResprepTextReports() : collector(collection, windows) {
        text.heading = "Time of Emulation Session: Wed Jun 30 1993 21:49";
        text.parameters = {"-i", "log"};
    }
    // Builds one record and puts it in the given array; the choice of array is what makes a
    // response expected or unexpected. The command id and the task go through the collector's own
    // tables, so the record holds what those tables return and not the strings.
    void add(ResponseArray &array, const char *id, int32_t ms, uint32_t user = 1, const char *task = "Task1") {
        ResponseRecord r;
        r.response_time = ms;
        // The end time follows from the duration, as if each response began at 10000. A record of
        // 250 ms ends at 10250, the figure the transaction listing is checked against.
        r.end_time = 10000 + ms;
        r.command_id = collector.command_ids.index_of(id);
        r.task = collector.tasks.add(task);
        r.user = user;
        array.push_back(r);
    }
    // Runs the whole report driver with the current text settings and returns everything written
    // as one string. Output goes to a memory stream, so tests can compare layouts byte for byte
    // without a temporary file.
    std::string run(const DriverSettings &driver) {
        char *buffer = nullptr;
        std::size_t size = 0;
        // open_memstream allocates and grows the buffer itself. The buffer and size variables are
        // only dependable after a flush or close of the stream.
        std::FILE *out = open_memstream(&buffer, &size);
        {
            // The inner block ends the life of the reports object before the stream is closed, so
            // its destructor still runs with out open. The graph is passed by address and outlives
            // it as a fixture member.
            TextReports reports(out, text, collector, &graph);
            report_driver(driver, collector, reports);
        }
        // Closing flushes the stream and settles buffer and size, so it has to come before the
        // string is built from them.
        std::fclose(out);
        std::string result(buffer, size);
        // The memory behind the stream belongs to the caller after fclose, so it is released here
        // once its contents have been copied into result.
        std::free(buffer);
        return result;
    }

    reports_test::ChannelCapture channel;
    // Keep collection and windows ahead of collector: its constructor receives them, and they are
    // destroyed after it because destruction runs in reverse order.
    CollectionSettings collection;
    TimeWindows windows;
    ResponseCollector collector;
    TextReportSettings text;
    RecordingGraph graph;
};

// Two records under one command id, with the larger added first, so the minimum and the
// percentiles cannot come from insertion order. The 70th percentile is 1000 + 0.7 * 460 = 1322 ms,
// printed as 1.32, and the 95th is 1437 ms, printed as 1.44. With a single id the TOTAL row must
// repeat the same figures.
TEST_F(ResprepTextReports, DefaultPerformanceTableLayoutAndFigures) {
    add(collector.expected, "cmd1", 1460);
    add(collector.expected, "cmd1", 1000);
    const std::string out = run(DriverSettings{});
    // mean 1230, deviation 230, percentiles 1000 + p/100 * 460.
    const std::string want = "\n" + text.heading + std::string(66 - text.heading.size(), ' ') + " Page:    1 \n\n" +
                             "                   RESPONSE TIME REPORT\n"
                             "           Expected Responses Only, Response Times in Seconds\n\n"
                             "Report Parameters: -i log\n\n"
                             "COMMAND ID   NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
                             "----------   ---  ----  ------   ---             -----------               ---\n"
                             "                                       50th   70th   80th   90th   95th\n"
                             "cmd1           2   1.23   0.23   1.00   1.23   1.32   1.37   1.41   1.44   1.46\n"
                             "           ----- ------ ------ ------ ------ ------ ------ ------ ------ ------\n"
                             "TOTAL          2   1.23   0.23   1.00   1.23   1.32   1.37   1.41   1.44   1.46\n";
    // The whole text is compared, so the padding of the page head, the blank lines and the absence
    // of anything after the TOTAL row are all checked as well.
    EXPECT_EQ(out, want);
    EXPECT_EQ(graph.columns, 1);
    // ASSERT stops the test here if a row is missing, which keeps the index below within the
    // vector. The two rows are cmd1 and TOTAL.
    ASSERT_EQ(graph.performance.size(), 2u);
    EXPECT_EQ(graph.performance[1].label, "TOTAL");
    EXPECT_TRUE(graph.performance[1].total);
    EXPECT_EQ(graph.totals, 1);
}

TEST_F(ResprepTextReports, FewPercentilesWidenTheColumns) {
    // Two percentiles in place of the five in the default table leave room for wider columns with
    // a third decimal.
    text.percentiles = {50, 90};
    // The two times lie on either side of the 1,000,000 ms limit. The mean is 750562.5 ms, shown
    // as 750.563, and the deviation 749437.5 ms, shown as 749.438. The 90th percentile is 1125 +
    // 0.9 * 1498875 = 1350112.5 ms, past the limit and so shown as 1350.11.
    add(collector.expected, "c", 1125);
    add(collector.expected, "c", 1500000);
    const std::string out = run(DriverSettings{});
    EXPECT_NE(out.find("COMMAND ID   NUM   MEAN   ST DEV   MIN     PERCENTILES     MAX\n"), std::string::npos) << out;
    // Width 7, three decimals; one fewer from 1,000,000 ms on.
    EXPECT_NE(out.find("c              2 750.563 749.438   1.125 750.563 1350.11 1500.00\n"), std::string::npos) << out;
    // The graph takes percentiles and maximum at 2 decimals.
    EXPECT_DOUBLE_EQ(graph.performance[0].maximum, 1500.0);
}

// Shares are taken per command id over both arrays: cmd1 has 3 expected of 4, which gives 75.0%,
// and TOTAL has 3 of 5, which gives 60.0%. The response times play no part in these figures.
TEST_F(ResprepTextReports, StatusRowsCountAndShareByCommandId) {
    for (int i = 0; i < 3; ++i) add(collector.expected, "cmd1", 100 * (i + 1));
    add(collector.unexpected, "cmd1", 50);
    add(collector.unexpected, "cmd2", 70);
    DriverSettings d;
    // With the expected response tables off, the rows searched for below have to come from the
    // status table.
    d.expected_tables = false;
    d.status_report = true;
    text.no_parameters = true;
    const std::string out = run(d);
    EXPECT_NE(out.find("cmd1           4        3           1       75.0%         25.0%\n"), std::string::npos) << out;
    // An id that occurs only among the unexpected records still gets its row, with a count of 0
    // and 0.0% on the expected side.
    EXPECT_NE(out.find("cmd2           1        0           1        0.0%        100.0%\n"), std::string::npos) << out;
    EXPECT_NE(out.find("TOTAL          5        3           2       60.0%         40.0%\n"), std::string::npos) << out;
    // One row for each of the two ids and then TOTAL as the last, which the index 2 below relies
    // on.
    ASSERT_EQ(graph.status.size(), 3u);
    EXPECT_EQ(graph.status[2].label, "TOTAL");
    EXPECT_EQ(graph.status_closed, 1);
}

// Ordered by response time the ids alternate: a at 100, b at 150, a at 200. If a status table took
// each run of equal ids from records left in that order, it would write two rows for a, so the
// records have to be grouped by id again after the response tables.
TEST_F(ResprepTextReports, StatusTablesAfterResponseTablesKeepOneRowPerCommandId) {
    add(collector.expected, "a", 100);
    add(collector.expected, "b", 150);
    add(collector.expected, "a", 200);
    DriverSettings d;
    d.unexpected_tables = true;
    d.status_report = true;
    const std::string out = run(d);
    EXPECT_NE(out.find("a              2        2           0      100.0%          0.0%\n"), std::string::npos) << out;
    int rows_for_a = 0;
    // The comparison adds 1 for each matching label. The text search above shows that a row with
    // the full count exists; this count shows that there is no second one.
    for (const StatusRowFigures &r : graph.status) rows_for_a += r.label == "a";
    EXPECT_EQ(rows_for_a, 1);
}

// User 2 is added before user 1, so the order of the groups in the output must come from sorting
// by user and not from the order of arrival.
TEST_F(ResprepTextReports, UserBreakdownWritesGroupsAndTotals) {
    collector.log_version = 5;
    add(collector.expected, "x", 100, 2);
    add(collector.expected, "x", 300, 1);
    add(collector.expected, "x", 500, 2);
    DriverSettings d;
    // The breakdown is set in two places because the driver and the text tables each take their
    // own settings; the two have to agree.
    d.breakdown = "u";
    text.breakdown = "u";
    const std::string out = run(d);
    const auto user1 = out.find("User:     1\n\n");
    const auto user2 = out.find("User:     2\n\n");
    const auto total = out.find("SUMMARY RESPONSE TIME REPORT");
    // The positions are asserted before they are compared: npos is the largest size value, so a
    // missing later heading would otherwise pass the less-than checks.
    ASSERT_NE(user1, std::string::npos) << out;
    ASSERT_NE(user2, std::string::npos);
    ASSERT_NE(total, std::string::npos);
    EXPECT_LT(user1, user2);
    EXPECT_LT(user2, total);
    // This is the row of user 2, with 100 and 500 ms: mean 300, deviation 200, minimum 100. The
    // deviation divides by the number of records; dividing by one less would give about 283.
    EXPECT_NE(out.find("x              2   0.30   0.20   0.10"), std::string::npos) << out;
    // The "a" summary row: all three records, blank label.
    EXPECT_NE(out.find("\n               3   0.30"), std::string::npos) << out;
}

// User 1 has only an expected record and user 2 only an unexpected one, so each group has one side
// with nothing to report.
TEST_F(ResprepTextReports, AnEmptyGroupSideWritesNoTable) {
    collector.log_version = 5;
    add(collector.expected, "x", 100, 1);
    add(collector.unexpected, "x", 200, 2);
    DriverSettings d;
    d.breakdown = "u";
    d.unexpected_tables = true;
    d.status_report = true;
    text.breakdown = "u";
    text.unexpected_tables = true;
    const std::string out = run(d);
    // A table written for an empty side would show itself by a TOTAL row with a count of 0, or by
    // nan from a mean or share divided by zero.
    EXPECT_EQ(out.find("TOTAL          0"), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    // User 1 has no F table and user 2 no P table: one group F table in all
    // (the summary tables at the end have their own).
    const std::string f = "Unexpected Responses Only";
    const auto first_f = out.find(f);
    ASSERT_NE(first_f, std::string::npos) << out;
    // The next subtitle of this kind must lie beyond the summary title, which means no second
    // group wrote one. The search starts one character past the first hit so that it does not find
    // the same place again.
    EXPECT_GT(out.find(f, first_f + 1), out.find("SUMMARY RESPONSE TIME REPORT")) << out;
    EXPECT_LT(out.find("User:     1"), first_f);
    // This can only be the row of user 2: user 1 has one expected record, and summary rows carry
    // no command id. The status table is written although the group has no expected responses.
    EXPECT_NE(out.find("x              1        0           1        0.0%        100.0%\n"), std::string::npos) << out;
}

TEST_F(ResprepTextReports, TransactionListingAndFieldSeparatedLines) {
    text.response_kind = true;
    add(collector.expected, "cmd1", 250);
    DriverSettings d;
    d.response_kind = true;
    text.no_parameters = true;
    std::string out = run(d);
    EXPECT_NE(out.find("                          TRANSACTION REPORT\n"), std::string::npos) << out;
    // The fields are command id, end time, response time in milliseconds, kind, user and task. P
    // marks a record taken from the expected array.
    EXPECT_NE(out.find("cmd1           10250      250 P    1 Task1"), std::string::npos) << out;
    // The graph is checked before the second run because its counters carry on from one run to the
    // next.
    EXPECT_EQ(graph.blocks, 1);
    EXPECT_EQ(graph.listing_ranks, 1);

    // The second run uses the same record and driver settings and changes only the text form. The
    // parameters line is allowed again, yet the exact comparison below requires that neither it
    // nor any title appears among the separated lines.
    text.field_separated = true;
    text.separator = ";";
    text.no_parameters = false;
    out = run(d);
    EXPECT_EQ(out, "COMMAND_ID;ENDING_TS;RESPONSE;S;USER;CLIENT;TASK_NAME\ncmd1;10250;250;P;1;Non-X;Task1\n");
}

// The release-1 form (-C 1: no heading, no paging): a line of blanks above
// each summary title, a blank line after every title and after every
// status table, and no Report Parameters line above summary tables. The
// result kind broken down by user shows every title and sub-head once.
TEST_F(ResprepTextReports, ReleaseOneWritesTheOlderTitleForm) {
    collector.log_version = 5;
    // User 1 gets records of both kinds and user 2 only an expected one, so user 2 has no table of
    // unexpected responses in the text below. Its status table still appears, with 100.0%
    // expected.
    add(collector.expected, "a", 100, 1);
    add(collector.expected, "b", 300, 1);
    add(collector.unexpected, "a", 50, 1);
    add(collector.expected, "a", 200, 2);
    DriverSettings d;
    d.breakdown = "u";
    d.unexpected_tables = true;
    d.status_report = true;
    text.breakdown = "u";
    text.unexpected_tables = true;
    text.release_major = 1;
    text.heading = "NONE";
    // The largest 32-bit signed value puts the page end out of reach, so the expected text
    // contains no form feed.
    text.lines_per_page = 2147483647;
    const std::string out = run(d);
    // User 1's TOTAL covers 100 and 300 ms: mean 200, deviation 100, 70th percentile 100 + 0.7 *
    // 200 = 240. The summary covers 100, 200 and 300 ms: its deviation is the root of 20000 / 3,
    // about 82 ms, shown as 0.08. Its 70th percentile lies at position 0.7 * 2 = 1.4, so 200 + 0.4
    // * 100 = 240. The status shares are 2 of 3 for user 1 and 3 of 4 overall.
    const std::string want =
        "\n"
        "\n"
        "                   RESPONSE TIME REPORT\n"
        "\n"
        "           Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "Report Parameters: -i log\n"
        "\n"
        "User:     1\n"
        "\n"
        "COMMAND ID   NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "----------   ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "a              1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "b              1   0.30   0.00   0.30   0.30   0.30   0.30   0.30   0.30   0.30\n"
        "           ----- ------ ------ ------ ------ ------ ------ ------ ------ ------\n"
        "TOTAL          2   0.20   0.10   0.10   0.20   0.24   0.26   0.28   0.29   0.30\n"
        "\n"
        "\n"
        "           Unexpected Responses Only, Response Times in Seconds\n"
        "\n"
        "User:     1\n"
        "\n"
        "COMMAND ID   NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "----------   ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "a              1   0.05   0.00   0.05   0.05   0.05   0.05   0.05   0.05   0.05\n"
        "           ----- ------ ------ ------ ------ ------ ------ ------ ------ ------\n"
        "TOTAL          1   0.05   0.00   0.05   0.05   0.05   0.05   0.05   0.05   0.05\n"
        "\n"
        "\n"
        "              RESPONSE QUALIFICATION REPORT\n"
        "\n"
        "\n"
        "User:     1\n"
        "\n"
        "COMMAND ID  NUM   EXPECTED  UNEXPECTED  % EXPECTED  % UNEXPECTED\n"
        "---------- -----  --------  ----------  ----------  ------------\n"
        "a              2        1           1       50.0%         50.0%\n"
        "b              1        1           0      100.0%          0.0%\n"
        "           -----  --------  ----------  ----------  ------------\n"
        "TOTAL          3        2           1       66.7%         33.3%\n"
        "\n"
        "\n"
        "\n"
        "User:     2\n"
        "\n"
        "COMMAND ID   NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "----------   ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "a              1   0.20   0.00   0.20   0.20   0.20   0.20   0.20   0.20   0.20\n"
        "           ----- ------ ------ ------ ------ ------ ------ ------ ------ ------\n"
        "TOTAL          1   0.20   0.00   0.20   0.20   0.20   0.20   0.20   0.20   0.20\n"
        "\n"
        "\n"
        "              RESPONSE QUALIFICATION REPORT\n"
        "\n"
        "\n"
        "User:     2\n"
        "\n"
        "COMMAND ID  NUM   EXPECTED  UNEXPECTED  % EXPECTED  % UNEXPECTED\n"
        "---------- -----  --------  ----------  ----------  ------------\n"
        "a              1        1           0      100.0%          0.0%\n"
        "           -----  --------  ----------  ----------  ------------\n"
        "TOTAL          1        1           0      100.0%          0.0%\n"
        "\n"
        "\n"
        "\n"
        "                  \n"
        " SUMMARY RESPONSE TIME REPORT\n"
        "\n"
        "            Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "             NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "             ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "               3   0.20   0.08   0.10   0.20   0.24   0.26   0.28   0.29   0.30\n"
        "\n"
        "\n"
        "                  \n"
        " SUMMARY RESPONSE TIME REPORT\n"
        "\n"
        "\n"
        "           Unexpected Responses Only, Response Times in Seconds\n"
        "\n"
        "             NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "             ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "               1   0.05   0.00   0.05   0.05   0.05   0.05   0.05   0.05   0.05\n"
        "\n"
        "\n"
        "             \n"
        " SUMMARY RESPONSE QUALIFICATION REPORT\n"
        "\n"
        "\n"
        "            NUM   EXPECTED  UNEXPECTED  % EXPECTED  % UNEXPECTED\n"
        "           -----  --------  ----------  ----------  ------------\n"
        "               4        3           1       75.0%         25.0%\n"
        "\n";
    EXPECT_EQ(out, want);
}

// Pages of 19 lines: the five rows fill the first page, so the dash line
// and the TOTAL row (which stay together) go on the next page under the
// page head again and the identity marked continued; the summary table
// that follows starts a page of its own, not marked continued.
TEST_F(ResprepTextReports, PageBreaksRepeatTheHeadAndTheContinuedSubHead) {
    collector.log_version = 5;
    // Equal times give equal figures in every row, so a difference in the output can only come
    // from the layout.
    for (const char *id : {"c1", "c2", "c3", "c4", "c5"}) add(collector.expected, id, 100, 1);
    DriverSettings d;
    d.breakdown = "u";
    text.breakdown = "u";
    // The head takes 13 lines here, from the leading blank line to the percentile labels, and the
    // five rows bring it to 18. The one line left is written blank, and the form feed follows.
    text.lines_per_page = 19;
    const std::string out = run(d);
    // A page that is followed by another is filled with blank lines up to 19 before its form feed:
    // page 2 has 12 lines of text and 7 blank ones. The newline after the form feed is the blank
    // first line of the next page. Column heads are not repeated on the continued page, and the
    // last page is not filled up.
    const std::string want =
        "\n"
        "Time of Emulation Session: Wed Jun 30 1993 21:49                   Page:    1 \n"
        "\n"
        "                   RESPONSE TIME REPORT\n"
        "           Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "Report Parameters: -i log\n"
        "\n"
        "User:     1\n"
        "\n"
        "COMMAND ID   NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "----------   ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "c1             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c2             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c3             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c4             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c5             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "\n"
        "\f\n"
        "Time of Emulation Session: Wed Jun 30 1993 21:49                   Page:    2 \n"
        "\n"
        "                   RESPONSE TIME REPORT\n"
        "           Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "Report Parameters: -i log\n"
        "\n"
        "User:     1 (Continued)\n"
        "\n"
        "           ----- ------ ------ ------ ------ ------ ------ ------ ------ ------\n"
        "TOTAL          5   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\f\n"
        "Time of Emulation Session: Wed Jun 30 1993 21:49                   Page:    3 \n"
        "\n"
        " SUMMARY RESPONSE TIME REPORT\n"
        "           Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "Report Parameters: -i log\n"
        "\n"
        "             NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "             ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "               5   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n";
    EXPECT_EQ(out, want);
}

// Without a breakdown a divided table says "(Continued)" under its head.
TEST_F(ResprepTextReports, ADividedTableWithoutBreakdownSaysContinued) {
    for (const char *id : {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"}) add(collector.expected, id, 100, 1);
    // Without the parameters line the head is 9 lines long. Six rows make 15, and the sixteenth
    // line stays blank, so c7 opens the second page even though one line was left.
    text.lines_per_page = 16;
    text.no_parameters = true;
    const std::string out = run(DriverSettings{});
    const std::string want =
        "\n"
        "Time of Emulation Session: Wed Jun 30 1993 21:49                   Page:    1 \n"
        "\n"
        "                   RESPONSE TIME REPORT\n"
        "           Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "COMMAND ID   NUM  MEAN  ST DEV   MIN             PERCENTILES               MAX\n"
        "----------   ---  ----  ------   ---             -----------               ---\n"
        "                                       50th   70th   80th   90th   95th\n"
        "c1             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c2             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c3             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c4             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c5             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c6             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "\n"
        "\f\n"
        "Time of Emulation Session: Wed Jun 30 1993 21:49                   Page:    2 \n"
        "\n"
        "                   RESPONSE TIME REPORT\n"
        "           Expected Responses Only, Response Times in Seconds\n"
        "\n"
        "(Continued)\n"
        "\n"
        "c7             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "c8             1   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n"
        "           ----- ------ ------ ------ ------ ------ ------ ------ ------ ------\n"
        "TOTAL          8   0.10   0.00   0.10   0.10   0.10   0.10   0.10   0.10   0.10\n";
    // The exact comparison also fixes the end: the last page stops after the TOTAL row, with no
    // blank filling and no form feed.
    EXPECT_EQ(out, want);
}

// Whatever the page length, no page of a report runs past it.
TEST_F(ResprepTextReports, NoPageRunsPastThePageLength) {
    collector.log_version = 5;
    // Spreads 30 records over 11 ids, 3 users and both kinds. Each fourth one, starting with i =
    // 0, is unexpected, which gives 8 unexpected and 22 expected records and groups of uneven
    // size.
    for (int i = 0; i < 30; ++i) {
        const std::string id = "cmd" + std::to_string(i % 11);
        add(i % 4 ? collector.expected : collector.unexpected, id.c_str(), 10 * (i + 1), 1 + i % 3);
    }
    text.unexpected_tables = true;
    // Runs the same records through 12 combinations, with and without the user breakdown at six
    // page lengths, so that breaks fall at different points in heads, rows and totals.
    for (const char *breakdown : {"", "u"})
        for (int64_t length : {16, 17, 19, 23, 29, 31}) {
            // Adds the breakdown and page length to any failure message below, since the loop
            // would otherwise not tell which combination failed.
            SCOPED_TRACE(std::string(breakdown) + " " + std::to_string(length));
            DriverSettings d;
            d.breakdown = breakdown;
            d.unexpected_tables = true;
            d.status_report = true;
            text.breakdown = breakdown;
            text.lines_per_page = length;
            const std::string out = run(d);
            std::size_t start = 0, pages = 0;
            // The bound includes out.size() so that the text after the last form feed is counted
            // as a page even if it is empty. The loop ends because start is then set to one past
            // the size.
            while (start <= out.size()) {
                std::size_t end = out.find('\f', start);
                if (end == std::string::npos) end = out.size();
                // Page length is measured in newlines between form feeds. The newline right after
                // a form feed belongs to the page it opens, which agrees with the blank first line
                // of each page.
                EXPECT_LE(std::count(out.begin() + static_cast<std::ptrdiff_t>(start),
                                     out.begin() + static_cast<std::ptrdiff_t>(end), '\n'),
                          length)
                    << "page " << pages + 1 << "\n"
                    << out;
                ++pages;
                start = end + 1;
            }
            // Makes sure the loop above had real page breaks to measure; output without any form
            // feed would count as a single page.
            EXPECT_GT(pages, 2u);
        }
}

// A status table that shares its page repeats the title only after
// response tables (the result kind), not in the status kind.
TEST_F(ResprepTextReports, StatusTitleOnASharedPageOnlyAfterResponseTables) {
    collector.log_version = 5;
    // One short table per user, so both status tables fit on the same page and no page break can
    // bring the title back.
    add(collector.expected, "a", 100, 1);
    add(collector.expected, "a", 100, 2);
    DriverSettings d;
    d.breakdown = "u";
    d.expected_tables = false;
    d.status_report = true;
    text.breakdown = "u";
    text.expected_tables = false;
    text.no_parameters = true;
    // The 14 leading blanks keep the search from matching the summary title, where the same words
    // follow SUMMARY and a single blank.
    const std::string title = std::string(14, ' ') + "RESPONSE QUALIFICATION REPORT\n";
    std::string out = run(d);
    // The first and last hits coincide only if the title does not occur twice.
    EXPECT_EQ(out.find(title), out.rfind(title)) << out;  // the page head only
    // User 1's TOTAL row is followed by two blank lines and then directly by the next group's
    // sub-head, with no title between them.
    EXPECT_NE(out.find("TOTAL          1        1           0      100.0%          0.0%\n\n\nUser:     2\n\n"),
              std::string::npos)
        << out;
    // The same records are run again with the expected response tables on; the switch is changed
    // in the driver and the text settings alike.
    d.expected_tables = true;
    text.expected_tables = true;
    out = run(d);
    std::size_t titles = 0;
    // Moving one character past each hit before searching again lets the loop reach the next title
    // and end at npos.
    for (std::size_t at = out.find(title); at != std::string::npos; at = out.find(title, at + 1)) ++titles;
    EXPECT_EQ(titles, 2u) << out;  // one above each user's status table
}

}  // namespace
