// A writer holds flock(LOCK_EX) on its log from open to close; readers and
// the merge's probe ask for LOCK_SH without waiting, so a log still being
// written (or one whose writer died holding it, until the lock is dropped
// with the process) reads as busy and never half-written.
#include "platform/evlog/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/evlog/evlog.h"

namespace evlog {

static unsigned short lock_or_busy(int fd, int how) {
    while (flock(fd, how | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? EVLOG_BUSY : EVLOG_IO_ERROR;
    }
    return EVLOG_OK;
}

unsigned short open_for_writing(const char *path, bool create, int &fd) {
    fd = -1;
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int f = open(path, flags, 0660);
    if (f < 0) return EVLOG_CANNOT_OPEN;
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return EVLOG_CANNOT_OPEN;
    }
    unsigned short s = lock_or_busy(f, LOCK_EX);
    if (s != EVLOG_OK) {
        close(f);
        return s;
    }
    fd = f;
    return EVLOG_OK;
}

unsigned short probe_log(const char *path) {
    int f = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not hold us up
    if (f < 0) return EVLOG_CANNOT_OPEN;
    unsigned short s = lock_or_busy(f, LOCK_SH);
    close(f);
    return s;
}

unsigned short read_exactly(int fd, uint64_t offset, uint32_t size, std::vector<uint8_t> &bytes) {
    bytes.resize(size);
    uint32_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return EVLOG_IO_ERROR;
        got += static_cast<uint32_t>(n);
    }
    return EVLOG_OK;
}

unsigned short load_log_file(const char *path, std::vector<uint8_t> &bytes) {
    int f = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not hold us up
    if (f < 0) return EVLOG_CANNOT_OPEN;
    unsigned short s = lock_or_busy(f, LOCK_SH);
    struct stat st;
    if (s == EVLOG_OK && (fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) s = EVLOG_CANNOT_OPEN;
    if (s == EVLOG_OK && static_cast<uint64_t>(st.st_size) > 0xFFFFFFFEu) s = EVLOG_DAMAGED;
    if (s == EVLOG_OK) s = read_exactly(f, 0, static_cast<uint32_t>(st.st_size), bytes);
    close(f);
    return s;
}

unsigned short write_all(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return EVLOG_IO_ERROR;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return EVLOG_OK;
}

unsigned short write_all_at(int fd, uint64_t offset, const uint8_t *data, size_t size) {
    while (size > 0) {
        ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return EVLOG_IO_ERROR;
        data += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return EVLOG_OK;
}

}  // namespace evlog
