// A launched run of several virtual users on SERVER lines, each looping
// over http_request, http_header_recv and http_nrecv on one kept-alive
// connection to a real nginx: every user finishes with every command
// passed, nginx logs exactly the requests the users made over one
// connection each, and the staged resprep's reports over the run's test
// log count the HTTP commands by their command ids.
#include <gtest/gtest.h>

#include <string>

#include "tests/http/launched_http_run.h"
#include "tests/http/nginx_script_support.h"

namespace {

using namespace nginx_scripts;

constexpr int kUsers = 4;
constexpr int kLoops = 25;

// The report row of a command id: the line that starts with it.
std::string row_of(const std::string &report, const std::string &id) {
    for (std::size_t at = 0; at < report.size();) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(at, end - at);
        if (line.rfind(id + " ", 0) == 0) return line;
        at = end + 1;
    }
    return "";
}

// The whitespace-separated field n (0 the command id) of a row.
std::string field(const std::string &row, int n) {
    std::size_t at = 0;
    for (int i = 0;; ++i) {
        at = row.find_first_not_of(' ', at);
        if (at == std::string::npos) return "";
        std::size_t end = row.find(' ', at);
        if (i == n) return row.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) return "";
        at = end;
    }
}

TEST(NginxLoadRun, UsersLoopOverHttpCommandsAndTheReportCountsThem) {
    if (NginxFixture::program().empty()) GTEST_SKIP() << "nginx is not installed";
    NginxFixture nginx;
    ASSERT_TRUE(nginx.start(site_options(2))) << nginx.error();
    LaunchedHttpRun run;
    ASSERT_EQ(run.setup_error(), "");
    ASSERT_EQ(run.compile("web_loop",
                          http_loop_script("127.0.0.1:" + std::to_string(nginx.port()), "/hello.txt", 17, kLoops)),
              "");
    const long accepted_before = accepted_connections(nginx);
    ASSERT_EQ(run.launch("web_loop", kUsers, 1), 0) << run.error() << run.master_log() << run.read("results/wdf.wri")
                                                    << run.read("results/e001") << run.read("stderr");
    const std::string log = run.master_log();
    EXPECT_NE(log.find("\t" + std::to_string(kUsers) + " Normal Terminations.\n"), std::string::npos) << log;
    for (int user = 1; user <= kUsers; ++user) {
        const std::string out = run.user_output(user);
        EXPECT_EQ(out.rfind("requests " + std::to_string(kLoops) + " ok 1 loop ", 0), 0u) << user << ": " << out;
    }
    EXPECT_EQ(access_log_requests(nginx), kUsers * kLoops) << access_log(nginx);
    EXPECT_EQ(count_of(access_log(nginx), "\"GET /hello.txt HTTP/1.1\" 200 17 "),
              static_cast<std::size_t>(kUsers * kLoops));
    // One connection per user, and one for the counters.
    EXPECT_EQ(accepted_connections(nginx) - accepted_before, kUsers + 1);

    // The performance report: one row per command id with its number of
    // responses: the receives, timed from their request, and each user's
    // first request, which made its connection.
    ASSERT_EQ(run.resprep({"performance", "-i", "web_loop.tlg", "-o", "perf.txt"}), 0)
        << run.read("channel") << run.read("resprep.err");
    const std::string perf = run.read("perf.txt");
    EXPECT_EQ(field(row_of(perf, "head"), 1), std::to_string(kUsers * kLoops)) << perf;
    EXPECT_EQ(field(row_of(perf, "body"), 1), std::to_string(kUsers * kLoops)) << perf;
    EXPECT_EQ(field(row_of(perf, "first"), 1), std::to_string(kUsers)) << perf;
    EXPECT_EQ(row_of(perf, "again"), "") << perf;
    EXPECT_EQ(field(row_of(perf, "TOTAL"), 1), std::to_string(2 * kUsers * kLoops + kUsers)) << perf;
    EXPECT_EQ(run.read("resprep.err"), "");

    // The response listing: every receive with its command id, all passed.
    ASSERT_EQ(run.resprep({"response", "-i", "web_loop.tlg", "-o", "resp.txt"}), 0) << run.read("channel");
    const std::string listing = run.read("resp.txt");
    std::size_t heads = 0, bodies = 0, passed = 0;
    std::size_t at = 0;
    for (std::string line; at < listing.size(); at += line.size() + 1) {
        std::size_t end = listing.find('\n', at);
        line = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string id = field(line, 0);
        if (id == "head") ++heads;
        if (id == "body") ++bodies;
        if ((id == "head" || id == "body") && field(line, 3) == "P") ++passed;
        if (end == std::string::npos) break;
    }
    EXPECT_EQ(heads, static_cast<std::size_t>(kUsers * kLoops)) << listing;
    EXPECT_EQ(bodies, static_cast<std::size_t>(kUsers * kLoops));
    EXPECT_EQ(passed, heads + bodies);
}

}  // namespace
