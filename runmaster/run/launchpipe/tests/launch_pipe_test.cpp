// The launch pipe on a FIFO pair and on the "launchpipe_log" file: the bytes
// of every message, the kept failure information, the monitor-view wait
// (answered, timed out, skipped), the final status table, write failures
// and the diagnostics' sink; and the reader fed piece by piece.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/named_pipe.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/launchpipe/launch_pipe_reader.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "tests/fixtures/temp_folder.h"
#include "common/settings/common_settings.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// The tests play the launcher's part: they create the FIFOs, open the far ends, call the pipe
// functions and compare the bytes that arrive. One set of sample messages serves the FIFO, the log
// file and the reader, so all three must agree on the same expected bytes. The channel state and
// the settings are process-wide, so the fixture restores both around each test, and a changed
// environment variable takes effect only after the settings are read again.
std::string int_bytes(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// The messages every channel test writes, and their bytes.
void write_sample_messages() {
    write_launch_code("c");
    write_launch_code("i");
    send_launch_guilog("abc", 3);
    send_launch_message(true, "first %d\n", 1);
    // This one is dropped because of its format, so the expected bytes have no trace of it.
    send_launch_message(false, "\nUser requested termination of %s run.\n", "the");
    send_launch_message(false, "second\n");
    send_launch_user_exit(4, "clerks", 2, "bad data");
    write_final_launch_status(16, false);
}
std::string sample_bytes() {
    // Each NUL is added as a single character, since one inside a literal would end the text
    // there. Position 2 shows as "[3]", and stop code 16 gives the closing "sP".
    return std::string("ci") + "g" + int_bytes(3) + "abc" + "mfirst 1\n" + '\0' + "msecond\n" + '\0' + "e" +
           int_bytes(4) + "User clerks[3] exited with message:\r\nbad data" + '\0' + "sP";
}

class LaunchPipe : public ::testing::Test {
protected:
    zrtest::TempDir temp_;
    void SetUp() override {
        // Writing to a FIFO without a reader raises SIGPIPE, which would end the test program.
        // Ignored, the write fails with EPIPE and the error path can be tested.
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = temp_.path();
        setenv("ZR_PIPE_DIR", (dir_ + "/pipes").c_str(), 1);
        read_common_settings();
        unsetenv("ZR_MASTER_MONITOR_VIEW_TIMEOUT");
        read_master_setting_table();
        unsetenv("ZR_MASTER_SHM_KEY");
        read_master_setting_table();
        reset_launch_settings();
        // A channel or failure text left by an earlier test would otherwise carry over into this
        // one.
        close_launch_pipe_for_tests();
    }
    void TearDown() override {
        close_launch_pipe_for_tests();
        // Both start at -1, so a test that opened no pipe closes nothing here.
        for (int fd : {main_reader_, reverse_writer_})
            if (fd >= 0) close(fd);
        unsetenv("ZR_PIPE_DIR");
        read_common_settings();
        unsetenv("ZR_MASTER_MONITOR_VIEW_TIMEOUT");
        read_master_setting_table();
        reset_launch_settings();
    }
    // Makes the FIFOs of a pipe name as the launcher does and opens the
    // launcher's ends around the run master's open.
    void open_pipe_pair(const std::string &name) {
        std::string error;
        std::string main_path = *map_pipe_path(name, &error);
        std::string reverse_path = *map_pipe_path(name + "2", &error);
        ASSERT_EQ(create_pipe_fifo(main_path), 0);
        ASSERT_EQ(create_pipe_fifo(reverse_path), 0);
        // The order matters. A write end opened without waiting fails when nobody reads, so the
        // main reader comes before open_launch_pipe, and the reverse writer can only follow once
        // the run master holds the reverse read end.
        main_reader_ = open(main_path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(main_reader_, 0);
        open_launch_pipe();
        reverse_writer_ = open(reverse_path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(reverse_writer_, 0);
    }
    std::string drain() {
        // The read end does not wait, so the loop stops as soon as the FIFO is empty. The writes
        // have finished by then, so nothing is missed.
        std::string out;
        char buffer[512];
        ssize_t n;
        while ((n = read(main_reader_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    std::string dir_;
    int main_reader_ = -1, reverse_writer_ = -1;
};

TEST_F(LaunchPipe, MessagesOnTheFifoAreByteExact) {
    set_launch_pipe_key_offset(7);
    open_pipe_pair("//./PIPE/LAUNCHPIPE007");
    EXPECT_EQ(launch_pipe_name(), "//./PIPE/LAUNCHPIPE007");
    EXPECT_EQ(launch_pipe_kind(), "pipe");
    write_sample_messages();
    EXPECT_EQ(drain(), sample_bytes());
    // Only the message sent with the keep flag is kept; the second text and the user's exit text
    // are not.
    EXPECT_EQ(launch_failure_info(), "first 1\n");
}

TEST_F(LaunchPipe, KeyOffsetZeroOrFromTheEnvironment) {
    // "0" lies outside the accepted 1 to 255 and so leaves the name without digits.
    setenv("ZR_MASTER_SHM_KEY", "0", 1);
    read_master_setting_table();
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    EXPECT_EQ(launch_pipe_name(), "//./PIPE/LAUNCHPIPE");
    close_launch_pipe_for_tests();
    // open_pipe_pair overwrites both members, so the old descriptors are closed by hand before the
    // second round.
    close(main_reader_);
    close(reverse_writer_);
    setenv("ZR_MASTER_SHM_KEY", "12", 1);
    read_master_setting_table();
    open_pipe_pair("//./PIPE/LAUNCHPIPE012");
    EXPECT_EQ(launch_pipe_name(), "//./PIPE/LAUNCHPIPE012");
    unsetenv("ZR_MASTER_SHM_KEY");
    read_master_setting_table();
}

TEST_F(LaunchPipe, LogFileHoldsTheSameBytesAndNeverWaits) {
    launch_settings().log_to_file = true;
    launch_settings().results_dir = dir_;
    // The old text is longer than the new messages, so a file that was not emptied on opening
    // would show a leftover tail.
    std::ofstream(dir_ + "/launchpipe_log") << "left over from an earlier run, longer than the new messages";
    open_launch_pipe();
    EXPECT_EQ(launch_pipe_kind(), "fake pipe");
    EXPECT_FALSE(launch_reverse_channel_open());
    write_sample_messages();
    wait_for_monitor_view();  // no reverse channel: returns at once
    std::ifstream in(dir_ + "/launchpipe_log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), sample_bytes());
}

TEST_F(LaunchPipe, MonitorViewByteEndsTheWait) {
    setenv("ZR_MASTER_MONITOR_VIEW_TIMEOUT", "0", 1);  // without limit: the byte must end it
    read_master_setting_table();
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    // The byte is already waiting when the wait begins, so the first read finds it although no
    // time limit is set.
    ASSERT_EQ(write(reverse_writer_, "x", 1), 1);
    launch_test::DiagnosticCapture capture;
    wait_for_monitor_view();
    EXPECT_FALSE(launch_reverse_channel_open());
    EXPECT_NE(capture.log_text().find(": after reading x from launchpipe2\n"), std::string::npos);
    EXPECT_EQ(capture.log_text().find("RMA-14-071"), std::string::npos);
}

TEST_F(LaunchPipe, MonitorViewTimesOutWithWarningOrIsSkipped) {
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    launch_test::DiagnosticCapture capture;
    // One second is the shortest limit that still polls, since 0 would wait without end.
    setenv("ZR_MASTER_MONITOR_VIEW_TIMEOUT", "1", 1);
    read_master_setting_table();
    wait_for_monitor_view();
    EXPECT_FALSE(launch_reverse_channel_open());
    EXPECT_NE(capture.log_text().find(": timed out reading launchpipe2\n"), std::string::npos);
    EXPECT_NE(capture.log_text().find("RMA-14-071"), std::string::npos);
    EXPECT_NE(capture.log_text().find("ZR_MASTER_MONITOR_VIEW_TIMEOUT"), std::string::npos);

    // The first wait has used up the reverse channel, so the second half needs a newly opened
    // pair.
    close_launch_pipe_for_tests();
    close(main_reader_);
    close(reverse_writer_);
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    setenv("ZR_MASTER_MONITOR_VIEW_TIMEOUT", "-1", 1);
    read_master_setting_table();
    // The line about skipping is a debug line and appears only with the level raised.
    set_master_debug_levels(1, 0);
    wait_for_monitor_view();
    EXPECT_FALSE(launch_reverse_channel_open());
    EXPECT_NE(capture.log_text().find(": Skipping monitor view, timeout = -1\n"), std::string::npos);
    // This searches the log of both halves. The first half did poll, but with the debug level
    // still off, so its polling lines were not written.
    EXPECT_EQ(capture.log_text().find("polling"), std::string::npos);
}

TEST_F(LaunchPipe, FinalStatusByStopCodeAndEnd) {
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    launch_test::DiagnosticCapture capture;
    struct Case {
        int stop_code;
        bool abnormal;
        // {1, true} shows that the stop code wins over the abnormal flag. Code 5 has no status of
        // its own, so it falls back to "n" or "a" and is reported as message 55.
        const char *bytes;
    } cases[] = {{0, false, "n"},    {0, true, "a"},  {1, true, "sA"}, {16, false, "sP"},
                 {256, false, "sR"}, {5, false, "n"}, {5, true, "a"}};
    for (const Case &c : cases) {
        write_final_launch_status(c.stop_code, c.abnormal);
        // Draining after each case keeps the statuses apart. The sink is not installed here, so
        // the report for code 5 adds no bytes to the pipe.
        EXPECT_EQ(drain(), c.bytes) << c.stop_code << " " << c.abnormal;
    }
    EXPECT_NE(capture.log_text().find("RMA-14-055"), std::string::npos);
}

TEST_F(LaunchPipe, DiagnosticsReachThePipeAsKeptMessages) {
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    launch_test::DiagnosticCapture capture;
    set_master_launch_mode(true);
    install_launch_message_sink();
    master_diag_piece("piece %d", 9);
    master_warning(71, 5, "X");
    std::string error;
    std::vector<launch_pipe::Message> messages = launch_pipe::decode_launch_messages(drain(), &error);
    EXPECT_EQ(error, "");
    // A warning is sent in several pieces, so the test asks for at least two messages and checks
    // how the second begins.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, launch_pipe::Message::Text);
    EXPECT_EQ(messages[0].text, "piece 9");
    // rfind with start 0 can match only at the beginning, so a result of 0 means "starts with".
    EXPECT_EQ(messages[1].text.rfind("RMA-14-071", 0), 0u);
    EXPECT_EQ(launch_failure_info().rfind("piece 9RMA-14-071", 0), 0u);
    // The sink is process-wide and would otherwise stay connected to the pipe for later tests.
    set_launch_message_sink(nullptr);
}

TEST_F(LaunchPipe, WriteFailureClosesTheChannelAndIsFatal) {
    open_pipe_pair("//./PIPE/LAUNCHPIPE");
    close(main_reader_);
    // The number may be given to another file soon, so TearDown must not close it again.
    main_reader_ = -1;
    launch_test::DiagnosticCapture capture;
    // With the only reader gone the write fails, and the result names the fatal class and the
    // message number.
    EXPECT_EQ(capture.fatal_of([] { write_launch_code("i"); }), "18-133");
    EXPECT_FALSE(launch_pipe_open());
    EXPECT_EQ(capture.fatal_of([] { write_launch_code("n"); }), "");  // closed: nothing written
}

TEST_F(LaunchPipe, MissingFifoOrNoLauncherReadingIsFatal128) {
    launch_test::DiagnosticCapture capture;
    // No FIFO exists yet, so this open fails on the missing file; the second attempt finds the
    // file but no reader. Both give the same message.
    EXPECT_EQ(capture.fatal_of([] { open_launch_pipe(); }), "18-128");
    std::string error;
    ASSERT_EQ(create_pipe_fifo(*map_pipe_path("//./PIPE/LAUNCHPIPE", &error)), 0);
    EXPECT_EQ(capture.fatal_of([] { open_launch_pipe(); }), "18-128");  // no reader: no wait
}

TEST(LaunchPipeReader, PiecemealFeedGivesTheSameMessages) {
    const std::string bytes = sample_bytes();
    std::string error;
    std::vector<launch_pipe::Message> whole = launch_pipe::decode_launch_messages(bytes, &error);
    EXPECT_EQ(error, "");
    // The sample makes eight calls, of which the user-termination text is dropped.
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole[2].kind, launch_pipe::Message::GuiLog);
    EXPECT_EQ(whole[2].text, "abc");
    EXPECT_EQ(whole[5].kind, launch_pipe::Message::UserExit);
    EXPECT_EQ(whole[5].number, 4);
    EXPECT_EQ(whole[6].text, "sP");
    launch_pipe::MessageReader reader;
    std::vector<launch_pipe::Message> piecemeal;
    for (char c : bytes) {
        // One byte at a time makes every longer message stop at every unfinished point, inside the
        // integers and between "s" and "P" too.
        reader.feed(&c, 1);
        launch_pipe::Message m;
        while (reader.next(&m)) piecemeal.push_back(m);
    }
    ASSERT_EQ(piecemeal.size(), whole.size());
    for (std::size_t k = 0; k < whole.size(); ++k) {
        EXPECT_EQ(piecemeal[k].kind, whole[k].kind);
        EXPECT_EQ(piecemeal[k].number, whole[k].number);
        EXPECT_EQ(piecemeal[k].text, whole[k].text);
    }
}

TEST(LaunchPipeReader, BrokenAndCutShortStreams) {
    std::string error;
    // "i" is taken, then "X" at position 1 breaks the stream, so the valid "n" behind it is never
    // reached.
    EXPECT_EQ(launch_pipe::decode_launch_messages(std::string("iXn"), &error).size(), 1u);
    EXPECT_EQ(error, "byte 0x58 starts no message (byte 1)");
    // The "n" after "m" belongs to the text, which has no closing NUL, so only "i" is complete.
    EXPECT_EQ(launch_pipe::decode_launch_messages(std::string("imno end"), &error).size(), 1u);
    EXPECT_EQ(error, "the last message is cut short");
    // A negative length is refused as soon as its four bytes are there, without waiting for data.
    EXPECT_EQ(launch_pipe::decode_launch_messages("g" + int_bytes(-2), &error).size(), 0u);
    EXPECT_EQ(error, "\"g\" with a negative length (byte 0)");
    EXPECT_EQ(launch_pipe::decode_launch_messages("sX", &error).size(), 0u);
    EXPECT_NE(error, "");
}

}  // namespace
