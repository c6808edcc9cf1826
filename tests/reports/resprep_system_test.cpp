// resprep as the host runs it: the staged program over logs written by the
// fixture builder. Every figure of a row is computed here again from the
// events (mean, population deviation, interpolated percentiles, half-up
// rounding) and compared with what the program printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/evlog/evlog.h"
#include "tests/fixtures/event_log_builder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as a file with no bytes. Tests
// that must tell a missing file from an empty one use fs::exists instead.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test gets its own temporary folder, which holds the logs it builds and, because run() makes
// it the working folder, the reports and graph files that resprep writes under relative or default
// names.
class ResprepSystem : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters inside the buffer it is given, so the pattern has
        // to be a writable string, and dir_ can be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "resprep-system-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // run() builds a string from this variable without testing it again, so the test must not
        // start when it is unset. dir_ is already set here, so TearDown still removes the folder.
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        program_ = std::string(root) + "/bin/resprep";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

    // Runs resprep in the test folder with the channel in "channel"; returns
    // the exit status (as the 8-bit value the shell sees).
    int run(std::vector<std::string> args, const std::string &extra_env = "") {
        // The program path becomes argv[0]; the callers pass only the kind word and its options.
        args.insert(args.begin(), program_);
        std::error_code ignored;
        fs::remove(file("channel"), ignored);  // the channel appends: one run's bytes each
        pid_t pid = ::fork();
        if (pid == 0) {
            // The exit codes 120, 121 and 122 mark a child that failed before resprep ran: no
            // working folder, no redirected output, or no exec. _exit ends the child without
            // running the exit handlers it copied from the test process.
            if (::chdir(dir_.c_str()) != 0) ::_exit(120);
            std::string channel = "PIPEPATH=" + file("channel");
            // The child gets only the variables listed here and inherits none from the shell that
            // runs the tests, so a STROVAINVOKE set there cannot change a report. TZ=UTC fixes the
            // session time that the reports print.
            std::vector<std::string> env_texts{channel, "TZ=UTC",
                                               "VELM_ZRHOME=" + std::string(std::getenv("VELM_ZRHOME"))};
            // The extra variable has to be added before the loop below collects pointers into
            // these strings; a later push_back could move the strings and leave the pointers
            // dangling.
            if (!extra_env.empty()) env_texts.push_back(extra_env);
            std::vector<char *> env;
            for (std::string &e : env_texts) env.push_back(e.data());
            env.push_back(nullptr);
            // The redirected descriptors survive execve, so what resprep prints lands in these
            // files. Mode "w" empties them first, so each run leaves only its own output.
            FILE *out = std::freopen(file("stdout").c_str(), "w", stdout);
            FILE *err = std::freopen(file("stderr").c_str(), "w", stderr);
            if (!out || !err) ::_exit(121);
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execve(program_.c_str(), argv.data(), env.data());
            ::_exit(122);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal gives -1000, which lies outside the 0 to 255 of a real exit
        // status and so matches no expected value. A program that exits with -1 shows up as 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }

    // One user, one task: an sqlexec request per duration (its own span),
    // status 1 for expected, 0 for unexpected.
    std::string write_log(const std::vector<std::pair<std::string, std::vector<uint32_t>>> &expected,
                          const std::vector<std::pair<std::string, std::vector<uint32_t>>> &unexpected = {}) {
        zrtest::UserLogBuilder user(dir_, 1);
        user.user_start("alice", 741398940);  // Wed Jun 30 1993 00:09 UTC
        // The activation at 10 comes before the first request at 100, and the matching
        // deactivation after the last one, so the requests lie between the two.
        zrtest::CommandEvent activate;
        activate.type = 23;
        activate.name = "";
        activate.stamps[0] = 10;
        user.command(activate);
        user.script_start("task1", 0, 0);
        // One clock runs through both calls of add, so the unexpected requests follow the expected
        // ones and no spans overlap. With login {100, 200} expected and login {400} unexpected,
        // the spans are 100..200, 210..410 and 420..820.
        uint32_t clock = 100;
        auto add = [&](const std::vector<std::pair<std::string, std::vector<uint32_t>>> &rows, uint8_t status) {
            for (const auto &[name, durations] : rows) {
                for (uint32_t d : durations) {
                    zrtest::CommandEvent ev;
                    ev.type = 101;  // sqlexec
                    ev.group = 3;
                    ev.status = status;
                    ev.name = name;
                    ev.stamps[0] = clock;
                    ev.stamps[1] = clock + d;
                    clock += d + 10;
                    user.command(ev);
                }
            }
        };
        add(expected, 1);
        add(unexpected, 0);
        zrtest::CommandEvent deactivate;
        deactivate.type = 30;
        deactivate.name = "";
        deactivate.stamps[0] = clock + 100;
        user.command(deactivate);
        // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_EQ(user.finish(), EVLOG_OK);
        return user.log_path();
    }

    std::string dir_;
    std::string program_;
};

// The half-up rule on the binary value, then printf.
std::string seconds(double ms, int decimals, int width) {
    double x = ms / 1000.0;
    double scale = std::pow(10.0, decimals);
    // When the scaled value has a fraction of at least one half, half a unit of the last place is
    // added before printf rounds. 1125 ms at two decimals scales to 112.5, so 1.125 becomes 1.130
    // and prints 1.13, where printf alone would round the tie to 1.12. 1005 ms prints 1.00, since
    // its binary value lies just below the half.
    if (std::floor(x * scale) <= x * scale - 0.5) x += 0.5 / scale;
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, x);
    return text;
}

