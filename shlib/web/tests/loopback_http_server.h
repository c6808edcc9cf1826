// A small HTTP server on a loopback port for the driver's tests: each
// request goes to the test's handler, which answers with raw bytes, closes
// the connection after them, or hangs until the server stops.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LoopbackReply {
    std::string bytes;
    bool close_after = false;
    bool hang = false;   // send the bytes, then answer nothing more
};

class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackReply(const std::string &request)>;
    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const { return accepted_.load(); }
    std::vector<std::string> requests() const;

private:
    void accept_loop();
    void serve(int descriptor);
    bool stopping() const { return stop_.load(); }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// "HTTP/1.1 <status>" with the headers and a body given its Content-Length.
std::string http_response(const std::string &status, const std::string &body,
                          const std::string &headers = "");
