// The connection table, the poller and the receive window. The poller uses
// poll() over the open connections, so descriptors of any number work; a
// wait is cut into short slices so that a termination request is acted on
// while a command waits.
#include "vuplayer/emulations/sockets/tcp_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

constexpr int POLL_SLICE_MS = 200;

TcpTransport transport;
// A growing table moves its records, so a TcpConnection pointer or reference must not be kept
// across register_connection.
std::vector<TcpConnection> table;
std::string window;
// One buffer serves all connections because reading happens on one thread. Its size equals the
// chunk limit, so one read always fits one chunk.
char read_buffer[TCP_CHUNK_SIZE];

// The subtraction is unsigned and then read as signed, which survives a wrap of the clock: a
// deadline of 5 seen at 4294967290 gives 11 ms left. It holds for distances below 2^31 ms.
int32_t ms_until_deadline() { return static_cast<int32_t>(transport.deadline - TSSGetTime()); }

// Reads everything the socket has now into chunks; `ready_time` stamps the
// first chunk of this pass.
void read_ready(TcpConnection &c, uint32_t ready_time) {
    bool first = true;
    for (;;) {
        ssize_t got = read(c.fd, read_buffer, sizeof read_buffer);
        if (got == 0) {
            c.state |= TCP_END_OF_DATA;
            return;
        }
        if (got < 0) {
            // Nothing is lost by returning on an interrupt: data still in the socket makes the
            // next poll report it again.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
            c.recv_errno = errno;
            // Both bits are set, so that readable() drops the connection and the waits in
            // wait_for_bytes end.
            c.state |= TCP_RECV_ERROR | TCP_END_OF_DATA;
            return;
        }
        TcpChunk chunk;
        chunk.arrival = first ? ready_time : TSSGetTime();
        first = false;
        chunk.data.assign(read_buffer, static_cast<std::size_t>(got));
        c.chunks.push_back(std::move(chunk));
        // A short read means the socket was drained, which saves a further call. 40000 waiting
        // bytes become chunks of 16384, 16384 and 7232; exactly 16384 need a second read that
        // meets EAGAIN.
        if (static_cast<std::size_t>(got) < sizeof read_buffer) return;
    }
}

// Ended and failed connections must stay out of the poll set: poll would report them ready at
// once, every time, and a waiting command would spin.
bool readable(const TcpConnection &c) {
    return (c.state & TCP_CONNECTED) != 0 && (c.state & (TCP_RECV_ERROR | TCP_END_OF_DATA)) == 0;
}

// The bytes from..to of the connection's chunks (offsets from the head).
void copy_range(const TcpConnection &c, std::size_t from, std::size_t to, std::string &out) {
    out.clear();
    std::size_t at = 0;
    for (const TcpChunk &chunk : c.chunks) {
        std::size_t chunk_end = at + chunk.data.size();
        if (chunk_end > from && at < to) {
            // Offsets within this chunk. For 8..15 over two chunks of 10 bytes the first gives
            // 8..10 and the second 0..5, seven bytes together.
            std::size_t b = std::max(from, at) - at;
            std::size_t e = std::min(to, chunk_end) - at;
            out.append(chunk.data, b, e - b);
        }
        if (chunk_end >= to) break;
        at = chunk_end;
    }
}

// Waits (poll) until the socket is writable or has connected, within the
// deadline; false when the deadline passed.
bool wait_writable(int fd) {
    for (;;) {
        int32_t left = ms_until_deadline();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, std::min<int32_t>(left, POLL_SLICE_MS));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // let the caller see the error
        check_termination();
    }
}

}  // namespace

std::size_t TcpConnection::bytes_held() const {
    std::size_t n = 0;
    for (const TcpChunk &chunk : chunks) n += chunk.data.size();
    return n;
}

TcpTransport &tcp_transport() { return transport; }
std::vector<TcpConnection> &tcp_table() { return table; }

// A slot that exists but hasn't been handed out yet also yields a record, with state 0, so callers
// test TCP_CONNECTED besides null.
TcpConnection *tcp_connection(int id) {
    if (id < 1 || static_cast<std::size_t>(id) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(id)];
}

namespace {
std::size_t next_id = 1;
}

int register_connection(int fd) {
    if (fd < 0) {
        transport.connect_error = EBADF;
        return 0;
    }
    // The table grows from 0 to 32 for id 1 and to 64 for id 32, as slot 0 is left empty.
    if (next_id >= table.size()) table.resize(table.size() + TCP_TABLE_STEP);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        transport.connect_error = errno;
        close(fd);
        return 0;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    TcpConnection &c = table[next_id];
    c = TcpConnection{};
    c.fd = fd;
    c.state = TCP_CONNECTED;
    // The id moves on only here, so a failed registration uses none up.
    return static_cast<int>(next_id++);
}

