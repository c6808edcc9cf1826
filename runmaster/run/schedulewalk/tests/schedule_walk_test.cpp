// The assignments users receive for sequences, repetitions, delays, sync
// points, events and dependencies, test cases and preconditions, and the
// scenario words of the user record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/schedulewalk/tests/schedule_walk_fixture.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/registry/install_registry.h"

using Seen = std::vector<std::string>;

// Checks which assignments the walk hands to users, in what order, and what it leaves in their
// records, the trace and the error text. The order in which a case registers scripts and test
// cases gives the TSIDX and TCIDX numbers in its schedule. It then starts the workload and asks
// for assignments one by one, and a pass or fail given with a request belongs to the script handed
// out before. Users affect one another through events and the run-wide log of test cases, so with
// several users the order of requests matters.
TEST_F(ScheduleWalkTest, SequencesRepetitionsAndDelaysInOrder) {
    script("login");
    script("order");
    // delay(0) gives no assignment, so it is absent from the expected list. DELAY(2) : 2 comes out
    // twice as 2000 ms and DELAY_FROM_START(3) as 3000 ms, while DELAY_UNTIL_TOD(3725) keeps its
    // number.
    start_schedule(
        "TSIDX(0) ; (TSIDX(1) ; delay(250)) : REPS(2) ; delay(0) ; DELAY(2) : 2 ; "
        "DELAY_FROM_START(3) ; DELAY_UNTIL_TOD(3725) ; SYC(\"s\")");
    // Holds before the first request: starting the walk already puts the root's id in the user
    // record.
    EXPECT_EQ(record(0).schedule_root, walks_[0].root->id);
    EXPECT_EQ(walk_to_end(0), (Seen{"T:login", "T:order", "D10:250", "T:order", "D10:250", "D10:2000", "D10:2000",
                                    "D11:3000", "D12:3725", "Y:s", "done"}));
    // Done is final, and every request after it says so again.
    EXPECT_EQ(next(0), "done");
    // Index 0 is a real script, so "no script" has to be -1.
    EXPECT_EQ(record(0).test_script, -1);
}

TEST_F(ScheduleWalkTest, RecordFieldsOfEachAssignment) {
    script("login");
    start_schedule("TSIDX(0) ; delay(40) ; SYC(\"b\") ; SYC(\"a\")", 1,
                   "ASSIGN rendezvous_timeout TO sync_points: \"a\" = 5\n");
    EXPECT_EQ(next(0), "T:login");
    EXPECT_EQ(record(0).assignment, upshm::ASSIGN_SCRIPT_VU);
    EXPECT_EQ(record(0).test_script, 0);
    EXPECT_STREQ(record(0).assignment_text, "");
    EXPECT_EQ(next(0), "D10:40");
    EXPECT_STREQ(record(0).assignment_text, "Delay");
    EXPECT_EQ(record(0).test_script, -1);
    EXPECT_EQ(next(0), "Y:b");
    EXPECT_STREQ(record(0).assignment_text, "Sync Point");
    EXPECT_EQ(next(0), "Y:a");
    // The prelude names "a" while the walk reaches "b" first, so the record must carry the
    // registry's number and not the order of the walk.
    EXPECT_EQ(record(0).sync_point, find_sync_point("a")->number);
}

TEST_F(ScheduleWalkTest, NoLimitRepeatsUntilTheTaskLimit) {
    script("poll");
    // The last argument is the task limit: four scripts are handed out and the fifth request gives
    // "done", although REPS(*) has no end of its own.
    start_schedule("TSIDX(0) : REPS(*)", 1, "", 4);
    EXPECT_EQ(walk_to_end(0), (Seen{"T:poll", "T:poll", "T:poll", "T:poll", "done"}));
}

TEST_F(ScheduleWalkTest, DelaysWithoutEndNeverDone) {
    start_schedule("delay(5) : REPS(*)");
    // Every request stops at a delay, so the step budget, which covers a single request, does not
    // end the user however many requests follow.
    for (int n = 0; n < 300; ++n) ASSERT_EQ(next(0), "D10:5") << n;
}

