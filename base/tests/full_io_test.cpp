#include "base/full_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> interruptions{0};
void count_interruption(int) { interruptions.fetch_add(1); }

// A writer blocked on a full pipe is interrupted by a signal handler that does
// not restart calls: each interruption cuts its write short (or fails it with
// EINTR), and write_all must still deliver every byte in order.
TEST(FullIo, WriteAllSurvivesShortWritesAndInterruptions) {
    struct sigaction action = {}, previous = {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);

    std::vector<char> data(64 * 4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = zr::write_all(fds[1], data.data(), data.size());
        done = true;
    });

    std::string received;
    std::vector<char> chunk(capacity);
    while (received.size() < data.size()) {
        const bool finished = done;  // read before the pipe's fill
        int queued = 0;
        ASSERT_EQ(ioctl(fds[0], FIONREAD, &queued), 0);
        if (queued < capacity && !finished && received.size() + queued < data.size()) {
            std::this_thread::yield();  // the writer has not filled the pipe yet
            continue;
        }
        if (finished && queued == 0) break;  // the writer gave up
        if (!finished) pthread_kill(writer.native_handle(), SIGUSR1);
        ssize_t n = read(fds[0], chunk.data(), chunk.size());
        ASSERT_GT(n, 0);
        received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    writer.join();
    close(fds[0]);
    close(fds[1]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(written);
    EXPECT_GT(interruptions.load(), 0);
    EXPECT_TRUE(received == std::string(data.begin(), data.end()));
}

TEST(FullIo, WriteAllReportsTheFailingCallsErrno) {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_FALSE(zr::write_all(fds[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

// Positioned calls leave the descriptor's position alone, and a read that
// runs into the end of the file fails rather than returning fewer bytes.
TEST(FullIo, PositionedWriteAndExactReadAtTheEndOfAFile) {
    char name[] = "/tmp/zrbase_full_io_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);

    ASSERT_TRUE(zr::write_all(fd, "abcdef", 6));
    ASSERT_TRUE(zr::write_all_at(fd, 2, "XY", 2));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 6);

    char bytes[6] = {};
    ASSERT_TRUE(zr::read_exactly_at(fd, 0, bytes, 6));
    EXPECT_EQ(std::string(bytes, 6), "abXYef");

    errno = EINVAL;
    EXPECT_FALSE(zr::read_exactly_at(fd, 4, bytes, 3));
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(zr::read_exactly_at(fd, 4, bytes, 0));
    close(fd);

    EXPECT_FALSE(zr::read_exactly_at(fd, 0, bytes, 1));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
