// The scripted loopback peer of the socket script tests.
#include "vuplayer/emulations/sockets/tests/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// Bounds each ReadUntil step, and separately the final read at the end of a connection, so a
// client that stays silent cannot hold the thread for good.
constexpr int IDLE_LIMIT_MS = 8000;

// Gives the listening descriptor, or -1. *bound is written only on success, so the caller presets
// it.
int listen_on(int port, int *bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof a;
    // With port 0 the system picks the port during bind, so getsockname has to come after it to
    // learn the number.
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || listen(fd, 8) < 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) < 0) {
        close(fd);
        return -1;
    }
    *bound = ntohs(a.sin_port);
    return fd;
}

// Reads what is there within the time; false at the end of the data.
bool read_some(int fd, std::string &in, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A time-out counts as still open, which is why the callers loop against their own clock.
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    in.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::vector<PeerStep> steps, int connections, int port)
    : steps_(std::move(steps)), connections_(connections) {
    listener_ = listen_on(port, &port_);
    received_.resize(static_cast<std::size_t>(connections));
    // The thread starts last because serve() uses listener_ and writes into received_ by index.
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    // The flag goes up before the join, and the listener is closed only after it, since the thread
    // polls that descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
}

void LoopbackPeer::serve() {
    for (int i = 0; i < connections_ && !stop_;) {
        pollfd p{listener_, POLLIN, 0};
        // Short polls let stop_ be noticed. A time-out does not advance i, so it uses up no
        // connection.
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::string in;
        serve_one(fd, in);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_[static_cast<std::size_t>(i)] = in;
        }
        // Raised after the text is stored, so received() finds the bytes once it sees the count.
        ++finished_;
        ++i;
    }
}

void LoopbackPeer::serve_one(int fd, std::string &in) {
    bool open = true;
    for (const PeerStep &step : steps_) {
        if (stop_) break;
        switch (step.kind) {
        case PeerStep::ReadUntil: {
            auto start = std::chrono::steady_clock::now();
            // The search covers everything received on this connection, so a second ReadUntil for
            // the same text is met at once.
            while (open && in.find(step.text) == std::string::npos && !stop_ &&
                   std::chrono::steady_clock::now() - start < std::chrono::milliseconds(IDLE_LIMIT_MS))
                open = read_some(fd, in, 50);
            break;
        }
        case PeerStep::Send:
            // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE in the test process.
            if (send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) < 0) open = false;
            break;
        case PeerStep::Pause: std::this_thread::sleep_for(std::chrono::milliseconds(step.ms)); break;
        // Only the sending side is shut: the client sees the end of the data while its own bytes
        // are still recorded.
        case PeerStep::Close: shutdown(fd, SHUT_WR); break;
        }
    }
    // The rest, until the other side closes.
    auto start = std::chrono::steady_clock::now();
    while (open && !stop_ && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(IDLE_LIMIT_MS))
        open = read_some(fd, in, 50);
    close(fd);
}

std::string LoopbackPeer::received(std::size_t i) {
    auto start = std::chrono::steady_clock::now();
    // A connection the client made may still wait in the listen queue for
    // the peer's thread to accept it: that one is waited for too.
    auto expected = [&] {
        if (accepted_.load() > static_cast<int>(i)) return true;
        pollfd p{listener_, POLLIN, 0};
        return listener_ >= 0 && poll(&p, 1, 0) > 0;
    };
    // Gives up at once when no such connection was accepted or is waiting, otherwise after 10
    // seconds.
    while (finished_.load() <= static_cast<int>(i) && expected() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(mutex_);
    return i < received_.size() ? received_[i] : std::string();
}

int unused_port() {
    int port = 0;
    int fd = listen_on(0, &port);
    if (fd >= 0) close(fd);
    return port;
}
