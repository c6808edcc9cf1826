// Users attached to a run, driven by a fake run master: the staged
// scripthost and vuplayer announce themselves, take their assignments
// (scripts, delays, test-case marks, sync points, done), report script
// results and their exit state, hand the master their error text, and end
// with an error of their own when the run is not theirs or the master goes.
#include <gtest/gtest.h>

#include <sys/sem.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/vusvc/tests/fake_run.h"

namespace {

using upshm::kUserStateExited;
using upshm::kUserStateExitedAbnormally;

// Polls a condition the user process makes true; a bound against hangs.
template <typename Condition>
bool eventually(Condition condition) {
    // The condition is tried before the first sleep, so one that already holds costs no wait. The
    // 3000 tries with 10 ms between them give up after about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads the next request and checks who sent it and in which state.
void expect_request(FakeRun &run, int user, int32_t state) {
    // A failed ASSERT leaves only this helper, not the test that called it. It does keep the state
    // from being read for a user that did not send the request.
    ASSERT_EQ(run.read_request(), user);
    EXPECT_EQ(run.usr(user)->state, state);
}

// The index given with a script assignment counts from 0 in this list, so 0 is "first" and 1 is
// "second".
FakeRunShape one_user_with_scripts() {
    FakeRunShape shape;
    shape.scripts = {"first", "second"};
    return shape;
}

// Each result is checked one request late: a user reports how a script ended when it asks for its
// next assignment.
TEST(AttachedScripthost, TakesEveryKindOfAssignmentAndExitsNormally) {
    FakeRun run(one_user_with_scripts());
    ASSERT_TRUE(run.ok());
    // The options besides -d must be skipped without being taken for others. -q has no value, -G
    // takes the next argument "I", and -S has its value 9 attached.
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir(), "-q", "-G", "I", "-S9"},
                               {"SCRIPTHOST_FAIL=second"});
    ASSERT_GT(pid, 0);
    expect_request(run, 0, 0x41);  // ready: the start group waits for it
    run.release(0);
    expect_request(run, 0, 3);
    // No script has run yet, and the host starts out with passed at 0.
    EXPECT_EQ(run.usr(0)->last_script_passed, 0);
    run.assign(0, upshm::ASSIGN_SCRIPT_EXE_SYNC, 0);
    expect_request(run, 0, 3);
    // "first" does not match SCRIPTHOST_FAIL, so the host sets passed to 1 and sends it along with
    // this request.
    EXPECT_EQ(run.usr(0)->last_script_passed, 1);
    EXPECT_STREQ(run.usr(0)->script_name, "first");
    run.assign(0, upshm::ASSIGN_SCRIPT_ADAPTER_16, 1);
    expect_request(run, 0, 3);
    EXPECT_EQ(run.usr(0)->last_script_passed, 0);  // "second" is set to fail
    // These assignments run no script, yet each must bring the user back with a new request in
    // state 3 before the next one is given. The first pair is spelled out so that the braced ones
    // after it take its type.
    for (auto [code, value] : {std::pair{upshm::ASSIGN_DELAY, 20},
                               {upshm::ASSIGN_DELAY_FROM_START, 1},
                               {upshm::ASSIGN_TESTCASE_START, 0},
                               {upshm::ASSIGN_TESTCASE_END, 0}}) {
        run.assign(0, code, value);
        expect_request(run, 0, 3);
    }
    run.assign(0, upshm::ASSIGN_DONE);
    expect_request(run, 0, kUserStateExited);
    EXPECT_EQ(run.wait_exit(pid), 0);
    // An offset of -1 means that no error text was handed over; the abnormal end below expects 0
    // or more.
    EXPECT_EQ(run.usr(0)->error_offset, -1);
    EXPECT_EQ(run.slurp("out0"), "");
    EXPECT_FALSE(run.slurp("u001").empty());  // its event log, under its user number
}

