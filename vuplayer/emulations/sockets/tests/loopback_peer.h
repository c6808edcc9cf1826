// A small scripted TCP peer on a free loopback port, run on a thread of the
// test: it accepts connections one after the other and plays its steps on
// each (read until a text arrives, send bytes, pause, close), then reads
// what is left until the other side closes. Everything it received is kept
// per connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerStep {
    enum Kind { ReadUntil, Send, Pause, Close } kind;
    std::string text;  // ReadUntil: the text; Send: the bytes
    int ms = 0;        // Pause
};

inline PeerStep read_until(std::string text) { return {PeerStep::ReadUntil, std::move(text), 0}; }
inline PeerStep send_bytes(std::string bytes) { return {PeerStep::Send, std::move(bytes), 0}; }
inline PeerStep pause_ms(int ms) { return {PeerStep::Pause, "", ms}; }
inline PeerStep close_now() { return {PeerStep::Close, "", 0}; }

class LoopbackPeer {
public:
    // Listens on 127.0.0.1 (port 0: a free one) and serves `connections`
    // connections with the steps.
    LoopbackPeer(std::vector<PeerStep> steps, int connections = 1, int port = 0);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    int port() const { return port_; }
    bool listening() const { return listener_ >= 0; }
    // What connection i received (waits for its end, at most a few seconds).
    std::string received(std::size_t i);
    int accepted() const { return accepted_.load(); }

private:
    void serve();
    void serve_one(int fd, std::string &in);

    std::vector<PeerStep> steps_;
    int connections_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> finished_{0};
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

// A free loopback port nobody listens on (connects to it are refused).
int unused_port();