TEST_F(ScheduleWalkTest, AScheduleThatNeverAssignsEndsTheUserInsteadOfLooping) {
    // Neither element gives an assignment, so one request goes round until its 1000000 steps are
    // used up; the walk then warns and marks the user done.
    start_schedule("(delay(0) ; EVENT(\"e\")) : REPS(*)");
    EXPECT_EQ(next(0), "done");
    EXPECT_NE(errors_.find("RMA-14-710"), std::string::npos) << errors_;
}

TEST_F(ScheduleWalkTest, EventsReleaseWaitingUsersAndLaterDependenciesPass) {
    script("a");
    script("b");
    script("c");
    // Users 1 and 3 depend on the event that user 2 sets between its two scripts. User 1 asks
    // before that and has to wait; user 3 asks afterwards and does not.
    start(
        "N_users = 3\n"
        "ASSIGN tasks TO users: {\n"
        "  1 = [DEPENDENCY(\"e\") ; TSIDX(0)]\n"
        "  2 = [TSIDX(1) ; EVENT(\"e\") ; TSIDX(2)]\n"
        "  3 = [DEPENDENCY(\"e\") ; TSIDX(0)]\n"
        "}\n");
    const int event = find_event("e")->number;
    EXPECT_EQ(next(0), "W");
    EXPECT_STREQ(record(0).assignment_text, "Dependency");
    // Waiters are kept as 0-based indexes, so user 1 of the workload appears as 0.
    EXPECT_EQ(schedule_event_waiters(event), (std::vector<int>{0}));
    EXPECT_EQ(next(1), "T:b");
    EXPECT_TRUE(released_.empty());
    EXPECT_EQ(next(1), "T:c");  // set the event on the way
    EXPECT_TRUE(schedule_event_set(event));
    EXPECT_EQ(released_, (std::vector<int>{0}));
    // One event set with one waiter asks for the deferral of releases once.
    EXPECT_EQ(deferred_, 1);
    EXPECT_TRUE(schedule_event_waiters(event).empty());
    // The released user goes on behind its dependency; the wait is not handed out a second time.
    EXPECT_EQ(next(0), "T:a");
    // A dependency on an event already set gives no assignment of its own.
    EXPECT_EQ(next(2), "T:a");
    // Still one release: user 3 never became a waiter, so there was nothing to release for it.
    EXPECT_EQ(released_.size(), 1u);
}

TEST_F(ScheduleWalkTest, AFailedReleaseOfAWaiterIsFatal) {
    start("N_users = 2\nASSIGN tasks TO users: {\n 1 = [DEPENDENCY(\"e\")]\n 2 = [EVENT(\"e\") ; delay(1)]\n}\n");
    // Replaces the fixture's whole set of hooks, so released_ is not filled here and the walk gets
    // false for the release.
    ScheduleWalkHooks hooks;
    hooks.now = [] { return 5u; };
    hooks.release_user = [](int) { return false; };
    set_schedule_walk_hooks(hooks);
    // User 1 must be waiting before the event is set, otherwise there would be no release that
    // could fail.
    EXPECT_EQ(next(0), "W");
    EXPECT_THROW(next(1), FatalStop);
    EXPECT_NE(errors_.find("RMA-18-036"), std::string::npos) << errors_;
}

TEST_F(ScheduleWalkTest, AFailedScriptFailsItsTestCaseAndTheNextOnePasses) {
    script("a");
    script("b");
    add_test_case("Checkout", "tc-1", -1);
    add_test_case("Refund", "tc-2", -1);
    set_master_verbosity("t");
    start_schedule("TCIDX(0) (TC_START ; TSIDX(0) ; TSIDX(1) ; TC_END) ; TCIDX(1) (TC_START ; TSIDX(0) ; TC_END)");
    testing::internal::CaptureStdout();
    EXPECT_EQ(next(0), "TC+");
    EXPECT_EQ(record(0).test_case, 0);
    EXPECT_EQ(next(0), "T:a");
    // The failure sticks to the test case: b passes afterwards, yet Checkout is still reported as
    // FAILED at its end. Refund starts with a clean result and passes.
    EXPECT_EQ(next(0, false), "T:b");  // a failed
    EXPECT_EQ(next(0), "TC-");
    EXPECT_EQ(record(0).test_case, -1);
    EXPECT_EQ(next(0), "TC+");
    EXPECT_EQ(record(0).test_case, 1);
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(next(0), "TC-");
    EXPECT_EQ(next(0), "done");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tStarted TestCase Checkout on User 1.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tTestCase Checkout FAILED on User 1.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tTestCase Refund PASSED on User 1.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tAssigned VU Script a to User 1.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tAssigned TESTCASE_END to User 1.\n"), std::string::npos) << out;
    // Counts failed scripts over the run; the failed test case itself adds nothing.
    EXPECT_EQ(failed_test_script_count(), 1);
}