TEST(AttachedScripthost, DependencyWaitsForTheSecondRelease) {
    FakeRun run(one_user_with_scripts());
    ASSERT_TRUE(run.ok());
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()});
    expect_request(run, 0, 0x41);
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_DEPENDENCY);
    // The user takes the first release and waits for the event's.
    ASSERT_TRUE(eventually([&] { return run.semaphore(0) == 0; }));
    // This check has meaning only once the semaphore is back at 0. Before that, a missing request
    // could just mean that the user had not yet woken for its assignment.
    EXPECT_FALSE(run.request_pending());
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_DONE);
    expect_request(run, 0, kUserStateExited);
    EXPECT_EQ(run.wait_exit(pid), 0);
}

TEST(AttachedScripthost, AbnormalEndHandsTheMasterItsErrorText) {
    FakeRun run(one_user_with_scripts());
    ASSERT_TRUE(run.ok());
    // Text a previous run left in the error file is not handed over.
    std::ofstream(run.dir() + "/e001") << "stale text\n";
    // The setting "first" matches by the stem of the script's file name: the script is given as a
    // path ending in /first.vux.
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()}, {"SCRIPTHOST_ABORT=first"});
    expect_request(run, 0, 0x41);
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_SCRIPT_EXE_ASYNC, 0);
    expect_request(run, 0, kUserStateExitedAbnormally);
    EXPECT_EQ(run.wait_exit(pid), 1);
    const std::string text = run.slurp("e001");
    // The offset tells where this run's text begins in the error file, so whatever stands before
    // it is left out of the comparison. Both bounds are asserted first because substr throws when
    // the position is past the end of the text.
    ASSERT_GE(run.usr(0)->error_offset, 0);
    ASSERT_LE(static_cast<std::size_t>(run.usr(0)->error_offset), text.size());
    EXPECT_EQ(text.substr(static_cast<std::size_t>(run.usr(0)->error_offset)),
              "TSEE: test script " + run.dir() + "/first.vux stopped the user\n");
}

// The delay is far longer than the test may take, so the test can finish only if the user notices
// the changed state during the delay.
TEST(AttachedScripthost, ToldToStopWhileDelayingExitsNormally) {
    FakeRun run(one_user_with_scripts());
    ASSERT_TRUE(run.ok());
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()});
    expect_request(run, 0, 0x41);
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_DELAY, 3600000);  // an hour
    // The assignment must be taken before the state is overwritten, or the user would not be in
    // its delay when told to stop.
    ASSERT_TRUE(eventually([&] { return run.semaphore(0) == 0; }));
    run.usr(0)->state = 0x11;  // as notify_usr does for a user that is not waiting
    // No release was given after the state change, so the user has to find it on its own. Its next
    // request must already report the exit, not ask for more work in state 3.
    expect_request(run, 0, kUserStateExited);
    EXPECT_EQ(run.wait_exit(pid), 0);
}

// A master whose run is gone (segment and sets removed) ends the waiting
// user with an error instead of leaving it blocked.
TEST(AttachedScripthost, RemovedRunEndsAWaitingUserWithAnError) {
    // The user has made its ready request and is never released, so it is blocked on the run when
    // the IPC objects disappear.
    FakeRun run(one_user_with_scripts());
    ASSERT_TRUE(run.ok());
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()});
    expect_request(run, 0, 0x41);
    run.remove_ipc();
    EXPECT_EQ(run.wait_exit(pid), 1);
    // This user had attached, so its message goes to the error file e001 and not to standard
    // error. Only the start of the message is compared, because the reason in parentheses is left
    // open.
    EXPECT_NE(run.slurp("e001").find("TSEE: the run master is gone ("), std::string::npos) << run.slurp("e001");
}

