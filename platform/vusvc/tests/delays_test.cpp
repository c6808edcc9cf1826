// Delays and their abort from a signal handler, the no-delay field, scaling,
// typing and time-out values and think times.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include "platform/vusvc/vusvc.h"

namespace {

// Settings are made by variable number through tss_env_set, then delay, typing, time-out and think
// calls are checked by their results and by the time TSSGetTime shows to have passed. The fixture
// sets up the clock, the environment and the internal variables anew and clears no_delay before
// each test, so settings do not leak between tests. Tests that care only about the computed value
// set no_delay, which lets the call return without waiting.
enum {
    THINK_AVG = 0,
    THINK_SD = 1,
    THINK_DIST = 2,
    THINK_DEF = 3,
    TYPING_DLY = 4,
    TIMEOUT_VAL = 10,
    THINK_MAX = 26,
    THINK_DLY_SCALE = 31,
    TYPING_DLY_SCALE = 32,
    TIMEOUT_SCALE = 34
};

// A failed ASSERT in this void helper ends the helper only; the calling test goes on.
void set_int(int var, int n) {
    tss_env_value v{TSS_ENV_INT, n, nullptr, nullptr};
    ASSERT_EQ(tss_env_set(var, &v), 0);
}

void set_word(int var, const char *word) {
    tss_env_value v{TSS_ENV_TEXT, 0, word, nullptr};
    ASSERT_EQ(tss_env_set(var, &v), 0);
}

// A one-shot timer whose handler ends the delay, as the player's SIGUSR1 does.
void arm_abort(int milliseconds) {
    struct sigaction action {};
    action.sa_handler = [](int) { tss_abort_delay(); };
    sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    // tv_usec must stay below one second, so this takes at most 999 ms. The interval is left zero,
    // which keeps the timer from firing again.
    timer.it_value.tv_usec = milliseconds * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

class VusvcDelays : public ::testing::Test {
protected:
    void SetUp() override {
        tss_init_clock(0, 0);
        tss_init_env();
        tss_init_ivs();
        tee_data()->no_delay = 0;
    }
    void TearDown() override {
        tee_data()->no_delay = 0;
        // The default action of SIGALRM ends the process, so the timer must have fired before this
        // point.
        signal(SIGALRM, SIG_DFL);
    }
};

TEST_F(VusvcDelays, FullDelayAndAbortFromASignalHandler) {
    unsigned int start = TSSGetTime();
    EXPECT_EQ(tss_delaycall(30), 0);
    EXPECT_GE(TSSGetTime() - start, 30u);

    arm_abort(20);
    start = TSSGetTime();
    EXPECT_EQ(tss_delaycall(10000), 1);
    // Far above the 20 ms of the timer to allow for a busy machine, yet well below the full 10
    // seconds.
    EXPECT_LT(TSSGetTime() - start, 5000u);

    // An abort outside a delay does not cut the next one short.
    tss_abort_delay();
    start = TSSGetTime();
    EXPECT_EQ(tss_delaycall(20), 0);
    EXPECT_GE(TSSGetTime() - start, 20u);
}

TEST_F(VusvcDelays, NoDelayFieldReturnsAtOnce) {
    tee_data()->no_delay = 1;
    unsigned int start = TSSGetTime();
    EXPECT_EQ(tss_delaycall(60000), 0);
    set_int(THINK_AVG, 60000);
    // TSSThink still reports the think time it skipped, while tss_typing_delay below gives 0.
    EXPECT_EQ(TSSThink(0), 60000);
    set_int(TYPING_DLY, 50);
    EXPECT_EQ(tss_typing_delay(), 0);
    EXPECT_LT(TSSGetTime() - start, 1000u);
}

TEST_F(VusvcDelays, ScaledValues) {
    // The result is ms * scale / 100 held between low and high. 1001 at 50 percent drops its half
    // to 500; 2000000000 at 300 percent is beyond an int and stops at high; 10 at 200 percent is
    // 20, raised to 30.
    struct Case {
        int scale, ms, low, high, expected;
    } cases[] = {
        {100, 1234, 0, 2147483647, 1234}, {50, 1001, 0, 2147483647, 500},
        {0, 5000, 0, 2147483647, 0},      {300, 2000000000, 0, 2147483647, 2147483647},
        {200, 10, 30, 100, 30},           {-100, 10, 0, 100, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(delayscale(c.scale, c.ms, c.low, c.high), c.expected) << c.scale << " " << c.ms;

    set_int(TYPING_DLY, 40);
    set_int(TYPING_DLY_SCALE, 50);
    EXPECT_EQ(tss_typing_delay(), 20);
    EXPECT_EQ(tss_timeout_time(), 120000);
    set_int(TIMEOUT_VAL, 3000);
    set_int(TIMEOUT_SCALE, 200);
    EXPECT_EQ(tss_timeout_time(), 6000);
    set_int(TIMEOUT_VAL, 0);
    EXPECT_EQ(tss_timeout_time(), 0);
}

TEST_F(VusvcDelays, ThinkTimesFollowTheirSettings) {
    tee_data()->no_delay = 1;  // the draws, not the waits
    set_int(THINK_AVG, 1000);
    EXPECT_EQ(TSSThink(0), 1000);
    set_int(THINK_DLY_SCALE, 50);
    EXPECT_EQ(TSSThink(0), 500);
    set_int(THINK_DLY_SCALE, 100);
    set_int(THINK_MAX, 700);
    EXPECT_EQ(TSSThink(0), 700);
    // The cap is lifted again, or the draws around 1000 would be cut to 700.
    set_int(THINK_MAX, 2147483647);
    set_word(THINK_DIST, "UNIFORM");
    set_int(THINK_SD, 100);
    bool low = false, high = false;
    for (int i = 0; i < 2000; ++i) {
        int t = TSSThink(0);
        ASSERT_GE(t, 900);
        ASSERT_LE(t, 1100);
        low |= t < 950;
        high |= t > 1050;
    }
    EXPECT_TRUE(low && high);
    set_word(THINK_DIST, "NEGEXP");
    long long sum = 0;
    for (int i = 0; i < 4000; ++i) sum += TSSThink(0);
    // The mean of 4000 exponential draws strays by about 1000 / sqrt(4000) = 16, so 80 is five
    // times that.
    EXPECT_NEAR(static_cast<double>(sum) / 4000, 1000.0, 80.0);
}

TEST_F(VusvcDelays, ThinkWaitCountsFromTheReferenceStamp) {
    set_int(THINK_AVG, 200);
    set_word(THINK_DEF, "LCS");  // _lcs_ts
    tss_delaycall(10);
    tss_ivset_int(1, static_cast<int>(TSSGetTime()));
    tss_delaycall(150);
    unsigned int start = TSSGetTime();
    // Some 150 of the 200 ms have passed since the stamp, so only about 50 are waited, though the
    // full think time is returned.
    EXPECT_EQ(TSSThink(0), 200);
    unsigned int waited = TSSGetTime() - start;
    EXPECT_LT(waited, 150u);
    EXPECT_GE(waited, 20u);
}

}  // namespace
