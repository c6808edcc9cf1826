// The connection table and the poller over real descriptors: ids in order
// and never reused, 16 KB chunks, waiting for counts and for the end of the
// data, descriptors above FD_SETSIZE, and a send the peer never takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/sockets/tcp_connections.h"
#include "vuplayer/emulations/sockets/tcp_transfer.h"

namespace {

class TcpConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_tcp_transport(); }
    void TearDown() override {
        reset_tcp_transport();
        if (peer_ >= 0) close(peer_);
    }
    // A connected pair: the player's end registered, the peer's end kept.
    int connected() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        if (peer_ >= 0) close(peer_);
        peer_ = fds[1];
        return register_connection(fds[0]);
    }
    void peer_writes(const std::string &bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int peer_ = -1;
};

TEST_F(TcpConnectionsTest, IdsAreHandedOutInOrderAndNeverReused) {
    int first = connected();
    int second = connected();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(tcp_table().size(), TCP_TABLE_STEP);
    close_connection(*tcp_connection(first));
    EXPECT_EQ(connected(), 3);
    EXPECT_EQ(tcp_connection(first)->state & TCP_CONNECTED, 0u);
    EXPECT_EQ(tcp_connection(0), nullptr);
    EXPECT_EQ(tcp_connection(-1), nullptr);
    // The table grows by 32 records when the next id reaches its size.
    for (int i = 4; i <= 32; ++i) EXPECT_EQ(connected(), i);
    EXPECT_EQ(tcp_table().size(), 2 * TCP_TABLE_STEP);
    EXPECT_EQ(register_connection(-1), 0);
}

TEST_F(TcpConnectionsTest, ReadsIntoChunksOfSixteenKilobytes) {
    int id = connected();
    std::string data(40000, 'q');
    data[16384] = 'X';
    peer_writes(data);
    set_tcp_deadline(2000);
    TcpConnection &c = *tcp_connection(id);
    EXPECT_EQ(wait_for_bytes(c, 40000), 40000u);
    EXPECT_EQ(receive_window(), data);
    ASSERT_GE(c.chunks.size(), 3u);
    EXPECT_EQ(c.chunks[0].data.size(), TCP_CHUNK_SIZE);
    EXPECT_EQ(c.chunks[1].data[0], 'X');
    EXPECT_FALSE(tcp_transport().timed_out);
}

TEST_F(TcpConnectionsTest, WaitsForCountsAndForTheEndOfTheData) {
    int id = connected();
    TcpConnection &c = *tcp_connection(id);
    peer_writes("hello world");
    set_tcp_deadline(2000);
    EXPECT_EQ(wait_for_bytes(c, 5), 5u);
    EXPECT_EQ(receive_window(), "hello");
    // More than is there: the time-out ends the wait with what arrived.
    set_tcp_deadline(100);
    EXPECT_EQ(wait_for_bytes(c, 100), 11u);
    EXPECT_TRUE(tcp_transport().timed_out);
    // To the end of the data: the peer's close ends it before the deadline.
    peer_writes("!");
    close(peer_);
    peer_ = -1;
    set_tcp_deadline(5000);
    EXPECT_EQ(wait_for_bytes(c, -1), 12u);
    EXPECT_FALSE(tcp_transport().timed_out);
    EXPECT_NE(c.state & TCP_END_OF_DATA, 0u);
}

TEST_F(TcpConnectionsTest, PollsDescriptorsAboveTheSelectLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2100) GTEST_SKIP() << "descriptor limit too low";
    rlimit raised = limit;
    raised.rlim_cur = 2100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(dup2(fds[0], 2000), 2000);
    close(fds[0]);
    peer_ = fds[1];
    int id = register_connection(2000);
    peer_writes("far");
    set_tcp_deadline(2000);
    EXPECT_EQ(wait_for_bytes(*tcp_connection(id), 3), 3u);
    EXPECT_EQ(receive_window(), "far");
    reset_tcp_transport();
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(TcpConnectionsTest, ASendThePeerNeverTakesEndsAtTheTimeOut) {
    tss_init_env();
    tss_env_set_dflt(10, 0, nullptr, 300);  // Timeout_val
    ASSERT_EQ(tss_timeout_time(), 300);
    int id = connected();
    std::string big(8 << 20, 'z');
    uint32_t start = TSSGetTime();
    long sent = tcp_send(id, big);
    uint32_t took = TSSGetTime() - start;
    EXPECT_EQ(tcp_transport().send_error, TCP_ERR_TIMEOUT);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<long>(big.size()));
    EXPECT_GE(took, 250u);
    // Sending on a closed or unknown connection.
    close_connection(*tcp_connection(id));
    EXPECT_EQ(tcp_send(id, "x"), 0);
    EXPECT_EQ(tcp_transport().send_error, TCP_ERR_NOT_CONNECTED);
    EXPECT_EQ(tcp_send(999, "x"), 0);
    EXPECT_EQ(tcp_transport().send_error, TCP_ERR_NO_SUCH_ID);
}

TEST_F(TcpConnectionsTest, ASendToAClosedPeerMarksTheSendingBroken) {
    int id = connected();
    close(peer_);
    peer_ = -1;
    tcp_send(id, "data");
    EXPECT_EQ(tcp_transport().send_error, EPIPE);
    EXPECT_NE(tcp_connection(id)->state & TCP_SEND_BROKEN, 0u);
    tcp_send(id, "more");
    EXPECT_EQ(tcp_transport().send_error, TCP_ERR_NOT_CONNECTED);
}

}  // namespace