TEST(AttachedScripthost, RunItCannotUseStopsItAtOnce) {
    FakeRun run(one_user_with_scripts());
    ASSERT_TRUE(run.ok());
    const std::string key = "Strova_Key=" + std::to_string(run.segment_key());
    // Each case spoils one variable of the run environment. User numbers count from 1, so 0 is not
    // valid, while 2 is well formed but has no record in a run of one user. The key 4660 is a
    // valid number that the message shows in hexadecimal as 0x1234.
    struct Case {
        std::vector<std::string> env;
        std::string error;
    } cases[] = {
        {{"Strova_Uid=2"}, "TSEE: user 2 has no record in the run segment (1 users)\n"},
        {{"Strova_Uid=0"}, "TSEE: run environment Strova_Uid=\"0\" is not valid\n"},
        {{"Strova_Uid=x1"}, "TSEE: run environment Strova_Uid=\"x1\" is not valid\n"},
        {{"Strova_Key=12ab"}, "TSEE: run environment Strova_Key=\"12ab\" is not valid\n"},
        {{"Strova_Key=4660"}, "TSEE: cannot attach the run segment (key 0x1234): No such file or directory\n"},
    };
    // A user that could not attach has no error file to use, so its message is expected on
    // standard error. The comparison is exact, so err0 must hold the output of the latest start
    // alone.
    for (const Case &c : cases) {
        // Later entries of the environment win over the fixture's own.
        pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()}, c.env);
        EXPECT_EQ(run.wait_exit(pid), 1);
        EXPECT_EQ(run.slurp("err0"), c.error);
    }
    // None of the refused users may have got as far as asking the master for anything.
    EXPECT_FALSE(run.request_pending());
    // A header that does not describe the segment is refused too.
    run.hdr()->users_again = 2;
    // The run has one user, so the second count of 2 contradicts the first.
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()});
    EXPECT_EQ(run.wait_exit(pid), 1);
    EXPECT_EQ(
        run.slurp("err0"), "TSEE: run segment (key 0x" + [&] {
            // Sixteen bytes are enough for the eight hexadecimal digits of a 32-bit key and the
            // ending null.
            char b[16];
            std::snprintf(b, sizeof b, "%x", run.segment_key());
            return std::string(b);
        }() + ") is not a run's: two user counts that differ\n");
}

TEST(AttachedScripthost, SyncPointReleasesEveryUserWhenTheLastArrives) {
    FakeRunShape shape = one_user_with_scripts();
    shape.users = 3;
    shape.sync_point_users = {3};
    FakeRun run(shape);
    ASSERT_TRUE(run.ok());
    pid_t pids[3];
    // The three users start side by side and may ask in any order. The loops below therefore take
    // the sender from each request instead of expecting a fixed one.
    for (int i = 0; i < 3; ++i) pids[i] = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", i, {"-d", run.dir()});
    for (int n = 0; n < 3; ++n) {
        int user = run.read_request();
        ASSERT_GE(user, 0);
        EXPECT_EQ(run.usr(user)->state, 0x41);
    }
    for (int i = 0; i < 3; ++i) run.release(i);
    for (int n = 0; n < 3; ++n) ASSERT_GE(run.read_request(), 0);
    // Arrivals at the sync point are counted in the shv record that its syc entry refers to.
    const int record = run.syc(0)->shv_index;
    run.assign(0, upshm::ASSIGN_SYNC_POINT, 0);
    run.assign(1, upshm::ASSIGN_SYNC_POINT, 0);
    // Two of the three users have been sent there, so the count must reach 2 and stay short of
    // release. Waiting for it ensures that both have arrived before the checks that follow.
    ASSERT_TRUE(eventually([&] { return run.shv(record)->value == 2; }));
    // The comparison takes only the low byte of run_state.
    EXPECT_EQ(run.usr(0)->run_state & 0xFF, upshm::kUserRunStateWait);
    EXPECT_EQ(run.shv_semaphore(record), 1);
    EXPECT_FALSE(run.request_pending());
    run.assign(2, upshm::ASSIGN_SYNC_POINT, 0);
    // Three requests that set all three flags prove that each user came back once, whatever the
    // order.
    bool asked[3] = {};
    for (int n = 0; n < 3; ++n) {
        int user = run.read_request();
        ASSERT_GE(user, 0);
        EXPECT_EQ(run.usr(user)->state, 3);
        asked[user] = true;
    }
    EXPECT_TRUE(asked[0] && asked[1] && asked[2]);
    // The last arrival leaves the record as it was before anyone came, with a count of 0.
    EXPECT_EQ(run.shv(record)->value, 0);
    EXPECT_EQ(run.shv(record)->word4, -1);
    for (int i = 0; i < 3; ++i) {
        run.assign(i, upshm::ASSIGN_DONE);
        // The exit request of each user is taken here before the processes are waited for.
        ASSERT_GE(run.read_request(), 0);
    }
    for (pid_t pid : pids) EXPECT_EQ(run.wait_exit(pid), 0);
}

