// Reading workload files: the settled user count, run order and clamped
// counts, the per-user checks, several files in order, the "-m" path
// through the staged VURor (definitions, markers, the master-log copy, a
// failing preprocessor, private temporaries) and the fatal file errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/install_root.h"
#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/symbols/run_parameters.h"

// Writes small workload files into a private folder, reads them through the reader and checks the
// settled figures, the messages and whether the run was ended. The fixture builds a new workload
// before each test and makes that folder the TMPDIR, so the preprocessor's temporary output lands
// there too. Most tests go through read_files, which returns the captured standard error and
// leaves the ending reason in ended_. The figures are read afterwards from the reader's and the
// objects' accessors, and remain readable after a run that ended in errors.
extern char **environ;

namespace {

// Thrown in place of ending the process, so that a fatal error unwinds into the test with its
// reason.
struct Terminated {
    int reason;
};
void throwing_handler(int reason) { throw Terminated{reason}; }

class WorkloadReader : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is handed to init_wdl_workload below, so this variable is taken out of
        // it first.
        unsetenv("WDL_symbols");
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        reset_workload_reader_for_tests();
        // Set after the diagnostics are reset and before anything is read; the tests that reset
        // the diagnostics midway set it again in the same way.
        set_termination_handler(throwing_handler);
        init_wdl_workload(environ);
        init_vuror_cmd();
        char pattern[] = "/tmp/wdl-reader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // temporary_folder looks TMPDIR up at each call, so setting it here is enough to place
        // later preprocessor output in dir_.
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        close_master_log();
        // Closes the input and unlinks a leftover preprocessor output while dir_ still exists; the
        // folder itself goes last.
        reset_workload_reader_for_tests();
        clear_wdl_workload();
        unsetenv("TMPDIR");
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    // A file that cannot be opened reads as an empty text, not as a failure.
    std::string read(const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads the files; returns standard error. A workload read with errors
    // ends the program: ended_ then holds the reason.
    std::string read_files(const std::vector<std::string> &files, bool preprocessed = false) {
        set_workload_files(files);
        set_workload_preprocessed(preprocessed);
        // Cleared for each read, so an empty ended_ means that this read came to its normal end.
        ended_.reset();
        testing::internal::CaptureStderr();
        try {
            read_workload();
        } catch (const Terminated &t) {
            // What was settled before the throw is kept, and the capture below is still closed
            // properly.
            ended_ = t.reason;
        }
        return testing::internal::GetCapturedStderr();
    }
    std::size_t count_of(const std::string &text, const std::string &what) {
        std::size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches count: "aa" is
        // found twice in "aaa".
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    std::string dir_;
    std::optional<int> ended_;
};

// Every user runs one delay: a workload without errors.
const std::string kTasks = "ASSIGN tasks TO users: ALL = [DELAY(1)]\n";

TEST_F(WorkloadReader, TerminationCountsAreClampedToTheUserCount) {
    std::string err = read_files({write("a.wdl", "N_users = 10\nNormal_term_cnt = 4\n")});
    EXPECT_EQ(workload_user_count(), 10);
    EXPECT_EQ(int_param(IntParam::Total_term_cnt).value, 10);
    EXPECT_EQ(int_param(IntParam::Abnormal_term_cnt).value, 10);
    EXPECT_EQ(int_param(IntParam::Start_group_size).value, 10);
    EXPECT_EQ(int_param(IntParam::Normal_term_cnt).value, 4);
    EXPECT_EQ(workload_run_order(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The unassigned Execution_list now reads "1 THRU 10".
    const ListParamRecord &list = execution_list_param();
    ASSERT_EQ(list.item_count, 1);
    EXPECT_EQ(list.items[0].type, ITEM_RANGE);
    EXPECT_EQ(list.items[0].first, 1);
    EXPECT_EQ(list.items[0].second, 10);
    // No user has lines or a task.
    EXPECT_EQ(count_of(err, "RMA-14-051 warning: user "), 10u) << err;
    EXPECT_EQ(count_of(err, "RMA-15-132 user "), 10u) << err;
    EXPECT_NE(err.find("a.wdl(3): RMA-15-132 user 10 has no task\n"), std::string::npos) << err;
    // Then the run does not start.
    EXPECT_EQ(ended_, -1);
    EXPECT_NE(err.find("RMA-14-052 ZRmaster: the workload has errors, terminating\n"), std::string::npos) << err;
}

// Users 1 and 2 share one schedule naming "s", which gives 2; user 3 alone reaches "u", inside the
// transactor, which gives 1. The number of a sync point serves as the index into the counts.
TEST_F(WorkloadReader, UsersAreCountedPerSyncPointAndTransactor) {
    std::string err = read_files({write("s.wdl",
                                        "N_users = 3\n"
                                        "ASSIGN lines TO users: 1 THRU 3 = 1, 2, 3\n"
                                        "ASSIGN trans_type TO transactors: \"t\" = \"INDEPENDENT\"\n"
                                        "ASSIGN tasks TO users: {\n"
                                        "  1 THRU 2 = [SYC(\"s\") ; DELAY(1)]\n"
                                        "  3 = [TRANSACTOR \"t\" (DELAY(1) ; SYC(\"u\"))]\n"
                                        "}\n")});
    EXPECT_EQ(master_error_count(), 0) << err;
    EXPECT_EQ(master_warning_count(), 0) << err;
    ASSERT_EQ(sync_point_user_counts().size(), 2u);
    EXPECT_EQ(sync_point_user_counts()[find_sync_point("s")->number], 2);
    EXPECT_EQ(sync_point_user_counts()[find_sync_point("u")->number], 1);
    ASSERT_EQ(transactor_user_counts().size(), 1u);
    EXPECT_EQ(transactor_user_counts()[0], 1);
}

// All three users have GUIs and none is placed on a host. The message comes when the running count
// reaches exactly 2, so user 3 adds no second error.
TEST_F(WorkloadReader, SecondUserWithGuisOnTheMasterIsAnError) {
    std::string err = read_files({write("g.wdl",
                                        "N_users = 3\n"
                                        "ASSIGN lines TO users: 1 THRU 3 = 1, 2, 3\n"
                                        "ASSIGN tasks TO users: ALL = [DELAY(1)]\n"
                                        "ASSIGN GUIs TO users: ALL = \"desk\"\n")});
    EXPECT_EQ(count_of(err, "RMA-15-131 "), 1u) << err;
    EXPECT_NE(err.find("RMA-15-131 user 2 is a second user with GUIs on the master computer\n"), std::string::npos);
    EXPECT_EQ(master_error_count(), 1);
}

// Both variables are made but no script uses them: 2 made and 2 unused brings the named count to
// 0, with one warning for each.
TEST_F(WorkloadReader, SharedVariablesThatNoScriptUsesAreNotCounted) {
    std::string err = read_files({write("v.wdl",
                                        "N_users = 1\nASSIGN lines TO users: 1 = 1\n"
                                        "ASSIGN tasks TO users: ALL = [DELAY(1)]\n"
                                        "SHARED hits = 0\nSHARED misses = 4\n")});
    EXPECT_EQ(count_of(err, "warning: "), 2u) << err;
    EXPECT_EQ(master_warning_count(), 2);
    EXPECT_EQ(named_shared_variable_count(), 0);
    EXPECT_EQ(total_shared_variable_count(), 0);
}

// The list holds 2, 1, 3, 4 and 5, so the run shrinks from 8 users to 5 before the users are
// checked. The last complaint about a missing task is therefore for user 5.
TEST_F(WorkloadReader, ShortExecutionListLowersTheUserCount) {
    std::string err = read_files({write("e.wdl", "N_users = 8\nExecution_list = 2, 1, 3 THRU 5\n")});
    EXPECT_NE(err.find("RMA-15-129 Execution_list holds 5 users, fewer than the 8 users of the run\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(workload_user_count(), 5);
    EXPECT_EQ(workload_run_order(), (std::vector<int>{2, 1, 3, 4, 5}));
    EXPECT_NE(err.find("RMA-15-132 user 5 has no task\n"), std::string::npos) << err;
}

// Here the list is longer than the run, which is no error: users 6 to 8 are dropped both from the
// reader's own vector and from the userlist kept by the objects. The users have no lines, but that
// is a warning and does not end the run.
TEST_F(WorkloadReader, LongExecutionListIsCutToTheUserCount) {
    read_files({write("e.wdl", "N_users = 5\nExecution_list = 1 THRU 8\n" + kTasks)});
    EXPECT_EQ(ended_, std::nullopt);
    EXPECT_EQ(workload_user_count(), 5);
    EXPECT_EQ(workload_run_order(), (std::vector<int>{1, 2, 3, 4, 5}));
    const Userlist *order = run_order();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->users.size(), 5u);
    EXPECT_TRUE(order->contains(5));
    EXPECT_FALSE(order->contains(6));
    EXPECT_FALSE(order->contains(8));
    EXPECT_GE(workload_userlist_totals().entries, 5);
}

// The path is 260 characters, one more than allowed. Its length is checked after all reading, so
// the message names the last file and the line after its third newline; line numbers start again
// at 1 in each file.
TEST_F(WorkloadReader, FilesAreReadInOrderAndLaterForcedAssignmentsWin) {
    std::string err =
        read_files({write("one.wdl", "N_users = 2\nRun_time = 60\n"),
                    write("two.wdl", "Run_time := 90\n\nResults_dir = \"" + std::string(260, 'r') + "\"\n")});
    EXPECT_EQ(int_param(IntParam::Run_time).value, 90);
    EXPECT_NE(err.find("two.wdl(4): RMA-15-135 results directory"), std::string::npos) << err;
    EXPECT_NE(err.find(" is longer than 259 characters\n"), std::string::npos);
}

// The first workload has a user without a task and ends in an error, but the directory is settled
// before that point. The reset also clears the compatible-release setting, so it is given again
// before the second read, where the assigned directory must win over the default.
TEST_F(WorkloadReader, CompatibleReleaseDefaultsTheProgramDirectory) {
    set_workload_compatible_release(true);
    read_files({write("c.wdl", "N_users = 1\n")});
    EXPECT_EQ(std::string(str_param(StrParam::VUbin_dir).value), std::string(get_install_root()) + "/bin");
    reset_workload_reader_for_tests();
    init_wdl_workload(environ);
    set_workload_compatible_release(true);
    read_files({write("d.wdl", "VUbin_dir = \"/opt/vu\"\n")});
    EXPECT_STREQ(str_param(StrParam::VUbin_dir).value, "/opt/vu");
}

// With any stop letters the shared variables are not settled; only "f"
// prints the first user.
TEST_F(WorkloadReader, StopLettersSkipTheSharedVariables) {
    // The workload has an unused shared variable that would otherwise give a warning; the empty
    // standard error shows that the settling was skipped and not just silent.
    for (const char *letters : {"f", "x", "A"}) {
        reset_workload_reader_for_tests();
        reset_master_diagnostics_for_tests();
        set_termination_handler(throwing_handler);
        init_wdl_workload(environ);
        set_stop_letters(letters);
        testing::internal::CaptureStdout();
        std::string err =
            read_files({write("f.wdl", "N_users = 1\nASSIGN lines TO users: 1 = 1\n" + kTasks + "SHARED hits = 0\n")});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), letters[0] == 'f' ? "First_user=0\n" : "") << letters;
        EXPECT_EQ(err, "") << letters;
        EXPECT_EQ(master_warning_count(), 0) << letters;
        EXPECT_EQ(named_shared_variable_count(), 0) << letters;
        EXPECT_EQ(ended_, std::nullopt) << letters;
    }
}

// Step 13 comes before the listings: a workload with errors lists nothing.
TEST_F(WorkloadReader, AWorkloadWithErrorsEndsBeforeTheListings) {
    // Listings are switched on so that an empty standard output proves the run ended before them.
    // The setting is not reset for the second half, which expects the listing to appear.
    set_master_verbosity("p");
    testing::internal::CaptureStdout();
    const std::string file =
        write("w.wdl", "N_users = 1\nASSIGN lines TO users: 1 = 1\n" + kTasks + "ASSIGN rand_seeds TO users: 1 = 0\n");
    std::string err = read_files({file});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ended_, -1);
    EXPECT_EQ(err, file +
                       "(5): RMA-15-010 0 is below the range of rand_seeds (1 to 2147483647)\n"
                       "RMA-14-052 ZRmaster: the workload has errors, terminating\n");
    // A warning alone does not stop the run.
    reset_workload_reader_for_tests();
    reset_master_diagnostics_for_tests();
    set_termination_handler(throwing_handler);
    init_wdl_workload(environ);
    testing::internal::CaptureStdout();
    // The seed is the highest value in the range, so it is accepted, and the missing lines of user
    // 1 give just a warning.
    err = read_files({write("v.wdl", "N_users = 1\n" + kTasks + "ASSIGN rand_seeds TO users: 1 = 2147483647\n")});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Run Parameters:"), std::string::npos);
    EXPECT_EQ(ended_, std::nullopt) << err;
    EXPECT_EQ(user_item(1).rand_seeds, 2147483647);
}

TEST_F(WorkloadReader, MissingFileIsFatalSystemError144) {
    set_workload_files({dir_ + "/none.wdl"});
    testing::internal::CaptureStderr();
    errno = 0;
    // read_workload is called directly because read_files would catch the exception this test is
    // about.
    EXPECT_THROW(read_workload(), Terminated);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RMA-18-144 cannot open the workload file " + dir_ + "/none.wdl, No such file"),
              std::string::npos)
        << err;
}

TEST_F(WorkloadReader, PreprocessedFilesUseDefinitionsAndNameTheirSources) {
    vuror_cmd_add_define("USERS=3");
    write("inc.wdl", "\nRun_time = 70000\nSeed = 5\n");
    // The space in the file name shows that the source reaches the preprocessor as one argument.
    // USERS is replaced by 3 through the definition added above.
    std::string main_file = write("main file.wdl", "N_users = USERS\n#include \"inc.wdl\"\n");
    std::string err = read_files({main_file}, true);
    EXPECT_EQ(workload_user_count(), 3);
    // The error of line 2 of the included file is reported when the next
    // token (line 3) completes its statement, under the included file's name.
    EXPECT_NE(err.find(dir_ + "/inc.wdl(3): RMA-15-086"), std::string::npos) << err;
    EXPECT_EQ(int_param(IntParam::Seed).value, 5);
    // The last temporary output stays until termination removes it.
    remove_preprocessor_output();
    // grep -c exits with 1 when it counts nothing, which is the wanted result here, so "|| true"
    // keeps the command's status 0.
    std::string command = "ls -A '" + dir_ + "' | grep -c zr-vuror > '" + dir_ + "/count' || true";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read(dir_ + "/count"), "0\n");
}

