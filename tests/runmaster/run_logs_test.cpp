// Launched runs of vuplayer users through the host stand-in, checked on what
// they leave in their logs, read back through evlog the way the report tools
// read them:
// - transactor pacing: users walk a schedule through transactors of every
//   kind (independent, coordinated per-user rate, coordinated total rate;
//   constant, negative-exponential and uniform inter-arrival times; rates
//   per second and per minute); the script starts the users logged show the
//   rate: no transaction starts before its due time, and the run is not
//   much slower than the rate;
// - after a normal end, after users are killed with SIGKILL and after the
//   run master gets SIGTERM: the test log holds the suite start and the
//   suite end with the run's verdict and one computer-log insert per user,
//   whose block of "agentlogfiles/u00" is that user's whole log, its
//   user-start record pointing at its own data in "d00".
//
// Every user runs "tick", a VU script that logs its user number with
// log_msg, so each user has a data file to merge.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "tests/fixtures/launched_run/launched_run.h"
#include "tests/runmaster/run_logs.h"

namespace {

using namespace host_standin;
using run_logs::UserLog;

constexpr const char *kTick = "{\n    log_msg(itoa(_uid));\n}\n";

class LaunchedRunLogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(launched_.setup_error(), "");
        // A launched VU source's datapath is "win32" under the run's folder.
        ASSERT_EQ(launched_.compile("tick", kTick), "");
    }
    void TearDown() override { EXPECT_EQ(launched_.clean_up(), ""); }

    // Runs the suite (its groups, scenarios and transactors in `body`) with
    // `users` users; `during` runs while runmaster runs.
    LaunchRunResult launch(const std::string &body, int users, const std::function<void()> &during = nullptr) {
        launched_run::Suite suite;
        suite.run_lines =
            "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=120 Seed=3\n"
            "run PassUserDidNotTerminateRun=1 PassAllUsersExitNormally=1 PassAllProcsReturnPass=1\n";
        suite.body = body;
        suite.test_log = "runlogs.tlg";
        suite.uid = "run-logs";
        launched_run::LaunchSettings settings;
        settings.users = users;
        settings.more_arguments = {"-v", "c"};
        settings.more_environment = {{"ZR_MASTER_OPTIMUM_USER_CONCURRENCY", "5"}};
        settings.during = during;
        return launched_.launch(suite, settings);
    }
    std::string master_log() const { return launched_.master_log(); }
    // What to show when a run went wrong: the master log and runmaster's
    // own output.
    std::string run_output() const { return master_log() + launched_.read("stdout") + launched_.read("stderr"); }

    // The test log: the suite start first, the suite end last, one
    // computer-log insert per user for "u00" whose sizes run back to back
    // over the whole file. Returns the users' logs of the walk.
    std::vector<UserLog> check_test_log(int users, uint32_t result, uint32_t status, const std::string &verdict) {
        run_logs::LogWalk walk = run_logs::read_log(run_ + "/runlogs.tlg");
        EXPECT_TRUE(walk.complete()) << walk.open_status << " " << walk.end_status;
        EXPECT_EQ(walk.total_users, static_cast<uint32_t>(users));
        char host[256] = {};
        gethostname(host, sizeof host - 1);

        auto starts = run_logs::events_of(walk, EVLOG_CLASS_SUITE, EVLOG_TYPE_SUITE_START);
        auto ends = run_logs::events_of(walk, EVLOG_CLASS_SUITE, EVLOG_TYPE_SUITE_END);
        EXPECT_EQ(starts.size(), 1u);
        EXPECT_EQ(ends.size(), 1u);
        if (starts.size() != 1 || ends.size() != 1) return {};
        // Right after the header record, and the suite end last.
        EXPECT_TRUE(walk.events.size() >= 2 && &walk.events[1] == starts[0]);
        EXPECT_EQ(&walk.events.back(), ends[0]);
        for (const run_logs::LoggedEvent *e : {starts[0], ends[0]}) {
            EXPECT_EQ(e->property("_QMS6"), "run-logs");
            EXPECT_EQ(e->property("_QMS22"), host);
            EXPECT_NE(e->property("_QMS7"), "");
        }
        EXPECT_EQ(starts[0]->property("_QMS81"), "suitelog.wri");
        EXPECT_EQ(ends[0]->result, result);
        EXPECT_EQ(ends[0]->status, status);
        EXPECT_EQ(ends[0]->result_text, verdict);

        auto inserts = run_logs::events_of(walk, EVLOG_CLASS_COMPUTER_LOG, EVLOG_TYPE_COMPUTER_LOG_INSERT);
        EXPECT_EQ(inserts.size(), static_cast<std::size_t>(users));
        unsigned long long offset = 0;
        for (const run_logs::LoggedEvent *e : inserts) {
            EXPECT_EQ(e->property("_QMS4"), "u00");
            EXPECT_EQ(e->property("_QMS3"), "1");
            EXPECT_EQ(e->property("_QMS84"), "0");
            EXPECT_EQ(e->property("_QMS5"), std::to_string(offset));
            offset += std::strtoull(e->property("_QMS1").c_str(), nullptr, 10);
        }
        EXPECT_EQ(offset, run_logs::file_bytes(run_ + "/agentlogfiles/u00").size());
        return run_logs::user_logs(walk);
    }

    // Each inserted log is one whole user log: its VT start and user start
    // for a distinct user 1..users, `scripts` ended ticks, the messages they
    // logged, and the user start's data offset pointing at this user's own
    // texts in "d00" (each tick logged the user's number).
    void check_user_logs(const std::vector<UserLog> &logs, int users, int stops, std::size_t scripts) {
        ASSERT_EQ(logs.size(), static_cast<std::size_t>(users));
        const std::string d00 = run_logs::file_bytes(run_ + "/results/d00");
        std::vector<bool> seen(static_cast<std::size_t>(users) + 1, false);
        for (const UserLog &u : logs) {
            EXPECT_TRUE(u.inserted);
            EXPECT_TRUE(u.has_vt_start);
            EXPECT_EQ(u.user_starts, 1);
            EXPECT_EQ(u.user_stops, stops) << u.user_number;
            ASSERT_GE(u.user_number, 1u);
            ASSERT_LE(u.user_number, static_cast<uint32_t>(users));
            EXPECT_FALSE(seen[u.user_number]) << u.user_number;
            seen[u.user_number] = true;
            if (scripts != 0) {
                EXPECT_EQ(u.scripts.size(), scripts) << u.user_number;
            }
            EXPECT_EQ(u.messages.size(), u.scripts.size()) << u.user_number;
            for (const run_logs::ScriptRun &s : u.scripts) EXPECT_TRUE(s.ended) << u.user_number;
            const std::string mine = "\n" + std::to_string(u.user_number) + "\n";
            for (const run_logs::LoggedMessage &m : u.messages) {
                const unsigned long long at = static_cast<unsigned long long>(u.base_offset) + m.data_offset;
                ASSERT_LE(at + m.data_length, d00.size()) << u.user_number;
                const std::string text = d00.substr(static_cast<std::size_t>(at), m.data_length);
                EXPECT_EQ(text.rfind("<<< log_msg(): script = ", 0), 0u) << text;
                EXPECT_TRUE(text.size() >= mine.size() &&
                            text.compare(text.size() - mine.size(), mine.size(), mine) == 0)
                    << "user " << u.user_number << ": " << text;
            }
        }
        // The users' own files were merged and removed.
        struct stat info;
        EXPECT_NE(stat((run_ + "/results/u001").c_str(), &info), 0);
        EXPECT_NE(stat((run_ + "/results/d001").c_str(), &info), 0);
    }

    launched_run::LaunchedRun launched_{"runmaster-runlogs"};
    const RunIpc &ipc_ = launched_.ipc();
    const std::string run_ = launched_.run_dir();
};

