// Every way a launched run can end while its users are still inside their
// VU script keeps what was measured. The users run "looper", which asks the
// loopback web server for a page, then asks again every 200 ms without end,
// so no user ever finishes on its own: the run ends by Run_time, by a
// terminate or quit signal to the run master, by the run master's death
// (SIGKILL), with one user killed from outside, or on a full results disk.
//
// In every row: runmaster's exit status, no user process left, no IPC
// object left at the run's keys, and (where the master lives to merge) the
// merged log holding every user's whole log, whose commands resprep counts
// as the server saw them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/http_server/http_fixture_server.h"
#include "tests/fixtures/launched_run/launched_run.h"
#include "tests/runmaster/run_logs.h"

namespace {

using host_standin::LaunchRunResult;

constexpr int kUsers = 3;

constexpr const char *kLooper = R"(/* Asks for the home page without end. */
{
    string server;
    int conn;

    server = getenv("WEB_SERVER");
    conn = http_request ["loop_open"] server, "GET / HTTP/1.1\r\nHost: loop\r\n\r\n";
    set Server_connection = conn;
    http_header_recv ["loop_open_hdr"] 200;
    http_nrecv ["loop_open_body"] 100 %%;
    while (1) {
        http_request ["loop"] "GET / HTTP/1.1\r\nHost: loop\r\n\r\n";
        http_header_recv ["loop_hdr"] 200;
        http_nrecv ["loop_body"] 100 %%;
        delay(200);
    }
}
)";

// Whether a thread still runs (a zombie no longer does).
bool task_running(const std::string &stat_path) {
    std::ifstream stat(stat_path);
    std::string text;
    if (!std::getline(stat, text)) return false;
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whether any thread of the process still runs: its leader may be a zombie
// while its other threads still end, holding its memory and attachments.
bool process_running(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr) return false;
    bool any = false;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') any = any || task_running(tasks + "/" + entry->d_name + "/stat");
    closedir(dir);
    return any;
}

