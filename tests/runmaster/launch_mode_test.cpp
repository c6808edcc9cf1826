// Launch-mode runs of the staged runmaster, driven by the host stand-in:
// suites of every revision layout and schedule element are converted with
// "-I S" and the "wdf.wri" they give is compared byte for byte with the
// expected text in launch_cases/; the check runs ("-I A") and the stops
// after the conversion ("-I S") are checked for their exit status and for
// exactly the launch-pipe messages they send, on the FIFOs and through the
// "launchpipe_log" file of an "L" launch file; failures while the launch
// file is read are told by their own fatal error alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/host_standin/description_parser.h"
#include "tests/fixtures/host_standin/launch_messages.h"
#include "tests/fixtures/host_standin/launch_session.h"
#include "common/settings/common_settings.h"

namespace {

using namespace host_standin;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The message record without its "m" lines.
std::string without_diagnostics(const std::string &record) {
    std::istringstream in(record);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("m ", 0) != 0) kept += line + "\n";
    return kept;
}

class LaunchMode : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        root_ = root;
        char pattern[] = "/tmp/runmaster-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        mkdir((folder_ + "/pipes").c_str(), 0700);
        mkdir((folder_ + "/tmp").c_str(), 0700);
        setenv("ZR_PIPE_DIR", (folder_ + "/pipes").c_str(), 1);
        read_common_settings();
        for (const char *name : {"ZR_MASTER_DEBUG", "ZR_MASTER_SHM_KEY", "ZR_MASTER_VERBOSITY", "ZR_MASTER_SERVER",
                                 "ZR_MASTER_ACCT_UPDATE_RATE", "ZR_MASTER_MONITOR_VIEW_TIMEOUT",
                                 "ZR_MASTER_KEEP_TMP_RESULTS", "STROVAINVOKE"})
            unsetenv(name);
    }
    void TearDown() override {
        unsetenv("ZR_PIPE_DIR");
        read_common_settings();
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    Description load(const std::string &case_name) {
        Description d;
        ParseError e;
        EXPECT_TRUE(read_description_file(std::string(LAUNCH_CASES_DIR) + "/" + case_name + ".desc", &d, &e))
            << case_name << ":" << e.text();
        return d;
    }

    // Runs the description in a fresh subfolder with a results folder.
    LaunchRunResult run(const std::string &sub, const Description &d, std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
        std::string folder = folder_ + "/" + sub;
        mkdir(folder.c_str(), 0700);
        mkdir((folder + "/results").c_str(), 0700);
        LaunchRunOptions o;
        o.runmaster = root_ + "/bin/runmaster";
        o.folder = folder;
        o.arguments = {"-l", "master.log"};
        o.arguments.insert(o.arguments.end(), args.begin(), args.end());
        o.environment = env;
        o.environment.push_back({"TMPDIR", folder_ + "/tmp"});
        o.stdout_path = folder + "/stdout";
        o.stderr_path = folder + "/stderr";
        o.record_path = folder + "/record";
        o.timeout_seconds = 60;
        LaunchRunResult r = run_launch(d, o);
        EXPECT_EQ(r.error, "") << sub;
        last_folder_ = folder;
        return r;
    }

    // True (and the test is to be skipped) while this build answers "-L"
    // with its refusal.
    bool launch_mode_missing() {
        std::string said = read_file(last_folder_ + "/stderr") + read_file(last_folder_ + "/master.log");
        return said.find("is not available in this build") != std::string::npos;
    }

    std::string root_, folder_, last_folder_;
};

#define SKIP_WHILE_LAUNCH_MODE_IS_MISSING()                                                               \
    do {                                                                                                  \
        if (launch_mode_missing())                                                                        \
            GTEST_SKIP() << "runmaster -L still answers that launch mode is not available in this build"; \
    } while (0)

