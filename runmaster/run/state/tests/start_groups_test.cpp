// Start-group arithmetic: group sizes, the concurrency bound and the
// concurrency setting.
#include <gtest/gtest.h>

#include <vector>

#include "runmaster/run/state/start_groups.h"

namespace {

// Plays a run in which every created user reports ready at once: returns,
// per group, its size and how many users were created before the first
// ready report.
std::vector<std::pair<int, int>> play(int users, int group_size, int concurrency) {
    StartGroups g;
    g.n_users = users;
    g.group_size = group_size;
    g.concurrency = concurrency;
    std::vector<std::pair<int, int>> groups;
    while (!g.all_created()) {
        const int at_once = g.open_group();
        groups.push_back({g.current_group_size, at_once});
        for (int k = 0; k < at_once; ++k) {
            g.left_in_group--;
            g.created++;
        }
        // Each ready report creates one more while users are left.
        while (g.left_in_group > 0) {
            g.left_in_group--;
            g.created++;
        }
        EXPECT_EQ(g.left_in_group, 0);
    }
    return groups;
}

TEST(StartGroups, GroupsAndConcurrency) {
    EXPECT_EQ(play(25, 10, 4), (std::vector<std::pair<int, int>>{{10, 4}, {10, 4}, {5, 4}}));
    EXPECT_EQ(play(3, 10, 20), (std::vector<std::pair<int, int>>{{3, 3}}));
    EXPECT_EQ(play(4, 0, 2), (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

TEST(StartGroups, WholeRunGroup) {
    StartGroups g;
    g.n_users = 5;
    g.group_size = 5;
    g.open_group();
    EXPECT_TRUE(g.group_is_whole_run());
    g.group_size = 4;
    g.created = 0;
    g.open_group();
    EXPECT_FALSE(g.group_is_whole_run());
}

TEST(StartGroups, ConcurrencySetting) {
    EXPECT_EQ(user_concurrency(nullptr), 20);
    EXPECT_EQ(user_concurrency(""), 20);
    EXPECT_EQ(user_concurrency("0"), 1);
    EXPECT_EQ(user_concurrency("-3"), 1);
    EXPECT_EQ(user_concurrency("7"), 7);
}

}  // namespace
