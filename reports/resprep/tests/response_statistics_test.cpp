// Statistic helpers against figures worked by hand, the half-up rounding of
// printed values, command-id ranks and the breakdown comparators.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reports/resprep/radix_sort.h"
#include "reports/resprep/response_statistics.h"

namespace {

// Builds records that differ in their response time alone and keeps the order given; the other
// fields have their defaults.
ResponseArray times(std::initializer_list<int32_t> ms) {
    ResponseArray out;
    for (int32_t t : ms) {
        ResponseRecord r;
        r.response_time = t;
        out.push_back(r);
    }
    return out;
}

TEST(ResprepStatistics, PercentilesInterpolateByHundredths) {
    ResponseArray r = times({1, 2, 3, 4, 5});
    // The position is p hundredths of the way from the first value to the last. For 90 of five
    // values it is 0.9 * 4 = 3.6, so the result lies 0.6 of the way from 4 to 5, which is 4.6.
    // With exact set there is no interpolation and 4 itself is returned.
    struct Case {
        unsigned p;
        bool exact;
        double want;
    } cases[] = {{50, false, 3}, {90, false, 4.6}, {90, true, 4}, {95, false, 4.8}, {70, false, 3.8}, {0, false, 1}};
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(stat_percentile(r.data(), r.size(), c.p, c.exact), c.want) << c.p;
    // A single record has no neighbour to interpolate towards, so each percentile has to be that
    // value.
    ResponseArray one = times({1234});
    EXPECT_DOUBLE_EQ(stat_percentile(one.data(), 1, 95, false), 1234);
}

TEST(ResprepStatistics, MeanAndPopulationDeviation) {
    ResponseArray r = times({1000, 2000, 3000, 6000});
    double mean = stat_mean(r.data(), r.size());
    EXPECT_DOUBLE_EQ(mean, 3000);
    // The squared distances from 3000 are divided by the full count: 14e6 / 4 = 3.5e6. Dividing by
    // n - 1 would give a larger figure.
    EXPECT_DOUBLE_EQ(stat_stddev(r.data(), r.size(), mean), std::sqrt((4e6 + 1e6 + 0 + 9e6) / 4));
    ResponseArray one = times({700});
    // With one record the divisor is 1 and the result 0; a sample deviation would divide by zero
    // here.
    EXPECT_DOUBLE_EQ(stat_stddev(one.data(), 1, 700), 0);
}

TEST(ResprepStatistics, HalfUpRoundingOfTheBinaryValue) {
    // 1.125 is exact in binary, so the tie goes up to 1.13, where rounding to even would give
    // 1.12. The double nearest to 1.005 lies just below it, so two places give 1.00 and not 1.01.
    struct Case {
        int32_t ms;
        const char *two, *three;
    } cases[] = {{1005, "1.00", "1.005"}, {1125, "1.13", "1.125"}, {1994, "1.99", "1.994"},
                 {1995, "2.00", "1.995"}, {2, "0.00", "0.002"},    {15, "0.02", "0.015"}};
    for (const Case &c : cases) {
        char two[32], three[32];
        // The value is rounded before it is printed, so the format merely writes out a figure that
        // is already settled.
        std::snprintf(two, sizeof two, "%.2f", round_half_up(c.ms / 1000.0, 2));
        std::snprintf(three, sizeof three, "%.3f", round_half_up(c.ms / 1000.0, 3));
        EXPECT_STREQ(two, c.two) << c.ms;
        EXPECT_STREQ(three, c.three) << c.ms;
    }
}

TEST(ResprepStatistics, CommandIdRanksFollowTheSortedOrder) {
    CommandIdTable plain;
    int32_t b = plain.index_of("beta"), a = plain.index_of("alpha"), c = plain.index_of("c");
    // Asking for a known text returns its old index and adds no second entry.
    EXPECT_EQ(plain.index_of("beta"), b);
    // The index follows the order of arrival and the rank the sorted order: beta came first but
    // ranks 1, after alpha. All three ids are in before a rank is read, since a rank depends on
    // the other ids in the table.
    EXPECT_EQ(plain.rank(a), 0);
    EXPECT_EQ(plain.rank(b), 1);
    EXPECT_EQ(plain.rank(c), 2);
    // With the flag set, length counts before the alphabet, so c with 1 character precedes beta
    // with 4 and alpha with 5.
    CommandIdTable shorter(true);
    b = shorter.index_of("beta");
    a = shorter.index_of("alpha");
    c = shorter.index_of("c");
    EXPECT_EQ(shorter.rank(c), 0);
    EXPECT_EQ(shorter.rank(b), 1);
    EXPECT_EQ(shorter.rank(a), 2);
    // Texts are cut to 40 characters, so longer ids that share them are one.
    EXPECT_EQ(plain.index_of(std::string(45, 'x')), plain.index_of(std::string(41, 'x')));
    EXPECT_EQ(plain.text(plain.index_of(std::string(45, 'x'))).size(), 40u);
}

TEST(ResprepStatistics, BreakdownOrderAndGroups) {
    CommandIdTable ids;
    TaskList tasks;
    uint32_t t1 = tasks.add("t1"), t2 = tasks.add("t2");
    int32_t x = ids.index_of("x");
    DriverSettings s;
    // The order is user first, then task. Records equal in both are put in order of response time
    // here, as they share the same command id.
    s.breakdown = "ut";
    RecordOrder order(s, ids, tasks, 5);
    EXPECT_FALSE(order.presorted());
    ResponseArray r(4);
    // The fields are filled by position: the second is the response time, the fourth the task, the
    // fifth the user and the last the command id. A field inserted in the record would shift these
    // values.
    r[0] = {0, 30, 0, t2, 2, 0, x};
    r[1] = {0, 20, 0, t1, 2, 0, x};
    r[2] = {0, 10, 0, t2, 1, 0, x};
    r[3] = {0, 5, 0, t2, 2, 0, x};
    order.sort(r.begin(), r.end());
    EXPECT_EQ(r[0].user, 1u);
    EXPECT_EQ(r[1].task, t1);
    EXPECT_EQ(r[2].response_time, 5);
    // The last argument is the number of breakdown letters that must match. By user alone the
    // groups have 1 and 3 records; by user and task the three records of user 2 split into 1 for
    // t1 and 2 for t2.
    EXPECT_EQ(order.group_length(r.data(), 4, 1), 1u);
    EXPECT_EQ(order.group_length(r.data() + 1, 3, 1), 3u);
    EXPECT_EQ(order.group_length(r.data() + 1, 3, 2), 1u);
    EXPECT_EQ(order.group_length(r.data() + 2, 2, 2), 2u);
    // An older log broken down by user keeps log order.
    RecordOrder old(s, ids, tasks, 4);
    EXPECT_TRUE(old.presorted());
}

// The packed-key sort must give exactly the comparator's stable order:
// random records with many equal keys, every breakdown order and switch,
// and value ranges too wide for one key (the comparator sort then).
TEST(ResprepStatistics, KeySortIsTheComparatorsStableSort) {
    CommandIdTable ids;
    TaskList tasks;
    // The texts are added out of order, with an empty one and a tilde among them, so that index
    // and rank differ. The records draw their id with % 6, which has to match the number of texts.
    const char *id_texts[] = {"zeta", "alpha", "m", "", "~x", "beta"};
    for (const char *t : id_texts) ids.index_of(t);
    // A task is known by the offset that add() returns, so the records have to draw from these
    // values and not from 0 to 3.
    const uint32_t task_offsets[] = {tasks.add("TaskB"), tasks.add("TaskA"), tasks.add("Task"), tasks.add("b")};
    struct Case {
        const char *breakdown;
        bool response_kind, ignore_ids;
        int log_version;
        bool wide;  // client, user and time over their whole ranges
    } cases[] = {
        {"", false, false, 5, false},    {"", true, false, 5, false},    {"", false, true, 5, false},
        {"u", false, false, 5, false},   {"t", false, false, 5, false},  {"c", true, true, 5, false},
        {"ut", false, false, 5, false},  {"tu", false, false, 5, false}, {"ct", false, false, 5, false},
        {"cu", true, false, 5, false},   {"uc", false, false, 5, false}, {"tc", false, true, 5, false},
        {"utc", false, false, 5, false}, {"ctu", true, false, 5, false}, {"tcu", false, false, 5, false},
        {"u", false, false, 4, false},   {"ut", true, true, 4, false},   {"uct", false, false, 5, true},
        {"", false, false, 5, true},     {"ctu", false, false, 5, true},
    };
    // The fixed seed makes each run use the same records, so a failure can be repeated.
    std::mt19937 random(11);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.breakdown) + (c.response_kind ? " response" : "") + (c.ignore_ids ? " -I" : "") +
                     (c.wide ? " wide" : ""));
        DriverSettings s;
        s.breakdown = c.breakdown;
        s.response_kind = c.response_kind;
        s.ignore_command_ids = c.ignore_ids;
        RecordOrder order(s, ids, tasks, c.log_version);
        for (std::size_t n : {2u, 5u, 40u, 3000u}) {
            ResponseArray records(n);
            for (std::size_t i = 0; i < n; ++i) {
                ResponseRecord &r = records[i];
                r.command_id = static_cast<int32_t>(random() % 6);
                r.task = task_offsets[random() % 4];
                if (c.wide) {
                    // The clients lie at both ends of the signed range, too far apart for their
                    // difference to fit 32 bits. The sums are done in unsigned arithmetic and cast
                    // back.
                    r.client =
                        static_cast<int32_t>(random() % 3 == 0 ? INT32_MIN + random() % 3 : INT32_MAX - random() % 3);
                    r.user = random() % 2 ? 1 : UINT32_MAX - random() % 2;
                    r.response_time = random() % 2 ? INT32_MIN + 5 : INT32_MAX - static_cast<int32_t>(random() % 4);
                } else {
                    r.client = static_cast<int32_t>(random() % 4) - 1;
                    r.user = 1 + random() % 3;
                    // Just seven different times, from -10 to 50, give many ties and include a
                    // negative value.
                    r.response_time = static_cast<int32_t>(random() % 7) * 10 - 10;
                }
                // A connection and a pooled client of the same value are two clients.
                r.client_kind = random() % 2 ? ClientKind::Connection : ClientKind::PoolOffset;
                r.end_time = static_cast<int32_t>(random() % 5) + 100;
                r.outcome = static_cast<char>('A' + i % 26);  // tells equal-key records apart
            }
            // Compares the outcome too, so two records with equal keys that have changed places
            // count as a difference.
            auto same = [](const ResponseArray &a, const ResponseArray &b) {
                return std::equal(
                    a.begin(), a.end(), b.begin(), b.end(), [](const ResponseRecord &x, const ResponseRecord &y) {
                        return x.outcome == y.outcome && x.response_time == y.response_time && x.user == y.user &&
                               x.task == y.task && x.client == y.client && x.client_kind == y.client_kind &&
                               x.end_time == y.end_time && x.command_id == y.command_id;
                    });
            };
            ResponseArray want = records, got = records;
            // A stable sort with the comparator is the reference, which the packed-key sort has to
            // match record by record.
            std::stable_sort(want.begin(), want.end(), [&](const ResponseRecord &a, const ResponseRecord &b) {
                return order.compare(a, b, false) < 0;
            });
            order.sort(got.begin(), got.end());
            ASSERT_TRUE(same(got, want)) << n;
            // Sorting a sorted range again changes nothing.
            order.sort(got.begin(), got.end());
            ASSERT_TRUE(same(got, want)) << n;
            // Both arrays are sorted by now, so the presorted check has to begin again from the
            // unsorted records.
            want = records;
            got = records;
            std::stable_sort(want.begin(), want.end(), [&](const ResponseRecord &a, const ResponseRecord &b) {
                return order.compare_presorted(a, b) < 0;
            });
            order.sort_presorted(got.begin(), got.end());
            ASSERT_TRUE(same(got, want)) << "presorted " << n;
        }
    }
}

