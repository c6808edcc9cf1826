// The staged vuplayer attached to a run (a fake run master) while its VU
// script is running: told to stop at once it ends through its own exit
// wherever the script is (a delay, a computing loop), without a request of
// its own over the stop state; told to stop after its task it ends the
// script first, and the master's terminate signal ends one that never ends;
// a run that is gone (its segment removed, its master killed) ends it with
// the error that says so. Every end closes the user's log with its user-end
// record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/evlog/evlog.h"
#include "platform/vusvc/tests/fake_run.h"

namespace {

using upshm::kUserStateExited;
using upshm::kUserStateExitedAbnormally;

constexpr int32_t kToldToStopAfterTask = upshm::kUserStateToldToStopAfterTask;
constexpr int32_t kToldToStopNow = upshm::kUserStateToldToStopNow;
constexpr int kUserEndRecord = 44;  // the user-end blob's type byte
constexpr int kRunStateDelay = 11;  // the player's run state inside delay()
constexpr int kRunStateRunning = 5;
constexpr int kRunStateExit = 15;

// Polls a condition the user process makes true; a bound against hangs.
template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The user's exit status (128 + signal), or -1 when it did not end within
// the bound (it is then killed).
int wait_end(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// The user-end records of a user log read back through evlog.
int user_ends(const std::string &path) {
    int ends = 0;
    if (LogOpen(path.c_str(), EVLOG_MODE_READ) != EVLOG_OK) return -1;
    for (unsigned short status = LogGetFirstEvent(); status == EVLOG_OK; status = LogGetNextEvent()) {
        uint32_t size = 0;
        void *blob = nullptr;
        if (LogGetBlobSize(&size) != EVLOG_OK || size < 12 || LogGetBlobPtr(&blob) != EVLOG_OK) continue;
        const unsigned char *bytes = static_cast<const unsigned char *>(blob);
        if (bytes[0] == kUserEndRecord) ++ends;
    }
    LogClose();
    return ends;
}

FakeRunShape one_script() {
    FakeRunShape shape;
    shape.scripts = {"loop"};
    return shape;
}

// Compiles the script into the run's "loop.vux": "" or vucomp's errors.
std::string compile(const FakeRun &run, const std::string &source) {
    const std::string s = run.dir() + "/loop.s";
    std::ofstream(s) << source;
    const std::string command =
        std::string(VUCOMP_PROGRAM) + " -o '" + run.dir() + "/loop.vux' '" + s + "' 2> '" + run.dir() + "/vucomp.err'";
    return std::system(command.c_str()) == 0 ? "" : "vucomp: " + run.slurp("vucomp.err");
}

// Compiles the script and starts the player as user 1 of the run (-1 when
// the script did not compile).
pid_t start_player(FakeRun &run, const std::string &source) {
    const std::string errors = compile(run, source);
    EXPECT_EQ(errors, "");
    if (!errors.empty()) return -1;
    return run.start_user(VUPLAYER_PROGRAM, "VUi", 0, {"-d", run.dir(), "-q"});
}

// Takes the user through its ready and first requests into the script.
void assign_script(FakeRun &run) {
    ASSERT_EQ(run.read_request(), 0);
    ASSERT_EQ(run.usr(0)->state, upshm::kUserStateReady);
    run.release(0);
    ASSERT_EQ(run.read_request(), 0);
    ASSERT_EQ(run.usr(0)->state, upshm::kUserStateNextTaskWanted);
    run.assign(0, upshm::ASSIGN_SCRIPT_VU, 0);
}

bool in_run_state(const FakeRun &run, int state) {
    return eventually([&] { return (run.usr(0)->run_state & 0xFF) == state; });
}

// The state of the user's next request (-1: none came).
int32_t next_request_state(FakeRun &run) { return run.read_request() == 0 ? run.usr(0)->state : -1; }

void expect_closed_log(const FakeRun &run) {
    EXPECT_EQ(user_ends(run.dir() + "/u001"), 1) << "the user-end record of u001";
}

// Told to stop at once (User_term_mode "COMMAND") while its script is in a
// delay or computes without end: the user notices the state on its own (the
// master releases only waiting users), makes no request over the stop
// state, and reports its normal exit.
TEST(RunStop, ToldToStopAtOnceEndsTheScriptWhereverItIs) {
    struct Case {
        const char *name;
        const char *source;
        int run_state;  // where the script is when the stop comes
    } cases[] = {
        {"a delay loop", "{\n  while (1) delay(1000);\n}\n", kRunStateDelay},
        {"one long delay", "{\n  delay(600000);\n  print 1;\n}\n", kRunStateDelay},
        {"a computing loop", "{\n  int i;\n  i = 0;\n  while (1) i = i + 1;\n}\n", kRunStateRunning},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun run(one_script());
        ASSERT_TRUE(run.ok());
        const pid_t pid = start_player(run, c.source);
        ASSERT_GT(pid, 0);
        assign_script(run);
        ASSERT_TRUE(in_run_state(run, c.run_state));
        run.usr(0)->state = kToldToStopNow;  // as notify_usr does for a user that does not wait
        EXPECT_EQ(next_request_state(run), kUserStateExited);
        EXPECT_EQ(wait_end(pid), 0);
        EXPECT_FALSE(run.request_pending());
        EXPECT_EQ(run.slurp("out0"), "");
        EXPECT_EQ(run.slurp("e001"), "");
        EXPECT_EQ(run.usr(0)->run_state & 0xFF, kRunStateExit);
        expect_closed_log(run);
    }
}

// Told to stop once its task is done (User_term_mode "TASK"): the script
// runs to its end, and the user then ends instead of asking for more.
TEST(RunStop, ToldToStopAfterTheTaskEndsTheScriptFirst) {
    FakeRun run(one_script());
    ASSERT_TRUE(run.ok());
    const pid_t pid = start_player(run, "{\n  delay(1500);\n  print \"done\";\n}\n");
    ASSERT_GT(pid, 0);
    assign_script(run);
    ASSERT_TRUE(in_run_state(run, kRunStateDelay));
    run.usr(0)->state = kToldToStopAfterTask;
    EXPECT_EQ(next_request_state(run), kUserStateExited);
    EXPECT_EQ(wait_end(pid), 0);
    EXPECT_EQ(run.slurp("out0"), "done ");
    expect_closed_log(run);
}

// A script that never ends after such a stop is ended by the master's
// terminate signal, at once, with its log closed.
TEST(RunStop, TerminateSignalEndsAScriptThatNeverEnds) {
    FakeRun run(one_script());
    ASSERT_TRUE(run.ok());
    const pid_t pid = start_player(run, "{\n  while (1) delay(1000);\n}\n");
    ASSERT_GT(pid, 0);
    assign_script(run);
    ASSERT_TRUE(in_run_state(run, kRunStateDelay));
    run.usr(0)->state = kToldToStopAfterTask;
    kill(pid, SIGTERM);
    EXPECT_EQ(next_request_state(run), kUserStateExitedAbnormally);
    EXPECT_EQ(wait_end(pid), SIGTERM);
    expect_closed_log(run);
}

// The run's segment removed while the script waits in its delay: the user
// ends with the error that says why.
TEST(RunStop, RemovedRunEndsTheScriptWithAnError) {
    FakeRun run(one_script());
    ASSERT_TRUE(run.ok());
    const pid_t pid = start_player(run, "{\n  delay(600000);\n}\n");
    ASSERT_GT(pid, 0);
    assign_script(run);
    ASSERT_TRUE(in_run_state(run, kRunStateDelay));
    run.remove_ipc();
    EXPECT_EQ(wait_end(pid), 255);
    const std::string errors = run.slurp("e001");
    EXPECT_NE(errors.find("the run master is gone (the run segment was removed)"), std::string::npos) << errors;
    expect_closed_log(run);
}

// The run master killed while the script waits in its delay: the user, the
// master's child, notices that its master is gone and ends with its log
// closed. Here a stand-in process plays the master's part of parent and is
// killed; this process takes the orphaned user over as its subreaper.
TEST(RunStop, KilledMasterEndsTheScriptWithAnError) {
    FakeRun run(one_script());
    ASSERT_TRUE(run.ok());
    ASSERT_EQ(compile(run, "{\n  delay(600000);\n}\n"), "");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int go[2], told[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(told), 0);
    const pid_t master = fork();
    ASSERT_GE(master, 0);
    if (master == 0) {
        char byte = 0;
        if (read(go[0], &byte, 1) != 1) _exit(1);
        const pid_t user = run.start_user(VUPLAYER_PROGRAM, "VUi", 0, {"-d", run.dir(), "-q"});
        if (write(told[1], &user, sizeof user) != static_cast<ssize_t>(sizeof user)) _exit(1);
        for (;;) pause();
    }
    // The stand-in goes with the test, however it ends.
    std::unique_ptr<pid_t, void (*)(pid_t *)> stand_in(new pid_t(master), [](pid_t *p) {
        kill(*p, SIGKILL);
        waitpid(*p, nullptr, 0);
        delete p;
    });
    run.hdr()->master_pid = master;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    pid_t user = -1;
    ASSERT_EQ(read(told[0], &user, sizeof user), static_cast<ssize_t>(sizeof user));
    ASSERT_GT(user, 0);
    assign_script(run);
    ASSERT_TRUE(in_run_state(run, kRunStateDelay));
    stand_in.reset();
    EXPECT_EQ(wait_end(user), 255);
    const std::string errors = run.slurp("e001");
    EXPECT_NE(errors.find("the run master is gone (its process no longer exists)"), std::string::npos) << errors;
    expect_closed_log(run);
    for (int fd : {go[0], go[1], told[0], told[1]}) close(fd);
}

}  // namespace
