// Launched runs whose users run a VU script longer than the run: when the
// run ends by its Run_time, the users notice the stop inside their script's
// delay and end through their own exit, each log merged with its user end;
// when the run master is killed, its users notice that it is gone and end
// with their logs readable, leaving nothing attached to the dead run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/launched_run/launched_run.h"
#include "tests/runmaster/run_logs.h"

namespace {

using namespace host_standin;

constexpr const char *kForever = "{\n    while (1) delay(1000);\n}\n";
constexpr int kUsers = 3;
constexpr int kRunStateDelay = 11;  // the player's run state inside delay()

// A user inside its VU script's delay.
bool in_script_delay(const upshm::Upshm_usr &u) {
    return u.state == 3 && u.assignment == upshm::ASSIGN_SCRIPT_VU && (u.run_state & 0xFF) == kRunStateDelay;
}

// Whether a thread still runs (a zombie no longer does).
bool task_running(const std::string &stat_path) {
    std::ifstream stat(stat_path);
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whether any thread of the process still runs: its leader may be a zombie
// while its other threads still end, holding its memory and attachments.
bool running(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return false;
    bool any = false;
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            any = any || task_running(tasks + "/" + entry->d_name + "/stat");
    closedir(dir);
    return any;
}

// Waits until none of the processes runs: false when some still ran after
// the bound (a bound against hangs, not a timing check).
bool all_ended(const std::vector<pid_t> &pids) {
    for (int i = 0; i < 3000; ++i) {
        bool any = false;
        for (pid_t pid : pids)
            any = any || running(pid);
        if (!any)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ScriptStop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(launched_.setup_error(), "");
        ASSERT_EQ(launched_.compile("forever", kForever), "");
    }
    void TearDown() override { EXPECT_EQ(launched_.clean_up(), ""); }

    // A run of kUsers users running "forever" for `seconds`; `during` runs
    // while runmaster runs and gets the users' pids once all are in their
    // script's delay.
    LaunchRunResult launch(int seconds, const std::function<void(const std::vector<pid_t> &)> &during) {
        launched_run::Suite suite;
        suite.run_lines = "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=" +
                          std::to_string(seconds) + "\n";
        suite.body = "group name=Forever users=" + std::to_string(kUsers) +
                     " computers=0\n  script name=forever id=forever source=vu-scripts\n";
        suite.test_log = "stop.tlg";
        suite.uid = "script-stop";
        launched_run::LaunchSettings settings;
        settings.users = kUsers;
        settings.more_arguments = {"-v", "c"};
        settings.during = [&] {
            users_ = ipc_.wait_for_users(kUsers, in_script_delay);
            ASSERT_EQ(users_.size(), static_cast<std::size_t>(kUsers)) << "the users never reached their delay";
            during(users_);
        };
        return launched_.launch(suite, settings);
    }
    std::string run_output() const {
        return launched_.master_log() + launched_.read("stdout") + launched_.read("stderr");
    }

    launched_run::LaunchedRun launched_{"runmaster-scriptstop"};
    const RunIpc &ipc_ = launched_.ipc();
    const std::string run_ = launched_.run_dir();
    std::vector<pid_t> users_;
};

// Run_time ends the run while every user waits in its script: each is told
// to stop, notices it in its delay and ends on its own (the master never has
// to kill one), and the merged log holds every user's whole log.
TEST_F(ScriptStop, RunTimeEndsUsersInsideTheirScript) {
    LaunchRunResult r = launch(3, [](const std::vector<pid_t> &) {});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0) << run_output();
    const std::string output = run_output();
    EXPECT_NE(output.find("Run_time of 3 seconds has expired"), std::string::npos) << output;
    EXPECT_EQ(count(output, "Completed on Request.\n"), kUsers) << output;
    EXPECT_EQ(count(output, "Forcefully Terminated"), 0) << output;
    EXPECT_TRUE(all_ended(users_));
    EXPECT_EQ(ipc_.left(), "");

    run_logs::LogWalk walk = run_logs::read_log(run_ + "/agentlogfiles/u00");
    EXPECT_TRUE(walk.complete()) << walk.open_status << " " << walk.end_status;
    const std::vector<run_logs::UserLog> logs = run_logs::user_logs(walk);
    ASSERT_EQ(logs.size(), static_cast<std::size_t>(kUsers));
    for (const run_logs::UserLog &u : logs) {
        EXPECT_EQ(u.user_starts, 1) << u.user_number;
        EXPECT_EQ(u.user_stops, 1) << u.user_number;  // the user end of its own exit
        ASSERT_EQ(u.scripts.size(), 1u) << u.user_number;
        EXPECT_FALSE(u.scripts[0].ended) << u.user_number;  // stopped inside it
    }
}

// The run master killed while its users wait in their script: they end on
// their own with their logs closed, and none stays attached to the dead
// run's segment.
TEST_F(ScriptStop, KilledMasterEndsItsUsers) {
    LaunchRunResult r = launch(600, [&](const std::vector<pid_t> &) {
        const pid_t master = ipc_.master_pid();
        ASSERT_GT(master, 1);
        kill(master, SIGKILL);
    });
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_TRUE(all_ended(users_));
    for (int n = 1; n <= kUsers; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/results/u%03d", n);
        run_logs::LogWalk walk = run_logs::read_log(run_ + name);
        EXPECT_TRUE(walk.complete()) << name << ": " << walk.open_status << " " << walk.end_status;
        const std::vector<run_logs::UserLog> logs = run_logs::user_logs(walk);
        ASSERT_EQ(logs.size(), 1u) << name;
        EXPECT_EQ(logs[0].user_stops, 1) << name;
        const std::string errors = run_logs::file_bytes(run_ + "/results/e" + std::string(name + 10));
        EXPECT_NE(errors.find("the run master is gone"), std::string::npos) << name << ": " << errors;
    }
    const int segment = shmget(ipc_.keys().front(), 0, 0);
    ASSERT_GE(segment, 0) << "the killed master's segment is left for the next run to remove";
    shmid_ds info{};
    ASSERT_EQ(shmctl(segment, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_nattch, 0u) << "last attached or detached by " << info.shm_lpid;
}

}  // namespace