TEST(ResprepStatistics, RadixSortOfResponseTimes) {
    std::mt19937 random(3);
    // A spread of 1 makes all values 0, 2000 gives -666 to 1333, and 0 is the mark for the full
    // range. Except for the first, the spreads include negative values, which must sort before the
    // positive ones.
    for (int spread : {1, 2000, 1 << 20, 0}) {
        std::vector<int32_t> values(5000);
        for (int32_t &v : values)
            v = spread ? static_cast<int32_t>(random() % static_cast<uint32_t>(spread)) - spread / 3
                       : static_cast<int32_t>(random());  // the whole signed range
        std::vector<int32_t> want = values;
        std::sort(want.begin(), want.end());
        radix_sort_values(values);
        EXPECT_EQ(values, want) << spread;
    }
    // An empty vector must come through unchanged.
    std::vector<int32_t> empty;
    radix_sort_values(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ResprepStatistics, MergedTestCasesAndDroppedOutcomes) {
    ResponseArray e(1), u(1), t(3);
    t[0].outcome = 'P';
    t[1].outcome = 'F';
    t[2].outcome = 'P';
    // The two passes join the expected records and the failure joins the unexpected ones, so the
    // sizes become 1 + 2 = 3 and 1 + 1 = 2. The outcome is turned to lower case on the way, and
    // the source array is left empty.
    merge_test_cases(e, u, t);
    ASSERT_EQ(e.size(), 3u);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(e[1].outcome, 'p');
    EXPECT_EQ(u[1].outcome, 'f');
    EXPECT_TRUE(t.empty());
    // Dropping 'p' removes both merged test cases and leaves the record that was there before.
    EXPECT_EQ(drop_outcome(e.data(), e.size(), 'p').size(), 1u);
}

}  // namespace