TEST(AttachedScripthost, SyncPointTimeOutLetsTheUserGoOn) {
    FakeRunShape shape = one_user_with_scripts();
    shape.users = 1;
    shape.sync_point_users = {2};  // the other user never comes
    FakeRun run(shape);
    ASSERT_TRUE(run.ok());
    // The time-out is set before the user starts, so it is in place when the user reaches the sync
    // point.
    run.syc(0)->timeout = 50;
    pid_t pid = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 0, {"-d", run.dir()});
    expect_request(run, 0, 0x41);
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_SYNC_POINT, 0);
    // With one arrival out of the two needed, only the time-out can bring this request.
    expect_request(run, 0, 3);
    const int record = run.syc(0)->shv_index;
    // The user that gave up must take its arrival back, from 1 to 0, or a later user would meet a
    // count that includes someone who has left.
    EXPECT_EQ(run.shv(record)->value, 0);
    EXPECT_EQ(run.shv(record)->word4, -1);
    EXPECT_EQ(run.usr(0)->shv_wait_next, -1);
    run.assign(0, upshm::ASSIGN_DONE);
    expect_request(run, 0, kUserStateExited);
    EXPECT_EQ(run.wait_exit(pid), 0);
}

// vuplayer attached to a run takes its VU scripts from the assignments.
class AttachedVuplayer : public ::testing::Test {
protected:
    // Leaves name.vux in the run's directory, where the users look for their scripts. The paths
    // are put between single quotes for the shell, so neither the directory nor the name may
    // contain one.
    void compile(FakeRun &run, const std::string &name, const std::string &source) {
        const std::string s = run.dir() + "/" + name + ".s";
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before the compiler reads it.
        std::ofstream(s) << source;
        const std::string command = std::string(VUCOMP_PROGRAM) + " -o '" + run.dir() + "/" + name + ".vux' '" + s +
                                    "' 2> '" + run.dir() + "/vucomp.err'";
        ASSERT_EQ(std::system(command.c_str()), 0) << run.slurp("vucomp.err");
    }
};

TEST_F(AttachedVuplayer, RunsAssignedScriptsAndReportsThem) {
    FakeRunShape shape;
    // "absent" is listed but never compiled. A listed script without a file must do no harm as
    // long as it is not assigned.
    shape.scripts = {"hello", "absent"};
    FakeRun run(shape);
    ASSERT_TRUE(run.ok());
    compile(run, "hello", "{\n  print \"hello\";\n}\n");
    pid_t pid = run.start_user(VUPLAYER_PROGRAM, "VUi", 0, {"-d", run.dir(), "-q"});
    expect_request(run, 0, 0x41);
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_SCRIPT_VU, 0);
    expect_request(run, 0, 3);
    EXPECT_EQ(run.usr(0)->last_script_passed, 1);
    // The same script is assigned again to show that one player process can run it twice; out0
    // then holds its word two times.
    run.assign(0, upshm::ASSIGN_SCRIPT_VU, 0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_DONE);
    expect_request(run, 0, kUserStateExited);
    EXPECT_EQ(run.wait_exit(pid), 0);
    EXPECT_EQ(run.slurp("out0"), "hello hello ");
    EXPECT_EQ(run.usr(0)->run_state & 0xFF, 15);  // the player's exit state
}

