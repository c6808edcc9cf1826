// Runs the staged runmaster with "-I" over the WDL corpus and checks what
// it prints and its exit status: clean workloads, numbered workload errors
// with their file and line, the fatal 50th error and the debug dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/fixtures/staged_program.h"
#include "tests/fixtures/temp_folder.h"

namespace {
using zrtest::StagedOutcome;

// Starts the staged runmaster once or more in each test and searches its merged output for
// messages. Input is either a file of the fixed corpus or a small workload written into the
// temporary folder, and in both cases the program gets the full path, which its diagnostics
// repeat. The runs are check runs with "-I x", so the tests end after the reading.
class WdlReadingSystemTest : public ::testing::Test {
protected:
    // Fails the test at once when the variable is missing, before any program is started.
    void SetUp() override { ASSERT_NE(std::getenv("VELM_ZRHOME"), nullptr); }

    std::string corpus(const char *name) const { return std::string(WDL_CORPUS_DIR) + "/" + name; }
    // Returns the full path, which serves both as the argument and as the start of the expected
    // diagnostics. The unnamed stream is closed before the return, so the file is complete.
    std::string write(const char *name, const std::string &text) {
        const std::string file = folder_.file(name);
        std::ofstream(file) << text;
        return file;
    }

    StagedOutcome run(const std::vector<std::string> &args) const {
        zrtest::StagedRun run;
        run.program = "runmaster";
        run.args = args;
        run.folder = folder_.path();
        run.env = {"WDL_USERS=3", "WDL_BASE=/base"};
        // The tests look for diagnostics and for normal output in the same outcome.out, so both
        // streams have to end up there.
        run.merge_output = true;
        return zrtest::run_staged(run);
    }

