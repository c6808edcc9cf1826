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

#include "base/full_io.h"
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
    return zr::read_exactly_at(fd, offset, bytes.data(), size) ? EVLOG_OK : EVLOG_IO_ERROR;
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
    return zr::write_all(fd, data, size) ? EVLOG_OK : EVLOG_IO_ERROR;
}

unsigned short write_all_at(int fd, uint64_t offset, const uint8_t *data, size_t size) {
    return zr::write_all_at(fd, offset, data, size) ? EVLOG_OK : EVLOG_IO_ERROR;
}

}  // namespace evlog