// The row a response time table should print for these durations.
std::string expected_row(const std::string &label, std::vector<uint32_t> ms, const std::vector<unsigned> &percentiles) {
    // The minimum, the maximum and the percentiles below all rely on this order. The vector is a
    // copy, so the caller's durations keep theirs; it must not be empty, because n is a divisor
    // and front() is read.
    std::sort(ms.begin(), ms.end());
    std::size_t n = ms.size();
    double sum = 0;
    for (uint32_t v : ms) sum += v;
    double mean = sum / static_cast<double>(n);
    double squares = 0;
    for (uint32_t v : ms) squares += (v - mean) * (v - mean);
    double deviation = std::sqrt(squares / static_cast<double>(n));
    // Fewer than five percentiles leave room for columns of seven characters with three decimals;
    // from five on the columns have six characters and two decimals.
    bool seven = percentiles.size() < 5;
    int width = seven ? 7 : 6, decimals = seven ? 3 : 2;
    // From 1000 seconds on one decimal is dropped so that the column keeps its width: 1000000 ms
    // prints as 1000.0 in six characters, where 1000.00 would need seven.
    auto column = [&](double value) { return seconds(value, value >= 1000000 ? decimals - 1 : decimals, width); };
    char head[64];
    std::snprintf(head, sizeof head, "%-10s %5u ", label.c_str(), static_cast<unsigned>(n));
    std::string row = head + column(mean) + " " + column(deviation) + " " + column(ms.front()) + " ";
    for (unsigned p : percentiles) {
        // The rank is counted in hundredths of a position. For {250, 260, 290} and the 70th
        // percentile, 2 * 70 = 140 gives index 1 and remainder 40, so the value is 260 + 40 * 30 /
        // 100 = 272. For percentiles up to 100 a remainder other than zero means index i is below
        // the last one, so ms[i + 1] exists.
        uint64_t i = static_cast<uint64_t>(n - 1) * p;
        uint64_t c = i % 100;
        i /= 100;
        double value = c == 0 ? ms[i] : ms[i] + static_cast<double>(c) * (double(ms[i + 1]) - double(ms[i])) / 100.0;
        row += column(value) + " ";
    }
    return row + column(ms.back()) + "\n";
}

// Returns the last line that begins with the prefix, including its newline, which is how
// expected_row ends its rows too. The very first line of the text cannot match, as the search
// needs a newline before it. Without a match the result is empty, so a comparison with a row
// fails.
std::string line_starting(const std::string &text, const std::string &prefix) {
    std::size_t at = text.rfind("\n" + prefix);
    if (at == std::string::npos) return "";
    std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end - at);
}

// A missing kind word ends with status 1, unlike the option and input errors tested further down,
// which end with 255. The channel's last four characters are a "d" and the percentage in three
// places, here 0.
TEST_F(ResprepSystem, NoKindWordIsError111AndStatus1) {
    EXPECT_EQ(run({}), 1);
    std::string channel = read_text(file("channel"));
    EXPECT_NE(channel.find("RSP-59-111"), std::string::npos) << channel;
    EXPECT_EQ(channel.substr(channel.size() - 4), "d  0");  // the host still sees the end
    EXPECT_EQ(read_text(file("stdout")), "");
}

