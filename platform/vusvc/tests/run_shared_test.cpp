// The services of a run inside one attached user (this test process is
// user 1 of a fake run): shared variables with their hand-over protocol,
// shared datapool cursors, sync points by name and the exit report. The
// attachment lives as long as the process, so one fixture serves the suite.
#include <gtest/gtest.h>

#include <sys/sem.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/vusvc/tests/fake_run.h"
#include "platform/vusvc/vusvc.h"

namespace {

template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class RunUser : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FakeRunShape shape;
        shape.users = 2;
        shape.shared_variables = 2;
        shape.sync_point_users = {1};
        shape.datapools = {"pool"};
        run_ = new FakeRun(shape);
        ASSERT_TRUE(run_->ok());
        for (const std::string &entry : run_->user_environment(0)) {
            const std::size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        attach_result_ = tss_run_attach();
    }
    static void TearDownTestSuite() {
        tss_exit_run(0);
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(attach_result_, 1); }

    static FakeRun *run_;
    static int attach_result_;
};

FakeRun *RunUser::run_ = nullptr;
int RunUser::attach_result_ = 0;

TEST_F(RunUser, AttachingSetsTheStateAndTheUserNumber) {
    EXPECT_EQ(tss_run_attached(), 1);
    EXPECT_EQ(run_->usr(0)->state, upshm::kUserStateStarted);
    EXPECT_EQ(tss_ivget_int(6), 1);
    EXPECT_EQ(tss_shv_count(), 2);
    TSSRunStateSet(5);
    EXPECT_EQ(run_->usr(0)->run_state & 0xFF, 5);
}