TEST_F(LaunchMode, SuitesOfEveryRevisionConvertToTheExpectedWdl) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"minimal_rev12", {}},
        {"every_element_rev12", {"-n", "5"}},
        {"old_forms_rev9", {"-n", "4"}},
        {"custom_order_rev6", {"-n", "5"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-I");
        args.push_back("S");
        LaunchRunResult r = run(c.name, load(c.name), args);
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        EXPECT_EQ(r.status, 255) << c.name << ": the stop after the conversion ends with reason -1\n"
                                 << read_file(last_folder_ + "/stderr");
        EXPECT_EQ(launch_message_record(r.messages), "status a\n") << c.name;
        std::string expected = read_file(std::string(LAUNCH_CASES_DIR) + "/" + c.name + ".wdf.wri");
        ASSERT_FALSE(expected.empty()) << c.name;
        EXPECT_EQ(read_file(last_folder_ + "/results/wdf.wri"), expected) << c.name;
    }
}

// Every converted workload reads back without a workload error: "-I x"
// stops after the reading, with status 0.
TEST_F(LaunchMode, ConvertedWorkloadsReadBackWithoutErrors) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"minimal_rev12", {"-I", "x"}},
        {"every_element_rev12", {"-n", "5", "-I", "x"}},
        {"old_forms_rev9", {"-n", "4", "-I", "x"}},
        {"custom_order_rev6", {"-n", "5", "-I", "x"}},
    };
    for (const Case &c : cases) {
        const char *name = c.name;
        LaunchRunResult r = run(std::string("read_") + name, load(name), c.args);
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        std::string log = read_file(last_folder_ + "/master.log");
        EXPECT_EQ(r.status, 0) << name << "\n" << log;
        EXPECT_EQ(log.find("RMA-15-"), std::string::npos) << name << ": a workload error\n" << log;
        EXPECT_EQ(without_diagnostics(launch_message_record(r.messages)), "status n\n") << name;
    }
}

// A converted workload with an error does not run, in a check run either:
// message 52 reaches the launch pipe, then the final status "a" (255).
TEST_F(LaunchMode, ConvertedWorkloadWithAnErrorEndsWithMessage52) {
    Description d = load("minimal_rev12");
    UserDataRecord seed;
    seed.group = 0;
    seed.seed = 0;  // the users refuse a seed below 1
    d.suite.user_data.push_back(seed);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-I", "x"}, std::vector<std::string>{}}) {
        const std::string where = args.empty() ? "run" : "-I x";
        LaunchRunResult r = run(args.empty() ? "seed_run" : "seed_check", d, args);
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        EXPECT_EQ(r.status, 255) << where << "\n" << read_file(last_folder_ + "/master.log");
        const std::string record = launch_message_record(r.messages);
        const std::string tail =
            "m \"results/wdf.wri(12): RMA-15-010 0 is below the range of rand_seeds (1 to 2147483647)\\n\"\n"
            "m \"RMA-14-052 \"\nm \"ZRmaster: the workload has errors, terminating\\n\"\nstatus a\n";
        EXPECT_TRUE(record.size() >= tail.size() && record.compare(record.size() - tail.size(), tail.size(), tail) == 0)
            << where << "\n"
            << record;
        EXPECT_FALSE(r.answered) << where << ": no \"i\", so no monitor view";
    }
}

TEST_F(LaunchMode, StopAfterConversionSendsOnlyTheFinalStatusOnEitherPipeName) {
    for (const char *key : {"0", "7"}) {
        LaunchRunResult r =
            run(std::string("key") + key, load("minimal_rev12"), {"-I", "S"}, {{"ZR_MASTER_SHM_KEY", key}});
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        EXPECT_EQ(r.status, 255) << "key " << key;
        EXPECT_EQ(read_file(last_folder_ + "/record"), "status a\nexit 255\n") << "key " << key;
        EXPECT_FALSE(r.answered) << "no \"i\", so no monitor view";
    }
}

TEST_F(LaunchMode, CheckRunEndsBeforeAnyMessageButTheFinalStatus) {
    LaunchRunResult r = run("check", load("minimal_rev12"), {"-I", "A"});
    SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
    EXPECT_EQ(r.status, 0) << read_file(last_folder_ + "/stderr");
    EXPECT_FALSE(r.fake_pipe);
    // Diagnostics ("m") may come first; no "i", "g" or "c" may.
    EXPECT_EQ(without_diagnostics(launch_message_record(r.messages)), "status n\n");
}

