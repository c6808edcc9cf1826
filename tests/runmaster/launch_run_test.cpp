// A launched run of 200 vuplayer users on the master computer running the
// order-entry VU script compiled by the staged vucomp, then a delay and a
// sync point: the host stand-in writes the suite and launch file, the run
// completes with status 0 and the final status "n", and no shared memory
// segment or semaphore set of the run is left. Then runs of one user that
// use their run folder twice, with and without local relocation.
//
// The users run "VUbin_dir/NO_EMUL/vuplayer" with VUbin_dir the install
// root's bin folder ("-C 5"); the test gives the run an install root of its
// own made of links to the staged one, with that folder added.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/fixtures/host_standin/launch_messages.h"
#include "tests/fixtures/launched_run/launched_run.h"

namespace {

using launched_run::LaunchedRun;

class LaunchRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run_.setup_error(), ""); }
    void TearDown() override { EXPECT_EQ(run_.clean_up(), ""); }
    LaunchedRun run_{"runmaster-launchrun"};
};

TEST_F(LaunchRun, TwoHundredUsersRunACompiledScriptADelayAndASyncPoint) {
    ASSERT_EQ(run_.compile_file("order_entry", std::string(TEST_SCRIPTS_DIR) + "/order_entry.s"), "");
    launched_run::Suite suite;
    suite.body =
        "sync name=meet\n"
        "group name=Many users=200 computers=0\n"
        "  script name=order_entry id=order_entry source=vu-scripts\n"
        "  delay seconds=1\n"
        "  sync_point ref=1 name=meet\n";
    suite.test_log = "many.tlg";
    suite.uid = "many";
    launched_run::LaunchSettings settings;
    settings.users = 200;
    settings.more_arguments = {"-v", "c"};
    settings.more_environment = {{"ZR_MASTER_OPTIMUM_USER_CONCURRENCY", "5"}};
    host_standin::LaunchRunResult r = run_.launch(suite, settings);
    ASSERT_EQ(r.error, "");
    const std::string record = host_standin::launch_message_record(r.messages);
    const std::string log = run_.master_log();
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_NE(record.find("status n\n"), std::string::npos) << record;
    EXPECT_NE(log.find("*** ZRmaster Run Started Successfully\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\t200 Normal Terminations.\n"), std::string::npos) << log;
    EXPECT_EQ(run_.ipc().left(), "");
    // Each user writes its own output file, numbered by the run.
    for (int user = 1; user <= 200; ++user)
        EXPECT_NE(run_.user_output(user).find("grand total 834"), std::string::npos) << "user " << user;
}

bool exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

off_t size_of(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// One user running a short script; the run folder is used by two runs one
// after the other, as a host reuses its results folder.
class LaunchRunTwice : public LaunchRun {
protected:
    void SetUp() override {
        LaunchRun::SetUp();
        ASSERT_EQ(run_.compile("short", "{\n  delay(10);\n}\n"), "");
        suite_.body =
            "group name=One users=1 computers=0\n"
            "  script name=short id=short source=vu-scripts\n";
        suite_.test_log = "short.tlg";
        suite_.uid = "short";
    }
    // Runs the suite; "" when it ended with status 0 and the final status "n".
    std::string launch_once() {
        host_standin::LaunchRunResult r = run_.launch(suite_, launched_run::LaunchSettings{});
        if (!r.error.empty()) return r.error;
        const std::string record = host_standin::launch_message_record(r.messages);
        if (r.status != 0 || record.find("status n\n") == std::string::npos)
            return "status " + std::to_string(r.status) + "\n" + record + run_.master_log();
        return "";
    }
    launched_run::Suite suite_;
};

// The attached-files folder 0 of a relative results folder is removed after
// the merge changed into the results folder, so the next run finds the
// attached-files folder empty.
TEST_F(LaunchRunTwice, TheNextRunInTheSameFolderStarts) {
    ASSERT_EQ(launch_once(), "");
    EXPECT_FALSE(exists(run_.run_dir() + "/attachedlogfiles/0"));
    EXPECT_EQ(launch_once(), "");
}

// With local relocation the users write into the local results folder: the
// merge reads their logs there, and the relocation (after the merge changed
// folders) moves the merged log, the results and the test log to the data
// store side and removes the local folder, so the next run starts too.
TEST_F(LaunchRunTwice, RelocatedResultsAreMergedAndMovedToTheDataStore) {
    suite_.launch_lines = "relocate log=local/short.tlg dir=local/results\n";
    const std::string run = run_.run_dir();
    for (int round = 1; round <= 2; ++round) {
        // The host's local run folder and results folder.
        ASSERT_EQ(mkdir((run + "/local").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((run + "/local/results").c_str(), 0700), 0);
        ASSERT_EQ(launch_once(), "") << "round " << round;
        EXPECT_GT(size_of(run + "/agentlogfiles/u00"), 0) << "round " << round << ": the user's log is merged";
        EXPECT_FALSE(exists(run + "/results/u001")) << "round " << round;
        EXPECT_GT(size_of(run + "/short.tlg"), 0) << "round " << round;
        EXPECT_FALSE(exists(run + "/attachedlogfiles/0")) << "round " << round;
        EXPECT_FALSE(exists(run + "/local")) << "round " << round << ": the local results are moved";
    }
}

}  // namespace
