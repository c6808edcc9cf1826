// The loopback test server: one thread accepts, one thread per connection
// reads requests (header, then a Content-Length body) and answers them.
#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Serves test requests over real loopback sockets: the acceptor thread starts a worker for each
// connection, and the worker gathers bytes until a header and its Content-Length body are
// complete. It then records the request, asks the handler for a reply and sends it. The threads
// share the stop flag, the wake pipe and, under the mutex, the request list. A request without a
// Content-Length line counts as having no body.
long content_length(const std::string &header) {
    std::size_t at = 0;
    while ((at = header.find('\n', at)) != std::string::npos) {
        ++at;
        if (strncasecmp(header.c_str() + at, "Content-Length:", 15) == 0)
            return std::atol(header.c_str() + at + 15);
    }
    return 0;
}

}  // namespace

std::string http_response(const std::string &status, const std::string &body,
                          const std::string &headers) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one; getsockname below reads which.
    bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) std::abort();
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The flag is set before the pipe is written, so a thread woken by the pipe finds it set. The
    // byte is never read, which keeps the pipe readable for every thread that polls it.
    stop_.store(true);
    if (write(wake_[1], "x", 1) < 0) {}
    // The acceptor is joined first because it adds to workers_; after that the list can't change
    // under the loop.
    acceptor_.join();
    for (std::thread &worker : workers_) worker.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::accept_loop() {
    while (!stopping()) {
        pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(watched, 2, -1) <= 0 || (watched[1].revents & POLLIN)) continue;
        int descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) continue;
        accepted_.fetch_add(1);
        workers_.emplace_back([this, descriptor] { serve(descriptor); });
    }
}

void LoopbackHttpServer::serve(int descriptor) {
    std::string pending;
    char buffer[4096];
    bool open = true;
    while (open && !stopping()) {
        std::size_t end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            // With the blank line found at 40 and Content-Length 3, the request is 40 + 4 + 3 = 47
            // bytes long.
            std::size_t total = end + 4 + static_cast<std::size_t>(content_length(pending.substr(0, end + 2)));
            if (pending.size() >= total) {
                std::string request = pending.substr(0, total);
                // Bytes past this request belong to the next one on the connection and stay in
                // pending.
                pending.erase(0, total);
                {
                    // The lock ends before the handler runs, so a handler may call requests()
                    // without a deadlock.
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                LoopbackReply reply = handler_(request);
                std::size_t sent = 0;
                while (sent < reply.bytes.size()) {
                    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
                    // SIGPIPE that would end the test process.
                    ssize_t n = send(descriptor, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                if (reply.hang) {
                    // Answer nothing more; wait for the peer to go or the stop.
                    for (;;) {
                        pollfd watched[2] = {{descriptor, POLLIN, 0}, {wake_[0], POLLIN, 0}};
                        poll(watched, 2, -1);
                        if (stopping() || (watched[1].revents & POLLIN)) break;
                        if (recv(descriptor, buffer, sizeof buffer, 0) <= 0) break;
                    }
                    break;
                }
                if (reply.close_after) break;
                // Back to the search before polling: pending may already hold a whole request, and
                // no further bytes might come.
                continue;
            }
        }
        pollfd watched[2] = {{descriptor, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(watched, 2, -1) <= 0 || (watched[1].revents & POLLIN)) break;
        ssize_t n = recv(descriptor, buffer, sizeof buffer, 0);
        if (n <= 0) open = false;
        else pending.append(buffer, static_cast<std::size_t>(n));
    }
    close(descriptor);
}