// ---------------------------------------------------------------- pacing

struct PacedGroup {
    const char *name;
    int users;
    bool coordinated;
    int transactions;  // per user (independent) or in all (coordinated)
    double mean_ms;    // the mean inter-arrival time the rate gives
    double min_ms;     // the shortest inter-arrival time the distribution draws
    double sum_floor;  // the least share of transactions × mean the run may take
};

// Each group: one tick (the mark), then its transactor over the tick. A
// transaction starts no earlier than its due time: for an independent
// transactor the user's k-th start is due k inter-arrival times after its
// first request to the transactor, which comes after its mark ended; a
// coordinated transactor keeps one due time for all its users, so the k-th
// start among them is due k inter-arrival times after the first request,
// which comes after the earliest mark's end.
TEST_F(LaunchedRunLogs, TransactorsPaceTheirUsersAtTheirRates) {
    const PacedGroup groups[] = {
        // INDEPENDENT, CONSTANT, 5 per second: 200 ms apart per user.
        {"Constant", 2, false, 8, 200, 200, 1.0},
        // INDEPENDENT, NEGEXP, 10 per second: 100 ms on average per user.
        {"NegExp", 2, false, 12, 100, 0, 0.25},
        // COORDINATED_PERUSERRATE, CONSTANT, 60 per minute per user, 3
        // users: 3 per second among them, 333 ms apart.
        {"PerUser", 3, true, 9, 1000.0 / 3, 1000.0 / 3, 1.0},
        // COORDINATED_TOTALRATE, UNIFORM +-50 %, 8 per second in all:
        // 125 ms apart on average, 62.5 at least.
        {"Total", 3, true, 16, 125, 62.5, 0.5},
    };
    std::string body;
    int users = 0;
    int number = 0;
    for (const PacedGroup &g : groups) {
        body += "group name=" + std::string(g.name) + " users=" + std::to_string(g.users) + " computers=0\n" +
                "  script name=tick id=tick source=vu-scripts\n" +
                "  transactor_instance number=" + std::to_string(number++) +
                " duration=" + std::to_string(g.transactions) + "\n";
        users += g.users;
    }
    body +=
        "scenario name=Tick type=1\n"
        "  script name=tick id=tick source=vu-scripts\n"
        "transactor name=Constant type=2 rate=5 units=1 rate_type=1 distribution=1 scenario=0\n"
        "transactor name=NegExp type=2 rate=10 units=1 rate_type=1 distribution=2 scenario=0\n"
        "transactor name=PerUser type=1 rate=60 units=2 rate_type=1 distribution=1 scenario=0\n"
        "transactor name=Total type=1 rate=8 units=1 rate_type=2 distribution=3 range=50 scenario=0\n";
    LaunchRunResult r = launch(body, users);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.status, 0) << run_output();
    std::vector<UserLog> logs = check_test_log(users, 1, 0, "");
    check_user_logs(logs, users, 1, 0);
    ASSERT_EQ(logs.size(), static_cast<std::size_t>(users));

    // The users by group: user numbers follow the groups in order.
    std::map<uint32_t, const UserLog *> by_number;
    for (const UserLog &u : logs) by_number[u.user_number] = &u;
    uint32_t next_user = 1;
    for (const PacedGroup &g : groups) {
        SCOPED_TRACE(g.name);
        std::vector<const UserLog *> members;
        uint32_t earliest_mark_end = UINT32_MAX;
        for (int i = 0; i < g.users; ++i, ++next_user) {
            const UserLog *u = by_number[next_user];
            ASSERT_NE(u, nullptr) << next_user;
            ASSERT_GE(u->scripts.size(), 2u) << "user " << next_user << " ran no transaction";
            members.push_back(u);
            earliest_mark_end = std::min(earliest_mark_end, u->scripts[0].end_ms);
        }
        // The transactions' start times, each list after its reference time:
        // per user for an independent transactor, all users together for a
        // coordinated one.
        std::vector<std::vector<uint32_t>> chains;
        if (g.coordinated) chains.emplace_back();
        for (const UserLog *u : members) {
            if (!g.coordinated) chains.emplace_back();
            const uint32_t from = g.coordinated ? earliest_mark_end : u->scripts[0].end_ms;
            for (std::size_t k = 1; k < u->scripts.size(); ++k) chains.back().push_back(u->scripts[k].start_ms - from);
        }
        for (std::vector<uint32_t> &times : chains) {
            std::sort(times.begin(), times.end());
            EXPECT_EQ(times.size(), static_cast<std::size_t>(g.transactions));
            if (times.empty()) continue;
            // Never faster than the rate: each drawn time is rounded to whole
            // ms (+0.499, truncated), and 1 ms more for the clocks' rounding.
            const double step = std::floor(g.min_ms + 0.499);
            for (std::size_t k = 0; k < times.size(); ++k)
                EXPECT_GE(times[k] + 1.0, static_cast<double>(k + 1) * step) << "transaction " << k + 1;
            const double expected = static_cast<double>(times.size()) * g.mean_ms;
            EXPECT_GE(times.back() + 1.0 + static_cast<double>(times.size()), g.sum_floor * expected);
            // ...and not far slower: twice the time the rate gives and a
            // second more, room for a loaded machine.
            EXPECT_LE(times.back(), 2 * expected + 1000);
        }
    }
}

