// The results directory: creation, the writable probe, the pre-removal
// driven by the previous run user list (with its damaged lines), names
// that could leave the folder, the attached-files directories, and where
// the results directories are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "tests/fixtures/event_log_builder.h"
#include "tests/fixtures/temp_folder.h"

namespace {

// Runs the results directory functions on real folders below a temporary root. The results folder
// is one level down, so the paths through ".." stay inside that root. Settings and the
// attached-files state outlive a single test, so they are reset around each one. Expected stops
// are compared as codes: 16 for user, 18 for system and 19 for internal errors, followed by the
// message number.
class ResultsDir : public ::testing::Test {
protected:
    zrtest::TempDir temp_;
    void SetUp() override {
        root_ = temp_.path();
        results_ = root_ + "/perfdata";
        reset_results_dir_for_tests();
        reset_launch_settings();
    }
    void TearDown() override {
        // Gives back the access that a test took away, so that the temporary tree can be deleted.
        std::system(("chmod -R u+rwx " + root_).c_str());
        reset_launch_settings();
        set_master_launch_mode(false);
    }
    void touch(const std::string &path) { std::ofstream(path) << "x"; }
    // lstat also finds a link whose target is gone.
    bool exists(const std::string &path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0;
    }
    // The mkdir result is ignored because a test may write the list more than once; each write
    // replaces the old text.
    void write_userlist(const std::string &text) {
        mkdir((root_ + "/agentlogfiles").c_str(), 0700);
        std::ofstream(root_ + "/agentlogfiles/run_userlist") << text;
    }
    std::string root_, results_;
    launch_test::DiagnosticCapture capture_;
};

TEST_F(ResultsDir, CreatedWhenMissingWithoutWorldAccess) {
    ASSERT_EQ(initresdir(results_, "eo"), 1);
    struct stat info {};
    ASSERT_EQ(stat(results_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask 07 picks the bits for other accounts. They are clear in 0750, so this holds under
    // whatever umask the test runs.
    EXPECT_EQ(info.st_mode & 07, 0u);
    EXPECT_EQ(initresdir(results_, ""), 0);    // no list needed without letters
    EXPECT_EQ(initresdir(results_, "eo"), 0);  // a missing agentlogfiles is no error
}

TEST_F(ResultsDir, PreRemovalFollowsThePreviousRunUserList) {
    ASSERT_EQ(mkdir(results_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/agentlogfiles").c_str(), 0700), 0);
    ASSERT_TRUE(
        zrtest::write_run_userlist(root_ + "/agentlogfiles/run_userlist", {{1, 'V'}, {12, 'G'}}, {"Local Computer"}));
    // e002 and o013 have user numbers that are not in the list, x001 and u001 have letters that
    // are not asked for; all four must stay.
    for (const char *name : {"e001", "o001", "e012", "o012", "e002", "x001", "o013", "u001"})
        touch(results_ + "/" + name);
    EXPECT_EQ(initresdir(results_, "eo"), 0);
    for (const char *gone : {"e001", "o001", "e012", "o012"}) EXPECT_FALSE(exists(results_ + "/" + gone)) << gone;
    for (const char *kept : {"e002", "x001", "o013", "u001"}) EXPECT_TRUE(exists(results_ + "/" + kept)) << kept;
}

TEST_F(ResultsDir, DamagedUserListLinesAreSkippedAndLettersStayInside) {
    ASSERT_EQ(mkdir(results_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/keep").c_str(), 0700), 0);
    touch(root_ + "/keep001");  // "../keep" + "001" if letters were trusted
    touch(results_ + "/e003");
    touch(results_ + "/e007");
    // -1 printed with %03d is "-01", so this is the file that would go if the negative number were
    // accepted.
    touch(results_ + "/e-01");
    // Line 3 is text, line 4 a negative number; the list then ends early.
    write_userlist("sched_user_group 9\n3V\nabc\n-1V\n7V\n");
    std::string line;
    // Of the letters "e/." only e makes file names. Damaged lines give warnings, so no fatal code
    // is expected.
    EXPECT_EQ(capture_.fatal_of([&] { initresdir(results_, "e/."); }), "");
    std::string log = capture_.log_text();
    EXPECT_NE(log.find("line 3 cannot be read"), std::string::npos) << log;
    EXPECT_NE(log.find("line 4 cannot be read"), std::string::npos) << log;
    EXPECT_NE(log.find("line 6 cannot be read"), std::string::npos) << log;
    EXPECT_EQ(log.find("line 7 cannot be read"), std::string::npos) << log;
    EXPECT_FALSE(exists(results_ + "/e003"));
    EXPECT_FALSE(exists(results_ + "/e007"));
    EXPECT_TRUE(exists(results_ + "/e-01"));
    EXPECT_TRUE(exists(root_ + "/keep001"));

    // The first word is skipped and "here" is no number, so the count is missing: a warning, and
    // nothing is removed.
    write_userlist("nothing here\n");
    EXPECT_EQ(capture_.fatal_of([&] { initresdir(results_, "e"); }), "");
    EXPECT_NE(capture_.log_text().find("user count of the run user list"), std::string::npos);
}

TEST_F(ResultsDir, ProbeKeepsAnEarlierUserFile) {
    ASSERT_EQ(mkdir(results_.c_str(), 0700), 0);
    std::ofstream(results_ + "/e001") << "earlier errors";
    EXPECT_EQ(directory_is_writable(results_), 1);
    std::ifstream in(results_ + "/e001");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "earlier errors");
    EXPECT_EQ(directory_is_empty(results_), 0);
    // A plain file and a missing path both answer 0 instead of stopping the run.
    EXPECT_EQ(directory_is_writable(results_ + "/e001"), 0);
    EXPECT_EQ(directory_is_empty(results_ + "/none"), 0);
}

TEST_F(ResultsDir, FatalErrorsOfTheResultsDirectory) {
    // A plain file stands where the directory should be.
    touch(results_);
    EXPECT_EQ(capture_.fatal_of([&] { initresdir(results_, ""); }), "16-016");
    // The path leads through that plain file, so stat fails with an error other than ENOENT and no
    // mkdir is tried.
    EXPECT_EQ(capture_.fatal_of([&] { initresdir(results_ + "/sub/deeper", ""); }), "18-009");
    // Root passes the permission checks, so these cases would not fail for it.
    if (geteuid() != 0) {
        std::string locked = root_ + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        EXPECT_EQ(capture_.fatal_of([&] { initresdir(locked, ""); }), "18-005");
        write_userlist("");
        // The list exists but cannot be opened. Only a missing list is passed over, so this must
        // stop with error 6.
        chmod((root_ + "/agentlogfiles/run_userlist").c_str(), 0);
        std::string other = root_ + "/other";
        ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
        EXPECT_EQ(capture_.fatal_of([&] { initresdir(other, "e"); }), "18-006");
    }
}

TEST_F(ResultsDir, AttachedFilesDirectories) {
    const std::string base = root_ + "/attached";
    EXPECT_EQ(attached_files_dir(base, -1), base);
    EXPECT_EQ(attached_files_dir(base, 0), base + "/0");
    EXPECT_EQ(attached_files_dir(base, 3), base + "/3");
    EXPECT_EQ(attached_files_dir(base, 3), base + "/3");  // existing, empty: fine
    // One file left in the folder is enough to refuse it on the next call.
    touch(base + "/3/left.txt");
    EXPECT_EQ(capture_.fatal_of([&] { attached_files_dir(base, 3); }), "16-182");
    touch(base + "/7");
    EXPECT_EQ(capture_.fatal_of([&] { attached_files_dir(base, 7); }), "16-183");
    EXPECT_EQ(capture_.fatal_of([&] { attached_files_dir(std::string(258, 'a'), 1); }), "16-181");
    // Only folder 0 is removed; folder 3 stays.
    remove_attached_files_dir0();
    EXPECT_FALSE(exists(base + "/0"));
    EXPECT_TRUE(exists(base + "/3"));
}

// A run whose master was killed left its numbered folders: the empty ones
// go when the next run makes sure of the base, one that holds files stops
// that run.
TEST_F(ResultsDir, EmptyNumberedFoldersOfAnEndedRunGoBeforeTheBaseIsChecked) {
    const std::string base = root_ + "/attached";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    for (const char *name : {"/0", "/12", "/notes"}) ASSERT_EQ(mkdir((base + name).c_str(), 0700), 0);
    // The empty folders 0 and 12 go even though the call still stops because of "notes".
    EXPECT_EQ(capture_.fatal_of([&] { attached_files_dir(base, -1); }), "16-182");
    EXPECT_FALSE(exists(base + "/0"));
    EXPECT_FALSE(exists(base + "/12"));
    EXPECT_TRUE(exists(base + "/notes"));  // not a folder of a computer: kept, and the base is not empty
    ASSERT_EQ(rmdir((base + "/notes").c_str()), 0);
    ASSERT_EQ(mkdir((base + "/0").c_str(), 0700), 0);
    touch(base + "/0/kept.txt");
    EXPECT_EQ(capture_.fatal_of([&] { attached_files_dir(base, -1); }), "16-182");
    EXPECT_TRUE(exists(base + "/0/kept.txt"));
    ASSERT_EQ(unlink((base + "/0/kept.txt").c_str()), 0);
    // With its file gone, folder 0 is empty again and no longer stops the base from being
    // accepted.
    EXPECT_EQ(attached_files_dir(base, -1), base);
}

// A launched run names its attached-files folder from a relative results
// directory and removes folder 0 after the merge changed into the results.
TEST_F(ResultsDir, AttachedFilesFolderMadeRelativeIsRemovedFromAnotherFolder) {
    // The working folder belongs to the whole process, so it is saved here and restored before the
    // last checks.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(mkdir(results_.c_str(), 0700), 0);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    const std::string base = "perfdata/../attachedlogfiles";
    attached_files_dir(base, -1);
    EXPECT_EQ(attached_files_dir(base, 0), base + "/0");
    // From inside the results folder the relative base no longer leads to the same place, so the
    // removal has to use the path from the root.
    ASSERT_EQ(chdir(results_.c_str()), 0);
    remove_attached_files_dir0();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(exists(root_ + "/attachedlogfiles/0"));
    EXPECT_TRUE(exists(root_ + "/attachedlogfiles"));
}

TEST_F(ResultsDir, WhereTheResultsDirectoriesAre) {
    EXPECT_EQ(results_directory(), ".");
    EXPECT_EQ(local_results_directory(), ".");
    set_master_launch_mode(true);
    EXPECT_EQ(capture_.fatal_of([] { results_directory(); }), "19-192");
    LaunchSettings &s = launch_settings();
    s.userlogdir_path = "/store/perfdata";
    EXPECT_EQ(results_directory(), "/store/perfdata");
    EXPECT_EQ(local_results_directory(), "/store/perfdata");
    s.local_relocation = true;
    // results_directory() would fall back to the launch path here, but the local variant insists
    // on a local path.
    EXPECT_EQ(capture_.fatal_of([] { local_results_directory(); }), "19-337");
    s.local_userlogdir_path = "/local/perfdata";
    EXPECT_EQ(local_results_directory(), "/local/perfdata");
    EXPECT_EQ(results_directory(), "/local/perfdata") << "relocated results are written locally";
}

}  // namespace
