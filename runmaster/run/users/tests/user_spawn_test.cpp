// Starting a user process: the exact vector and environment reach the
// program, the signal state is clean, a failed exec is reported to the
// master, EAGAIN is retried a bounded number of times.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "runmaster/run/users/user_spawn.h"

namespace {

std::string read_all(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int wait_status(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
}

TEST(UserSpawn, VectorEnvironmentAndCleanSignals) {
    char dir[] = "/tmp/user-spawn-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    // The master holds SIGQUIT and ignores SIGUSR1; the user must not inherit either.
    sigset_t held, old;
    sigemptyset(&held);
    sigaddset(&held, SIGQUIT);
    sigprocmask(SIG_BLOCK, &held, &old);
    signal(SIGUSR1, SIG_IGN);
    const std::string script = "tr '\\000' '|' < /proc/$$/cmdline > " + out + "; echo \"/$V\" >> " + out +
                               "; grep -E '^(SigBlk|SigIgn)' /proc/self/status >> " + out;
    SpawnResult r = spawn_user_process("/bin/sh", {"VUi", "-c", script, "x y"}, {"V=a b", "PATH=/usr/bin:/bin"});
    sigprocmask(SIG_SETMASK, &old, nullptr);
    signal(SIGUSR1, SIG_DFL);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.attempts, 1);
    const int status = wait_status(r.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = read_all(out);
    EXPECT_EQ(text.substr(0, text.find('\n')), "VUi|-c|" + script + "|x y|/a b") << text;
    // No signal of the system's range (1 to 31) is blocked or ignored; the
    // C library's own real-time signals may be.
    for (const char *field : {"SigBlk:\t", "SigIgn:\t"}) {
        const size_t at = text.find(field);
        ASSERT_NE(at, std::string::npos) << text;
        const unsigned long long mask = std::stoull(text.substr(at + 8, 16), nullptr, 16);
        EXPECT_EQ(mask & 0x7FFFFFFFull, 0u) << field << text;
    }
    std::remove(out.c_str());
    rmdir(dir);
}

TEST(UserSpawn, FailedExecIsReportedToTheCaller) {
    SpawnResult r = spawn_user_process("/nonexistent/vuplayer", {"VUi"}, {});
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_EQ(r.pid, -1);
    EXPECT_EQ(r.attempts, 1);
}

int calls = 0;
int fails_before = 0;
int flaky_spawn(pid_t *pid, const char *, char *const[], char *const[]) {
    if (++calls <= fails_before) return EAGAIN;
    *pid = 12345;
    return 0;
}

TEST(UserSpawn, EagainIsRetriedAtMostFiveTimes) {
    set_spawn_call_for_tests(flaky_spawn);
    calls = 0;
    fails_before = 4;
    SpawnResult r = spawn_user_process("/x", {"VUi"}, {}, 5, 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.pid, 12345);
    EXPECT_EQ(r.attempts, 5);

    calls = 0;
    fails_before = 100;
    r = spawn_user_process("/x", {"VUi"}, {}, 5, 0);
    EXPECT_EQ(r.error, EAGAIN);
    EXPECT_EQ(r.attempts, 5);
    EXPECT_EQ(calls, 5);
    set_spawn_call_for_tests(nullptr);
}

}  // namespace
