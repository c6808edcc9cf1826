/*
 * Moves whole buffers through write, pwrite and pread with one shared loop that asks a small
 * lambda for the next piece until the full size is reached. Each lambda adds the bytes already
 * done to the buffer address, and the positioned ones to the file offset too, so a short transfer
 * resumes where it stopped.
 */
#include "base/full_io.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace zr {

namespace {

// One transfer loop for all three calls: step moves at most `left` bytes at
// `done` and returns what the system call returned.
template <typename Step>
bool transfer_all(std::size_t size, bool end_is_error_eio, Step step) {
    std::size_t done = 0;
    // A size of zero succeeds without a system call, whatever the descriptor.
    while (done < size) {
        ssize_t n = step(done, size - done);
        if (n < 0) {
            // An interrupted call moved nothing, so done stays and the same piece is requested
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A zero return does not set errno, so an older value would otherwise reach the
            // caller.
            errno = end_is_error_eio ? EIO : 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool write_all(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    return transfer_all(size, true,
                        [&](std::size_t done, std::size_t left) { return ::write(fd, bytes + done, left); });
}

bool write_all_at(int fd, std::uint64_t offset, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    return transfer_all(size, true, [&](std::size_t done, std::size_t left) {
        return ::pwrite(fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

bool read_exactly_at(int fd, std::uint64_t offset, void *data, std::size_t size) {
    char *bytes = static_cast<char *>(data);
    return transfer_all(size, false, [&](std::size_t done, std::size_t left) {
        return ::pread(fd, bytes + done, left, static_cast<off_t>(offset + done));
    });
}

}  // namespace zr