    zrtest::TempDir folder_;
};

TEST_F(WdlReadingSystemTest, CleanCorpusWorkloadsReadWithoutErrors) {
    for (const char *name :
         {"parameters.wdl", "users_and_lines.wdl", "userlists.wdl", "objects.wdl", "shared_and_environment.wdl"}) {
        const StagedOutcome outcome = run({"-I", "x", corpus(name)});
        EXPECT_EQ(outcome.status, 0) << name << "\n" << outcome.out;
        // Warnings are allowed in any number, and the pattern accepts "1 warning" as well as "2
        // warnings". Errors must be 0.
        EXPECT_TRUE(
            std::regex_search(outcome.out, std::regex(R"(\*\*\* ZRmaster Exiting \(0 errors, \d+ warnings?\))")))
            << name << "\n"
            << outcome.out;
        EXPECT_EQ(outcome.out.find("RMA-15-"), std::string::npos) << name << "\n" << outcome.out;
    }
}

// Outside a suite no test script or test case is installed: every TSIDX
// and TCIDX of the schedule corpus, inside every construct, is refused.
TEST_F(WdlReadingSystemTest, ScheduleIndicesNameNoInstalledScriptOrCase) {
    const StagedOutcome outcome = run({"-I", "x", corpus("schedules.wdl")});
    EXPECT_EQ(outcome.status, 255) << outcome.out;
    std::size_t scripts = 0, cases = 0, others = 0;
    for (std::size_t at = outcome.out.find("RMA-15-"); at != std::string::npos;
         at = outcome.out.find("RMA-15-", at + 1)) {
        // "RMA-15-" has seven characters, so the three after it are the message number:
        // "RMA-15-902" gives "902".
        const std::string number = outcome.out.substr(at + 7, 3);
        // All three operands are variables of one type, so the conditional yields the chosen
        // counter itself and the increment changes it.
        ++(number == "901" ? scripts : number == "902" ? cases : others);
    }
    EXPECT_EQ(scripts, 34u) << outcome.out;  // one for each TSIDX written
    EXPECT_EQ(cases, 1u) << outcome.out;
    // Any other workload message would mean that a construct of the corpus was misread, not just
    // that an index is unknown.
    EXPECT_EQ(others, 0u) << outcome.out;
    EXPECT_NE(outcome.out.find("(11): RMA-15-902 test case index 3 is not installed\n"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("RMA-14-052 ZRmaster: the workload has errors, terminating\n"), std::string::npos)
        << outcome.out;
}

TEST_F(WdlReadingSystemTest, SeveralFilesFormOneWorkload) {
    const std::string first = write("first.wdl", "N_users = 2\nASSIGN tasks TO users: ALL = [DELAY(1)]\n");
    const std::string second = write("second.wdl", "N_users = 3\nRun_time = 5 / 0\n");
    const StagedOutcome outcome = run({"-I", "x", first, second});
    EXPECT_EQ(outcome.status, 255) << "the division by zero is an error\n" << outcome.out;
    // The second file's diagnostics name that file; its N_users repeats the first.
    EXPECT_NE(outcome.out.find(second + "(2): RMA-14-021"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(second + "(2): RMA-15-104"), std::string::npos) << outcome.out;
}

TEST_F(WdlReadingSystemTest, WorkloadErrorsNameTheirFileAndLine) {
    const StagedOutcome outcome = run({"-I", "x", corpus("errors.wdl")});
    const std::string file = corpus("errors.wdl");
    // Each text is searched from the start of the output, so their order is not checked. The file
    // name is put in front, which ties every number to its line.
    for (const char *expected :
         {"(5): RMA-15-085 ", "(5): RMA-15-087 ", "(7): RMA-15-103 ", "(7): RMA-15-002 ", "(11): parse error",
          "(15): RMA-15-013 ", "(17): RMA-15-010 0 is below the range of rand_seeds (1 to 2147483647)\n",
          "(17): RMA-15-901 test script index 1 is not installed\n",
          "(17): RMA-15-902 test case index 0 is not installed\n",
          "(17): RMA-15-901 test script index 0 is not installed\n"})
        EXPECT_NE(outcome.out.find(file + expected), std::string::npos) << expected << "\n" << outcome.out;
    // A workload with errors ends the check run too, before the "-I" stop.
    EXPECT_EQ(outcome.status, 255) << outcome.out;
    // Message 52 and the exiting line must follow each other directly, with nothing between them.
    EXPECT_TRUE(
        std::regex_search(outcome.out, std::regex(R"(RMA-14-052 ZRmaster: the workload has errors, terminating\n)"
                                                  R"(\*\*\* ZRmaster Exiting \(\d+ errors, \d+ warnings?\)\n\n$)")))
        << outcome.out;
}

TEST_F(WdlReadingSystemTest, TheFiftiethWorkloadErrorIsFatal) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Start_time = 1\n";
    const std::string file = write("many.wdl", text);
    const StagedOutcome outcome = run({"-I", "x", file});
    EXPECT_EQ(outcome.status, 255) << outcome.out;
    EXPECT_NE(outcome.out.find("RMA-16-005"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find(file + "(49): RMA-15-085"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find(file + "(52): RMA-15-085"), std::string::npos) << outcome.out;
}

TEST_F(WdlReadingSystemTest, DebugDumpShowsWhatWasRead) {
    // The option -d adds the dump to an otherwise normal check run, so the status stays 0. For the
    // job class only the text up to "0x" is compared and the number after it is left open.
    const StagedOutcome outcome = run({"-d", "-I", "x", corpus("objects.wdl")});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    for (const char *expected : {"down_node():\n", "\tType: 0x0010 (SYNC POINT) login\n", "\tTransactor = orders\n",
                                 "Transactor 0 (orders): type 2, rate 30, unit 2, distribution 3, iat_pct_range 20\n",
                                 "Sync point 0 (login): rendezvous_timeout 60", "Jobclass buyer: schedule 0x"})
        EXPECT_NE(outcome.out.find(expected), std::string::npos) << expected << "\n" << outcome.out;
}
}  // namespace
