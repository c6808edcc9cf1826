// Relocation: files copied (and their warnings), directories moved with the
// user files kept when asked, the master log moved last, and a whole
// launched run's local results moved to the data store.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runmaster/diagnostics/master_log.h"
#include "runmaster/run/logmerge/log_merge.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "tests/fixtures/temp_folder.h"

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so the tests
// compare against non-empty text to prove that a file arrived.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat, so a symbolic link counts as existing by itself, even when its target is gone.
bool exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Every test works below its own temporary folder. temp_ is declared first and therefore destroyed
// last, after the capture and the path strings.
class Relocation : public ::testing::Test {
protected:
    zrtest::TempDir temp_;
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        root_ = temp_.path();
        reset_launch_settings();
        reset_log_merge_for_tests();
    }
    // The working directory is process-wide and one test moves it into a folder that relocation
    // then removes, so the absolute path saved in SetUp is restored here for the tests that
    // follow.
    void TearDown() override {
        reset_launch_settings();
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call. Parent folders must already exist: a failed open is not reported.
    void put(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    std::string cwd_, root_;
    launch_test::DiagnosticCapture capture_;
};

TEST_F(Relocation, FileCopiesAndTheirWarnings) {
    put(root_ + "/a", std::string(10000, 'q'));
    EXPECT_EQ(relocate_file((root_ + "/a").c_str(), (root_ + "/b").c_str()), 1);
    EXPECT_EQ(read_file(root_ + "/b"), std::string(10000, 'q'));
    struct stat info {};
    ASSERT_EQ(stat((root_ + "/b").c_str(), &info), 0);
    // The copy must give users outside the owner and group no permissions at all.
    EXPECT_EQ(info.st_mode & 07, 0u);

    // Each case fails for a different reason: no source, a folder as source, and a target whose
    // parent folder does not exist.
    struct Case {
        std::string from, to;
        const char *text;
    } cases[] = {
        {root_ + "/missing", root_ + "/c", "cannot open"},
        {root_, root_ + "/c", "is a directory"},
        {root_ + "/a", root_ + "/no/such/c", "relocation target"},
    };
    for (const Case &c : cases) {
        // The log grows across the cases, so the search starts at its length before the call; a
        // warning from an earlier case cannot satisfy a later one.
        std::size_t before = capture_.log_text().size();
        EXPECT_EQ(relocate_file(c.from.c_str(), c.to.c_str()), 0) << c.text;
        EXPECT_NE(capture_.log_text().find(c.text, before), std::string::npos) << c.text;
    }
    // A link is not followed out of the folder.
    ASSERT_EQ(symlink((root_ + "/a").c_str(), (root_ + "/link").c_str()), 0);
    // The link points to the readable file copied successfully above, so the 0 comes from the link
    // itself and not from its target.
    EXPECT_EQ(relocate_file((root_ + "/link").c_str(), (root_ + "/d").c_str()), 0);
    EXPECT_FALSE(exists(root_ + "/d"));
}

TEST_F(Relocation, DirectoryMovesOrKeepsUserFiles) {
    const std::string from = root_ + "/local", to = root_ + "/store";
    mkdir(from.c_str(), 0700);
    mkdir(to.c_str(), 0700);
    // Each file holds its own name as text, so a later read shows which source a moved file came
    // from.
    for (const char *name : {"u001", "d001", "e001", "perfdata.csv"}) put(from + "/" + name, name);
    launch_settings().keep_local = true;
    relocate_dir(from.c_str(), to.c_str(), false);
    EXPECT_TRUE(exists(to + "/e001"));
    EXPECT_TRUE(exists(to + "/perfdata.csv"));
    EXPECT_FALSE(exists(to + "/u001"));
    EXPECT_TRUE(exists(from + "/e001"));  // kept

    // The second pass runs over the same folders: e001 and perfdata.csv already exist in the
    // target, and u001, held back before, must now arrive for the source folder to end up empty.
    launch_settings().keep_local = false;
    relocate_dir(from.c_str(), to.c_str(), false);
    EXPECT_EQ(read_file(to + "/u001"), "u001");
    EXPECT_FALSE(exists(from));  // emptied and removed
}

TEST_F(Relocation, LaunchedRunResultsMoveToTheDataStore) {
    // Local:  <root>/local/{perfdata,agentlogfiles,attachedlogfiles/0}, test.log
    // Store:  <root>/store/{perfdata,agentlogfiles}, test.log
    const std::string local = root_ + "/local", store = root_ + "/store";
    // Parents come before children because mkdir makes one level only. The store gets no
    // attachedlogfiles folder, so the relocation has to create it along with its subfolder 0.
    for (const std::string &d : {local, local + "/perfdata", local + "/agentlogfiles", local + "/attachedlogfiles",
                                 local + "/attachedlogfiles/0", store, store + "/perfdata", store + "/agentlogfiles"})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    put(local + "/perfdata/d00", "data");
    put(local + "/perfdata/master.log", "");
    put(local + "/agentlogfiles/u00", "logs");
    put(local + "/attachedlogfiles/0/shot.png", "png");
    put(local + "/test.log", "testlog");
    // Only the perfdata folders and the test logs are named here; the agentlogfiles and
    // attachedlogfiles folders have no setting of their own in this test and are expected to move
    // as siblings of perfdata.
    LaunchSettings &s = launch_settings();
    s.local_relocation = true;
    s.local_side_made = true;
    s.local_userlogdir_path = local + "/perfdata";
    s.userlogdir_path = store + "/perfdata";
    s.local_masterlogfile_path = local + "/test.log";
    s.masterlogfile_path = store + "/test.log";
    // The fixture's log path is remembered because the test switches the master log to a file
    // inside the folder being moved, which makes the relocation handle a log that is in use.
    const std::string capture_log = master_log_path();
    close_master_log();
    open_master_log((local + "/perfdata/master.log").c_str(), false);

    relocate_results(false);

    // Read before the log is switched back: the path shows that the relocation left the master
    // logging to the store's copy.
    const std::string moved_log = master_log_path();
    close_master_log();
    open_master_log(capture_log.c_str(), true);
    EXPECT_EQ(moved_log, store + "/perfdata/master.log");
    EXPECT_EQ(read_file(store + "/perfdata/d00"), "data");
    EXPECT_EQ(read_file(store + "/agentlogfiles/u00"), "logs");
    EXPECT_EQ(read_file(store + "/attachedlogfiles/0/shot.png"), "png");
    EXPECT_EQ(read_file(store + "/test.log"), "testlog");
    EXPECT_FALSE(exists(local)) << read_file(capture_log);
}

TEST_F(Relocation, AbortedRunOnlyRemovesLocalResults) {
    const std::string local = root_ + "/local", store = root_ + "/store";
    // No attachedlogfiles folder is made on the local side, which is what brings up the warning
    // checked below.
    for (const std::string &d :
         {local, local + "/perfdata", local + "/agentlogfiles", store, store + "/perfdata", store + "/agentlogfiles"})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    put(local + "/perfdata/d00", "data");
    put(local + "/agentlogfiles/u00", "logs");
    put(local + "/test.log", "testlog");
    LaunchSettings &s = launch_settings();
    s.local_relocation = true;
    s.local_side_made = true;
    s.local_userlogdir_path = local + "/perfdata";
    s.userlogdir_path = store + "/perfdata";
    s.local_masterlogfile_path = local + "/test.log";
    s.masterlogfile_path = store + "/test.log";
    // With true the local tree is still removed, but nothing may reach the store.
    relocate_results(true);
    EXPECT_NE(capture_.log_text().find("attached-files directory"), std::string::npos);  // warning 97
    EXPECT_FALSE(exists(store + "/perfdata/d00"));
    EXPECT_FALSE(exists(store + "/test.log"));
    EXPECT_FALSE(exists(local));
}

// The launch file's relative paths start in the folder it was read in, also
// after the merge changed into the local results; a run that ended while
// the launch file was read (no local side made) has nothing to relocate.
TEST_F(Relocation, RelativeLaunchPathsStartInTheRunFolder) {
    for (const char *d : {"/local", "/local/perfdata", "/local/agentlogfiles", "/store", "/store/perfdata"})
        ASSERT_EQ(mkdir((root_ + d).c_str(), 0700), 0) << d;
    put(root_ + "/local/perfdata/d00", "data");
    put(root_ + "/local/agentlogfiles/u00", "logs");
    put(root_ + "/local/test.log", "testlog");
    // local_side_made is left unset for the first call, so that call must neither move a file nor
    // log a warning, although relocation is switched on and all paths are filled in.
    LaunchSettings &s = launch_settings();
    s.local_relocation = true;
    s.run_folder = root_;
    s.local_userlogdir_path = "local/perfdata";
    s.userlogdir_path = "store/perfdata";
    s.local_masterlogfile_path = "local/test.log";
    s.masterlogfile_path = "store/test.log";

    relocate_results(false);
    EXPECT_TRUE(exists(root_ + "/local/perfdata/d00")) << "not made by this run: left alone";
    EXPECT_EQ(capture_.log_text(), "");

    s.local_side_made = true;
    // From here "local/perfdata" taken against the working directory would mean
    // <root>/local/perfdata/local/perfdata, which does not exist; only joining it to run_folder
    // finds the files. The working directory also lies inside the tree that must disappear.
    ASSERT_EQ(chdir((root_ + "/local/perfdata").c_str()), 0);  // where the merge leaves the master
    relocate_results(false);
    EXPECT_EQ(read_file(root_ + "/store/perfdata/d00"), "data");
    EXPECT_EQ(read_file(root_ + "/store/agentlogfiles/u00"), "logs");
    EXPECT_EQ(read_file(root_ + "/store/test.log"), "testlog");
    EXPECT_FALSE(exists(root_ + "/local"));
}

}  // namespace