TEST_F(ScheduleWalkTest, AFailedPreconditionSkipsTheRestOfItsScope) {
    // The flag marks the script as a precondition, which is what lets its failure cut the scope
    // short.
    script("setup", true);
    script("work");
    script("after");
    start_schedule("(PRECOND (TSIDX(0) ; TSIDX(1)) ; TSIDX(2)) : REPS(2)");
    set_master_verbosity("t");
    testing::internal::CaptureStdout();
    EXPECT_EQ(next(0), "T:setup");
    // The failed precondition ends its scope and the round it stands in.
    EXPECT_EQ(next(0, false), "T:setup");
    EXPECT_EQ(next(0), "T:work");
    EXPECT_EQ(next(0), "T:after");
    // The round cut short by the failure counts as one of the two repetitions: setup alone, then
    // setup, work and after, then done.
    EXPECT_EQ(next(0), "done");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tSuite precondition started on User 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Suite pre-condition failure (level 0)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tTest Script precondition FAILED on User 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tSuite precondition FAILED on User 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tSuite precondition PASSED on User 1\n"), std::string::npos) << out;
}

// A failed script that is not a precondition fails the scope but the walk
// goes on inside it.
TEST_F(ScheduleWalkTest, AFailedOrdinaryScriptInsideAPreconditionScopeGoesOn) {
    // Registered without the precondition flag, unlike the setup script of the case above.
    script("setup");
    script("work");
    start_schedule("PRECOND (TSIDX(0) ; TSIDX(1))");
    set_master_verbosity("t");
    testing::internal::CaptureStdout();
    EXPECT_EQ(next(0), "T:setup");
    EXPECT_EQ(next(0, false), "T:work");
    EXPECT_EQ(next(0), "done");
    const std::string out = testing::internal::GetCapturedStdout();
    // The scope is reported as failed although work, its last script, passed.
    EXPECT_NE(out.find("\tSuite precondition FAILED on User 1\n"), std::string::npos) << out;
}