int connect_tcp(const char *host, int port) {
    // Non-blocking from the start, so connect returns at once with EINPROGRESS and the wait can be
    // bounded by the deadline.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        transport.connect_error = errno;
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A result of 0 means the host isn't a dotted address, and the name is looked up instead.
    if (inet_aton(host, &address.sin_addr) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
            transport.connect_error = TCP_ERR_HOST_UNKNOWN;
            close(fd);
            return 0;
        }
        address.sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        // A connect interrupted by a signal goes on in the background, just like one in progress,
        // so both wait for the outcome.
        if (errno != EINPROGRESS && errno != EINTR) {
            transport.connect_error = errno;
            close(fd);
            return 0;
        }
        if (!wait_writable(fd)) {
            transport.timed_out = true;
            transport.connect_error = TCP_ERR_TIMEOUT;
            close(fd);
            return 0;
        }
        // A socket also turns writable when its connect failed; only SO_ERROR tells a refused
        // connection from an established one.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
        if (error != 0) {
            transport.connect_error = error;
            close(fd);
            return 0;
        }
    }
    return register_connection(fd);
}

// Only TCP_CONNECTED is cleared; the other state bits and recv_errno stay for later error reports.
// The offsets count from the head chunk, so they go back to 0 together with the chunks, and fd -1
// prevents a second close of a number that may be in use again.
void close_connection(TcpConnection &connection) {
    if (connection.fd >= 0) close(connection.fd);
    connection.fd = -1;
    connection.state &= ~TCP_CONNECTED;
    connection.chunks.clear();
    connection.start = connection.end = 0;
}

void set_tcp_deadline(uint32_t milliseconds) {
    transport.timed_out = false;
    transport.deadline = TSSGetTime() + milliseconds;
}

// The deadline and timed_out keep their values: tcp_recv and tcp_nrecv still read timed_out after
// end_receive has called this.
void clear_tcp_deadline() {}

uint32_t tcp_time_left() {
    int32_t left = ms_until_deadline();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// A passed deadline also returns 1, so callers must look at timed_out; 0 is left for a failed
// poll, with its errno in recv_error. With `wait` it returns as soon as any connection has
// something, not necessarily the one the caller needs.
int poll_connections(bool wait) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> ids;
    for (std::size_t id = 1; id < table.size(); ++id) {
        if (!readable(table[id])) continue;
        fds.push_back(pollfd{table[id].fd, POLLIN, 0});
        ids.push_back(id);
    }
    int ready = 0;
    for (;;) {
        int timeout = 0;
        if (wait) {
            int32_t left = ms_until_deadline();
            if (left < 0) {
                transport.timed_out = true;
                return 1;
            }
            timeout = std::min<int32_t>(left, POLL_SLICE_MS);
        }
        ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            transport.recv_error = errno;
            return 0;
        }
        if (ready > 0) break;
        if (!wait) return 1;
        check_termination();
        if (ms_until_deadline() <= 0) {
            transport.timed_out = true;
            return 1;
        }
    }
    uint32_t ready_time = TSSGetTime();
    // A hang-up or socket error is read as well, since the read turns it into the end-of-data or
    // error state.
    for (std::size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_ready(table[ids[i]], ready_time);
    return 1;
}

// Needs set_tcp_deadline beforehand when it may wait: a timed_out left from an earlier command
// would stop it at once. It first collects what is there without waiting, then polls in a loop
// because a wake-up may concern another connection.
std::size_t wait_for_bytes(TcpConnection &c, long want) {
    window.clear();
    if (poll_connections(false) == 0) return 0;
    auto stopped = [&c] {
        return (c.state & (TCP_END_OF_DATA | TCP_RECV_ERROR)) != 0 || transport.timed_out ||
               (c.state & TCP_CONNECTED) == 0;
    };
    if (want < 0) {
        while (!stopped())
            if (poll_connections(true) == 0) break;
        c.end = c.bytes_held();
    } else {
        // Counted from end, not from start, so repeated calls extend the same window. With end at
        // 10 and want 5 the target is 15; if only 12 bytes are held at the deadline, end becomes
        // 12.
        std::size_t target = c.end + static_cast<std::size_t>(want);
        std::size_t held = c.bytes_held();
        while (held < target && !stopped()) {
            if (poll_connections(true) == 0) break;
            held = c.bytes_held();
        }
        c.end = std::min(target, held);
    }
    // The window grows in whole KB steps.
    std::size_t length = c.end - std::min(c.start, c.end);
    // A length of 1500 reserves 2048 bytes. A receive that asks byte by byte thus rarely
    // reallocates.
    if (length >= window.capacity()) window.reserve((length / 1024 + 1) * 1024);
    copy_range(c, c.start, c.end, window);
    return window.size();
}

const std::string &receive_window() { return window; }

void reset_tcp_transport() {
    for (TcpConnection &c : table)
        if (c.fd >= 0) close(c.fd);
    table.clear();
    next_id = 1;
    transport = TcpTransport{};
    window.clear();
}
