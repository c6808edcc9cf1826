// The request loop over a real run segment with a user table of no
// processes: the state dispatch, start-group release through the user
// semaphores, the termination counts and their exact lines, the error text
// of an abnormal exit, and the termination of the run that they start.
#include <gtest/gtest.h>

#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/requests/request_loop.h"
#include "runmaster/run/runsegment/tests/run_segment_fixture.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/run/users/user_processes.h"

namespace {

TEST(TerminationCounts, ExceededLineParts) {
    // The numbers are what is left of each count, so 0 means used up. A part takes a comma only
    // when another part follows it, as in the last row, where Total is followed by Abnormal. No
    // row has three positive numbers, because serve_user_exit returns before it builds the line in
    // that case.
    struct Case {
        long total, normal, abnormal;
        const char *parts;
    } cases[] = {
        {0, 5, 5, " Total"},           {0, 0, 5, " Total, Normal"},    {0, 0, 0, " Total, Normal, Abnormal"},
        {3, 0, 5, " Normal"},          {3, 0, 0, " Normal, Abnormal"}, {3, 4, 0, " Abnormal"},
        {0, 5, 0, " Total, Abnormal"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(termination_count_parts(c.total, c.normal, c.abnormal), c.parts)
            << c.total << " " << c.normal << " " << c.abnormal;
}

class RequestLoop : public RunSegmentTest {
protected:
    // The user table, the request loop, the termination and the alarm keep state outside the
    // fixture, so each test resets them before it builds a run.
    void SetUp() override {
        RunSegmentTest::SetUp();
        reset_user_processes_for_tests();
        reset_request_loop_for_tests();
        reset_termination_for_tests();
        reset_alarm_for_tests();
    }
    void TearDown() override {
        // Only some tests write these error files; removing one that does not exist fails without
        // effect, and the result is ignored.
        for (const char *name : {"/e001", "/e007"}) std::remove((dir_ + name).c_str());
        rmipc();
        reset_user_processes_for_tests();
        RunSegmentTest::TearDown();
    }

    // A run of `users` users whose processes the test plays: the segment,
    // the items, and every user counted as created in one start group.
    void make_run(int users, const std::string &extra = "") {
        // A group size equal to the number of users makes the group the whole run. Extra
        // statements go in before the ASSIGN line.
        read_wdl("N_users = " + std::to_string(users) + "\nStart_group_size = " + std::to_string(users) +
                 "\nResults_dir = \"" + dir_ + "\"\n" + extra + "ASSIGN tasks TO users: ALL = [DELAY(1)]\n");
        build(inputs());
        inituinfo();
        init_run_counters();
        StartGroups &g = start_groups();
        g.open_group();
        // No process is created here, so the group's figures are set by hand: everyone is created
        // and nobody is still to come.
        g.created = users;
        g.left_in_group = 0;
        // In this phase an exit may also count down start tasks; tests of plain exits move on to
        // PHASE_RUN_STARTED.
        set_master_phase(PHASE_USERS_STARTING);
    }
    upshm::Upshm_usr &record(int i) { return run_segment().usr()[i]; }
    // This reads the first set only, so the user has to have its semaphore there.
    int semaphore(int i) { return semctl(run_segment().user_semaphore_sets[0], i, GETVAL); }
    void serve(std::initializer_list<uint16_t> indices) {
        std::vector<unsigned char> bytes;
        for (uint16_t i : indices) {
            // An index goes in as two bytes, the low one first: 1 becomes 01 00, and 899 (0x383)
            // becomes 83 03.
            bytes.push_back(static_cast<unsigned char>(i & 0xFF));
            bytes.push_back(static_cast<unsigned char>(i >> 8));
        }
        serve_treq_bytes(bytes.data(), static_cast<int>(bytes.size()));
    }
};

TEST_F(RequestLoop, IndexOutOfRangeWarnsAndServesNothing) {
    make_run(2);
    // The segment has room for two users but only one counts as created, so index 1 has a record
    // and must still be refused.
    start_groups().created = 1;
    const int warnings = master_warning_count();
    testing::internal::CaptureStderr();
    serve({1});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RMA-14-045 request from unknown user index 1 ignored"), std::string::npos) << err;
    EXPECT_EQ(master_warning_count(), warnings + 1);
    // A refused index does not count as a request, unlike a request with an unknown state from a
    // known user.
    EXPECT_EQ(run_counters().requests, 0);
}

TEST_F(RequestLoop, UnknownStateWarnsWithoutRelease) {
    make_run(1);
    // No state has this value, and the warning has to show it in hexadecimal. The semaphore stays
    // 0, so the user is not released.
    record(0).state = 0x777;
    testing::internal::CaptureStderr();
    serve({0});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RMA-14-046"), std::string::npos) << err;
    EXPECT_NE(err.find("0x777"), std::string::npos) << err;
    EXPECT_EQ(semaphore(0), 0);
}

TEST_F(RequestLoop, OddByteCountIsInternalError66) {
    make_run(1);
    // Five bytes are two whole indices and half of a third.
    unsigned char bytes[5] = {0, 0, 0, 0, 0};
    // The handler throws so that the fatal error comes back to the test instead of ending the
    // process.
    set_termination_handler([](int reason) { throw FatalStop{reason}; });
    testing::internal::CaptureStderr();
    EXPECT_THROW(serve_treq_bytes(bytes, 5), FatalStop);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RMA-19-066"), std::string::npos) << err;
}

TEST_F(RequestLoop, WholeRunGroupIsReleasedAtOnceWhenAllAreReady) {
    make_run(3);
    for (int i = 0; i < 3; ++i) record(i).state = upshm::kUserStateReady;
    testing::internal::CaptureStderr();
    // Two of three users are ready, so both semaphores must still be 0: a user that is ready early
    // waits for the rest of its group.
    serve({0, 1});
    EXPECT_EQ(semaphore(0), 0);
    EXPECT_EQ(semaphore(1), 0);
    // The third request completes the group. Nobody owes start tasks in this run, so the release
    // and the start of the run follow within the same call.
    serve({2});
    const std::string err = testing::internal::GetCapturedStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(semaphore(i), 1) << i;
    EXPECT_EQ(master_phase(), PHASE_RUN_STARTED);
    EXPECT_EQ(run_segment().hdr()->run_state, upshm::RUN_RUN);
    EXPECT_NE(err.find("*** ZRmaster Run Started Successfully\n"), std::string::npos) << err;
}

TEST_F(RequestLoop, NextTaskGetsAnAssignmentAndARelease) {
    make_run(1);
    record(0).state = upshm::kUserStateNextTaskWanted;
    // A value left over from before, so that the 0 checked below proves that serving the request
    // wrote the field.
    record(0).pace_time = 1234;
    testing::internal::CaptureStderr();
    serve({0});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(semaphore(0), 1);
    EXPECT_EQ(record(0).pace_time, 0);
    // The assignment comes from the single DELAY task that make_run assigns to all users.
    EXPECT_EQ(record(0).assignment, upshm::ASSIGN_DELAY);
}

// The users served in one read are released at its end, each once, and a
// request that draws a warning is not released.
TEST_F(RequestLoop, OneReadReleasesEveryServedUserOnce) {
    make_run(5);
    for (int i = 0; i < 5; ++i) record(i).state = upshm::kUserStateNextTaskWanted;
    record(2).state = 0x777;
    testing::internal::CaptureStderr();
    serve({4, 0, 2, 3, 1});
    testing::internal::GetCapturedStderr();
    // Listed by user, not by arrival: user 2 has the unknown state and stays at 0. A 2 anywhere
    // would mean that a user was released twice.
    const int expected[] = {1, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(semaphore(i), expected[i]) << i;
    // The request that drew the warning is counted too.
    EXPECT_EQ(run_counters().requests, 5);
}

// A start group smaller than the run is released user by user: only the
// group's users, also when the group is larger than one semaphore call
// takes (SEMOPM, 500 by default).
class PartialStartGroup : public RequestLoop {
protected:
    void release_first_group(int users, int group) {
        make_run(users);
        StartGroups &g = start_groups();
        g.current_group_size = group;
        g.created = group;
        // All but the last user are taken as ready already, so the single request below completes
        // the group. For 4 users and a group of 2, user 1 asks and the semaphores become 1, 1, 0,
        // 0.
        g.ready = group - 1;
        g.owing_start_tasks = 1;  // the group owes start tasks: no next group yet
        record(group - 1).state = upshm::kUserStateReady;
        testing::internal::CaptureStderr();
        serve({static_cast<uint16_t>(group - 1)});
        testing::internal::GetCapturedStderr();
        std::vector<unsigned short> values(static_cast<size_t>(users));
        ASSERT_EQ(semctl(run_segment().user_semaphore_sets[0], 0, GETALL, values.data()), 0);
        for (int i = 0; i < users; ++i) ASSERT_EQ(values[i], i < group ? 1 : 0) << i;
    }
};

TEST_F(PartialStartGroup, OfTwo) { release_first_group(4, 2); }
// At a limit of 500 operations the 900 releases need two calls, of 500 and 400; the 100 users
// after them must stay at 0.
TEST_F(PartialStartGroup, LargerThanOneSemaphoreCall) { release_first_group(1000, 900); }

TEST_F(RequestLoop, ErrorTextFromTheOffset) {
    make_run(1);
    { std::ofstream(dir_ + "/e007") << "earlier text|the error\n"; }
    // The text up to and including the bar is 13 bytes and the whole file is 23. Offset 23 is
    // therefore the end and gives an empty text, not an error; a negative offset and a missing
    // file give the same.
    EXPECT_EQ(read_user_error_text(dir_, 7, 13), "the error\n");
    EXPECT_EQ(read_user_error_text(dir_, 7, 23), "");
    EXPECT_EQ(read_user_error_text(dir_, 7, -1), "");
    EXPECT_EQ(read_user_error_text(dir_, 8, 0), "");
}

TEST_F(RequestLoop, ThirdNormalExitEndsTheRunNormally) {
    // The fast style forks at the statement itself, so the child starts with the two exits already
    // counted.
    GTEST_FLAG_SET(death_test_style, "fast");
    make_run(4, "Normal_term_cnt = 3\n");
    set_master_phase(PHASE_RUN_STARTED);
    set_master_verbosity("c");
    for (int i = 0; i < 4; ++i) record(i).state = upshm::kUserStateExited;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    serve({0, 1});
    EXPECT_EQ(run_counters().normal_exits, 2);
    // Normal_term_cnt is 3, so two normal exits leave 1 and the run goes on.
    EXPECT_EQ(run_counters().normal_left, 1);
    // A second report of the same exit is not counted again.
    serve({1});
    EXPECT_EQ(run_counters().normal_exits, 2);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\tUser 1 Completed Normally.\n\tUser 2 Completed Normally.\n");
    // The third exit brings the normal count to 0 and ends the child with status 0. The fourth
    // user never reports, which shows that one used-up count is enough.
    EXPECT_EXIT(serve({2}), ::testing::ExitedWithCode(0),
                "\\*\\*\\* ZRmaster User Termination Count\\(s\\) Exceeded: Normal\n\n\t3 Normal Terminations\\.\n"
                "(.|\n)*ZRmaster Normal Termination Beginning(.|\n)*Exiting \\(0 errors, ");
}

TEST_F(RequestLoop, AbnormalExitCountsAFailedUser) {
    make_run(2);
    set_master_phase(PHASE_RUN_STARTED);
    { std::ofstream(dir_ + "/e001") << "boom\n"; }
    record(0).state = upshm::kUserStateExitedAbnormally;
    // Offset 0 makes the whole file the error text. It is printed after its heading as it stands,
    // with the file's own line end.
    record(0).error_offset = 0;
    set_master_verbosity("c");
    testing::internal::CaptureStdout();
    serve({0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\tUser 1 Completed Abnormally.\n\tUser 1 fatal error message:\nboom\n");
    EXPECT_EQ(run_counters().abnormal_exits, 1);
    // An abnormal exit raises both its own count and that of the failed users.
    EXPECT_EQ(run_counters().failed_users, 1);
}

TEST_F(RequestLoop, StartTimeoutTellsReadyUsersToStopAndEndsWithStatus2) {
    GTEST_FLAG_SET(death_test_style, "fast");
    make_run(2);
    // One user of each kind: the ready one is told to stop and released, the one that has only
    // started draws warning 40 and counts as failed.
    record(0).state = upshm::kUserStateReady;
    record(1).state = upshm::kUserStateStarted;
    EXPECT_EXIT({ start_tmout(SIGALRM); }, ::testing::ExitedWithCode(2),
                "RMA-14-039(.|\n)*RMA-14-040(.|\n)*Abnormal Termination Beginning");
}

TEST_F(RequestLoop, NotifyReleasesOnlyWaitingUsers) {
    make_run(6);
    // The number released is both what notify_usr returns and the semaphore value expected
    // afterwards. A started user is released when suspended; the wait state alone is not enough,
    // but it is in the last row, with bit 0x100 set and in command mode. The new state is written
    // even for users that are not released.
    struct Case {
        int32_t state;
        int32_t run_state;
        bool command_mode;
        int released;
        int32_t told;
    } cases[] = {
        {upshm::kUserStateNextTaskWanted, 0, false, 1, upshm::kUserStateToldToStopAfterTask},
        {upshm::kUserStateReady, 0, false, 1, upshm::kUserStateToldToStopAfterTask},
        {upshm::kUserStateStarted, 0, false, 0, upshm::kUserStateToldToStopAfterTask},
        {upshm::kUserStateStarted, upshm::kUserRunStateSuspended, false, 1, upshm::kUserStateToldToStopAfterTask},
        {upshm::kUserStateStarted, upshm::kUserRunStateWait, false, 0, upshm::kUserStateToldToStopAfterTask},
        {upshm::kUserStateStarted, 0x100 | upshm::kUserRunStateWait, true, 1, upshm::kUserStateToldToStopNow},
    };
    for (int i = 0; i < 6; ++i) {
        const Case &c = cases[i];
        record(i).state = c.state;
        record(i).run_state = c.run_state;
        // Set beforehand, so that the check for 0 shows that the flag is cleared for released and
        // unreleased users alike.
        record(i).suspend = 1;
        EXPECT_EQ(notify_usr(i, c.command_mode), c.released) << i;
        EXPECT_EQ(semaphore(i), c.released) << i;
        EXPECT_EQ(record(i).state, c.told) << i;
        EXPECT_EQ(record(i).suspend, 0) << i;
    }
}

// A cleanup time of 0 (the monitor's "stop at once") kills the users at
// once instead of waiting without limit, and only the pids of the master's
// own table are signalled: the segment's pid words (0 and -1 here) would
// signal the process group or every process.
TEST_F(RequestLoop, CleanupTimeZeroKillsAtOnceByTheMastersPids) {
    // The child must be this process forked, so that it shares the sleeper.
    GTEST_FLAG_SET(death_test_style, "fast");
    make_run(2);
    set_master_phase(PHASE_RUN_STARTED);
    pid_t sleeper = fork();
    if (sleeper == 0) {
        // A blocked signal mask and ignored signals survive exec. Without this reset and the
        // default action for SIGTERM, the sleeper could outlast the signal the test waits for.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTERM, SIG_DFL);
        execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
        // Reached only when exec fails; _exit keeps the forked copy from running on into the rest
        // of the test.
        _exit(127);
    }
    ASSERT_GT(sleeper, 0);
    // The real pid stands only in the master's table, while the segment holds 0 and -1, so the
    // sleeper can be hit only through the table.
    user_info(0)->pid = sleeper;
    record(0).state = upshm::kUserStateStarted;
    record(0).pid = 0;
    record(1).state = upshm::kUserStateRequest5;
    record(1).pid = -1;
    run_segment().hdr()->cleanup_time = 0;
    set_master_verbosity("c");
    EXPECT_EXIT(terminate_run(0), ::testing::ExitedWithCode(0), "Normal Termination Beginning(.|\n)*Exiting");
    // The sleeper is a child of the test and not of the process that ends the run, so the test can
    // collect it. Death by SIGTERM tells a kill from a sleep that simply ran out.
    int status = 0;
    ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