TEST_F(WorkloadReader, PreprocessorErrorsReachTheLogAndStandardErrorAndFailureIsFatal) {
    std::string log = dir_ + "/master.log";
    open_master_log(log.c_str(), false);
    // Written before the preprocessor runs and then looked for in both places: it must be in the
    // log but not on standard error, because just the part that the log grew by is copied.
    master_print("before\n");
    vuror_cmd_add_log();
    std::string bad = write("bad.wdl", "#ifdef X\n");
    set_workload_files({bad});
    set_workload_preprocessed(true);
    testing::internal::CaptureStderr();
    EXPECT_THROW(read_workload(), Terminated);
    std::string err = testing::internal::GetCapturedStderr();
    std::string vuror_text = "VURor: " + bad + "(1): #ifdef or #ifndef without #endif\n";
    EXPECT_EQ(err.find("before"), std::string::npos) << err;
    EXPECT_NE(err.find(vuror_text), std::string::npos) << err;
    EXPECT_NE(err.find("RMA-18-901 VURor ended with exit status 1 on " + bad + "\n"), std::string::npos) << err;
    std::string logged = read(log);
    // rfind with position 0 tests for a beginning: the master's own line has to come first in the
    // log, followed directly by the preprocessor's text.
    EXPECT_EQ(logged.rfind("before\n" + vuror_text, 0), 0u) << logged;
}

TEST_F(WorkloadReader, FilesThatPreprocessToNothingAddNothing) {
    // The first file yields no statement and is skipped, and the reader goes on to the second
    // within the same call.
    read_files({write("empty.wdl", "#define X 1\n"), write("n.wdl", "N_users = 2\n")}, true);
    EXPECT_EQ(workload_user_count(), 2);
}

TEST_F(WorkloadReader, AuthenticationDatapoolIsAskedOnce) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The datapool is looked for in the current folder, so the test moves there and returns at the
    // end.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(auth_datapool_present(), 0);
    // The text is 17 bytes long, just over the 16 that a datapool needs to count as present.
    write("ZRAuthentication.csv", "user,password,xx\n");
    EXPECT_EQ(auth_datapool_present(), 0);  // kept from the first answer
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "RMA-14-075 warning: cannot examine the authentication datapool ./ZRAuthentication.csv"),
              1u)
        << err;
    // Forgets the kept answer, so the next question looks at the file again.
    reset_workload_reader_for_tests();
    EXPECT_EQ(auth_datapool_present(), 1);
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
