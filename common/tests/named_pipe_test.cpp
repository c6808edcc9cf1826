/*
 * Checks name mapping, folder checks and FIFO creation on the real file system. The fixture gives
 * each test a new folder under /tmp and points ZR_PIPE_DIR at a subfolder that does not exist yet,
 * so either the mapping creates it or the test puts its own there first. The settings are reread
 * after each change of that variable, because pipe_folder uses the stored value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/named_pipe.h"
#include "common/settings/common_settings.h"

namespace {

class NamedPipe : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/zr-pipe-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        setenv("ZR_PIPE_DIR", (base_ + "/pipes").c_str(), 1);
        read_common_settings();
    }
    void TearDown() override {
        unsetenv("ZR_PIPE_DIR");
        read_common_settings();
        std::string cmd = base_ + "/pipes";
        // rmdir removes only empty folders, so the order is FIFO, pipe folder, base. A test that
        // creates a FIFO under another name has to remove it itself.
        unlink((cmd + "/VUCOMPILERPIPE").c_str());
        rmdir(cmd.c_str());
        rmdir(base_.c_str());
    }
    std::string base_;
};

TEST_F(NamedPipe, MapsBothFormsToOneFifoPath) {
    std::string error;
    struct {
        const char *name;
        const char *mapped;
    } cases[] = {
        {"\\\\.\\PIPE\\VUCOMPILERPIPE", "/VUCOMPILERPIPE"},
        {"//./PIPE/VUCOMPILERPIPE", "/VUCOMPILERPIPE"},
        {"//./pipe/LAUNCHPIPE001", "/LAUNCHPIPE001"},
        {"\\\\.\\Pipe\\LAUNCHPIPE2", "/LAUNCHPIPE2"},
    };
    for (auto &c : cases) {
        EXPECT_TRUE(is_named_pipe_name(c.name)) << c.name;
        auto path = map_pipe_path(c.name, &error);
        ASSERT_TRUE(path.has_value()) << c.name << ": " << error;
        EXPECT_EQ(*path, base_ + "/pipes" + c.mapped);
    }
    // Mapping a name creates the folder as a side effect, here with mode 0700.
    struct stat st {};
    ASSERT_EQ(stat((base_ + "/pipes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NamedPipe, OtherNamesStandAsTheyAre) {
    std::string error;
    // Near misses: a longer word than PIPE, no separator after it, a host other than '.', and
    // mixed separators.
    for (const char *name : {"listing.txt", "/tmp/x", "//./PIPES/X", "\\\\.\\PIPE", "//x/PIPE/Y", "\\\\.\\PIPE/X"}) {
        EXPECT_FALSE(is_named_pipe_name(name)) << name;
        EXPECT_EQ(map_pipe_path(name, &error).value_or(""), name);
    }
}

TEST_F(NamedPipe, RejectsNamesThatLeaveTheFolder) {
    std::string error;
    // These do carry the pipe prefix, so they must be refused with a reason and not passed through
    // as ordinary file names.
    for (const char *name :
         {"//./PIPE/", "//./PIPE/..", "//./PIPE/.", "//./PIPE/a/b", "\\\\.\\PIPE\\..\\x", "//./PIPE/a\\b"}) {
        EXPECT_FALSE(map_pipe_path(name, &error).has_value()) << name;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(NamedPipe, RefusesAFolderOthersCanWrite) {
    std::string folder = base_ + "/pipes";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask: with 022, 0777 becomes 0755, which would be accepted.
    // chmod sets the write bits regardless.
    chmod(folder.c_str(), 0777);
    std::string error;
    EXPECT_FALSE(map_pipe_path("//./PIPE/X", &error).has_value());
    EXPECT_NE(error.find("not a private folder"), std::string::npos);
}

TEST_F(NamedPipe, CreatesAndReplacesTheFifo) {
    std::string error;
    auto path = map_pipe_path("//./PIPE/VUCOMPILERPIPE", &error);
    ASSERT_TRUE(path.has_value()) << error;
    ASSERT_EQ(create_pipe_fifo(*path), 0);
    ASSERT_EQ(create_pipe_fifo(*path), 0);  // a FIFO left by an earlier run
    struct stat st {};
    ASSERT_EQ(stat(path->c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Runs without the fixture, since it needs ZR_PIPE_DIR unset. TMPDIR is read straight from the
// environment, so changing it needs no reread.
TEST(NamedPipeDefault, PrivateFolderPerUser) {
    unsetenv("ZR_PIPE_DIR");
    read_common_settings();
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(pipe_folder(), "/var/tmp/zr-pipes-" + std::to_string(geteuid()));
    unsetenv("TMPDIR");
    EXPECT_EQ(pipe_folder(), "/tmp/zr-pipes-" + std::to_string(geteuid()));
}

}  // namespace
