// resprep over the test log of real launched runs: the host stand-in runs a
// suite of vuplayer users, and resprep reads the test log, whose computer-
// log inserts point into the merged user log "agentlogfiles/u00".
//
// The users of the order-entry script run no emulation command and are
// never activated: the performance report's load pre-scan finds no
// activation (error 206), while a report without a load bound walks every
// inserted user log to its end and finds no command to count. The number of
// users resprep sees is the number of inserts, one per merged user log.
//
// The users of the web-shop script (the main job's) get the suite's null
// server line and shop on the loopback fixture server: the reports count
// every command they ran.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/host_standin/description_parser.h"
#include "tests/fixtures/host_standin/launch_session.h"
#include "tests/fixtures/http_server/http_fixture_server.h"

namespace {

using namespace host_standin;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

constexpr int kUsers = 3;

class LaunchedRunReport : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        staged_ = root;
        char pattern[] = "/tmp/resprep-launched-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        run_ = folder_ + "/run";
        for (const char *dir : {"pipes", "tmp", "root", "root/bin", "root/bin/NO_EMUL", "run", "run/results",
                                "run/win32"})
            mkdir((folder_ + "/" + dir).c_str(), 0700);
        // The users run "VUbin_dir/NO_EMUL/vuplayer": an install root of
        // links to the staged one, with that folder added.
        link_entries(staged_, folder_ + "/root", "bin");
        link_entries(staged_ + "/bin", folder_ + "/root/bin", "");
        ASSERT_EQ(symlink((staged_ + "/bin/vuplayer").c_str(), (folder_ + "/root/bin/NO_EMUL/vuplayer").c_str()), 0);
        base_ = 0x2a000000u + (static_cast<uint32_t>(getpid()) % 512u) * 0x80000u;
    }
    void TearDown() override {
        for (uint32_t kind = 0; kind < 5; ++kind) {
            key_t key = static_cast<key_t>(base_ + kind * 0x10000u);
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

    // Compiles the script and runs a suite of kUsers users of it through
    // the host stand-in; the test log is "<script>.tlg". The group may end
    // with a user-data line; with runs above 1 each user runs the script
    // that many times.
    void launch(const std::string &script, const std::string &group_end = "", int runs = 1) {
        const std::string compile = "'" + staged_ + "/bin/vucomp' -o '" + run_ + "/win32/" + script + ".vux' -O '" +
                                    run_ + "/win32/" + script + ".xuv' '" + TEST_SCRIPTS_DIR + "/" + script +
                                    ".s' > '" + folder_ + "/vucomp.out' 2>&1";
        ASSERT_EQ(std::system(compile.c_str()), 0) << read_file(folder_ + "/vucomp.out");
        std::ofstream(folder_ + "/suite.desc")
            << "suite revision=12\n"
               "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=60\n"
               "group name=Users users=" << kUsers << " computers=0\n"
            << (runs > 1 ? "  selector type=0 iterations=" + std::to_string(runs) + "\n" : "")
            << "  script name=" << script << " id=" << script << " source=vu-scripts\n"
            << (runs > 1 ? "  end_selector\n" : "") << group_end
            << "launch letter=L log=" << script << ".tlg dir=results\n"
               "build name=b folder=f log=l\n"
               "paths project=. testdatastore=. scripts=. datapools=. scriptdatastore=.\n"
               "suite_uid uid=" << script << "\n"
               "source uid=vu-scripts datapath=. type_uid=vu type_name=VU adapter=vu kind=2\n";
        Description d;
        ParseError e;
        ASSERT_TRUE(read_description_file(folder_ + "/suite.desc", &d, &e)) << e.text();
        char base[32];
        std::snprintf(base, sizeof base, "0x%08x", base_);
        LaunchRunOptions o;
        o.runmaster = folder_ + "/root/bin/runmaster";
        o.folder = run_;
        o.arguments = {"-l", "master.log", "-n", std::to_string(kUsers), "-C", "5"};
        o.environment = {{"VELM_ZRHOME", folder_ + "/root"},
                         {"ZR_PIPE_DIR", folder_ + "/pipes"},
                         {"TMPDIR", folder_ + "/tmp"},
                         {"ZR_MASTER_IPC_KEY_BASE", base}};
        o.stdout_path = run_ + "/stdout";
        o.stderr_path = run_ + "/stderr";
        o.timeout_seconds = 90;
        LaunchRunResult r = run_launch(d, o);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.status, 0) << read_file(run_ + "/master.log");
    }

    // The report's line for a command id: its count (the NUM column), or
    // -1 when the report has no such line.
    static long report_count(const std::string &report, const std::string &id) {
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string first;
            long count = -1;
            if (words >> first >> count && first == id)
                return count;
        }
        return -1;
    }

    // Runs the staged resprep in the run's folder with its progress channel
    // in "channel"; returns the exit status.
    int resprep(std::vector<std::string> args) {
        const std::string program = staged_ + "/bin/resprep";
        args.insert(args.begin(), program);
        std::remove((run_ + "/channel").c_str());  // the channel appends
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(run_.c_str()) != 0)
                _exit(120);
            std::vector<std::string> env_texts{"PIPEPATH=" + run_ + "/channel", "TZ=UTC", "VELM_ZRHOME=" + staged_};
            std::vector<char *> env;
            for (std::string &text : env_texts)
                env.push_back(text.data());
            env.push_back(nullptr);
            if (!std::freopen((run_ + "/resprep.out").c_str(), "w", stdout) ||
                !std::freopen((run_ + "/resprep.err").c_str(), "w", stderr))
                _exit(121);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execve(program.c_str(), argv.data(), env.data());
            _exit(122);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    std::string channel() const { return read_file(run_ + "/channel"); }

    std::string staged_, folder_, run_;
    uint32_t base_ = 0;
};

