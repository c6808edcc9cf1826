// The progress channel. A FIFO is opened without blocking, so a host that
// never reads does not hang the report; the formatting is done by hand so
// that the fatal-signal handler can use it.
#include "reports/common/gui_link.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/full_io.h"

namespace {

int channel = STDERR_FILENO;

// Writes `value` right-aligned in `width` characters; a value wider than the
// field keeps its first `width` characters.
std::size_t put_field(char *out, long long value, std::size_t width) {
    char digits[24];
    std::size_t n = 0;
    bool negative = value < 0;
    unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[n++] = '-';
    std::size_t at = 0;
    for (std::size_t pad = n; pad < width; ++pad) out[at++] = ' ';
    for (std::size_t i = 0; i < n && at < width; ++i) out[at++] = digits[n - 1 - i];
    return at;
}

const char *find_pipe_path(char **environment) {
    if (const char *value = std::getenv("PIPEPATH")) return value;
    for (char **entry = environment; entry && *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (equals && equals - *entry == 8 && std::strncmp(*entry, "PIPEPATH", 8) == 0) return equals + 1;
    }
    return nullptr;
}

// A FIFO whose reader is not there yet gets a short grace period (the host
// may open its end just after starting the program); then the messages go
// to standard error rather than blocking the report for good.
constexpr int kFifoReaderWaitMs = 2000;
constexpr int kFifoRetryMs = 20;

int open_fifo(const char *path) {
    for (int waited = 0; waited < kFifoReaderWaitMs; waited += kFifoRetryMs) {
        int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        struct timespec pause = {0, kFifoRetryMs * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return -1;
}

// A path that is not a FIFO is a file: messages are appended, so an earlier
// program's messages in the same file are kept.
int open_channel_path(const char *path) {
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) return open_fifo(path);
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
}

}  // namespace

std::size_t gui_link_format(char code, int percent, const char *text, std::size_t text_length, char *out) {
    std::size_t at = 0;
    out[at++] = code;
    switch (code) {
    case GUI_LINK_PROCESS: at += put_field(out + at, percent, 15); break;
    case GUI_LINK_COUNTER: {
        uint32_t value = static_cast<uint32_t>(percent);
        std::memcpy(out + at, &value, 4);
        at += 4;
        break;
    }
    case GUI_LINK_DONE:
    case GUI_LINK_PROGRESS: at += put_field(out + at, percent, 3); break;
    case GUI_LINK_ERROR:
    case GUI_LINK_WARNING:
        if (text_length > kGuiLinkMaxText) text_length = kGuiLinkMaxText;
        at += put_field(out + at, static_cast<long long>(text_length), 5);
        if (text_length > 0) std::memcpy(out + at, text, text_length);
        at += text_length;
        break;
    default: break;
    }
    return at;
}

void gui_link_open(char **environment) {
    // The host may close its end at any time: a write must fail, not kill.
    std::signal(SIGPIPE, SIG_IGN);
    const char *path = find_pipe_path(environment);
    if (!path || !*path) return;
    int fd = open_channel_path(path);
    if (fd >= 0) {
        gui_link_close();
        channel = fd;
    }
}

void gui_link_send(char code, int percent, std::string_view text) {
    thread_local std::string buffer;
    buffer.resize(6 + (text.size() < kGuiLinkMaxText ? text.size() : kGuiLinkMaxText));
    std::size_t n = gui_link_format(code, percent, text.data(), text.size(), buffer.data());
    // The fatal signals wait until the message is whole, so that the
    // handler's own messages never split one and the host keeps the framing.
    sigset_t fatal, saved;
    sigemptyset(&fatal);
    sigaddset(&fatal, SIGINT);
    sigaddset(&fatal, SIGQUIT);
    sigaddset(&fatal, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &fatal, &saved);
    zr::write_all(channel, buffer.data(), n);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void gui_link_close() {
    if (channel != STDERR_FILENO) ::close(channel);
    channel = STDERR_FILENO;
}

int gui_link_descriptor() { return channel; }