// Waits until none of the processes runs; the ones still running.
std::vector<pid_t> wait_until_ended(const std::vector<pid_t> &pids, int seconds) {
    std::vector<pid_t> running;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        running.clear();
        for (pid_t pid : pids)
            if (process_running(pid)) running.push_back(pid);
        if (running.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return running;
}

std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool in_script(const upshm::Upshm_usr &u) { return u.state == 3 && u.assignment == upshm::ASSIGN_SCRIPT_VU; }

enum class Ending { run_time, sigterm, sigquit, sigkill, user_killed, full_disk };

struct EndingCase {
    const char *name;
    Ending ending;
    int status;         // runmaster's exit status (128 + signal when killed)
    bool merged;        // the master merges the users' logs
    int stopped_users;  // users whose logs end with their user stop
};

void PrintTo(const EndingCase &c, std::ostream *os) { *os << c.name; }

class RunEndings : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.setup_error(), "");
        ASSERT_EQ(run_.compile("looper", kLooper), "");
        server_.route("/", FixtureResponse::text("<html>loop</html>\n"));
        ASSERT_NE(server_.start(), 0);
    }
    void TearDown() override {
        if (disk_mounted_) umount2((run_.run_dir() + "/results").c_str(), MNT_DETACH);
        EXPECT_EQ(run_.clean_up(), "");
    }

    // Runs the suite; `during` gets the users' pids once all run their
    // script and the server has answered each of them a few times.
    LaunchRunResult launch(int run_seconds, const std::function<void(const std::vector<pid_t> &)> &during) {
        launched_run::Suite suite;
        suite.run_lines =
            "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=" + std::to_string(run_seconds) + "\n";
        suite.body = "group name=Loopers users=" + std::to_string(kUsers) + " computers=0\n" +
                     "  script name=looper id=looper source=vu-scripts\n" +
                     "userdata group=-1 user=0 env=WEB_SERVER=127.0.0.1:" + std::to_string(server_.port()) + "\n";
        suite.test_log = "endings.tlg";
        suite.uid = "endings";
        launched_run::LaunchSettings settings;
        settings.users = kUsers;
        settings.more_arguments = {"-v", "c"};
        settings.during = [&] {
            users_ = run_.ipc().wait_for_users(kUsers, in_script, 30);
            if (users_.size() != static_cast<std::size_t>(kUsers)) return;  // the status and logs then show why
            server_.wait_for_requests(static_cast<std::size_t>(3 * kUsers), 20000);
            if (during) during(users_);
        };
        return run_.launch(suite, settings);
    }

    std::string run_output() const { return run_.master_log() + run_.read("stdout") + run_.read("stderr"); }

    // The merged log holds every user's whole log; resprep's status report
    // counts the "loop" requests the server saw (a request sent as the user
    // was stopped may miss its command event: at most one a user).
    void expect_every_user_merged(int stopped_users) {
        run_logs::LogWalk walk = run_logs::read_log(run_.run_dir() + "/endings.tlg");
        EXPECT_TRUE(walk.complete()) << walk.open_status << " " << walk.end_status;
        std::vector<run_logs::UserLog> logs = run_logs::user_logs(walk);
        ASSERT_EQ(logs.size(), static_cast<std::size_t>(kUsers)) << run_output();
        int stopped = 0;
        for (const run_logs::UserLog &u : logs) {
            EXPECT_TRUE(u.inserted);
            EXPECT_EQ(u.user_starts, 1) << u.user_number;
            stopped += u.user_stops;
        }
        EXPECT_EQ(stopped, stopped_users) << run_output();

        ASSERT_EQ(run_.resprep({"status", "-i", "endings.tlg", "-o", "status.txt", "-l", "0"}), 0)
            << run_.read("channel");
        const std::string report = run_.read("status.txt");
        long served = 0;
        for (const RecordedRequest &r : server_.requests()) served += r.path == "/" ? 1 : 0;
        const long loops = served - kUsers;  // each user's first request is its "loop_open"
        EXPECT_EQ(launched_run::report_count(report, "loop_open"), kUsers) << report;
        EXPECT_GE(launched_run::report_count(report, "loop"), loops - kUsers) << report;
        EXPECT_LE(launched_run::report_count(report, "loop"), loops) << report;
        EXPECT_GE(launched_run::report_count(report, "loop"), 2 * kUsers) << report;
    }

    launched_run::LaunchedRun run_{"runmaster-endings"};
    HttpFixtureServer server_;
    std::vector<pid_t> users_;
    bool disk_mounted_ = false;
};