// A VU script's sync point meets a schedule sync point of another user.
TEST_F(AttachedVuplayer, ScriptSyncPointWaitsForTheOtherUser) {
    // The script reaches the sync point by its name "sp0" and the other user by index 0, and both
    // must count in the same record.
    FakeRunShape shape;
    shape.users = 2;
    shape.scripts = {"meet"};
    shape.sync_point_users = {2};
    FakeRun run(shape);
    ASSERT_TRUE(run.ok());
    compile(run, "meet", "{\n  sync_point \"sp0\";\n  print \"after\";\n}\n");
    pid_t player = run.start_user(VUPLAYER_PROGRAM, "VUi", 0, {"-d", run.dir(), "-q"});
    pid_t host = run.start_user(SCRIPTHOST_PROGRAM, "TSEE", 1, {"-d", run.dir()});
    for (int n = 0; n < 2; ++n) ASSERT_GE(run.read_request(), 0);
    run.release(0);
    run.release(1);
    for (int n = 0; n < 2; ++n) ASSERT_GE(run.read_request(), 0);
    // Only the player gets an assignment now, so a count of 1 means that it is waiting inside its
    // script.
    run.assign(0, upshm::ASSIGN_SCRIPT_VU, 0);
    const int record = run.syc(0)->shv_index;
    ASSERT_TRUE(eventually([&] { return run.shv(record)->value == 1; }));
    EXPECT_EQ(run.usr(0)->run_state & 0xFF, upshm::kUserRunStateWait);
    // The player is held at the sync point and the host is still waiting for its first assignment,
    // so neither may ask.
    EXPECT_FALSE(run.request_pending());
    run.assign(1, upshm::ASSIGN_SYNC_POINT, 0);
    bool asked[2] = {};
    for (int n = 0; n < 2; ++n) {
        int user = run.read_request();
        ASSERT_GE(user, 0);
        asked[user] = true;
    }
    EXPECT_TRUE(asked[0] && asked[1]);
    EXPECT_EQ(run.usr(0)->last_script_passed, 1);
    run.assign(0, upshm::ASSIGN_DONE);
    run.assign(1, upshm::ASSIGN_DONE);
    // The exit requests of both users are left unread here; the exit states are checked in their
    // records once the processes have ended.
    EXPECT_EQ(run.wait_exit(player), 0);
    EXPECT_EQ(run.wait_exit(host), 0);
    EXPECT_EQ(run.slurp("out0"), "after ");  // its output is flushed at exit
    EXPECT_EQ(run.usr(0)->state, upshm::kUserStateExited);
    EXPECT_EQ(run.usr(1)->state, upshm::kUserStateExited);
}

TEST_F(AttachedVuplayer, FatalErrorEndsAbnormallyWithTheErrorLine) {
    FakeRunShape shape;
    // The script is never compiled, so the player fails when it is told to run it.
    shape.scripts = {"absent"};
    FakeRun run(shape);
    ASSERT_TRUE(run.ok());
    pid_t pid = run.start_user(VUPLAYER_PROGRAM, "VUi", 0, {"-d", run.dir(), "-q"});
    expect_request(run, 0, 0x41);
    run.release(0);
    expect_request(run, 0, 3);
    run.assign(0, upshm::ASSIGN_SCRIPT_VU, 0);
    expect_request(run, 0, kUserStateExitedAbnormally);
    EXPECT_NE(run.wait_exit(pid), 0);
    const std::string text = run.slurp("e001");
    // Nothing was written to e001 beforehand, so the error text starts at offset 0.
    ASSERT_EQ(run.usr(0)->error_offset, 0);
    EXPECT_NE(text.find("VUi"), std::string::npos) << text;
    EXPECT_NE(text.find("absent.vux"), std::string::npos) << text;
    // An attached user's error goes to the error file, so standard error stays empty.
    EXPECT_EQ(run.slurp("err0"), "");
}

}  // namespace
