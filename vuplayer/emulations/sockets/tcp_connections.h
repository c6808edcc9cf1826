// The player's own TCP transport: the connection table (ids handed out in
// order from 1 and never reused), the chunks of received data, the poller
// that reads every open connection while a command waits, the receive
// window and the module-wide transport state that the log texts read.
// Everything runs on the user's main thread; sockets are non-blocking and
// are read only inside poll_connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// State bits of a connection.
enum : uint32_t {
    TCP_CONNECTED = 0x02,
    TCP_SEND_BROKEN = 0x04,  // a send met EPIPE
    TCP_RECV_ERROR = 0x08,
    TCP_END_OF_DATA = 0x10,  // the peer closed
    TCP_HTTP = 0x20,         // made by an HTTP connect
};

// Transport error values; a positive value is an errno.
enum : int {
    TCP_ERR_TIMEOUT = -1,
    TCP_ERR_HOST_UNKNOWN = -2,
    TCP_ERR_NOT_CONNECTED = -3,
    TCP_ERR_NO_SUCH_ID = -4,
    TCP_ERR_CLOSED_EARLY = -5,
};

constexpr std::size_t TCP_CHUNK_SIZE = 16384;
constexpr std::size_t TCP_TABLE_STEP = 32;

struct TcpChunk {
    uint32_t arrival = 0;  // run clock, ms
    std::string data;      // at most TCP_CHUNK_SIZE bytes
};

struct TcpConnection {
    int fd = -1;
    uint32_t state = 0;
    int recv_errno = 0;
    std::deque<TcpChunk> chunks;
    // Byte offsets from the start of the head chunk: the bytes from start on
    // are not yet handed to the script; the current receive took them up to end.
    std::size_t end = 0;
    std::size_t start = 0;
    std::string total_response;  // HTTP connections: the accumulated printable text
    long total_received = 0;

    std::size_t bytes_held() const;  // all bytes in the chunks
};

struct TcpTransport {
    uint32_t deadline = 0;
    bool timed_out = false;
    int attempts = 0;
    int connect_error = 0;
    int send_error = 0;
    int recv_error = 0;
    int last_connection = 0;
};

TcpTransport &tcp_transport();

// The table: index 0 is never used; its size is always a multiple of 32
// once the first connection exists.
std::vector<TcpConnection> &tcp_table();
// The record of an id within the table, or null.
TcpConnection *tcp_connection(int id);

// A connected descriptor becomes the next id (made non-blocking and
// close-on-exec); 0 when it cannot be (connect error := errno, the
// descriptor closed).
int register_connection(int fd);
// A stream connection to host:port (a dotted address or a name, its first
// IPv4 address); the connect is bounded by the deadline. 0 on failure with
// the connect error set.
int connect_tcp(const char *host, int port);
// Closes the socket and drops the unread data; the id stays used.
void close_connection(TcpConnection &connection);

// Deadline of the current command, on the run clock.
void set_tcp_deadline(uint32_t milliseconds);
void clear_tcp_deadline();
// Milliseconds left before the deadline (0 when it has passed).
uint32_t tcp_time_left();

// Reads what every open connection has waiting. Waiting: up to the deadline
// for something to arrive (the timed-out flag is set when it passes).
// 0 when the poll itself failed.
int poll_connections(bool wait);

// Waits until `want` more bytes (-1: the end of the data) lie beyond the
// end position, or the data ends, the deadline passes or a receive error
// comes; moves the end position and copies start..end into the receive
// window. Returns the window's length.
std::size_t wait_for_bytes(TcpConnection &connection, long want);
// The shared receive window: start..end of the last connection waited on.
const std::string &receive_window();

// Drops all connections and state (tests).
void reset_tcp_transport();