TEST_F(RunUser, SharedVariableChangesFreeTheVariable) {
    int value = 0;
    EXPECT_EQ(tss_shv_assign(0, '=', 7, &value), 0);
    EXPECT_EQ(tss_shv_assign(0, '*', 3, &value), 0);
    EXPECT_EQ(value, 21);
    EXPECT_EQ(tss_shv_assign(0, '-', 1, &value), 0);
    EXPECT_EQ(tss_shv_assign(0, '/', 4, &value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(run_->shv(0)->value, 5);
    EXPECT_EQ(run_->shv_semaphore(0), 1);
    EXPECT_EQ(run_->shv(0)->word8, -1);
    // A division by 0 is refused and leaves the variable free.
    EXPECT_EQ(tss_shv_assign(0, '/', 0, &value), -51);
    EXPECT_EQ(tss_shv_assign(0, '%', 2, &value), -51);
    EXPECT_EQ(run_->shv(0)->value, 5);
    EXPECT_EQ(run_->shv_semaphore(0), 1);
    // Only declared variables: record 2 is the sync point's.
    EXPECT_EQ(tss_shv_get(2, &value), -50);
    EXPECT_EQ(tss_shv_get(-1, &value), -50);
}

TEST_F(RunUser, LockHoldsTheVariableUntilUnlock) {
    int value = 0;
    ASSERT_EQ(tss_shv_lock(0), 0);
    EXPECT_EQ(run_->shv_semaphore(0), 0);
    EXPECT_EQ(run_->shv(0)->word8, 0);
    EXPECT_EQ(tss_shv_get(0, &value), 0);  // a holder reads without waiting
    EXPECT_EQ(run_->shv_semaphore(0), 0);
    EXPECT_EQ(tss_shv_unlock(0), 0);
    EXPECT_EQ(run_->shv_semaphore(0), 1);
    EXPECT_EQ(tss_shv_unlock(0), -52);
}

TEST_F(RunUser, RangeWaitEndsHeldOrTimedOut) {
    int value = 0;
    ASSERT_EQ(tss_shv_assign(1, '=', 4, &value), 0);
    EXPECT_EQ(tss_shv_wait(1, 0, 10, -1, &value), 1);  // already in range: held
    EXPECT_EQ(run_->shv_semaphore(1), 0);
    EXPECT_EQ(tss_shv_unlock(1), 0);
    EXPECT_EQ(tss_shv_wait(1, 100, 200, 30, &value), 0);
    EXPECT_EQ(run_->shv_semaphore(1), 1);
    EXPECT_EQ(run_->shv(1)->word4, -1);
    EXPECT_EQ(run_->usr(0)->shv_wait_kind, 0);
}

// The other side of the protocol, played here as the monitor does it: take
// the variable, set a value in the waiter's range, take the waiter out of the
// queue, make it the holder and release it.
TEST_F(RunUser, RangeWaiterReceivesTheVariableFromAnotherProcess) {
    int value = 0, result = -1;
    std::thread waiter([&] { result = tss_shv_wait(1, 10, 20, -1, &value); });
    upshm::Upshm_shv *shv = run_->shv(1);
    upshm::Upshm_usr *me = run_->usr(0);
    ASSERT_TRUE(eventually([&] { return shv->word4 == 0 && me->shv_wait_kind == 4 && run_->shv_semaphore(1) == 1; }));
    EXPECT_EQ(me->shv_wait_low, 10);
    EXPECT_EQ(me->shv_wait_high, 20);
    sembuf take{1, -1, 0};
    ASSERT_EQ(semop(semget(static_cast<key_t>(run_->hdr()->shv_semaphore_key), 0, 0), &take, 1), 0);
    shv->value = 15;
    shv->word4 = me->shv_wait_next;
    me->shv_wait_next = -1;
    me->shv_wait_kind = 2;
    shv->word8 = 0;
    run_->release(0);
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, 15);
    EXPECT_EQ(run_->shv_semaphore(1), 0);
    EXPECT_EQ(tss_shv_unlock(1), 0);
    EXPECT_EQ(run_->shv_semaphore(1), 1);
}

// This user's change hands the variable to the first waiter whose range
// holds the new value; a reader in the queue is let go on the way.
TEST_F(RunUser, ChangeHandsTheVariableToAWaitingUser) {
    upshm::Upshm_shv *shv = run_->shv(0);
    upshm::Upshm_usr *other = run_->usr(1);
    other->shv_wait_kind = 4;
    other->shv_wait_low = 1;
    other->shv_wait_high = 3;
    other->shv_wait_next = -1;
    shv->word4 = 1;
    int value = 0;
    ASSERT_EQ(tss_shv_assign(0, '=', 9, &value), 0);  // outside: stays queued
    EXPECT_EQ(shv->word4, 1);
    EXPECT_EQ(run_->shv_semaphore(0), 1);
    EXPECT_EQ(run_->semaphore(1), 0);
    ASSERT_EQ(tss_shv_assign(0, '=', 2, &value), 0);
    EXPECT_EQ(shv->word4, -1);
    EXPECT_EQ(shv->word8, 1);
    EXPECT_EQ(shv->flags[0], 1);
    EXPECT_EQ(other->shv_wait_kind, 2);
    EXPECT_EQ(run_->semaphore(1), 1);
    EXPECT_EQ(run_->shv_semaphore(0), 0);  // held by user 2 now
    // As user 2 would, give it back.
    semctl(semget(static_cast<key_t>(run_->hdr()->user_semaphore_key), 0, 0), 1, SETVAL, 0);
    shv->word8 = -1;
    semctl(semget(static_cast<key_t>(run_->hdr()->shv_semaphore_key), 0, 0), 0, SETVAL, 1);
}

TEST_F(RunUser, SharedDatapoolTakesTheRunsCursor) {
    std::ofstream(run_->dir() + "/pool.csv") << "name\na\nb\nc\n";
    ASSERT_EQ(TSSContext(TSS_CTX_DATAPOOL_DIR, run_->dir().c_str()), 0);
    const int record = 2 + 1;  // after the two variables and the sync point
    int wrap = TSSDatapoolOpen("pool", TSS_DP_SHARED | TSS_DP_WRAP, 0, nullptr);
    ASSERT_GT(wrap, 0);
    ASSERT_EQ(TSSDatapoolFetch(wrap), 0);
    EXPECT_STREQ(TSSDatapoolValue(wrap, "name"), "a");
    EXPECT_EQ(run_->shv(record)->value, 0);
    run_->shv(record)->value = 1;  // another user took "b"
    ASSERT_EQ(TSSDatapoolFetch(wrap), 0);
    EXPECT_STREQ(TSSDatapoolValue(wrap, "name"), "c");
    ASSERT_EQ(TSSDatapoolFetch(wrap), 0);
    EXPECT_STREQ(TSSDatapoolValue(wrap, "name"), "a");
    int nowrap = TSSDatapoolOpen("pool", TSS_DP_SHARED | TSS_DP_NOWRAP, 0, nullptr);
    ASSERT_GT(nowrap, 0);
    run_->shv(record)->value = 2;
    EXPECT_EQ(TSSDatapoolFetch(nowrap), -2);
    EXPECT_EQ(run_->shv(record)->value, 2);
    EXPECT_EQ(run_->shv_semaphore(record), 1);
    TSSDatapoolClose(wrap);
    TSSDatapoolClose(nowrap);
}

TEST_F(RunUser, SyncPointOfOneUserReleasesAtOnce) {
    EXPECT_EQ(TSSSyncPoint("sp0"), 0);
    const int record = run_->syc(0)->shv_index;
    EXPECT_EQ(run_->shv(record)->value, 0);
    EXPECT_EQ(run_->shv_semaphore(record), 1);
    EXPECT_EQ(TSSSyncPoint("not_in_the_run"), 0);
}

TEST_F(RunUser, ErrorTextsKeepTheFirstOffset) {
    ASSERT_EQ(tss_user_error("first\n"), 0);
    ASSERT_EQ(tss_user_error("second\n"), 0);
    const std::string text = run_->slurp("e001");
    ASSERT_GE(run_->usr(0)->error_offset, 0);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(run_->usr(0)->error_offset)), "first\nsecond\n");
}

TEST_F(RunUser, ZzExitIsReportedOnce) {
    ASSERT_EQ(tss_exit_run(0), 0);
    EXPECT_EQ(run_->usr(0)->state, upshm::kUserStateExited);
    EXPECT_EQ(run_->read_request(), 0);
    ASSERT_EQ(tss_exit_run(1), 0);
    EXPECT_EQ(run_->usr(0)->state, upshm::kUserStateExited);
    EXPECT_FALSE(run_->request_pending());
}

}  // namespace