TEST_F(LaunchMode, AnLLaunchFileLogsTheSameMessagesIntoLaunchpipeLog) {
    Description d = load("minimal_rev12");
    ASSERT_FALSE(d.launch.records.empty());
    d.launch.records[0].letter = 'L';
    struct Case {
        const char *stop;
        int status;
        const char *record;
    } cases[] = {{"A", 0, "status n\n"}, {"S", 255, "status a\n"}};
    for (const Case &c : cases) {
        LaunchRunResult r = run(std::string("logged") + c.stop, d, {"-I", c.stop});
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        EXPECT_TRUE(r.fake_pipe);
        EXPECT_EQ(r.status, c.status) << "-I " << c.stop;
        EXPECT_EQ(without_diagnostics(launch_message_record(r.messages)), c.record) << "-I " << c.stop;
        struct stat st;
        EXPECT_EQ(stat((last_folder_ + "/launchpipe_log").c_str(), &st), 0);
        EXPECT_NE(stat((folder_ + "/pipes/LAUNCHPIPE").c_str(), &st), 0) << "no channels for a logged launch";
    }
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A failure before the suite start (while the launch file is read, before
// or after the test log is opened) is told by its own fatal error alone:
// nothing follows the exit line, and the host gets that error and "a".
TEST_F(LaunchMode, AFailureBeforeTheSuiteStartEndsWithItsOwnFatalErrorOnly) {
    const LaunchRecord unsupported{'r', {}};
    const LaunchRecord relocation{'R', {"local.tlg", "results"}};
    struct Case {
        const char *name;
        std::vector<LaunchRecord> added;
        char dropped;  // a record letter left out
        const char *error;
    } cases[] = {
        {"before_test_log", {unsupported}, 0, "RMA-16-057"},
        {"relocated_before_test_log", {relocation, unsupported}, 0, "RMA-16-057"},
        {"after_test_log", {}, 'I', "RMA-16-144"},
    };
    for (const Case &c : cases) {
        Description d = load("minimal_rev12");
        std::vector<LaunchRecord> &records = d.launch.records;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].letter == c.dropped) records.erase(records.begin() + static_cast<long>(i--));
        records.insert(records.begin() + 1, c.added.begin(), c.added.end());
        LaunchRunResult r = run(c.name, d, {});
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        const std::string record = launch_message_record(r.messages);
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(count_of(record, "RMA-"), 1) << c.name << ": one diagnostic, its own\n" << record;
        EXPECT_NE(record.find(c.error), std::string::npos) << c.name << "\n" << record;
        EXPECT_EQ(without_diagnostics(record), "status a\n") << c.name;
        const std::string log = read_file(last_folder_ + "/master.log");
        const std::size_t exit_line = log.find("*** ZRmaster Exiting (1 error, 0 warnings)\n");
        ASSERT_NE(exit_line, std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(log.find("RMA-", exit_line), std::string::npos) << c.name << ": after the exit line\n" << log;
    }
}

// A test log named out of the run folder, by the "L" record or as the
// local test log of an "R" record, is refused before anything is written.
TEST_F(LaunchMode, TestLogsOutsideTheRunFolderAreRefused) {
    struct Case {
        const char *name;
        LaunchRecord added;    // after the "L" record; none when its letter is 0
        const char *test_log;  // of the "L" record
        const char *escaped;   // the file that must not appear beside the run folder
    } cases[] = {
        {"test_log", {0, {}}, "../escaped.tlg", "escaped.tlg"},
        {"local_test_log", {'R', {"../escaped_local.tlg", "results"}}, "master.tlg", "escaped_local.tlg"},
    };
    for (const Case &c : cases) {
        Description d = load("minimal_rev12");
        ASSERT_EQ(d.launch.records[0].fields.size(), 2u);
        d.launch.records[0].fields[0] = c.test_log;
        if (c.added.letter != 0) d.launch.records.insert(d.launch.records.begin() + 1, c.added);
        LaunchRunResult r = run(c.name, d, {"-I", "A"});
        SKIP_WHILE_LAUNCH_MODE_IS_MISSING();
        const std::string record = launch_message_record(r.messages);
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_NE(record.find("RMA-16-198"), std::string::npos) << c.name << "\n" << record;
        struct stat st;
        EXPECT_NE(stat((folder_ + "/" + c.escaped).c_str(), &st), 0) << c.name << ": written outside";
    }
}

}  // namespace