TEST_F(ScheduleWalkTest, TestCasesNoComputerOrUserCanRunAreSkippedAndLoggedOnce) {
    script("a");
    const std::string path = write_file("configs.csv", "North,cfg-1,1\nlab,=,north\n");
    read_configurations(path, 1);
    // Computer 1 gets the attribute value that configuration North asks for, so an agent there can
    // run test cases bound to North.
    set_computer_count(1);
    set_computer_configuration(1, ComputerConfiguration{{{"lab", "north"}}, -1}, "agent-a");
    do_computer_configs();
    // The last argument is the configuration the test case needs: 0 is North, the first one read,
    // and -1 accepts any computer.
    add_test_case("Needs north", "tc-1", 0);
    add_test_case("Empty", "tc-2", -1);
    // Clears the mark on the second test case before the schedule is started, so that the walk
    // finds it without an implementation.
    testcase_entry(1)->has_work = false;
    add_test_case("Plain", "tc-3", -1);
    set_master_verbosity("tS");
    start_schedule(
        "TCIDX(0) (TC_START ; TSIDX(0) ; TC_END) ; TCIDX(1) (TC_START ; TC_END) ; "
        "TCIDX(2) (TC_START ; TSIDX(0) ; TC_END)",
        2);
    testing::internal::CaptureStdout();
    // The local user skips the test case its computer cannot run, and the
    // empty one; the user on agent 1 runs the first.
    EXPECT_EQ(walk_to_end(0), (Seen{"TC+", "T:a", "TC-", "done"}));
    EXPECT_TRUE(test_case_logged(0));
    EXPECT_TRUE(test_case_logged(1));
    EXPECT_FALSE(test_case_logged(2));
    // Moves the second user to computer 1 before its first request; the walk compares the test
    // case's configuration with the user's computer.
    record(1).agent = 1;
    // Two test cases run here, "Needs north" and "Plain"; "Empty" is skipped on every computer
    // because the reason does not lie in the configuration.
    EXPECT_EQ(walk_to_end(1), (Seen{"TC+", "T:a", "TC-", "TC+", "T:a", "TC-", "done"}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tTestCase Needs north Not Run (Configuration Mismatch) on User 1.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\tTestCase Empty Not Run (No Implementation) on User 1.\n"), std::string::npos) << out;

    // Before the run: with no agent, nothing can run "Needs north".
    reset_schedule_walk();
    testing::internal::CaptureStdout();
    log_unrunnable_test_cases(true, 0);
    // The whole output is compared, so this check must not report "Empty" or "Plain". Its line has
    // no leading tab and names no user, unlike the lines written during a walk.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TestCase Needs north Not Run (No computer matches configuration: North)\n");
    EXPECT_TRUE(test_case_logged(0));
    EXPECT_FALSE(test_case_logged(2));
    // Clears the log marks again; otherwise the mark set with no agents would still stand for the
    // case with one agent.
    reset_schedule_walk();
    testing::internal::CaptureStdout();
    // With one agent, computer 1 counts and matches North, so nothing is printed or marked.
    log_unrunnable_test_cases(true, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(test_case_logged(0));
}

TEST_F(ScheduleWalkTest, ScenarioWordsFollowTheWalk) {
    script("a");
    script("b");
    // The three numbers are the nest level, the scenario and the location there: (0,4,2) puts 4 in
    // scenarios[0] and 2 in locations[0].
    start_schedule("(0,4,1) TSIDX(0) ; (0,4,2) TSIDX(1)");
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(record(0).scenarios[0], 4);
    EXPECT_EQ(record(0).locations[0], 1);
    EXPECT_EQ(record(0).iterations[0], 1);
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(record(0).locations[0], 2);
    EXPECT_EQ(record(0).iterations[0], 1);  // reset for the sibling, then counted
    EXPECT_EQ(record(0).schedule_level, 0);
}

// An iteration counter: each round of the sequence is counted one level up,
// and its elements are walked one level deeper.
TEST_F(ScheduleWalkTest, IterationCountersCountRoundsOneLevelUp) {
    script("a");
    script("b");
    // The prefix with a single number makes the sequence count its rounds at the level where it
    // stands, here 0, while its scripts run at level 1.
    start_schedule("delay(1) ; (3) (TSIDX(0) ; TSIDX(1)) : REPS(2)");
    EXPECT_EQ(next(0), "D10:1");
    EXPECT_EQ(next(0), "T:a");
    EXPECT_EQ(record(0).schedule_level, 1);
    EXPECT_EQ(record(0).iterations[0], 1);
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(next(0), "T:a");
    // The counter moves when a new round begins, not with each script: it is 1 for the first a and
    // b, then 2.
    EXPECT_EQ(record(0).iterations[0], 2);
    EXPECT_EQ(next(0), "T:b");
    EXPECT_EQ(next(0), "done");
    // Leaving the sequence takes the user back to the level it entered from.
    EXPECT_EQ(record(0).schedule_level, 0);
}

TEST_F(ScheduleWalkTest, ANestLevelTheUserIsNotAtIsAnInternalError) {
    // Level 2 is asked for while the user is still at level 0, so the first request stops with the
    // error before the delay is handed out.
    start_schedule("(2,1,1) delay(1)");
    EXPECT_THROW(next(0), FatalStop);
    EXPECT_NE(errors_.find("RMA-19-070"), std::string::npos) << errors_;
}

TEST_F(ScheduleWalkTest, OnlyRepetitionDurationsCanBeWalked) {
    // The reader and the segment build accept a TIME duration; the walk refuses it when the first
    // request reaches the element.
    start_schedule("delay(1) : TIME(5) ; delay(2)");
    EXPECT_THROW(next(0), FatalStop);
    EXPECT_NE(errors_.find("RMA-16-025"), std::string::npos) << errors_;
}
