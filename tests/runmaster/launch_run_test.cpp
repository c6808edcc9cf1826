// A launched run of 200 vuplayer users on the master computer running the
// order-entry VU script compiled by the staged vucomp, then a delay and a
// sync point: the host stand-in writes the suite and launch file, the run
// completes with status 0 and the final status "n", and no shared memory
// segment or semaphore set of the run is left.
//
// The users run "VUbin_dir/NO_EMUL/vuplayer" with VUbin_dir the install
// root's bin folder ("-C 5"); the test gives the run an install root of its
// own made of links to the staged one, with that folder added.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fixtures/host_standin/description_parser.h"
#include "tests/fixtures/host_standin/launch_messages.h"
#include "tests/fixtures/host_standin/launch_session.h"

namespace {

using namespace host_standin;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LaunchRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        staged_ = root;
        char pattern[] = "/tmp/runmaster-launchrun-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        for (const char *dir : {"pipes", "tmp", "root", "root/bin", "root/bin/NO_EMUL", "run", "run/results"})
            mkdir((folder_ + "/" + dir).c_str(), 0700);
        link_entries(staged_, folder_ + "/root", "bin");
        link_entries(staged_ + "/bin", folder_ + "/root/bin", "");
        ASSERT_EQ(symlink((staged_ + "/bin/vuplayer").c_str(), (folder_ + "/root/bin/NO_EMUL/vuplayer").c_str()), 0);
        base_ = 0x22000000u + (static_cast<uint32_t>(getpid()) % 512u) * 0x80000u;
    }
    void TearDown() override {
        for (key_t key : keys()) {
            int id = shmget(key, 0, 0);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
            id = semget(key, 0, 0);
            if (id >= 0)
                semctl(id, 0, IPC_RMID);
        }
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void link_entries(const std::string &from, const std::string &to, const std::string &except) {
        DIR *dir = opendir(from.c_str());
        ASSERT_NE(dir, nullptr);
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == except)
                continue;
            symlink((from + "/" + name).c_str(), (to + "/" + name).c_str());
        }
        closedir(dir);
    }
    std::vector<key_t> keys() const {
        std::vector<key_t> k;
        for (uint32_t kind = 0; kind < 5; ++kind)
            k.push_back(static_cast<key_t>(base_ + kind * 0x10000u));
        return k;
    }
    std::string ipc_left() const {
        std::string left;
        for (key_t key : keys()) {
            struct shmid_ds ds;
            struct semid_ds sds;
            int id = shmget(key, 0, 0);
            if (id >= 0 && shmctl(id, IPC_STAT, &ds) == 0)
                left += "shm " + std::to_string(key) + "\n";
            id = semget(key, 0, 0);
            if (id >= 0 && semctl(id, 0, IPC_STAT, &sds) == 0)
                left += "sem " + std::to_string(key) + "\n";
        }
        return left;
    }
    std::string staged_, folder_;
    uint32_t base_ = 0;
};

TEST_F(LaunchRun, TwoHundredUsersRunACompiledScriptADelayAndASyncPoint) {
    const std::string run = folder_ + "/run";
    // A launched VU source's datapath is "win32" under the run's folder.
    mkdir((run + "/win32").c_str(), 0700);
    const std::string compile = "'" + staged_ + "/bin/vucomp' -o '" + run + "/win32/order_entry.vux' -O '" + run +
                                "/win32/order_entry.xuv' '" + TEST_SCRIPTS_DIR + "/order_entry.s' > '" + folder_ +
                                "/vucomp.out' 2>&1";
    ASSERT_EQ(std::system(compile.c_str()), 0) << read_file(folder_ + "/vucomp.out");
    const std::string text =
        "suite revision=12\n"
        "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=60\n"
        "sync name=meet\n"
        "group name=Many users=200 computers=0\n"
        "  script name=order_entry id=order_entry source=vu-scripts\n"
        "  delay seconds=1\n"
        "  sync_point ref=1 name=meet\n"
        "launch letter=L log=many.tlg dir=results\n"
        "build name=b folder=f log=l\n"
        "paths project=. testdatastore=. scripts=. datapools=. scriptdatastore=.\n"
        "suite_uid uid=many\n"
        "source uid=vu-scripts datapath=. type_uid=vu type_name=VU adapter=vu kind=2\n";
    std::ofstream(folder_ + "/many.desc") << text;
    Description d;
    ParseError e;
    ASSERT_TRUE(read_description_file(folder_ + "/many.desc", &d, &e)) << e.text();

    char base[32];
    std::snprintf(base, sizeof base, "0x%08x", base_);
    LaunchRunOptions o;
    o.runmaster = folder_ + "/root/bin/runmaster";
    o.folder = run;
    o.arguments = {"-l", "master.log", "-n", "200", "-C", "5", "-v", "c"};
    o.environment = {{"VELM_ZRHOME", folder_ + "/root"},
                     {"ZR_PIPE_DIR", folder_ + "/pipes"},
                     {"TMPDIR", folder_ + "/tmp"},
                     {"ZR_MASTER_IPC_KEY_BASE", base},
                     {"ZR_MASTER_OPTIMUM_USER_CONCURRENCY", "5"}};
    o.stdout_path = run + "/stdout";
    o.stderr_path = run + "/stderr";
    o.timeout_seconds = 90;
    LaunchRunResult r = run_launch(d, o);
    ASSERT_EQ(r.error, "");
    const std::string record = launch_message_record(r.messages);
    const std::string log = read_file(run + "/master.log");
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_NE(record.find("status n\n"), std::string::npos) << record;
    EXPECT_NE(log.find("*** ZRmaster Run Started Successfully\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\t200 Normal Terminations.\n"), std::string::npos) << log;
    EXPECT_EQ(ipc_left(), "");
    // Each user writes its own output file, numbered by the run.
    for (int user = 1; user <= 200; ++user) {
        char name[32];
        std::snprintf(name, sizeof name, "/results/o%03d", user);
        EXPECT_NE(read_file(run + name).find("grand total 834"), std::string::npos) << name;
    }
}

}  // namespace
