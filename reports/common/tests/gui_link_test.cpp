// The progress channel's exact bytes, where it leads (a file, a FIFO,
// standard error), and the progress percentage rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "reports/common/gui_link.h"
#include "reports/common/progress.h"
#include "reports/common/tests/report_test_support.h"

namespace {

using reports_test::ChannelCapture;
using reports_test::read_file;
using reports_test::TempDir;

// All cases go down one channel with nothing between them and are compared as one string, so a
// payload of the wrong width also shifts everything after it. Code 'x' sends its letter alone and
// drops both the percent and the text.
TEST(ReportsGuiLink, EachCodeHasItsFixedWidthPayload) {
    ChannelCapture channel;
    uint32_t counter = 0x01020304;
    // The 'c' payload is the counter's four bytes as they lie in memory; copying them with memcpy
    // lets the expectation hold on a host of either byte order.
    std::string raw(4, '\0');
    std::memcpy(raw.data(), &counter, 4);
    struct Case {
        char code;
        int percent;
        std::string text;
        std::string bytes;
    } cases[] = {
        {'p', 5, "", "p  5"},
        {'d', 100, "", "d100"},
        {'p', 12345, "", "p123"},  // wider than the field: its first characters
        {'d', -7, "", "d -7"},
        {'e', 0, "hello", "e    5hello"},
        {'w', 0, "", "w    0"},
        {'P', 4242, "", "P           4242"},
        {'c', int(counter), "", "c" + raw},
        {'x', 9, "ignored", "x"},
    };
    std::string expected;
    for (const Case &c : cases) {
        gui_link_send(c.code, c.percent, c.text);
        expected += c.bytes;
    }
    EXPECT_EQ(channel.bytes(), expected);
}

// The length field has five characters, so 99999 is the most it can announce. The text is cut to
// match it: one code byte, five digits and kGuiLinkMaxText bytes, with the ten extra characters
// dropped. Sending them would make a reader take them for the next message.
TEST(ReportsGuiLink, ATextLongerThanTheLengthFieldIsCut) {
    ChannelCapture channel;
    std::string text(kGuiLinkMaxText + 10, 'a');
    gui_link_send('e', 0, text);
    std::string bytes = channel.bytes();
    EXPECT_EQ(bytes.substr(0, 6), "e99999");
    EXPECT_EQ(bytes.size(), 6 + kGuiLinkMaxText);
}

// Runs `body` with standard error sent to a file, and returns the file.
template <typename Body>
std::string capture_stderr(const TempDir &dir, Body body) {
    std::string path = dir.file("stderr");
    // The duplicate keeps the real standard error reachable while descriptor 2 points at the file;
    // it is put back before the file is read.
    int saved = ::dup(STDERR_FILENO);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return read_file(path);
}

// Neither the process environment nor the null array gives a path here, so descriptor 2 itself
// becomes the channel.
TEST(ReportsGuiLink, WithoutPipepathMessagesGoToStandardError) {
    TempDir dir;
    ::unsetenv("PIPEPATH");
    std::string written = capture_stderr(dir, [] {
        gui_link_open(nullptr);
        EXPECT_EQ(gui_link_descriptor(), STDERR_FILENO);
        gui_link_send('e', 0, "oops");
        gui_link_close();
    });
    EXPECT_EQ(written, "e    4oops");
}

TEST(ReportsGuiLink, PipepathMayComeFromTheEnvironmentArray) {
    TempDir dir;
    ::unsetenv("PIPEPATH");
    std::string path = dir.file("channel");
    std::string entry = "PIPEPATH=" + path;
    // The decoy begins with the same eight letters and stands first in the array, so a lookup that
    // compared only the name's length, without the "=", would open the wrong file.
    std::string decoy = "PIPEPATHX=" + dir.file("decoy");
    char *environment[] = {decoy.data(), entry.data(), nullptr};
    gui_link_open(environment);
    gui_link_send('d', 100);
    gui_link_close();
    EXPECT_EQ(read_file(path), "d100");
    EXPECT_FALSE(reports_test::file_exists(dir.file("decoy")));
}

// The channel is appended to, not truncated: "earlier" stays and "p  1" follows it.
TEST(ReportsGuiLink, AFileChannelKeepsWhatWasThere) {
    TempDir dir;
    std::string path = dir.file("channel");
    reports_test::write_file(path, "earlier");
    ::setenv("PIPEPATH", path.c_str(), 1);
    gui_link_open(nullptr);
    gui_link_send('p', 1);
    gui_link_close();
    ::unsetenv("PIPEPATH");
    EXPECT_EQ(read_file(path), "earlierp  1");
}

TEST(ReportsGuiLink, AMissingFileIsCreatedPrivate) {
    TempDir dir;
    std::string path = dir.file("new-channel");
    ::setenv("PIPEPATH", path.c_str(), 1);
    gui_link_open(nullptr);
    gui_link_send('d', 100);
    gui_link_close();
    ::unsetenv("PIPEPATH");
    EXPECT_EQ(read_file(path), "d100");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 0077 covers the permission bits of group and others; the owner's bits are not
    // checked.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(ReportsGuiLink, AFifoWithAReaderGetsTheMessages) {
    TempDir dir;
    std::string path = dir.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The reader has to be open before gui_link_open for the FIFO to count as read. O_NONBLOCK
    // lets this open return without a writer; otherwise it would wait for one that this same
    // thread opens only later.
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ::setenv("PIPEPATH", path.c_str(), 1);
    gui_link_open(nullptr);
    EXPECT_NE(gui_link_descriptor(), STDERR_FILENO);
    gui_link_send('w', 0, "hi");
    gui_link_send('d', 100);
    gui_link_close();
    ::unsetenv("PIPEPATH");
    char buffer[64];
    // One read is enough: both messages, 8 and 4 bytes, are already in the pipe.
    ssize_t n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "w    2hid100");
}

