// The children users receive from choice nodes: weighted random picks (the
// exact sequence of a seed, and the proportions over many draws), PERMUTE
// rounds, PARALLEL and PARALLEL_MAX_TC_COV across users, and the DLB_FREQ
// and DLB_TIME load balancers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/schedulewalk/tests/schedule_walk_fixture.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/registry/install_registry.h"

using Seen = std::vector<std::string>;

TEST_F(ScheduleWalkTest, WeightedChoiceFollowsTheUsersStream) {
    script("light");
    script("heavy");
    start_schedule("(TSIDX(0) | TSIDX(1) : 3) : REPS(40)");
    // The user's first stream, seeded as documented, gives the draws 0..3;
    // weights 1 and 3 map 0 to the first child and 1 to 3 to the second.
    tss_rand_stream *stream = alloc_rand(17);
    seed_rand(stream, schedule_walk_stream_seed(seed_, 0));
    Seen expected;
    for (int n = 0; n < 40; ++n) expected.push_back(next_uniform(stream, 4) < 1 ? "T:light" : "T:heavy");
    expected.push_back("done");
    free_rand(stream);
    const Seen seen = walk_to_end(0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(schedule_walk_stream_seed(7, 3), 7 * 19170 + 119 * 3);
}

TEST_F(ScheduleWalkTest, WeightedChoiceProportionsFollowTheWeights) {
    script("a");
    script("b");
    script("c");
    const int draws = 6000;
    start_schedule("(TSIDX(0) : 1 | TSIDX(1) : 2 | TSIDX(2) : 7) : REPS(" + std::to_string(draws) + ")");
    int a = 0, b = 0, c = 0;
    for (int n = 0; n < draws; ++n) {
        const std::string s = next(0);
        a += s == "T:a";
        b += s == "T:b";
        c += s == "T:c";
    }
    EXPECT_EQ(a + b + c, draws);
    EXPECT_EQ(next(0), "done");
    // Five standard deviations of a binomial share around weight / total.
    for (auto [count, p] : {std::pair{a, 0.1}, std::pair{b, 0.2}, std::pair{c, 0.7}}) {
        const double bound = 5 * std::sqrt(p * (1 - p) / draws);
        EXPECT_NEAR(static_cast<double>(count) / draws, p, bound) << p;
    }
}

TEST_F(ScheduleWalkTest, PermuteRunsEachChildItsShareEveryRound) {
    script("a");
    script("b");
    const int rounds = 25;
    start_schedule("(PERMUTE (TSIDX(0) : 1 | TSIDX(1) : 3) : REPS(4) ; delay(1)) : REPS(" + std::to_string(rounds) +
                   ")");
    std::set<std::string> orders;
    for (int r = 0; r < rounds; ++r) {
        std::string order;
        int a = 0;
        for (int k = 0; k < 4; ++k) {
            const std::string s = next(0);
            ASSERT_TRUE(s == "T:a" || s == "T:b") << s;
            a += s == "T:a";
            order += s.back();
        }
        EXPECT_EQ(a, 1) << "round " << r << ": " << order;
        ASSERT_EQ(next(0), "D10:1");
        orders.insert(order);
    }
    EXPECT_EQ(next(0), "done");
    EXPECT_GT(orders.size(), 1u);  // the position of the single "a" varies
}

TEST_F(ScheduleWalkTest, PermuteOfEqualWeightsCoversEveryChildOncePerRound) {
    script("a");
    script("b");
    script("c");
    start_schedule("(PERMUTE (TSIDX(0) | TSIDX(1) | TSIDX(2)) : REPS(3) ; delay(1)) : REPS(10)");
    for (int r = 0; r < 10; ++r) {
        std::set<std::string> round;
        for (int k = 0; k < 3; ++k) round.insert(next(0));
        EXPECT_EQ(round, (std::set<std::string>{"T:a", "T:b", "T:c"})) << r;
        ASSERT_EQ(next(0), "D10:1");
    }
}

TEST_F(ScheduleWalkTest, ParallelStartsEachChildOnceAcrossUsers) {
    script("a");
    script("b");
    script("c");
    start_schedule("PARALLEL (TSIDX(0) | TSIDX(1) | TSIDX(2)) : REPS(3)", 2);
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(next(1), "T:b");
    EXPECT_EQ(next(0), "T:c");  // the first user is free again and takes what is left
    EXPECT_EQ(next(1), "done");
    EXPECT_EQ(next(0), "done");
    const ChoiceTable &table = *walks_[0].root->payload.choice;
    EXPECT_EQ(table.total_picks, 3);
    EXPECT_EQ((std::vector<int>{table.child_counts[0], table.child_counts[1], table.child_counts[2]}),
              (std::vector<int>{1, 1, 1}));
}

TEST_F(ScheduleWalkTest, MaxCoverageGivesEachUserTestCasesItsComputerCanRun) {
    script("a");
    script("b");
    script("c");
    const std::string path = write_file("configs.csv", "North,cfg-1,1\nlab,=,north\n");
    read_configurations(path, 1);
    set_computer_count(1);
    set_computer_configuration(1, ComputerConfiguration{{{"lab", "north"}}, -1}, "agent-a");
    do_computer_configs();
    add_test_case("North only", "tc-1", 0);
    add_test_case("Anywhere", "tc-2", -1);
    add_test_case("Also anywhere", "tc-3", -1);
    // A prefix reaches over "|", so each test case has its own parentheses.
    start_schedule(
        "PARALLEL_MAX_TC_COV ((TCIDX(0) (TC_START ; TSIDX(0) ; TC_END)) | "
        "(TCIDX(1) (TC_START ; TSIDX(1) ; TC_END)) | (TCIDX(2) (TC_START ; TSIDX(2) ; TC_END))) : REPS(4)",
        2);
    record(1).agent = 1;
    EXPECT_EQ(next(0), "TC+");  // the local user passes over "North only"
    EXPECT_EQ(next(1), "TC+");  // the agent's user takes it
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(next(1), "T:a");
    EXPECT_EQ(next(0), "TC-");
    EXPECT_EQ(next(0), "TC+");
    EXPECT_EQ(next(0), "T:c");
    EXPECT_EQ(next(0), "TC-");
    // Nothing is left for either user although the repetitions are not used up.
    EXPECT_EQ(next(0), "done");
    EXPECT_EQ(next(1), "TC-");
    EXPECT_EQ(next(1), "done");
}

TEST_F(ScheduleWalkTest, DlbFreqKeepsPicksProportionalToWeights) {
    script("a");
    script("b");
    start_schedule("DLB_FREQ (TSIDX(0) : 1 | TSIDX(1) : 2) : REPS(6)");
    // Least picks per weight first; ties go to the larger weight.
    EXPECT_EQ(walk_to_end(0), (Seen{"T:b", "T:a", "T:b", "T:b", "T:a", "T:b", "done"}));
}

TEST_F(ScheduleWalkTest, DlbListsGiveEachUserItsFirstChoice) {
    script("a");
    script("b");
    start_schedule("DLB_FREQ[2, 1] (TSIDX(0) | TSIDX(1)) : REPS(*)", 2);
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(next(1), "T:a");
    // The first choice is taken once; then the balance decides.
    EXPECT_EQ(next(1), "T:a");
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(walks_[0].root->payload.choice->dlb_list[0], 0);
}

TEST_F(ScheduleWalkTest, ADlbFirstChoiceBeyondTheChildrenIsAnInternalError) {
    script("a");
    // The reader refuses such an entry (workload error 119): the table is
    // changed after the reading.
    start_schedule("DLB_FREQ[1] (TSIDX(0) | TSIDX(0)) : REPS(*)");
    ASSERT_NE(walks_[0].root->payload.choice->dlb_list, nullptr);
    walks_[0].root->payload.choice->dlb_list[0] = 3;
    EXPECT_THROW(next(0), FatalStop);
    EXPECT_NE(errors_.find("RMA-19-077"), std::string::npos) << errors_;
}

TEST_F(ScheduleWalkTest, DlbTimeBalancesTheTimeUsersSpendInEachChild) {
    script("a");
    script("b");
    start_schedule("DLB_TIME (TSIDX(0) | TSIDX(1) : 3) : REPS(*)", 2);
    clock_ = 1000;
    EXPECT_EQ(next(0), "T:b");  // nothing spent yet: the larger weight
    clock_ = 2000;
    EXPECT_EQ(next(1), "T:a");  // b has 1000 ms for weight 3, a none
    clock_ = 5000;
    EXPECT_EQ(next(0), "T:b");  // a 3000 / 1, b 4000 / 3
    EXPECT_EQ(next(1), "T:b");
    const ChoiceTable &table = *walks_[0].root->payload.choice;
    EXPECT_DOUBLE_EQ(table.accumulated_time[0], 3000);
    EXPECT_DOUBLE_EQ(table.accumulated_time[1], 4000);
    EXPECT_EQ(table.child_counts[0], 0);  // each user is counted in its current child only
    EXPECT_EQ(table.child_counts[1], 2);
    EXPECT_EQ(table.total_picks, 4);
    EXPECT_EQ(table.current_child[0], 2);
    EXPECT_EQ(table.current_child[1], 2);
}
