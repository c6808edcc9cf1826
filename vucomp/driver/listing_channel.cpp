// The listing channel's records and end byte, written with write(2) on a
// plain descriptor so that the interrupt handler can add the end byte
// safely: the stopping signals are held while a record is written, so
// records stay whole.
#include "vucomp/driver/listing_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/full_io.h"
#include "common/named_pipe.h"
#include "vucomp/driver/interrupt_hold.h"

namespace {

volatile sig_atomic_t channel_fd = -1;
bool channel_broken = false;

}  // namespace

bool open_listing_channel(const char *path) {
    std::string reason;
    std::optional<std::string> mapped = map_pipe_path(path, &reason);
    if (!mapped) {
        if (errno == 0) errno = EINVAL;
        return false;
    }
    int fd;
    do fd = open(mapped->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    InterruptHold hold;
    if (channel_fd >= 0) close(channel_fd);
    channel_fd = fd;
    channel_broken = false;
    return true;
}

bool listing_channel_is_open() { return channel_fd >= 0; }

int listing_channel_descriptor() { return channel_fd; }

void write_diagnostic(char letter, const std::string &text) {
    if (channel_fd >= 0 && !channel_broken) {
        std::string record;
        record.reserve(text.size() + 2);
        record += letter;
        record += text;
        record += '\0';
        InterruptHold hold;
        if (zr::write_all(channel_fd, record.data(), record.size())) return;
        channel_broken = true;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void finish_listing_channel(int status) {
    InterruptHold hold;
    if (channel_fd < 0) return;
    char end = status == 0 ? 'n' : 'a';
    if (!channel_broken) zr::write_all(channel_fd, &end, 1);
    close(channel_fd);
    channel_fd = -1;
}

void close_listing_channel_for_tests() {
    InterruptHold hold;
    if (channel_fd >= 0) close(channel_fd);
    channel_fd = -1;
    channel_broken = false;
}