// ---------------------------------------------------------------- run ends

const std::string kWaitingGroup =
    "group name=Waiting users=4 computers=0\n"
    "  script name=tick id=tick source=vu-scripts\n"
    "  delay seconds=60\n";

bool in_delay(const upshm::Upshm_usr &u) { return u.state == 3 && u.assignment == upshm::ASSIGN_DELAY; }

TEST_F(LaunchedRunLogs, NormalEndLogsEveryUserAndAPassedSuite) {
    LaunchRunResult r = launch(
        "group name=Ticks users=5 computers=0\n"
        "  script name=tick id=tick source=vu-scripts iterations=3\n",
        5);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0) << run_output();
    check_user_logs(check_test_log(5, 1, 0, ""), 5, 1, 3);
    EXPECT_EQ(ipc_.left(), "");
}

// Users killed in their delay: their logs, without end marker, are merged
// as far as they were written (the tick before the delay); the suite fails
// because not every user completed normally.
TEST_F(LaunchedRunLogs, UsersKilledWithSigkillKeepTheirLogsInTheMerge) {
    LaunchRunResult r = launch(kWaitingGroup, 4, [&] {
        for (pid_t pid : ipc_.wait_for_users(4, in_delay)) kill(pid, SIGKILL);
    });
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 0) << run_output();
    EXPECT_NE(master_log().find("\t4 Abnormal Terminations."), std::string::npos) << run_output();
    check_user_logs(check_test_log(4, 2, 8, "All users did not complete normally"), 4, 0, 1);
    EXPECT_EQ(ipc_.left(), "");
}

// The run master told to stop: the users end on request and write their
// whole logs; the suite fails as stopped by an error, not by the host.
TEST_F(LaunchedRunLogs, RunMasterTerminatedMergesEveryUsersLog) {
    LaunchRunResult r = launch(kWaitingGroup, 4, [&] {
        ASSERT_EQ(ipc_.wait_for_users(4, in_delay).size(), 4u);
        const pid_t master = ipc_.master_pid();
        ASSERT_GT(master, 1);
        kill(master, SIGTERM);
    });
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 1) << run_output();
    EXPECT_NE(master_log().find("*** ZRmaster Abnormal Termination Beginning ...\n"), std::string::npos)
        << run_output();
    check_user_logs(check_test_log(4, 2, 1, "System or Other Error Stopped the Run"), 4, 1, 1);
    EXPECT_EQ(ipc_.left(), "");
}

}  // namespace
