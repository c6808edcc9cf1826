// The local merge: user logs written with evlog (one of them byte-swapped)
// merged into d00/u00 with the user-start offsets at blob offset 24
// rewritten, empty and missing logs, stale merge files, the busy-log wait
// bounded by the cleanup time, the inserts of u00 read back through the
// test log, the copy's own errors, and the GUI log table.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/logmerge/log_merge.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "tests/fixtures/event_log_builder.h"
#include "tests/fixtures/temp_folder.h"

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Writes user n's log (a user start, one command whose text of data_size
// bytes goes to the data file, the user end).
void write_user(const std::string &dir, int n, std::size_t data_size) {
    zrtest::UserLogBuilder user(dir, n);
    user.user_start("user" + std::to_string(n), 1000 + n);
    zrtest::CommandEvent command;
    command.text = std::string(data_size, static_cast<char>('a' + n));
    if (data_size > 0) user.command(command);
    user.user_end(0);
    ASSERT_EQ(user.finish(), EVLOG_OK);
}

// The user-start base offsets of a merged log, read through the reader.
std::vector<uint32_t> base_offsets(const std::string &path) {
    std::vector<uint32_t> out;
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_OK);
    for (unsigned short s = LogGetFirstEvent(); s == EVLOG_OK; s = LogGetNextEvent()) {
        uint32_t size = 0;
        void *blob = nullptr;
        if (LogGetBlobSize(&size) == EVLOG_OK && size >= 28 && LogGetBlobPtr(&blob) == EVLOG_OK &&
            static_cast<uint8_t *>(blob)[0] == '+') {
            uint32_t offset;
            std::memcpy(&offset, static_cast<uint8_t *>(blob) + 24, 4);
            out.push_back(offset);
        }
    }
    LogClose();
    return out;
}

class LocalMerge : public ::testing::Test {
protected:
    zrtest::TempDir temp_;
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        root_ = temp_.path();
        results_ = root_ + "/perfdata";
        ASSERT_EQ(mkdir(results_.c_str(), 0700), 0);
        reset_launch_settings();
        reset_log_merge_for_tests();
        reset_test_log_for_tests();
        launch_settings().userlogdir_path = results_;
    }
    void TearDown() override {
        reset_log_merge_for_tests();
        reset_test_log_for_tests();
        reset_launch_settings();
        set_master_launch_mode(false);
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
    }
    std::string results(const char *name) const { return results_ + "/" + name; }
    std::string cwd_, root_, results_;
    launch_test::DiagnosticCapture capture_;
};