// With no reader on the FIFO, an open that waited for one would hang the program, so the link has
// to give up at once and use standard error.
TEST(ReportsGuiLink, AFifoNobodyReadsFallsBackToStandardError) {
    TempDir dir;
    std::string path = dir.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ::setenv("PIPEPATH", path.c_str(), 1);
    std::string written = capture_stderr(dir, [] {
        gui_link_open(nullptr);
        gui_link_send('d', 3);
        gui_link_close();
    });
    ::unsetenv("PIPEPATH");
    EXPECT_EQ(written, "d  3");
}

TEST(ReportsGuiLink, APathThatCannotBeOpenedFallsBackToStandardError) {
    TempDir dir;
    ::setenv("PIPEPATH", dir.path().c_str(), 1);  // a folder
    std::string written = capture_stderr(dir, [] {
        gui_link_open(nullptr);
        gui_link_send('d', 100);
        gui_link_close();
    });
    ::unsetenv("PIPEPATH");
    EXPECT_EQ(written, "d100");
}

// A pass is worth 70 points above its floor, and only a rise is sent. The second
// progress_event(50) gives 45 again and so adds nothing to the channel.
TEST(ReportsProgress, EventsSendTheRisingPercentOfThePass) {
    ChannelCapture channel;
    progress_set_total(100);
    progress_set_floor(10);
    progress_event(50);  // 10 + 0.5 * 70
    progress_event(50);
    EXPECT_EQ(progress_get(), 45);
    EXPECT_EQ(progress_remaining(), 55);
    progress_set(30);  // not above: nothing sent
    // A floor of 120 is refused and 10 stays in force. Had it been taken, the next event would
    // reach 190 and send nothing instead of 80.
    progress_set_floor(120);
    progress_event(100);  // floor 10: 80
    progress_set_floor(40);
    progress_event(100);  // 40 + 70 is not below 100: nothing
    // The done message carries the last percent reached, here 80, because the result of 110 was
    // dropped and not cut down to 100.
    progress_done();
    EXPECT_EQ(channel.bytes(), "p 45p 80d 80");
}

// Counting a total of 0 as 1 avoids a division by zero. The first event gives 0 percent, which is
// no rise, and the second gives the full 70.
TEST(ReportsProgress, AZeroTotalCountsAsOne) {
    ChannelCapture channel;
    progress_set_total(0);
    progress_event(0);
    progress_event(1);  // 1 / 1 * 70
    EXPECT_EQ(channel.bytes(), "p 70");
    // A total above 32 bits does not overflow.
    progress_set_total(UINT64_C(8000000000));
    progress_set_floor(70);
    progress_event(UINT64_C(4000000000));  // 70 + 35 is not below 100
    progress_set(99);
    EXPECT_EQ(progress_remaining(), 1);
    EXPECT_EQ(channel.bytes(), "p 70p 99");
}

}  // namespace
