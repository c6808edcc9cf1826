// Local runs of the staged runmaster with staged vuplayer users: a WDL
// workload of 20 users in start groups with delays and a sync point runs
// to completion; users killed from outside, and a runmaster told to stop
// with SIGTERM or SIGQUIT, still end the run in order. After every run no
// shared memory segment or semaphore set of the run is left.
//
// Each test gives the run a private IPC key base (ZR_MASTER_IPC_KEY_BASE),
// so runs of tests at the same time never meet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runmaster/run/runsegment/run_segment_layout.h"

namespace {

struct Outcome {
    int status = -1;   // exit status, or 128 + signal
    std::string out;
    std::string err;
};

class LocalRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        root_ = root;
        char pattern[] = "/tmp/runmaster-local-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        for (const char *dir : {"tmp", "results", "bin", "bin/NO_EMUL"})
            mkdir(path(dir).c_str(), 0700);
        // The users run "VUbin_dir/NO_EMUL/vuplayer": the staged player.
        ASSERT_EQ(symlink((root_ + "/bin/vuplayer").c_str(), path("bin/NO_EMUL/vuplayer").c_str()), 0);
        base_ = 0x21000000u + (static_cast<uint32_t>(getpid()) % 512u) * 0x80000u;
    }
    void TearDown() override {
        remove_keys();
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

    // The keys of the run: the segment and the four semaphore kinds, and the
    // second user semaphore set.
    std::vector<key_t> keys() const {
        std::vector<key_t> k;
        for (uint32_t kind = 0; kind < 5; ++kind)
            k.push_back(static_cast<key_t>(base_ + kind * 0x10000u));
        k.push_back(static_cast<key_t>(base_ + 0x10000u + upshm::kUserSemaphoreSetKeyStep));
        return k;
    }
    // What is left at the run's keys ("shm 0x..." / "sem 0x..." lines).
    std::string ipc_left() const {
        std::string left;
        char line[64];
        for (key_t key : keys()) {
            struct shmid_ds ds;
            int id = shmget(key, 0, 0);
            if (id >= 0 && shmctl(id, IPC_STAT, &ds) == 0) {
                std::snprintf(line, sizeof line, "shm 0x%08x\n", static_cast<unsigned>(key));
                left += line;
            }
            id = semget(key, 0, 0);
            struct semid_ds sds;
            if (id >= 0 && semctl(id, 0, IPC_STAT, &sds) == 0) {
                std::snprintf(line, sizeof line, "sem 0x%08x\n", static_cast<unsigned>(key));
                left += line;
            }
        }
        return left;
    }
    void remove_keys() const {
        for (key_t key : keys()) {
            int id = shmget(key, 0, 0);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
            id = semget(key, 0, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
    }

    // The pids of the users in the live segment, once `users` of them are in
    // the state the predicate accepts (empty when that did not happen in time).
    std::vector<pid_t> wait_for_users(int users, const std::function<bool(int32_t)> &accept) const {
        for (int tries = 0; tries < 400; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            int id = shmget(static_cast<key_t>(base_), 0, 0);
            if (id < 0)
                continue;
            void *at = shmat(id, nullptr, SHM_RDONLY);
            if (at == reinterpret_cast<void *>(-1))
                continue;
            const auto *hdr = static_cast<const upshm::Upshm_hdr *>(at);
            std::vector<pid_t> pids;
            if (hdr->users == users) {
                const auto *usr = reinterpret_cast<const upshm::Upshm_usr *>(static_cast<const char *>(at) +
                                                                             sizeof(upshm::Upshm_hdr));
                for (int i = 0; i < users; ++i)
                    if (usr[i].pid > 1 && accept(usr[i].state))
                        pids.push_back(usr[i].pid);
            }
            shmdt(at);
            if (static_cast<int>(pids.size()) == users)
                return pids;
        }
        return {};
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
        char base[32];
        std::snprintf(base, sizeof base, "0x%08x", base_);
        pid_t child = fork();
        if (child == 0) {
            int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            if (chdir(folder_.c_str()) != 0 || out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 ||
                dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(120);
            setenv("TMPDIR", path("tmp").c_str(), 1);
            setenv("ZR_MASTER_IPC_KEY_BASE", base, 1);
            setenv("ZR_MASTER_OPTIMUM_USER_CONCURRENCY", "3", 1);
            for (const char *name : {"ZR_MASTER_DEBUG", "ZR_MASTER_SHM_KEY", "ZR_MASTER_VERBOSITY", "STROVAINVOKE"})
                unsetenv(name);
            std::vector<char *> argv;
            for (const std::string &a : text)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        if (during)
            during(child);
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
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::string root_, folder_;
    uint32_t base_ = 0;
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
}

TEST_F(LocalRun, UsersKilledFromOutsideEndTheRun) {
    Outcome o = run(workload(5, 5, "[DELAY(60)]"), [&](pid_t) {
        // Once every user waits out its delay, kill each one.
        for (pid_t pid : wait_for_users(5, [](int32_t state) { return state == 3; }))
            kill(pid, SIGKILL);
    });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(count(o.out, "Completed Abnormally.\n"), 5) << o.out;
    EXPECT_NE(o.err.find("\t5 Abnormal Terminations."), std::string::npos) << o.err;
    EXPECT_EQ(ipc_left(), "");
}

TEST_F(LocalRun, TerminateAndQuitSignalsEndTheRunInOrder) {
    for (int signal_number : {SIGTERM, SIGQUIT}) {
        Outcome o = run(workload(4, 4, "[DELAY(60)]"), [&](pid_t master) {
            ASSERT_EQ(wait_for_users(4, [](int32_t state) { return state == 3; }).size(), 4u);
            kill(master, signal_number);
        });
        EXPECT_EQ(o.status, 1) << signal_number << o.err;
        EXPECT_NE(o.err.find("RMA-14-054 ZRmaster: interrupted, terminating\n"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("*** ZRmaster Abnormal Termination Beginning ...\n"), std::string::npos) << o.err;
        EXPECT_EQ(count(o.out, "Completed on Request.\n"), 4) << o.out;
        EXPECT_EQ(ipc_left(), "") << signal_number;
    }
}

TEST_F(LocalRun, RunTimeEndsTheRunAndUsersStopOnRequest) {
    Outcome o = run(workload(3, 3, "[DELAY(60)]") + "Run_time = 3\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("RMA-14-049 ZRmaster: Run_time of 3 seconds has expired"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("*** ZRmaster Normal Termination Beginning ...\n"), std::string::npos) << o.err;
    EXPECT_EQ(count(o.out, "Completed on Request.\n"), 3) << o.out;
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
