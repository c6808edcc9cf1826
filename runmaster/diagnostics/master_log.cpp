// The master log file: one descriptor and stream, close-on-exec, flushed
// after every text so that a crash or a kill loses nothing already printed.
#include "runmaster/diagnostics/master_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/invoke_mode.h"
#include "runmaster/diagnostics/master_diagnostics.h"

namespace {

int log_fd = -1;
std::FILE *log_stream = nullptr;
std::string log_path;

}  // namespace

void open_master_log(const char *path, bool append) {
    close_master_log();
    bool keep = append || invoked_from_xhead();
    int flags = O_RDWR | O_CREAT | O_APPEND | (keep ? 0 : O_TRUNC);
    // Created for the user and the group only (never world-writable).
    int fd = ::open(path, flags, 0660);
    if (fd < 0) master_fatal_system(1, 1, path);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
        ::close(fd);
        master_fatal_system(1, 2, path);
    }
    std::FILE *stream = ::fdopen(fd, keep ? "a+" : "w+");
    if (stream == nullptr) {
        ::close(fd);
        master_fatal_system(1, 3, path);
    }
    log_fd = fd;
    log_stream = stream;
    log_path = path;
    if (append && std::fseek(stream, 0, SEEK_END) != 0) master_fatal_system(1, 362, path);
}

void close_master_log() {
    if (log_stream != nullptr) std::fclose(log_stream);
    log_stream = nullptr;
    log_fd = -1;
}

bool master_log_open() { return log_stream != nullptr; }
const char *master_log_path() { return log_path.c_str(); }
std::FILE *master_log_stream() { return log_stream; }
int master_log_descriptor() { return log_fd; }

void write_master_log(const char *text, std::size_t length) {
    if (log_stream == nullptr) return;
    std::fwrite(text, 1, length, log_stream);
    std::fflush(log_stream);
}