TEST_F(LaunchedRunReport, PerformanceReportReadsEveryInsertedUserLog) {
    launch("order_entry");
    if (HasFatalFailure())
        return;
    // The test log holds one computer-log insert per merged user log.
    const std::string test_log = read_file(run_ + "/order_entry.tlg");
    EXPECT_EQ(count_of(test_log, "_QMS4"), static_cast<std::size_t>(kUsers));
    EXPECT_EQ(count_of(test_log, "u00"), static_cast<std::size_t>(kUsers));

    // The users counted are the inserts: a load above them is lowered to
    // their number.
    EXPECT_EQ(resprep({"performance", "-i", "order_entry.tlg", "-o", "perf.txt", "-l", "4"}), 255);
    std::string text = channel();
    EXPECT_NE(text.find("RSP-54-240 -l: the load 4 is above the 3 users of the run"), std::string::npos) << text;

    // No user ran an emulation command, so none was activated: the default
    // report (load from all users) has no window to measure in.
    EXPECT_EQ(resprep({"performance", "-i", "order_entry.tlg", "-o", "perf.txt"}), 255);
    text = channel();
    EXPECT_NE(text.find("RSP-59-206 the event log holds no activation of a user"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4, 1), "d") << text;  // the host still sees the end

    // Without a load bound every event of every inserted user log is read
    // to the end of the test log (no damaged insert, no missing data file),
    // and no command is counted.
    EXPECT_EQ(resprep({"performance", "-i", "order_entry.tlg", "-o", "perf.txt", "-l", "0"}), 0);
    text = channel();
    EXPECT_EQ(text.substr(text.size() - 4), "d100") << text;
    EXPECT_EQ(text.find("RSP-"), std::string::npos) << text;
    EXPECT_EQ(read_file(run_ + "/perf.txt").find("TOTAL"), std::string::npos);
    EXPECT_EQ(read_file(run_ + "/resprep.out"), "");
    EXPECT_EQ(read_file(run_ + "/resprep.err"), "");
}

TEST_F(LaunchedRunReport, WebUsersOnTheNullServerLineAreCountedCommandByCommand) {
    // The main job's site, served by the fixture server.
    HttpFixtureServer server;
    for (const char *page : {"index.html", "catalog.html", "product.html"}) {
        FixtureResponse response = FixtureResponse::text(
            read_file(std::string(TEST_SCRIPTS_DIR) + "/site/" + page), "text/html");
        server.route(std::string(page) == "index.html" ? "/" : std::string("/") + page, response);
    }
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    constexpr int kRuns = 2;
    launch("web_shop", "userdata group=-1 user=0 env=WEB_SERVER=127.0.0.1:" + std::to_string(port) + "\n", kRuns);
    if (HasFatalFailure())
        return;
    // In each run a user visited the home page, five catalogues with three
    // products each, and a missing page: 22 requests on one connection,
    // which the script's http_disconnect closes.
    std::string printed;
    for (int run = 0; run < kRuns; ++run)
        printed += "pages 21, bytes 3545, last product 3307, all as expected: yes\n";
    for (int user = 1; user <= kUsers; ++user) {
        char name[16];
        std::snprintf(name, sizeof name, "/results/o%03d", user);
        EXPECT_EQ(read_file(run_ + name), printed) << "user " << user;
    }
    const std::vector<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(22 * kRuns * kUsers));
    int connections = 0;
    for (const RecordedRequest &r : requests)
        connections = std::max(connections, r.connection);
    EXPECT_EQ(connections, kRuns * kUsers);

    ASSERT_EQ(resprep({"status", "-i", "web_shop.tlg", "-o", "status.txt", "-l", "0"}), 0) << channel();
    const std::string status = read_file(run_ + "/status.txt");
    const struct {
        const char *id;
        long per_user;
    } kCommands[] = {{"shop_home", 1},         {"shop_home_hdr", 1},    {"shop_home_body", 1},
                     {"shop_catalog", 5},      {"shop_catalog_hdr", 5}, {"shop_catalog_body", 5},
                     {"shop_product", 15},     {"shop_product_hdr", 15}, {"shop_product_body", 15},
                     {"shop_missing", 1},      {"shop_missing_hdr", 1}, {"shop_missing_body", 1}};
    for (const auto &command : kCommands)
        EXPECT_EQ(report_count(status, command.id), command.per_user * kRuns * kUsers) << command.id << "\n"
                                                                                    << status;
    EXPECT_NE(status.find("0.0%"), std::string::npos) << "no unexpected response\n" << status;

    // The performance report times the receives of every user.
    ASSERT_EQ(resprep({"performance", "-i", "web_shop.tlg", "-o", "perf.txt"}), 0) << channel();
    const std::string performance = read_file(run_ + "/perf.txt");
    EXPECT_GT(report_count(performance, "shop_product_hdr"), 0) << performance;
    EXPECT_EQ(read_file(run_ + "/resprep.err"), "");
}

}  // namespace
