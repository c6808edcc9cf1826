// Per-thread alarms over the signal thread: replacement and remaining
// seconds, nested alarms that restore the outer one, alarms of several
// threads fired in one pass, deliveries that arrive together, forwarded
// signals without a handler, the run watch and stop requests.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls the condition for up to the milliseconds (sleeps are cut by deliveries).
template <typename F>
bool wait_until(F condition, int milliseconds) {
    int64_t end = now_ms() + milliseconds;
    while (!condition()) {
        if (now_ms() > end) return false;
        usleep(5000);
    }
    return true;
}

class SignalThreadEnvironment : public ::testing::Environment {
public:
    void SetUp() override { start_signal_thread(true); }
};
const auto *environment = ::testing::AddGlobalTestEnvironment(new SignalThreadEnvironment);

std::atomic<int> outer_fired{0}, inner_fired{0}, usr1_seen{0};
void on_outer(int) { outer_fired.fetch_add(1); }
void on_inner(int) { inner_fired.fetch_add(1); }
void on_usr1(int) { usr1_seen.fetch_add(1); }

TEST(PlayerTimerThread, SecondAlarmReplacesTheFirstAndReturnsItsSeconds) {
    ASSERT_TRUE(signal_thread_running());
    EXPECT_EQ(set_thread_alarm(0), 0u);  // no entry: only re-arms
    EXPECT_EQ(set_thread_alarm(5), 0u);
    EXPECT_EQ(set_thread_alarm(3), 5u);
    EXPECT_EQ(set_thread_alarm(0), 3u);
    EXPECT_EQ(set_thread_alarm(0), 0u);
}

TEST(PlayerTimerThread, DisarmingAnInnerAlarmRestoresTheOuterOne) {
    outer_fired = 0;
    inner_fired = 0;
    arm_alarm_ms(300, on_outer);
    arm_alarm_ms(10000, on_inner);
    disarm_alarm();
    EXPECT_TRUE(wait_until([] { return outer_fired.load() == 1; }, 5000));
    EXPECT_EQ(inner_fired.load(), 0);
    disarm_alarm();
    // An inner alarm that fires first leaves the outer one to fire after it.
    arm_alarm_ms(1500, on_outer);  // well past the 500 ms that fire in one pass
    {
        ThreadTimeout inner(100);
        EXPECT_TRUE(wait_until([&] { return inner.expired(); }, 5000));
        EXPECT_EQ(outer_fired.load(), 1);
    }
    EXPECT_TRUE(wait_until([] { return outer_fired.load() == 2; }, 5000));
    disarm_alarm();
}

std::atomic<int64_t> fired_at[3];
template <int I>
void record_fire(int) {
    fired_at[I].store(now_ms());
}
const VuSignalHandler fire_recorders[3] = {record_fire<0>, record_fire<1>, record_fire<2>};

TEST(PlayerTimerThread, AlarmsDueWithinHalfASecondFireInOnePass) {
    const uint32_t delays[3] = {400, 700, 1200};
    std::thread threads[3];
    for (int i = 0; i < 3; ++i) {
        fired_at[i] = 0;
        threads[i] = std::thread([&, i] {
            arm_alarm_ms(delays[i], fire_recorders[i]);
            wait_until([i] { return fired_at[i].load() != 0; }, 5000);
            disarm_alarm();
        });
    }
    for (auto &t : threads) t.join();
    for (auto &f : fired_at) ASSERT_NE(f.load(), 0);
    EXPECT_LT(fired_at[1] - fired_at[0], 250);  // 300 ms later: the same pass
    EXPECT_GT(fired_at[2] - fired_at[0], 450);  // 800 ms later: the next alarm
}

TEST(PlayerTimerThread, DeliveriesArrivingTogetherAreNotMerged) {
    outer_fired = 0;
    usr1_seen = 0;
    vu_signal(SIGUSR1, on_usr1);
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
    arm_alarm_ms(50, on_outer);
    kill(getpid(), SIGUSR1);
    usleep(400000);  // both deliveries wait behind the blocked SIGUSR2
    pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
    EXPECT_TRUE(wait_until([] { return outer_fired.load() == 1 && usr1_seen.load() == 1; }, 3000));
    disarm_alarm();
    vu_signal(SIGUSR1, VU_SIG_DEFAULT);
}

TEST(PlayerTimerThread, TableEntriesAndUnhandledSignals) {
    EXPECT_EQ(vu_signal(0, on_usr1), VU_SIG_IGNORE);
    EXPECT_EQ(vu_signal(SIGUSR1, on_usr1), VU_SIG_DEFAULT);
    EXPECT_EQ(vu_signal(SIGUSR1, VU_SIG_DEFAULT), on_usr1);
    kill(getpid(), SIGUSR1);  // forwarded, default entry: ignored
    usleep(100000);
    SUCCEED() << "the process survived SIGUSR1";
}

std::atomic<int> exit_status{0};
std::atomic<int> exit_calls{0};
void record_exit(const StopRequest &request) {
    exit_status.store(request.cause == StopCause::signal ? request.signal_number : -1);
    exit_calls.fetch_add(1);
}
std::atomic<int> watch_calls{0};
StopCause counting_watch() {
    watch_calls.fetch_add(1);
    return StopCause::none;
}

// Last: a stop request stays for the rest of the process. The terminate
// signal is one of the termination signals; the request ends a delay of
// the services that comes after it at once, and the run is not looked at
// any more.
TEST(PlayerTimerThread, TerminationSignalBecomesARequestForTheMainThread) {
    set_termination_exit(record_exit);
    set_run_watch(counting_watch);
    EXPECT_TRUE(wait_until([] { return watch_calls.load() >= 2; }, 3000));  // looked at between signals
    check_termination();
    EXPECT_EQ(exit_calls.load(), 0);
    kill(getpid(), SIGTERM);
    EXPECT_TRUE(wait_until([] { return pending_termination_signal() == SIGTERM; }, 3000));
    EXPECT_EQ(pending_stop().cause, StopCause::signal);
    EXPECT_EQ(tss_delaycall(60000), 1);
    check_termination();
    EXPECT_EQ(exit_status.load(), SIGTERM);
    EXPECT_EQ(exit_calls.load(), 1);
    // The first request is kept.
    kill(getpid(), SIGINT);
    usleep(100000);
    EXPECT_EQ(pending_termination_signal(), SIGTERM);
    const int watched = watch_calls.load();
    usleep(600000);
    EXPECT_EQ(watch_calls.load(), watched);
    set_termination_exit(nullptr);  // the grace-period fallback then does nothing
}

}  // namespace
