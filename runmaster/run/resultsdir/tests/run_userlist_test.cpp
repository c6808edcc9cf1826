// The run user list written from the segment's userlists and hosts, the
// skipped userlists and entries, the user-count check, and the IP aliases
// handed out to local users.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runmaster/run/resultsdir/ip_aliasing.h"
#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/run/resultsdir/run_userlist.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "tests/fixtures/temp_folder.h"

namespace {

// Builds a small run segment in vectors, writes the user list from it and compares the whole file
// text. The last test hands out IP aliases over a user array, with the alias list set through the
// environment. Launch mode is switched on for each test, since nothing is written without it.
class RunUserList : public ::testing::Test {
protected:
    zrtest::TempDir temp_;
    void SetUp() override {
        root_ = temp_.path();
        results_ = root_ + "/perfdata";
        mkdir(results_.c_str(), 0700);
        set_master_launch_mode(true);
        // Pool: "" at 0, "clerks" at 1, "_all" at 8, "gui" at 13.
        const char names[] = "\0clerks\0_all\0gui\0";
        // sizeof counts the zeros between the names, where a string length would stop at the first
        // one.
        pool_.assign(names, names + sizeof names);
        // Numbers: [0] unused, [1..3] clerks 1 2 0, [4..5] gui 3 4, [6..9] _all.
        numbers_ = {0, 1, 2, 0, 3, 4, 1, 2, 3, 4};
        lists_.resize(3);
        lists_[0] = {1, 1, 3, 0, {}};
        // Starts at position 6 with name offset 8 and four entries. It repeats users of the other
        // two lists, so writing it would count them twice.
        lists_[1] = {6, 8, 4, 0, {}};
        lists_[2] = {4, 13, 2, 1, {}};
        // Record 0, the master, stays blank because its name is never written.
        hosts_.resize(4);
        std::strcpy(hosts_[1].name, "agent-a");
        std::strcpy(hosts_[2].name, "agent-b");
        std::strcpy(hosts_[3].name, "gauges");
    }
    void TearDown() override { set_master_launch_mode(false); }
    // Points into the fixture's vectors, so these must not be resized while the source is in use.
    // Only the user count is chosen by the test.
    RunUserListSource source(int users) {
        RunUserListSource s;
        s.users = users;
        s.userlists = lists_.data();
        s.userlist_count = static_cast<int>(lists_.size());
        s.user_numbers = numbers_.data();
        s.user_number_entries = static_cast<int>(numbers_.size());
        s.string_pool = pool_.data();
        s.string_pool_bytes = static_cast<int>(pool_.size());
        s.hosts = hosts_.data();
        s.agents = 2;
        s.accounting_servers = 1;
        return s;
    }
    // A missing file reads as empty text, which the launch mode check below relies on.
    std::string read_list() {
        std::ifstream in(root_ + "/agentlogfiles/run_userlist");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string root_, results_;
    std::vector<char> pool_;
    std::vector<uint16_t> numbers_;
    std::vector<upshm::Upshm_ulst> lists_;
    std::vector<upshm::Upshm_hst> hosts_;
    launch_test::DiagnosticCapture capture_;
};

// Four lines remain: clerks gives 1 and 2, its third entry is 0, and gui gives 3 and 4.
TEST_F(RunUserList, WrittenFromTheSegment) {
    init_run_userlist(results_, source(4));
    EXPECT_EQ(read_list(),
              "sched_user_group 4\n1V\n2V\n3G\n4G\ncomputers 3 1\nLocal Computer\nagent-a\nagent-b\ngauges\n");
    struct stat info {};
    ASSERT_EQ(stat((root_ + "/agentlogfiles/run_userlist").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07, 0u);
}

TEST_F(RunUserList, EveryUserOnceOrInternalError) {
    EXPECT_EQ(capture_.fatal_of([&] { init_run_userlist(results_, source(5)); }), "19-089");
    // Positions 4 to 9 give six lines, and with the two of clerks that makes 8 against a count of
    // 4.
    lists_[2].entries = 200;  // runs past the number array: stops at its end
    EXPECT_EQ(capture_.fatal_of([&] { init_run_userlist(results_, source(4)); }), "19-089");
    set_master_launch_mode(false);
    std::remove((root_ + "/agentlogfiles/run_userlist").c_str());
    init_run_userlist(results_, source(4));
    EXPECT_EQ(read_list(), "");
}

TEST_F(RunUserList, IpAliasesCycleOverLocalUsers) {
    reset_ip_aliasing_for_tests();
    setenv("ZR_IPALIAS_LIST", "10.0.0.1,10.0.0.2", 1);
    std::vector<upshm::Upshm_usr> users(6);
    users[2].agent = 1;  // runs on an agent: no alias
    // "OFF" returns before the list is read, so the lookup below still stops with error 42.
    init_master_ipaliasing("OFF", users.data(), 6);
    EXPECT_EQ(users[0].ip_alias, 0);
    EXPECT_EQ(capture_.fatal_of([] { ip_alias_of_local_user(0); }), "19-042");
    init_master_ipaliasing("ON", users.data(), 6);
    const int32_t first = 0x0100000a, second = 0x0200000a;  // network order on a little-endian host
    // The user at index 2 is passed over without using up an alias, so index 3 is the third local
    // user and starts the cycle again.
    const int32_t expected[] = {first, second, 0, first, second, first};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(users[i].ip_alias, expected[i]) << i;

    // The list is read only once, so a changed variable has no effect until it is forgotten.
    reset_ip_aliasing_for_tests();
    setenv("ZR_IPALIAS_LIST", "", 1);
    EXPECT_EQ(capture_.fatal_of([&] { init_master_ipaliasing("ON", users.data(), 6); }), "16-018");
    setenv("ZR_IPALIAS_LIST", "10.0.0.x", 1);
    std::string line;
    EXPECT_EQ(capture_.fatal_of([&] { init_master_ipaliasing("ON", users.data(), 6); }, &line), "16-017");
    // The message must carry the library's error text with the entry it refused.
    EXPECT_NE(line.find("10.0.0.x"), std::string::npos) << line;
    // The environment and the list outlive this test, so both are put back.
    unsetenv("ZR_IPALIAS_LIST");
    reset_ip_aliasing_for_tests();
}

}  // namespace
