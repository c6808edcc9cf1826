// Runs the staged runmaster with "-I" over the WDL corpus and checks what
// it prints and its exit status: clean workloads, numbered workload errors
// with their file and line, the fatal 50th error and the debug dump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {
struct Outcome {
  int status = -1;
  std::string output;  // standard output and standard error together
};

class WdlReadingSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *root = std::getenv("VELM_ZRHOME");
    ASSERT_NE(root, nullptr);
    program_ = std::string(root) + "/bin/runmaster";
    char pattern[] = "/tmp/wdl-reading-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const std::string &file : made_) unlink(file.c_str());
    unlink((folder_ + "/out").c_str());
    rmdir(folder_.c_str());
  }

  std::string corpus(const char *name) const { return std::string(WDL_CORPUS_DIR) + "/" + name; }
  std::string write(const char *name, const std::string &text) {
    const std::string file = folder_ + "/" + name;
    std::ofstream(file) << text;
    made_.push_back(file);
    return file;
  }

  Outcome run(const std::vector<std::string> &args) const {
    const std::string out_path = folder_ + "/out";
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> text = {"runmaster"};
    text.insert(text.end(), args.begin(), args.end());
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(folder_.c_str()) != 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(120);
      setenv("WDL_USERS", "3", 1);
      setenv("WDL_BASE", "/base", 1);
      std::vector<char *> argv;
      for (const std::string &arg : text) argv.push_back(const_cast<char *>(arg.c_str()));
      argv.push_back(nullptr);
      execv(program_.c_str(), argv.data());
      _exit(127);
    }
    close(out);
    Outcome outcome;
    int status = 0;
    waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(out_path);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
  }

  std::string program_;
  std::string folder_;
  std::vector<std::string> made_;
};

TEST_F(WdlReadingSystemTest, CleanCorpusWorkloadsReadWithoutErrors) {
  for (const char *name :
       {"parameters.wdl", "users_and_lines.wdl", "userlists.wdl", "objects.wdl", "shared_and_environment.wdl"}) {
    const Outcome outcome = run({"-I", "x", corpus(name)});
    EXPECT_EQ(outcome.status, 0) << name << "\n" << outcome.output;
    EXPECT_TRUE(std::regex_search(outcome.output, std::regex(R"(\*\*\* ZRmaster Exiting \(0 errors, \d+ warnings?\))")))
        << name << "\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("RMA-15-"), std::string::npos) << name << "\n" << outcome.output;
  }
}

// Outside a suite no test script or test case is installed: every TSIDX
// and TCIDX of the schedule corpus, inside every construct, is refused.
TEST_F(WdlReadingSystemTest, ScheduleIndicesNameNoInstalledScriptOrCase) {
  const Outcome outcome = run({"-I", "x", corpus("schedules.wdl")});
  EXPECT_EQ(outcome.status, 255) << outcome.output;
  std::size_t scripts = 0, cases = 0, others = 0;
  for (std::size_t at = outcome.output.find("RMA-15-"); at != std::string::npos;
       at = outcome.output.find("RMA-15-", at + 1)) {
    const std::string number = outcome.output.substr(at + 7, 3);
    ++(number == "901" ? scripts : number == "902" ? cases : others);
  }
  EXPECT_EQ(scripts, 34u) << outcome.output;  // one for each TSIDX written
  EXPECT_EQ(cases, 1u) << outcome.output;
  EXPECT_EQ(others, 0u) << outcome.output;
  EXPECT_NE(outcome.output.find("(11): RMA-15-902 test case index 3 is not installed\n"), std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find("RMA-14-052 ZRmaster: the workload has errors, terminating\n"), std::string::npos)
      << outcome.output;
}

TEST_F(WdlReadingSystemTest, SeveralFilesFormOneWorkload) {
  const std::string first = write("first.wdl", "N_users = 2\nASSIGN tasks TO users: ALL = [DELAY(1)]\n");
  const std::string second = write("second.wdl", "N_users = 3\nRun_time = 5 / 0\n");
  const Outcome outcome = run({"-I", "x", first, second});
  EXPECT_EQ(outcome.status, 255) << "the division by zero is an error\n" << outcome.output;
  // The second file's diagnostics name that file; its N_users repeats the first.
  EXPECT_NE(outcome.output.find(second + "(2): RMA-14-021"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find(second + "(2): RMA-15-104"), std::string::npos) << outcome.output;
}

TEST_F(WdlReadingSystemTest, WorkloadErrorsNameTheirFileAndLine) {
  const Outcome outcome = run({"-I", "x", corpus("errors.wdl")});
  const std::string file = corpus("errors.wdl");
  for (const char *expected :
       {"(5): RMA-15-085 ", "(5): RMA-15-087 ", "(7): RMA-15-103 ", "(7): RMA-15-002 ", "(11): parse error",
        "(15): RMA-15-013 ", "(17): RMA-15-010 0 is below the range of rand_seeds (1 to 2147483647)\n",
        "(17): RMA-15-901 test script index 1 is not installed\n",
        "(17): RMA-15-902 test case index 0 is not installed\n",
        "(17): RMA-15-901 test script index 0 is not installed\n"})
    EXPECT_NE(outcome.output.find(file + expected), std::string::npos) << expected << "\n" << outcome.output;
  // A workload with errors ends the check run too, before the "-I" stop.
  EXPECT_EQ(outcome.status, 255) << outcome.output;
  EXPECT_TRUE(std::regex_search(outcome.output,
                                std::regex(R"(RMA-14-052 ZRmaster: the workload has errors, terminating\n)"
                                           R"(\*\*\* ZRmaster Exiting \(\d+ errors, \d+ warnings?\)\n\n$)")))
      << outcome.output;
}

TEST_F(WdlReadingSystemTest, TheFiftiethWorkloadErrorIsFatal) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Start_time = 1\n";
  const std::string file = write("many.wdl", text);
  const Outcome outcome = run({"-I", "x", file});
  EXPECT_EQ(outcome.status, 255) << outcome.output;
  EXPECT_NE(outcome.output.find("RMA-16-005"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find(file + "(49): RMA-15-085"), std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find(file + "(52): RMA-15-085"), std::string::npos) << outcome.output;
}

TEST_F(WdlReadingSystemTest, DebugDumpShowsWhatWasRead) {
  const Outcome outcome = run({"-d", "-I", "x", corpus("objects.wdl")});
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  for (const char *expected : {"down_node():\n", "\tType: 0x0010 (SYNC POINT) login\n", "\tTransactor = orders\n",
                               "Transactor 0 (orders): type 2, rate 30, unit 2, distribution 3, iat_pct_range 20\n",
                               "Sync point 0 (login): rendezvous_timeout 60", "Jobclass buyer: schedule 0x"})
    EXPECT_NE(outcome.output.find(expected), std::string::npos) << expected << "\n" << outcome.output;
}
}  // namespace
