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

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/http_server/http_fixture_server.h"
#include "tests/fixtures/launched_run/launched_run.h"

namespace {

std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr int kUsers = 3;

class LaunchedRunReport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run_.setup_error(), ""); }
    void TearDown() override { EXPECT_EQ(run_.clean_up(), ""); }

    // Compiles the script and runs a suite of kUsers users of it through
    // the host stand-in; the test log is "<script>.tlg". The group may end
    // with a user-data line; with runs above 1 each user runs the script
    // that many times.
    void launch(const std::string &script, const std::string &group_end = "", int runs = 1) {
        ASSERT_EQ(run_.compile_file(script, std::string(TEST_SCRIPTS_DIR) + "/" + script + ".s"), "");
        launched_run::Suite suite;
        suite.body = "group name=Users users=" + std::to_string(kUsers) + " computers=0\n" +
                     (runs > 1 ? "  selector type=0 iterations=" + std::to_string(runs) + "\n" : "") +
                     "  script name=" + script + " id=" + script + " source=vu-scripts\n" +
                     (runs > 1 ? "  end_selector\n" : "") + group_end;
        suite.test_log = script + ".tlg";
        suite.uid = script;
        launched_run::LaunchSettings settings;
        settings.users = kUsers;
        host_standin::LaunchRunResult r = run_.launch(suite, settings);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.status, 0) << run_.master_log();
    }

    // The staged resprep in the run's folder, its progress channel in
    // "channel"; the exit status.
    int resprep(std::vector<std::string> args) const { return run_.resprep(std::move(args)); }
    std::string channel() const { return run_.read("channel"); }
    std::string read(const std::string &name) const { return run_.read(name); }

    launched_run::LaunchedRun run_{"resprep-launched"};
};

TEST_F(LaunchedRunReport, PerformanceReportReadsEveryInsertedUserLog) {
    launch("order_entry");
    if (HasFatalFailure()) return;
    // The test log holds one computer-log insert per merged user log.
    const std::string test_log = read("order_entry.tlg");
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
    EXPECT_EQ(read("perf.txt").find("TOTAL"), std::string::npos);
    EXPECT_EQ(read("resprep.out"), "");
    EXPECT_EQ(read("resprep.err"), "");
}

TEST_F(LaunchedRunReport, WebUsersOnTheNullServerLineAreCountedCommandByCommand) {
    // The main job's site, served by the fixture server.
    HttpFixtureServer server;
    for (const char *page : {"index.html", "catalog.html", "product.html"}) {
        FixtureResponse response =
            FixtureResponse::text(file_text(std::string(TEST_SCRIPTS_DIR) + "/site/" + page), "text/html");
        server.route(std::string(page) == "index.html" ? "/" : std::string("/") + page, response);
    }
    const uint16_t port = server.start();
    ASSERT_NE(port, 0);
    constexpr int kRuns = 2;
    launch("web_shop", "userdata group=-1 user=0 env=WEB_SERVER=127.0.0.1:" + std::to_string(port) + "\n", kRuns);
    if (HasFatalFailure()) return;
    // In each run a user visited the home page, five catalogues with three
    // products each, and a missing page: 22 requests on one connection,
    // which the script's http_disconnect closes.
    std::string printed;
    for (int run = 0; run < kRuns; ++run) printed += "pages 21, bytes 3545, last product 3307, all as expected: yes\n";
    for (int user = 1; user <= kUsers; ++user) EXPECT_EQ(run_.user_output(user), printed) << "user " << user;
    const std::vector<RecordedRequest> requests = server.requests();
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(22 * kRuns * kUsers));
    int connections = 0;
    for (const RecordedRequest &r : requests) connections = std::max(connections, r.connection);
    EXPECT_EQ(connections, kRuns * kUsers);

    ASSERT_EQ(resprep({"status", "-i", "web_shop.tlg", "-o", "status.txt", "-l", "0"}), 0) << channel();
    const std::string status = read("status.txt");
    const struct {
        const char *id;
        long per_user;
    } kCommands[] = {{"home", 1},  {"home_hdr", 1},  {"home_body", 1},  {"cat", 5},  {"cat_hdr", 5},  {"cat_body", 5},
                     {"prod", 15}, {"prod_hdr", 15}, {"prod_body", 15}, {"miss", 1}, {"miss_hdr", 1}, {"miss_body", 1}};
    for (const auto &command : kCommands)
        EXPECT_EQ(launched_run::report_count(status, command.id), command.per_user * kRuns * kUsers)
            << command.id << "\n"
            << status;
    EXPECT_NE(status.find("0.0%"), std::string::npos) << "no unexpected response\n" << status;
    // Every command id fits the 10-character COMMAND ID column, so the rows
    // of the table (the lines that end in a percentage) line up.
    std::istringstream lines(status);
    std::size_t rows = 0, width = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.back() != '%') continue;
        if (rows++ == 0) width = line.size();
        EXPECT_EQ(line.size(), width) << line << "\n" << status;
    }
    EXPECT_EQ(rows, std::size(kCommands) + 1) << status;  // and the TOTAL row

    // The performance report times the receives of every user.
    ASSERT_EQ(resprep({"performance", "-i", "web_shop.tlg", "-o", "perf.txt"}), 0) << channel();
    const std::string performance = read("perf.txt");
    EXPECT_GT(launched_run::report_count(performance, "prod_hdr"), 0) << performance;
    EXPECT_EQ(read("resprep.err"), "");
}

}  // namespace