TEST_P(RunEndings, KeepEveryResult) {
    const EndingCase &c = GetParam();
    if (c.ending == Ending::full_disk) {
        if (geteuid() != 0) GTEST_SKIP() << "a small results disk needs a mount";
        // A results disk that the users' logs fill within the run.
        ASSERT_EQ(mount("tmpfs", (run_.run_dir() + "/results").c_str(), "tmpfs", 0, "size=96k,mode=0700"), 0);
        disk_mounted_ = true;
    }
    pid_t master = 0;
    LaunchRunResult r = launch(c.ending == Ending::run_time || c.ending == Ending::user_killed ? 3 : 120,
                               [&](const std::vector<pid_t> &users) {
                                   master = run_.ipc().master_pid();
                                   switch (c.ending) {
                                   case Ending::sigterm: kill(master, SIGTERM); break;
                                   case Ending::sigquit: kill(master, SIGQUIT); break;
                                   case Ending::sigkill: kill(master, SIGKILL); break;
                                   case Ending::user_killed: kill(users[0], SIGKILL); break;
                                   default: break;
                                   }
                               });
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(users_.size(), static_cast<std::size_t>(kUsers)) << run_output();
    EXPECT_EQ(r.status, c.status) << run_output();

    // No user outlives its run master, not even one whose master was killed.
    EXPECT_EQ(wait_until_ended(users_, 10), std::vector<pid_t>{}) << run_output();

    if (c.ending != Ending::sigkill) {
        // Every user ended on its own: none had to be killed.
        EXPECT_EQ(count_of(run_output(), "Forcefully Terminated"), 0u) << run_output();
    } else {
        // The users' own logs stay readable, each to its user stop, and each
        // user said why it ended.
        for (int user = 1; user <= kUsers; ++user) {
            char name[32];
            std::snprintf(name, sizeof name, "/results/u%03d", user);
            run_logs::LogWalk walk = run_logs::read_log(run_.run_dir() + name);
            EXPECT_TRUE(walk.complete()) << name << ": " << walk.open_status << " " << walk.end_status;
            std::vector<run_logs::UserLog> logs = run_logs::user_logs(walk);
            ASSERT_EQ(logs.size(), 1u) << name;
            EXPECT_EQ(logs[0].user_stops, 1) << name;
            std::snprintf(name, sizeof name, "results/e%03d", user);
            EXPECT_NE(run_.read(name).find("the run master is gone"), std::string::npos) << name;
        }
        // Nothing holds the dead run's objects, so the next run on the same
        // keys removes them and runs.
        LaunchRunResult next = launch(2, nullptr);
        EXPECT_EQ(next.status, 0) << run_output();
        EXPECT_EQ(count_of(run_.master_log(), "another run is using"), 0u) << run_output();
    }
    EXPECT_EQ(run_.ipc().left(), "") << run_output();
    if (c.merged) expect_every_user_merged(c.stopped_users);

    if (c.ending == Ending::full_disk) {
        // Each user told the host why it stopped (its "e" message), and the
        // merge that could not write "d00" is a fatal error.
        EXPECT_EQ(count_of(r.bytes, "exited with message"), static_cast<std::size_t>(kUsers))
            << r.bytes << "\ne001: " << run_.read("results/e001");
        EXPECT_NE(r.bytes.find("No space left on device"), std::string::npos) << r.bytes;
        EXPECT_NE(run_.master_log().find("RMA-18-199 "), std::string::npos) << run_output();
        // The users' logs were left where they were.
        struct stat info;
        for (int user = 1; user <= kUsers; ++user) {
            char name[32];
            std::snprintf(name, sizeof name, "/results/u%03d", user);
            EXPECT_EQ(stat((run_.run_dir() + name).c_str(), &info), 0) << name;
        }
    }
}

// A run whose script's object file has a header that cannot be right does
// not start: the reading's error ends it with status 255 before any user.
TEST_F(RunEndings, ScriptWithAnInvalidObjectHeaderDoesNotRun) {
    const std::string object = run_.run_dir() + "/win32/looper.vux";
    std::fstream file(object, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open());
    file.seekp(4);  // the header's global count: a script has at least one global
    const char zero[4] = {0, 0, 0, 0};
    file.write(zero, sizeof zero);
    file.close();
    launched_run::Suite suite;
    suite.body = "group name=Loopers users=2 computers=0\n  script name=looper id=looper source=vu-scripts\n";
    suite.test_log = "endings.tlg";
    suite.uid = "endings";
    launched_run::LaunchSettings settings;
    settings.users = 2;
    LaunchRunResult r = run_.launch(suite, settings);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 255) << run_output();
    EXPECT_NE(r.bytes.find("RMA-15-148 "), std::string::npos) << r.bytes;
    EXPECT_EQ(r.bytes.back(), 'a') << r.bytes;
    struct stat info;
    EXPECT_NE(stat((run_.run_dir() + "/results/u001").c_str(), &info), 0) << "a user started";
    EXPECT_EQ(run_.ipc().left(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, RunEndings,
                         ::testing::Values(EndingCase{"RunTimeExpiry", Ending::run_time, 0, true, kUsers},
                                           EndingCase{"TerminateSignal", Ending::sigterm, 1, true, kUsers},
                                           EndingCase{"QuitSignal", Ending::sigquit, 1, true, kUsers},
                                           EndingCase{"MasterKilled", Ending::sigkill, 128 + SIGKILL, false, 0},
                                           EndingCase{"UserKilled", Ending::user_killed, 0, true, kUsers - 1},
                                           EndingCase{"FullResultsDisk", Ending::full_disk, 255, false, 0}),
                         [](const ::testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });

}  // namespace
