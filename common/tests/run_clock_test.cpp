/*
 * Runs the clock and the waits in real time, so elapsed times are checked as lower bounds only.
 * Tests that set the clock or the flag put them back for those that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/run_clock.h"
#include "common/settings/common_settings.h"

namespace {

TEST(RunClock, StartsAtZeroAndFollowsDelays) {
    init_clock(0, 0);
    unsigned int start = get_time_ms();
    EXPECT_LT(start, 1000u);
    EXPECT_NE(get_tod_zero(), 0u);
    EXPECT_EQ(delay_ms(25), 0);
    EXPECT_GE(get_time_ms() - start, 25u);
}

TEST(RunClock, TakesTheRunsClockZeroPair) {
    init_clock(1234u, 5678u);
    EXPECT_EQ(get_time_zero(), 1234u);
    EXPECT_EQ(get_tod_zero(), 5678u);
    init_clock(0, 0);
}

TEST(RunClock, NoDelayFlagSkipsSleeps) {
    set_no_delay_flag(1);
    // Returns the flag's 1 at once instead of waiting a minute; the later 0 is select's timeout
    // result.
    EXPECT_EQ(sleep_ms(60000), 1);
    set_no_delay_flag(0);
    EXPECT_EQ(sleep_ms(1), 0);
}

TEST(RunClock, ResetDelayReadsItsSetting) {
    init_clock(0, 0);
    setenv("StrovaXRESETDLY", "30", 1);
    read_common_settings();
    unsigned int start = get_time_ms();
    EXPECT_EQ(reset_delay(), 0);
    EXPECT_GE(get_time_ms() - start, 30u);
    // "0" is a readable number, so it replaces the default of 100.
    setenv("StrovaXRESETDLY", "0", 1);
    read_common_settings();
    EXPECT_EQ(reset_delay(), 0);
    unsetenv("StrovaXRESETDLY");
    read_common_settings();
}

}  // namespace
