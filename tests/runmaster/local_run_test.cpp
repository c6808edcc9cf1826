// Local runs of the staged runmaster with staged vuplayer users: a WDL
// workload of 20 users in start groups with delays and a sync point runs
// to completion; users killed from outside, and a runmaster told to stop
// with SIGTERM or SIGQUIT, still end the run in order. After every run no
// shared memory segment or semaphore set of the run is left, and the users'
// logs are merged into "agentlogfiles/u00" beside the results directory,
// which reads back through evlog with every user's log in it. A user's
// logins reach it through its environment, not its command line.
//
// Each test gives the run a private IPC key base (ZR_MASTER_IPC_KEY_BASE),
// so runs of tests at the same time never meet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/run/run_segment_layout.h"
#include "tests/fixtures/launched_run/run_ipc.h"
#include "tests/runmaster/run_logs.h"

namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A /proc file of a process: its NUL-separated command line or environment.
std::string proc_text(pid_t pid, const char *name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> nul_separated(const std::string &text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, '\0');) items.push_back(item);
    return items;
}

class LocalRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        root_ = root;
        ASSERT_NE(ipc_.base, 0u) << "no free IPC key slot";
        ipc_.remove();  // what an earlier holder of the slot left
        char pattern[] = "/tmp/runmaster-local-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        for (const char *dir : {"tmp", "results", "bin", "bin/NO_EMUL"}) mkdir(path(dir).c_str(), 0700);
        // The users run "VUbin_dir/NO_EMUL/vuplayer": the staged player.
        ASSERT_EQ(symlink((root_ + "/bin/vuplayer").c_str(), path("bin/NO_EMUL/vuplayer").c_str()), 0);
    }
    void TearDown() override {
        ipc_.remove();
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    std::string read(const std::string &name) const {
        std::ifstream in(path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string workload(int users, int group, const std::string &schedule) const {
        return "N_users = " + std::to_string(users) + "\nStart_group_size = " + std::to_string(group) +
               "\nStart_time = 60\nCleanup_time = 30\nResults_dir = \"" + path("results") + "\"\nVUbin_dir = \"" +
               path("bin") + "\"\nASSIGN tasks TO users: ALL = " + schedule + "\n";
    }

    // Runs runmaster on the workload; `during` runs while it is running and
    // gets its pid. A run that does not end within 90 seconds is killed.
    Outcome run(const std::string &wdl, const std::function<void(pid_t)> &during = nullptr,
                const std::vector<std::string> &options = {"-v", "c"}) const {
        std::ofstream(path("w.wdl")) << wdl;
        std::vector<std::string> text = {"runmaster"};
        text.insert(text.end(), options.begin(), options.end());
        text.push_back("w.wdl");
        const std::string program = root_ + "/bin/runmaster";
        const std::string base = ipc_.base_text();
        pid_t child = fork();
        if (child == 0) {
            int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            if (chdir(folder_.c_str()) != 0 || out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0)
                _exit(120);
            setenv("TMPDIR", path("tmp").c_str(), 1);
            setenv("ZR_MASTER_IPC_KEY_BASE", base.c_str(), 1);
            setenv("ZR_MASTER_OPTIMUM_USER_CONCURRENCY", "3", 1);
            for (const char *name : {"ZR_MASTER_DEBUG", "ZR_MASTER_SHM_KEY", "ZR_MASTER_VERBOSITY", "STROVAINVOKE"})
                unsetenv(name);
            std::vector<char *> argv;
            for (const std::string &a : text) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        if (during) during(child);
        Outcome o;
        int status = 0;
        for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
            if (waited == 900) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "runmaster did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = read("stdout");
        o.err = read("stderr");
        return o;
    }

    static int count(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    std::string ipc_left() const { return ipc_.left(); }
    std::vector<pid_t> wait_for_users(int users, int32_t state) const {
        return ipc_.wait_for_users(users, [state](const upshm::Upshm_usr &u) { return u.state == state; });
    }

    // The merged user log, read back through evlog: one whole log per user,
    // each with its VT start for a distinct user 1..users and `stops`
    // user-stop records. The users have no lines, so they log no user start,
    // and they ran no script, so no data file was merged and "d00" is gone.
    void expect_merged_logs(int users, int stops) const {
        run_logs::LogWalk walk = run_logs::read_log(path("agentlogfiles/u00"));
        EXPECT_TRUE(walk.complete()) << walk.open_status << " " << walk.end_status;
        std::vector<run_logs::UserLog> logs = run_logs::user_logs(walk);
        ASSERT_EQ(logs.size(), static_cast<std::size_t>(users));
        std::vector<bool> seen(static_cast<std::size_t>(users) + 1, false);
        for (const run_logs::UserLog &u : logs) {
            ASSERT_TRUE(u.has_vt_start);
            ASSERT_EQ(u.vt.size(), 4u) << u.vt;
            EXPECT_EQ(u.vt[0], 'V');
            const int uid = std::atoi(u.vt.c_str() + 1);
            ASSERT_GE(uid, 1) << u.vt;
            ASSERT_LE(uid, users) << u.vt;
            EXPECT_FALSE(seen[static_cast<std::size_t>(uid)]) << u.vt;
            seen[static_cast<std::size_t>(uid)] = true;
            EXPECT_EQ(u.user_stops, stops) << u.vt;
        }
        struct stat info;
        EXPECT_NE(stat(path("results/d00").c_str(), &info), 0);
        // The users' own logs were merged and removed.
        EXPECT_NE(stat(path("results/u001").c_str(), &info), 0);
    }

    std::string root_, folder_;
    RunIpc ipc_;
};

TEST_F(LocalRun, TwentyUsersInStartGroupsRunToCompletion) {
    Outcome o = run(workload(20, 8, "[delay(100) ; SYC(\"meet\") ; delay(100)]"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count(o.out, "Completed Normally.\n"), 20) << o.out;
    EXPECT_NE(o.err.find("*** ZRmaster Run Started Successfully\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("*** ZRmaster User Termination Count(s) Exceeded: Total, Normal\n\n"
                         "\t20 Normal Terminations.\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("*** ZRmaster Normal Termination Beginning ...\n"), std::string::npos) << o.err;
    EXPECT_EQ(ipc_left(), "");
    expect_merged_logs(20, 1);
}

TEST_F(LocalRun, UsersKilledFromOutsideEndTheRun) {
    Outcome o = run(workload(5, 5, "[DELAY(60)]"), [&](pid_t) {
        // Once every user waits out its delay, kill each one.
        const std::vector<pid_t> users = wait_for_users(5, 3);
        // A run without agents and without resource monitoring has none of
        // either: a monitor waits for no agent.
        upshm::Upshm_hdr header{};
        EXPECT_TRUE(ipc_.header(&header));
        EXPECT_EQ(header.agents, 0);
        EXPECT_EQ(header.accounting_servers, 0);
        for (pid_t pid : users) kill(pid, SIGKILL);
    });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count(o.out, "Completed Abnormally.\n"), 5) << o.out;
    EXPECT_NE(o.err.find("\t5 Abnormal Terminations."), std::string::npos) << o.err;
    EXPECT_EQ(ipc_left(), "");
    // Each killed user's log is merged as far as it was written.
    expect_merged_logs(5, 0);
}

TEST_F(LocalRun, TerminateAndQuitSignalsEndTheRunInOrder) {
    for (int signal_number : {SIGTERM, SIGQUIT}) {
        Outcome o = run(workload(4, 4, "[DELAY(60)]"), [&](pid_t master) {
            ASSERT_EQ(wait_for_users(4, 3).size(), 4u);
            kill(master, signal_number);
        });
        EXPECT_EQ(o.status, 1) << signal_number << o.err;
        EXPECT_NE(o.err.find("RMA-14-054 ZRmaster: interrupted, terminating\n"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("*** ZRmaster Abnormal Termination Beginning ...\n"), std::string::npos) << o.err;
        EXPECT_EQ(count(o.out, "Completed on Request.\n"), 4) << o.out;
        EXPECT_EQ(ipc_left(), "") << signal_number;
        expect_merged_logs(4, 1);
    }
}

TEST_F(LocalRun, RunTimeEndsTheRunAndUsersStopOnRequest) {
    Outcome o = run(workload(3, 3, "[DELAY(60)]") + "Run_time = 3\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("RMA-14-049 ZRmaster: Run_time of 3 seconds has expired"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("*** ZRmaster Normal Termination Beginning ...\n"), std::string::npos) << o.err;
    EXPECT_EQ(count(o.out, "Completed on Request.\n"), 3) << o.out;
    EXPECT_EQ(ipc_left(), "");
    expect_merged_logs(3, 1);
}

// A user's logins hold a password: they reach the user in its environment,
// which only the user's owner can read, and never stand on its command
// line (readable by every local user), in the "-v s" listing of that line
// or in the debug trace of the environment.
TEST_F(LocalRun, LoginsReachTheUserOutsideItsCommandLine) {
    const std::string logins = "login:,clerk,Password:,s3cret-pw,> ";
    const std::string secret = "s3cret-pw";
    std::vector<std::string> command_lines, environments;
    Outcome o = run(workload(2, 2, "[DELAY(60)]") + "ASSIGN logins TO users: ALL = \"" + logins + "\"\n",
                    [&](pid_t master) {
                        for (pid_t pid : wait_for_users(2, 3)) {
                            command_lines.push_back(proc_text(pid, "cmdline"));
                            environments.push_back(proc_text(pid, "environ"));
                        }
                        kill(master, SIGTERM);
                    },
                    {"-d", "-v", "cs"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(count(o.out, "Completed on Request.\n"), 2) << o.out;
    ASSERT_EQ(command_lines.size(), 2u);
    for (std::size_t i = 0; i < command_lines.size(); ++i) {
        EXPECT_EQ(command_lines[i].rfind(std::string("VUi\0-d\0", 7), 0), 0u) << command_lines[i];
        EXPECT_EQ(command_lines[i].find(secret), std::string::npos) << command_lines[i];
        // The environment the user was started with.
        const std::vector<std::string> entries = nul_separated(environments[i]);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "ZR_VU_AUTO_LOGIN=" + logins), 1) << environments[i];
    }
    // The listing of each command line, and the traced environments.
    EXPECT_EQ(count(o.out, "#001 VUi -d "), 1) << o.out;
    EXPECT_EQ(count(o.out, "#002 VUi -d "), 1) << o.out;
    EXPECT_EQ(count(o.err, "create_envp() results:\n"), 2) << o.err;
    EXPECT_EQ(count(o.err, "\nZR_VU_AUTO_LOGIN=********\n"), 2) << o.err;
    EXPECT_EQ(o.out.find(secret), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << o.err;
    EXPECT_EQ(ipc_left(), "");
}

// The side command learns the run through its environment; one that
// ignores the terminate signal is killed at the end.
TEST_F(LocalRun, SideCommandGetsTheRunAndIsStoppedAtTheEnd) {
    std::ofstream(path("side.sh")) << "#!/bin/sh\n"
                                   << "echo \"$$ $Strova_invoke_KEY $Strova_invoke_RESDIR $Strova_invoke_SCRPATH\" > "
                                   << path("side.out") << "\ntrap '' TERM\nexec sleep 60\n";
    chmod(path("side.sh").c_str(), 0700);
    Outcome o = run(workload(2, 2, "[delay(300)]"), nullptr, {"-s", path("side.sh")});
    EXPECT_EQ(o.status, 0) << o.err;
    std::istringstream side(read("side.out"));
    pid_t pid = 0;
    std::string key, results;
    side >> pid >> key >> results;
    EXPECT_EQ(key, "0");
    EXPECT_EQ(results, path("results"));
    ASSERT_GT(pid, 1);
    EXPECT_NE(kill(pid, 0), 0) << "the side command still runs";
    EXPECT_EQ(ipc_left(), "");
}

}  // namespace
