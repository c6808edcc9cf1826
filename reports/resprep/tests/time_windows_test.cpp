// Load sweep, -T union, intersection and the inclusive window test.
#include <gtest/gtest.h>

#include "reports/resprep/time_windows.h"

namespace {

WindowList W(std::initializer_list<TimeWindow> w) { return WindowList(w); }

bool same(const WindowList &a, const WindowList &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end) return false;
    return true;
}

TEST(ResprepTimeWindows, SweepKeepsTheStretchesAtTheAskedLoad) {
    // Ten users whose activations all overlap between 60 s and 300 s.
    WindowList users;
    for (int i = 0; i < 10; ++i) users.push_back({i * 6000, 300000 + i * 1000});
    EXPECT_TRUE(same(sweep_load(users, 10, kOpenTime), W({{54000, 300000}})));
    // At least one user: the whole span.
    EXPECT_TRUE(same(sweep_load(users, 1, kOpenTime), W({{0, 309000}})));
    // Exactly two users: while the second starts and while the ninth ends.
    EXPECT_TRUE(same(sweep_load(users, 2, 2), W({{6000, 12000}, {307000, 308000}})));
}

TEST(ResprepTimeWindows, TouchingIntervalsCountAsOneStretch) {
    EXPECT_TRUE(same(sweep_load(W({{0, 100}, {100, 200}}), 1, kOpenTime), W({{0, 200}})));
    EXPECT_TRUE(sweep_load({}, 1, kOpenTime).empty());
}

TEST(ResprepTimeWindows, PeriodsMergeAsAPlainUnion) {
    // "-T 10-20,30-" stays two periods; no gap is bridged.
    EXPECT_TRUE(
        same(merge_time_periods(W({{10000, 20000}, {30000, kOpenTime}})), W({{10000, 20000}, {30000, kOpenTime}})));
    EXPECT_TRUE(same(merge_time_periods(W({{5, 15}, {10, 20}})), W({{5, 20}})));
}

TEST(ResprepTimeWindows, IntersectionKeepsTimeInsideBothLists) {
    WindowList load = W({{0, 100}, {200, 300}});
    WindowList periods = W({{50, 250}});
    EXPECT_TRUE(same(intersect_windows(load, periods), W({{50, 100}, {200, 250}})));
    EXPECT_TRUE(intersect_windows(W({{0, 10}}), W({{20, 30}})).empty());
}

TEST(ResprepTimeWindows, InWindowIncludesBothBounds) {
    TimeWindows windows;
    windows.set(W({{60000, 300000}}));
    EXPECT_FALSE(windows.in_window(50000, 61000));
    EXPECT_TRUE(windows.in_window(61000, 62000));
    EXPECT_TRUE(windows.in_window(60000, 300000));
    EXPECT_FALSE(windows.in_window(60000, 300001));
}

TEST(ResprepTimeWindows, ActivationTrackerClosesOpenUsersAtTheNextStart) {
    ActivationTracker t;
    t.activate(100);
    t.activate(150);  // already open: ignored
    t.deactivate(400);
    t.deactivate(500);  // nothing open: ignored
    t.activate(600);
    t.user_start();
    ASSERT_EQ(t.intervals().size(), 2u);
    EXPECT_EQ(t.intervals()[0].start, 100);
    EXPECT_EQ(t.intervals()[0].end, 400);
    EXPECT_EQ(t.intervals()[1].start, 600);
    EXPECT_EQ(t.intervals()[1].end, kOpenTime);
}

}  // namespace