TEST_F(ResprepSystem, PerformanceFiguresMatchTheEvents) {
    std::vector<uint32_t> login{1000, 1500, 2250, 3000, 1125, 1005, 4321};
    std::vector<uint32_t> query{250, 260, 290};
    std::string log = write_log({{"login", login}, {"query", query}});
    // Stale graph files: the one this run writes is deleted first.
    std::ofstream(file("report.grp")) << "stale\n";
    // "-l 0" removes the load bound, so the requests count whatever number of users is active. The
    // graph file takes the output name with .out replaced by .grp.
    ASSERT_EQ(run({"performance", "-i", log, "-l", "0", "-o", "report.out"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("report.out"));
    std::vector<unsigned> p{50, 70, 80, 90, 95};
    EXPECT_EQ(line_starting(report, "login"), expected_row("login", login, p)) << report;
    EXPECT_EQ(line_starting(report, "query"), expected_row("query", query, p)) << report;
    // TOTAL is computed over the ten single durations together; its percentiles and deviation
    // could not be derived from the login and query rows.
    std::vector<uint32_t> all = login;
    all.insert(all.end(), query.begin(), query.end());
    EXPECT_EQ(line_starting(report, "TOTAL"), expected_row("TOTAL", all, p)) << report;
    EXPECT_NE(report.find("Time of Emulation Session: Wed Jun 30 1993 00:09"), std::string::npos) << report;
    EXPECT_NE(report.find("Report Parameters: -i " + log + " -l 0 -o report.out\n"), std::string::npos);

    std::string graph = read_text(file("report.grp"));
    // The heading has to stand at offset 0, which shows that the stale text was replaced and not
    // appended to.
    EXPECT_EQ(graph.rfind("# GRAPH_TYPE PERFORMANCE\n", 0), 0u) << graph;
    EXPECT_NE(graph.find("ARRAY          3 7\n"), std::string::npos) << graph;
    EXPECT_NE(graph.find("# SET_LABEL \"query\"     3 "), std::string::npos) << graph;
    std::string channel = read_text(file("channel"));
    ASSERT_GE(channel.size(), 4u);
    EXPECT_EQ(channel.substr(channel.size() - 4), "d100") << channel;
}

// The two percentiles asked for select the wide columns in expected_row. The mean of 1234, 1500
// and 2000 is 1578 ms, which the graph file holds as 157: hundredths of a second, cut and not
// rounded.
TEST_F(ResprepSystem, NarrowPercentileListPrintsThreeDecimals) {
    std::vector<uint32_t> login{1234, 1500, 2000};
    std::string log = write_log({{"login", login}});
    ASSERT_EQ(run({"performance", "-i", log, "-l", "0", "-d", "[50,90]", "-r"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("stdout"));
    EXPECT_EQ(line_starting(report, "login"), expected_row("login", login, {50, 90})) << report;
    // The -r option leaves out the line that repeats the command's parameters; the test before
    // this one checks that line without it.
    EXPECT_EQ(report.find("Report Parameters"), std::string::npos);
    // With the output "stdout" the graph file takes the kind's default name.
    EXPECT_NE(read_text(file("performanc.grp")).find("# SET_LABEL \"login\"     3 157 "), std::string::npos);
}

// login has 3 expected responses and 1 unexpected, so 75.0% and 25.0%; query has 1 and 2, so 33.3%
// and 66.7%. The graph file holds the same two counts followed by the percentages in tenths, such
// as 333 and 667.
TEST_F(ResprepSystem, StatusCountsAndPercentages) {
    std::string log = write_log({{"login", {100, 200, 300}}, {"query", {50}}}, {{"login", {400}}, {"query", {60, 70}}});
    ASSERT_EQ(run({"status", "-i", log, "-l", "0", "-o", "status.txt"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("status.txt"));
    char row[128];
    std::snprintf(row, sizeof row, "%-10s %5u  %7u   %9u   %8.1f%%   %10.1f%%\n", "login", 4u, 3u, 1u, 75.0, 25.0);
    EXPECT_EQ(line_starting(report, "login"), row) << report;
    std::snprintf(row, sizeof row, "%-10s %5u  %7u   %9u   %8.1f%%   %10.1f%%\n", "query", 3u, 1u, 2u, 33.3, 66.7);
    EXPECT_EQ(line_starting(report, "query"), row) << report;
    // Only an .out ending is replaced in the graph file's name; after another ending, as here,
    // .grp is appended.
    std::string graph = read_text(file("status.txt.grp"));
    EXPECT_NE(graph.find("ARRAY          3 4\n"), std::string::npos) << graph;
    EXPECT_NE(graph.find("1 2  333  667\n"), std::string::npos) << graph;
    EXPECT_NE(graph.find("3 1  750  250\n"), std::string::npos) << graph;
}

// Each failure must name its cause on the channel and still close the channel with the "d" mark,
// since the host waits for that end whatever the outcome.
TEST_F(ResprepSystem, BadInputEndsWithItsDiagnosticAndTheEndOfTheChannel) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *channel_text;
    } cases[] = {
        {{"performance", "-i", "missing.log"}, 255, "RSP-59-397"},
        {{"performance", "-l", "0"}, 255, "RSP-59-398"},
        {{"performance", "-i", "x", "-T", "10"}, 255, "RSP-59-180"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel_text);
        EXPECT_EQ(run(c.args), c.status);
        std::string channel = read_text(file("channel"));
        EXPECT_NE(channel.find(c.channel_text), std::string::npos) << channel;
        ASSERT_GE(channel.size(), 4u);
        EXPECT_EQ(channel[channel.size() - 4], 'd') << channel;  // "d" with the last percent
    }
    // The report output, its close, and the graph file.
    std::string log = write_log({{"login", {100}}});
    // A folder that is not empty stands where the graph file belongs, so resprep can neither
    // delete it as a stale file nor open it for writing.
    fs::create_directories(file("busy.grp/inside"));
    // The first output fails on opening. /dev/full opens normally and refuses the data with "no
    // space left", so that error appears only when the buffered text is written out; release 4.1
    // is chosen there because it writes no graph file. The third fails on the graph file alone.
    struct Output {
        std::vector<std::string> args;
        const char *channel_text;
    } outputs[] = {
        {{"performance", "-i", log, "-l", "0", "-o", file("no/such/dir/x.out")}, "RSP-59-114"},
        {{"performance", "-i", log, "-l", "0", "-C", "4.1", "-o", "/dev/full"},
         "RSP-59-129 the report output /dev/full"},
        {{"performance", "-i", log, "-l", "0", "-o", "busy.out"}, "RSP-59-393 the graph data file busy.grp"},
    };
    for (const Output &o : outputs) {
        SCOPED_TRACE(o.channel_text);
        EXPECT_EQ(run(o.args), 255);
        std::string channel = read_text(file("channel"));
        EXPECT_NE(channel.find(o.channel_text), std::string::npos) << channel;
        ASSERT_GE(channel.size(), 4u);
        EXPECT_EQ(channel[channel.size() - 4], 'd') << channel;
    }
    // The response kind accepts -x, but performance does not, so the usage text of the chosen kind
    // goes to standard error.
    EXPECT_EQ(run({"performance", "-i", "x", "-x"}), 255);
    EXPECT_NE(read_text(file("stderr")).find("usage: performance [-mnrUVW]"), std::string::npos);
}

TEST_F(ResprepSystem, FrontEndForcesStandardOutputAndTheGraphFollowsTheOutputPath) {
    std::string log = write_log({{"login", {100, 300}}});
    // With this variable set the report goes to standard output although -o names a file, while
    // the graph file still takes its name from -o. For 100 and 300 ms the graph row holds the
    // count 2, the mean 20 and the deviation 10, both in hundredths of a second.
    ASSERT_EQ(run({"performance", "-i", log, "-l", "0", "-o", "rep.out"}, "STROVAINVOKE=xStrovaHost"), 0);
    EXPECT_FALSE(fs::exists(file("rep.out")));
    EXPECT_NE(read_text(file("stdout")).find("\nlogin          2 "), std::string::npos);
    EXPECT_NE(read_text(file("rep.grp")).find("# SET_LABEL \"login\"     2 20 10 1\n"), std::string::npos);
}

TEST_F(ResprepSystem, TheStaleDefaultGraphFileIsDeletedEvenWhenNoneIsWritten) {
    // A response report over a log without responses writes no graph file;
    // the default one left by an earlier run must not pass for this run's.
    std::string log = write_log({});
    std::ofstream(file("transactio.grp")) << "stale\n";
    // Standard output has no graph file named after it, so a file that happens to be called
    // stdout.grp is not resprep's to delete.
    std::ofstream(file("stdout.grp")) << "someone else's\n";
    // The log still holds an activation and a script start, so an empty listing is a success here;
    // a log with no events at all is an error, as ALogWithoutUserDataSaysSo checks.
    ASSERT_EQ(run({"response", "-i", log, "-l", "0"}), 0) << read_text(file("stderr"));
    EXPECT_FALSE(fs::exists(file("transactio.grp")));
    EXPECT_TRUE(fs::exists(file("stdout.grp")));
}

TEST_F(ResprepSystem, ResponseListingAndItsGraphBlocks) {
    // sqlexec spans: login 100..350 (250 ms), login 360..460, then query 470..520 unexpected.
    std::string log = write_log({{"login", {250, 100}}}, {{"query", {50}}});
    ASSERT_EQ(run({"response", "-i", log, "-l", "0", "-o", "resp.out"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("resp.out"));
    char line[128];
    // The columns compared are the command id, the end stamp, the duration, P or F for expected or
    // unexpected, the number 1 and the script name, which is padded or cut to 39 characters.
    std::snprintf(line, sizeof line, "%-10s %9d %8d %c %4d %-39.39s\n", "login", 350, 250, 'P', 1, "task1");
    EXPECT_NE(report.find(line), std::string::npos) << report;
    std::snprintf(line, sizeof line, "%-10s %9d %8d %c %4d %-39.39s\n", "login", 460, 100, 'P', 1, "task1");
    EXPECT_NE(report.find(line), std::string::npos) << report;
    std::snprintf(line, sizeof line, "%-10s %9d %8d %c %4d %-39.39s\n", "query", 520, 50, 'F', 1, "task1");
    EXPECT_NE(report.find(line), std::string::npos) << report;
    // The graph holds the first listing (the expected responses) only.
    std::string graph = read_text(file("resp.grp"));
    EXPECT_EQ(graph.rfind("# GRAPH_TYPE RESPONSE          1\n# SCALE_FACTOR 1\n", 0), 0u) << graph;
    EXPECT_NE(graph.find("\nGENERAL          2 2\n"), std::string::npos) << graph;
    // The block names the start and end stamps, 100 and 350, and repeats them as the two points of
    // the span. The log sets no client, so the client is given as "Non-X".
    EXPECT_NE(
        graph.find("# SET_TINFO 1 \"task1\" 0 \"login\" \"P\" 100 350 \"Non-X\" \"alice[1]\" 1\n2\n100 350\n1 1\n"),
        std::string::npos)
        << graph;
    EXPECT_EQ(graph.find("query"), std::string::npos) << graph;
}

TEST_F(ResprepSystem, TimePeriodsKeepOnlyResponsesInsideThem) {
    // Spans 100..1100, 1110..1410, 1420..1620: -T 0-1.5 keeps the first two.
    std::string log = write_log({{"login", {1000, 300, 200}}});
    // The period is given in seconds and the stamps are in milliseconds, so it ends at 1500. The
    // third response starts inside it, at 1420, but ends at 1620 and is left out: overlapping the
    // period is not enough.
    ASSERT_EQ(run({"performance", "-i", log, "-l", "0", "-T", "0-1.5", "-r"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("stdout"));
    EXPECT_EQ(line_starting(report, "login"), expected_row("login", {1000, 300}, {50, 70, 80, 90, 95})) << report;
}

// The id login has a row in the expected table, the unexpected table and the status table, so the
// rows are searched for whole; line_starting would return only the last of them.
TEST_F(ResprepSystem, ResultKindWritesBothTablesAndTheStatusRowsInOneFile) {
    std::string log = write_log({{"login", {100, 200}}}, {{"login", {400}}});
    ASSERT_EQ(run({"result", "-i", log, "-l", "0", "-o", "all.out", "-r"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("all.out"));
    EXPECT_NE(report.find("Expected Responses Only"), std::string::npos) << report;
    EXPECT_NE(report.find("Unexpected Responses Only"), std::string::npos) << report;
    EXPECT_NE(report.find(expected_row("login", {100, 200}, {50, 70, 80, 90, 95})), std::string::npos) << report;
    // With a single duration the rank is 0 for each percentile, so all of them equal 400 ms and
    // the deviation is 0.
    EXPECT_NE(report.find(expected_row("login", {400}, {50, 70, 80, 90, 95})), std::string::npos) << report;
    std::string graph = read_text(file("all.grp"));
    EXPECT_EQ(graph.rfind("# GRAPH_TYPE STATUS\n", 0), 0u) << graph;
    EXPECT_EQ(graph.find("POINT_LABELS"), std::string::npos) << graph;
    // PERFORMANCE rows of both tables (command row and TOTAL each), then the status rows.
    EXPECT_NE(graph.find("ARRAY          6 4\n"), std::string::npos) << graph;
    EXPECT_NE(graph.find("# SET_LABEL \"login\" 3 1\n2 1  667  333\n"), std::string::npos) << graph;
}

TEST_F(ResprepSystem, ReleaseOneReportHasNoHeadingAndTheOlderTitles) {
    std::string log = write_log({{"login", {100, 200}}}, {{"login", {400}}});
    ASSERT_EQ(run({"result", "-i", log, "-l", "0", "-C", "1", "-v", "u", "-o", "old.out"}), 0)
        << read_text(file("stderr"));
    std::string report = read_text(file("old.out"));
    // The match at offset 0 proves that no page heading comes before the first title.
    EXPECT_EQ(report.rfind("\n\n                   RESPONSE TIME REPORT\n\n           Expected Responses Only, ", 0),
              0u)
        << report;
    EXPECT_EQ(report.find("Page:"), std::string::npos) << report;
    EXPECT_NE(report.find("\n\n" + std::string(18, ' ') + "\n SUMMARY RESPONSE TIME REPORT\n\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\n\n" + std::string(13, ' ') + "\n SUMMARY RESPONSE QUALIFICATION REPORT\n\n"),
              std::string::npos)
        << report;
    EXPECT_FALSE(fs::exists(file("old.grp")));  // below release 5
}

// The text between a group heading and the next group heading (or the end).
std::string group_text(const std::string &report, const std::string &heading) {
    // The heading must fill its line, so "Client: connection 1" does not match "Client: connection
    // 10". The search for the next heading starts one character on, as it would otherwise find
    // this heading's own newline and return an empty text.
    std::size_t at = report.find("\n" + heading + "\n");
    if (at == std::string::npos) return "";
    std::size_t end = report.find("\nClient: ", at + 1);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(ResprepSystem, ClientsOfHttpAndTestCaseRecordsAreTheirConnections) {
    // The client name "clientA" is pooled right after "Non-X", at offset 6;
    // the HTTP responses run on connections 1 and 6, which are no pool
    // offsets and must not borrow a pooled name.
    zrtest::UserLogBuilder user(dir_, 1);
    user.user_start("alice", 741398940);
    user.script_start("task1", 0, 0);
    // Only the http_connect below passes a connection number. The later HTTP commands and the test
    // case take theirs from the environment change to 6 that precedes them.
    auto command = [&](uint8_t type, const std::string &name, uint32_t first, uint32_t last, uint32_t connection = 0) {
        zrtest::CommandEvent ev;
        ev.type = type;
        ev.name = name;
        ev.stamps[0] = first;
        ev.stamps[1] = last;
        ev.connection_id = connection;
        user.command(ev);
    };
    command(78, "conn", 100, 150, 1);  // http_connect: its own span, on connection 1
    command(51, "clientA", 0, 0);      // client_name for line 1 (the last class-3 id)
    user.environment('C', 0, 1);
    // r1 is timed from the send at 200 to its own last stamp at 400, hence the 200 ms in the
    // listing below.
    command(58, "s1", 200, 200);  // send, then the receive it times
    command(105, "r1", 300, 400);
    user.environment('n', 0, 6);
    command(86, "req", 500, 520);   // http_send stores connection 6's start
    // The time runs from the last stamp of the send, 520, to 700. That makes 180 ms, not the 100
    // ms of the receive's own span.
    command(82, "page", 600, 700);  // http_recv on connection 6
    command(40, "tc", 800, 800);    // a passed test case on connection 6
    ASSERT_EQ(user.finish(), EVLOG_OK);
    const std::string log = user.log_path();

    ASSERT_EQ(run({"performance", "-i", log, "-l", "0", "-v", "c", "-r"}), 0) << read_text(file("stderr"));
    std::string report = read_text(file("stdout"));
    const std::string named = group_text(report, "Client: clientA"), one = group_text(report, "Client: connection 1"),
                      six = group_text(report, "Client: connection 6");
    // This check also proves that the clientA group was found; without it the next one would pass
    // on an empty text.
    EXPECT_NE(named.find("\nr1 "), std::string::npos) << report;
    EXPECT_EQ(named.find("page"), std::string::npos) << report;
    EXPECT_NE(one.find("\nconn "), std::string::npos) << report;
    EXPECT_NE(six.find("\npage "), std::string::npos) << report;
    // Connection 1 taken as a pool offset would point to the second letter of "Non-X" and print
    // "on-X"; connection 6 would print "clientA", which the check for "page" above rules out.
    EXPECT_EQ(report.find("on-X"), std::string::npos) << report;

    // The test case has no response time, so it is looked for in the status report, which counts
    // outcomes.
    ASSERT_EQ(run({"status", "-i", log, "-l", "0", "-v", "c", "-r"}), 0) << read_text(file("stderr"));
    report = read_text(file("stdout"));
    EXPECT_NE(group_text(report, "Client: connection 6").find("\ntc "), std::string::npos) << report;

    ASSERT_EQ(run({"response", "-i", log, "-l", "0", "-x", "-r"}), 0) << read_text(file("stderr"));
    report = read_text(file("stdout"));
    EXPECT_NE(report.find("\"page\",700,180,\"P\",1,\"connection 6\",\"task1\"\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\"conn\",150,50,\"P\",1,\"connection 1\",\"task1\"\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\"r1\",400,200,\"P\",1,\"clientA\",\"task1\"\n"), std::string::npos) << report;
}

// The offsets at which the records of a log end (from the size word that
// begins each record), up to the first that does not fit.
std::vector<std::size_t> record_ends(const std::string &bytes) {
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    // The subtraction cannot wrap, because a record is accepted only when it fits in the bytes
    // that are left, so at never passes the end.
    while (bytes.size() - at >= 4) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
        // The size word is stored lowest byte first. The top byte is widened to an unsigned type
        // before the shift, as shifting it by 24 as an int could reach the sign bit.
        const uint32_t size = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        // The lower limit also keeps the loop moving: a size of zero would leave at unchanged
        // forever.
        if (size < 52 || size > bytes.size() - at) break;
        ends.push_back(at += size);
    }
    return ends;
}

// The stream is a temporary, so the file is written out and closed when the statement ends and a
// run started next reads the full contents.
void write_text(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A user log of one user who ran the request `id` (100 to 250 ms).
zrtest::UserLogBuilder one_request_user(const std::string &dir, int number, const std::string &id) {
    // The builder is returned unfinished: the caller must call finish() before the log is read,
    // and can still ask it for the path.
    zrtest::UserLogBuilder user(dir, number);
    user.user_start("user" + std::to_string(number), 741398940);
    user.script_start("task1", 0, 0);
    zrtest::CommandEvent ev;
    ev.type = 101;  // sqlexec: its own span
    ev.name = id;
    ev.stamps[0] = 100;
    ev.stamps[1] = 250;
    user.command(ev);
    user.user_end(0);
    return user;
}

TEST_F(ResprepSystem, ATestLogCutAtARecordBoundaryReportsWhatItHoldsWithAWarning) {
    zrtest::PlaybackBuilder play(file("play"));
    for (int n : {1, 2})
        ASSERT_EQ(one_request_user(play.perfdata_dir(), n, "q" + std::to_string(n)).finish(), EVLOG_OK);
    ASSERT_TRUE(play.merge_computer(0, {1, 2}));
    ASSERT_EQ(play.finish(), EVLOG_OK);
    const std::string whole = read_text(play.log_path());
    // Header, suite start, test case, the two inserts, the suite end.
    const std::vector<std::size_t> ends = record_ends(whole);
    // The cuts below index ends[3] and ends[5], so the record count has to be certain first.
    ASSERT_EQ(ends.size(), 6u);
    // The uncut log must run without a diagnostic, so that the warning in the loop can be put down
    // to the cut.
    ASSERT_EQ(run({"performance", "-i", play.log_path(), "-l", "0", "-r"}), 0) << read_text(file("channel"));
    EXPECT_EQ(read_text(file("channel")).find("RSP-"), std::string::npos) << read_text(file("channel"));

    // Cut after the first insert, and (all the data still there) after the suite end.
    for (std::size_t cut : {ends[3], ends[5]}) {
        SCOPED_TRACE(cut);
        write_text(play.log_path(), whole.substr(0, cut));
        // Status 2 means that a report was written but the test log was incomplete; the channel
        // still ends at 100 percent.
        EXPECT_EQ(run({"performance", "-i", play.log_path(), "-l", "0", "-r"}), 2);
        const std::string channel = read_text(file("channel")), report = read_text(file("stdout"));
        EXPECT_NE(channel.find("RSP-54-409 the test log ends before its run finished writing it"), std::string::npos)
            << channel;
        EXPECT_EQ(channel.substr(channel.size() - 4), "d100") << channel;
        EXPECT_NE(report.find("\nq1 "), std::string::npos) << report;
        // The insert of the second user survives only the later cut, so q2 must appear in that
        // case and be absent in the other.
        EXPECT_EQ(report.find("\nq2 ") != std::string::npos, cut == ends[5]) << report;
    }
}

TEST_F(ResprepSystem, AnInsertedUserLogMissingOnlyItsEndMarkerIsReadWithAWarning) {
    // The insert counts the user log with its end marker; the file the
    // agent returned ends one byte short, where the marker should be.
    zrtest::PlaybackBuilder play(file("play"));
    zrtest::UserLogBuilder user = one_request_user(play.perfdata_dir(), 1, "q1");
    ASSERT_EQ(user.finish(), EVLOG_OK);
    const std::string log = read_text(user.log_path());
    ASSERT_EQ(log.back(), '\xff');
    write_text(play.agent_dir() + "/u01", log.substr(0, log.size() - 1));
    // The insert states the full length while the file holds one byte less, so the only thing
    // missing is the marker checked above.
    ASSERT_EQ(zrtest::write_test_log(play.log_path(), {{"u01", static_cast<uint32_t>(log.size()), 0, 1}}), EVLOG_OK);
    // Unlike a test log that was cut, a missing end marker in a user's log gives a warning but
    // leaves the status at 0. The row shows the full request: 250 - 100 = 150 ms, printed as 0.15.
    ASSERT_EQ(run({"performance", "-i", play.log_path(), "-l", "0", "-r"}), 0) << read_text(file("channel"));
    const std::string channel = read_text(file("channel")), report = read_text(file("stdout"));
    EXPECT_NE(channel.find("RSP-54-410 a user's log ends without its end marker"), std::string::npos) << channel;
    EXPECT_EQ(channel.substr(channel.size() - 4), "d100") << channel;
    EXPECT_NE(report.find("\nq1             1   0.15 "), std::string::npos) << report;
}

TEST_F(ResprepSystem, ALogWithoutUserDataSaysSo) {
    ASSERT_EQ(zrtest::write_test_log(file("empty.log"), {}), EVLOG_OK);  // a suite without users
    zrtest::UserLogBuilder nobody(dir_, 7);                              // a user log with no event
    ASSERT_EQ(nobody.finish(), EVLOG_OK);
    for (const std::string &log : {file("empty.log"), nobody.log_path()}) {
        // Both settings must give error 408. With the load rule on, a log without events has no
        // activation either, and the less helpful error 206 must not take its place.
        for (bool load : {false, true}) {
            SCOPED_TRACE(log + (load ? " with the load rule" : " without the load rule"));
            std::vector<std::string> args{"performance", "-i", log, "-o", "out.txt"};
            if (!load) args.insert(args.end(), {"-l", "0"});
            EXPECT_EQ(run(args), 255);
            const std::string channel = read_text(file("channel"));
            EXPECT_NE(channel.find("RSP-59-408 the event log holds no events to report"), std::string::npos) << channel;
            EXPECT_EQ(channel.find("RSP-59-206"), std::string::npos) << channel;
            EXPECT_EQ(channel[channel.size() - 4], 'd') << channel;
            EXPECT_FALSE(fs::exists(file("out.txt")));  // no empty report passes for one
        }
    }
}

TEST_F(ResprepSystem, BelowRelease5NoGraphFileAndNoDeletion) {
    std::string log = write_log({{"login", {100}}});
    // This is the default graph name of the performance kind. A run for release 4.1 writes no
    // graph file, so it must leave an existing one as it is.
    std::ofstream(file("performanc.grp")) << "kept\n";
    ASSERT_EQ(run({"performance", "-i", log, "-l", "0", "-C", "4.1"}), 0) << read_text(file("stderr"));
    EXPECT_EQ(read_text(file("performanc.grp")), "kept\n");
}

}  // namespace