TEST_F(LocalMerge, UsersMergeWithTheirDataOffsets) {
    write_user(results_, 1, 500);
    write_user(results_, 2, 300);
    write_user(results_, 3, 0);             // no data file: its offset stays as written
    std::ofstream(results("u004")) << "x";  // one byte: empty
    // User 2's log as a computer of the other byte order wrote it.
    ASSERT_EQ(zrtest::write_byte_swapped_twin(results("u002"), results("u002.swapped")), EVLOG_OK);
    ASSERT_EQ(std::rename(results("u002.swapped").c_str(), results("u002").c_str()), 0);
    std::vector<uint32_t> log_sizes;
    for (const char *u : {"u001", "u002", "u003"})
        log_sizes.push_back(static_cast<uint32_t>(read_file(results(u)).size()) - 1);
    const std::string data = read_file(results("d001")) + read_file(results("d002"));
    // Stale merge files of an earlier run.
    mkdir((root_ + "/agentlogfiles").c_str(), 0700);
    std::ofstream(root_ + "/agentlogfiles/u00") << std::string(999, 's');
    std::ofstream(results("d00")) << std::string(999, 's');

    open_local_merge_files(5);
    for (int n = 1; n <= 5; ++n) merge_local_user_logs(n, 0);
    close_local_merge_files();

    EXPECT_EQ(read_file(results("d00")), data);
    EXPECT_EQ(merged_data_bytes(), 800u);
    EXPECT_EQ(merged_log_sizes(), log_sizes);
    const std::string u00 = root_ + "/agentlogfiles/u00";
    EXPECT_EQ(read_file(u00).size(), log_sizes[0] + log_sizes[1] + log_sizes[2]);
    for (const char *gone : {"u001", "d001", "u002", "d002", "u003", "u004"})
        EXPECT_FALSE(exists(results(gone))) << gone;
    struct stat info {};
    ASSERT_EQ(stat(u00.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07, 0u);

    // The inserts of u00 lead the test log's reader to every merged user.
    launch_settings().log_events = true;
    const std::string test_log = root_ + "/test.log";
    ASSERT_EQ(open_test_log(test_log.c_str()), 0);
    insert_local_logs("localhost");
    ASSERT_EQ(close_test_log(), 0);
    ASSERT_EQ(LogOpen(test_log.c_str(), EVLOG_MODE_READ), EVLOG_OK);
    uint32_t users = 0;
    EXPECT_EQ(LogGetTotalUsers(&users), EVLOG_OK);
    EXPECT_EQ(users, 3u);
    int events = 0;
    unsigned short s = LogGetFirstEvent();
    for (; s == EVLOG_OK; s = LogGetNextEvent()) ++events;
    EXPECT_EQ(s, EVLOG_END_OF_LOG);
    EXPECT_GT(events, 9);
    LogClose();
    EXPECT_EQ(base_offsets(test_log), (std::vector<uint32_t>{0, 500, 0}));
}

// A merge that cannot write (a full disk) is a fatal error, and no user's
// files are removed: what was measured stays where the users wrote it.
TEST_F(LocalMerge, MergeThatCannotWriteKeepsEveryUsersFiles) {
    for (int n = 1; n <= 3; ++n) write_user(results_, n, 3000);
    open_local_merge_files(3);
    // Files of this process may not grow beyond 4000 bytes: the second
    // user's data no longer fits into "d00".
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string line;
    const std::string fatal = capture_.fatal_of(
        [] {
            for (int n = 1; n <= 3; ++n) merge_local_user_logs(n, 0);
            close_local_merge_files();
        },
        &line);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(fatal, "18-199") << line;
    for (const char *kept : {"u001", "d001", "u002", "d002", "u003", "d003"})
        EXPECT_TRUE(exists(results(kept))) << kept;
}

TEST_F(LocalMerge, KeptResultsStayAndAnEmptyDataFileIsRemoved) {
    launch_settings().keep_local = true;
    write_user(results_, 1, 0);
    open_local_merge_files(1);
    merge_local_user_logs(1, 0);
    close_local_merge_files();
    EXPECT_TRUE(exists(results("u001")));
    EXPECT_FALSE(exists(results("d00")));
    EXPECT_EQ(merged_log_sizes().size(), 1u);
}

TEST_F(LocalMerge, NoLocalUsersInsertNothing) {
    launch_settings().log_events = true;
    const std::string test_log = root_ + "/test.log";
    EXPECT_EQ(capture_.fatal_of([] { insert_local_logs("localhost"); }), "19-277");
    open_local_merge_files(0);
    close_local_merge_files();
    EXPECT_FALSE(exists(results("d00")));
    EXPECT_EQ(read_file(root_ + "/agentlogfiles/u00"), "");
    ASSERT_EQ(open_test_log(test_log.c_str()), 0);
    insert_local_logs("localhost");
    ASSERT_EQ(close_test_log(), 0);
    ASSERT_EQ(LogOpen(test_log.c_str(), EVLOG_MODE_READ), EVLOG_OK);
    EXPECT_EQ(LogGetFirstEvent(), EVLOG_OK);  // the header only
    EXPECT_EQ(LogGetNextEvent(), EVLOG_END_OF_LOG);
    LogClose();
}

TEST_F(LocalMerge, BusyLogWaitIsBoundedByTheCleanupTime) {
    write_user(results_, 7, 10);
    // A writer still holds user 7's log.
    ASSERT_EQ(LogFileOpen(results("u007").c_str(), EVLOG_MODE_APPEND), EVLOG_OK);
    open_local_merge_files(1);
    std::string line;
    EXPECT_EQ(capture_.fatal_of([] { merge_local_user_logs(7, 1); }, &line), "19-273");
    EXPECT_NE(line.find("u007"), std::string::npos) << line;
    // The second and later users share what is left: none.
    EXPECT_EQ(capture_.fatal_of([] { merge_local_user_logs(7, 1); }), "19-273");
    LogFileClose();
    merge_local_user_logs(7, 1);
    EXPECT_EQ(merged_log_sizes().size(), 1u);
}

TEST_F(LocalMerge, CopyOfBadLogsAndUnknownRecords) {
    void *image = nullptr;
    uint32_t size = 0;
    unsigned short code = 0;
    EXPECT_EQ(copy_user_log("", false, -1, &image, &size, &code), 1);
    EXPECT_EQ(copy_user_log("x", false, -1, nullptr, &size, &code), 1);
    EXPECT_EQ(copy_user_log(results("u404").c_str(), false, -1, &image, &size, &code), 2);
    EXPECT_NE(code, 0);
    LogFileClose();

    zrtest::UserLogBuilder user(results_, 9);
    user.user_start("user9", 1);
    user.raw({1, 8, 0, 0, 0, 0, 0, 0});  // type 1 has no record class
    ASSERT_EQ(user.finish(), EVLOG_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(copy_user_log(results("u009").c_str(), true, 40, &image, &size, &code), 3);
    std::string printed = testing::internal::GetCapturedStderr();
    LogFileClose();
    EXPECT_NE(capture_.log_text().find(std::string("Unknown record type \x01(1)\n")), std::string::npos);
    (void)printed;
    // Without swapping the record is copied as it stands.
    EXPECT_EQ(copy_user_log(results("u009").c_str(), false, 40, &image, &size, &code), 0);
    EXPECT_EQ(size, read_file(results("u009")).size());
    LogFileClose();
}

TEST_F(LocalMerge, SwappedCopyTurnsEveryRecord) {
    write_user(results_, 1, 20);
    const std::string original = read_file(results("u001"));
    void *image = nullptr;
    uint32_t size = 0;
    unsigned short code = 0;
    ASSERT_EQ(copy_user_log(results("u001").c_str(), true, 77, &image, &size, &code), 0);
    std::string swapped(static_cast<const char *>(image), size - 1);
    LogFileClose();
    std::ofstream(results("u001.be"), std::ios::binary) << swapped;
    EXPECT_NE(swapped, original);
    EXPECT_EQ(base_offsets(results("u001.be")), (std::vector<uint32_t>{77}));
}

void record_gui_info(const GuiLogInfo &info);
GuiLogInfo sent;
int sends = 0;
void record_gui_info(const GuiLogInfo &info) {
    sent = info;
    ++sends;
}

TEST(GuiLogs, TableOfHostsWithGuiUsers) {
    set_gui_log_sink(record_gui_info);
    GuiLogInfo none = register_gui_logs(false, {});
    EXPECT_EQ(none.count, 0);
    set_master_launch_mode(true);
    register_gui_logs(false, {});
    EXPECT_EQ(sends, 0);
    GuiLogInfo info = register_gui_logs(true, {2, 5});
    set_master_launch_mode(false);
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(sent.count, 3);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(sent.table[i], (i == 0 || i == 2 || i == 5) ? 1 : 0) << i;
    set_gui_log_sink(nullptr);
}

}  // namespace
