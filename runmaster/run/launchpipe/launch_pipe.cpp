// The writer's side of the launch pipe (see launch_pipe.h).
#include "runmaster/run/launchpipe/launch_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <optional>

#include "base/full_io.h"
#include "common/named_pipe.h"
#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// One process-wide state holds the main channel, written as a buffered stream and as a raw
// descriptor, and the reverse channel. open_launch_pipe builds the name and opens both; until
// then, and after a failed code or guilog write, the writers return at once, so callers need not
// ask whether a pipe exists. Each stream message is flushed when it ends, and raw writes flush the
// stream first, which keeps the bytes in call order. wait_for_monitor_view uses up the reverse
// channel, and write_final_launch_status sends the last code.
constexpr const char *kPipeBaseName = "//./PIPE/LAUNCHPIPE";
constexpr const char *kFakePipeFile = "launchpipe_log";
// send_launch_message compares this format itself, while user_termination_text looks for the same
// words in finished text. A change here must be made there too.
constexpr const char *kUserTerminationFormat = "\nUser requested termination of %s run.\n";
constexpr int kDefaultMonitorViewTimeout = 60;  // seconds
constexpr unsigned kPollMs = 250;
constexpr unsigned kAfterViewMs = 750;

// fd and stream are one open file once fdopen has succeeded. key_offset_set tells an offset
// explicitly set to 0 from one that was never set.
struct LaunchPipe {
    std::string kind, name;
    int fd = -1;
    std::FILE *stream = nullptr;
    int reverse_fd = -1;
    std::string failure_info;
    bool key_offset_set = false;
    int key_offset = 0;
};
// Allocated once and never deleted, so it can still be used by code that runs while static objects
// are being destroyed.
LaunchPipe &pipe_state = *new LaunchPipe;

// This signed value appears in trace lines only; the timeout below works on the unsigned clock.
int now() { return static_cast<int>(get_time_ms()); }

// An explicitly set offset wins, even 0. Otherwise the setting counts only if its leading number
// is from 1 to 255: "12" gives 12, while "300", "0" and "abc" give 0, the plain name.
int key_offset_now() {
    if (pipe_state.key_offset_set) return pipe_state.key_offset;
    const char *text = master_setting_value(MasterSetting::ZR_MASTER_SHM_KEY);
    if (text == nullptr) return 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end != text && value > 0 && value <= 255 ? static_cast<int>(value) : 0;
}

// The master's view of a main channel that failed: closed for the rest of
// the run. The descriptor is given up before the fatal error so that the
// termination writes nothing more on it.
void lose_main_channel() {
    // Only one of the two closes may run: after fclose the descriptor number may already belong to
    // another file.
    if (pipe_state.stream != nullptr)
        std::fclose(pipe_state.stream);  // closes the descriptor too
    else if (pipe_state.fd >= 0)
        ::close(pipe_state.fd);
    pipe_state.stream = nullptr;
    pipe_state.fd = -1;
}

void close_reverse_channel() {
    if (pipe_state.reverse_fd >= 0) ::close(pipe_state.reverse_fd);
    pipe_state.reverse_fd = -1;
}

bool user_termination_text(const std::string &text) {
    // The sink receives finished text, so the run's name in the middle is unknown and only both
    // ends are compared. The length test keeps the ends from sharing the blank between them:
    // "\nUser requested termination of run.\n" has 36 characters, below 31 + 6, and does not
    // match.
    static const std::string head = "\nUser requested termination of ";
    static const std::string tail = " run.\n";
    return text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The reader ends the text at the first NUL, so the text must not contain one. The length in the
// trace leaves out the letter and the closing NUL.
void send_text(bool keep, const std::string &text) {
    if (pipe_state.stream == nullptr) return;
    master_debug("\n%06d: b/4 writing 'm' to launchpipe\n", now());
    std::fputc('m', pipe_state.stream);
    std::fwrite(text.data(), 1, text.size(), pipe_state.stream);
    std::fputc('\0', pipe_state.stream);
    std::fflush(pipe_state.stream);
    master_debug("%06d: after writing %d bytes to launchpipe\n", now(), static_cast<int>(text.size()));
    if (keep) {
        // Pieces are joined without a separator, so a message sent in several calls reads as one
        // text.
        pipe_state.failure_info += text;
        master_debug("%06d: after saving appending failure info\n", now());
    }
}

void diagnostics_sink(const char *text) {
    if (!user_termination_text(text)) send_text(true, text);
}

// The path of a channel name: the FIFO a pipe name stands for.
std::string channel_path(const std::string &name, const char *kind) {
    std::string why;
    std::optional<std::string> path = map_pipe_path(name, &why);
    if (!path) {
        // An errno of 0 would make the fatal line a user error without a reason, so a failed
        // mapping that left none is reported as a missing file.
        errno = errno != 0 ? errno : ENOENT;
        master_fatal_system(1, 128, kind, name.c_str());
    }
    // Relies on master_fatal_system not returning; otherwise an empty optional would be read here.
    return *path;
}

}  // namespace

// Has to come before open_launch_pipe, which reads the offset once while it builds the name.
void set_launch_pipe_key_offset(int offset) {
    pipe_state.key_offset = offset;
    pipe_state.key_offset_set = true;
}

void open_launch_pipe() {
    const LaunchSettings &settings = launch_settings();
    std::string path;
    if (settings.log_to_file) {
        pipe_state.kind = "fake pipe";
        pipe_state.name = settings.results_dir.empty() || settings.results_dir == "."
                              ? kFakePipeFile
                              : settings.results_dir + "/" + kFakePipeFile;
        path = pipe_state.name;
    } else {
        pipe_state.kind = "pipe";
        pipe_state.name = kPipeBaseName;
        if (int offset = key_offset_now(); offset != 0) {
            char digits[8];
            // Offset 7 becomes "007" and the name ends in LAUNCHPIPE007. Offset 0 adds no digits.
            std::snprintf(digits, sizeof digits, "%03d", offset);
            pipe_state.name += digits;
        }
        path = channel_path(pipe_state.name, pipe_state.kind.c_str());
    }
    // These point into the state's strings, so kind and name must not be assigned again while the
    // function still uses them.
    const char *kind = pipe_state.kind.c_str();
    const char *name = pipe_state.name.c_str();
    master_debug("%06d: opening launch %s %s\n", now(), kind, name);
    // The log form starts empty so that it holds this run's messages only.
    // The FIFO is opened without waiting: with no launcher reading it the
    // open fails at once (as a missing pipe does) instead of hanging; the
    // writes that follow block as usual.
    int fd = settings.log_to_file ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                  : ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) master_fatal_system(1, 128, kind, name);
    if (!settings.log_to_file) {
        // The non-blocking flag was needed for the open only. Left on, a write to a full FIFO
        // would fail with EAGAIN instead of waiting for the reader; the other flags are kept.
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) master_fatal_system(1, 128, kind, name);
    }
    // Recorded before the next two steps, so that the descriptor can be closed even when no stream
    // was made for it.
    pipe_state.fd = fd;
    // A program started later must not inherit the write end, or the reader would see no end of
    // file until that program ends too.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) master_fatal_system(1, 129, kind, name);
    pipe_state.stream = ::fdopen(fd, "w");
    if (pipe_state.stream == nullptr) master_fatal_system(1, 130, kind, name, fd);
    master_debug("%06d: opened launch %s, fd = %d, fp = 0x%lx\n", now(), kind, fd,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pipe_state.stream)));
    if (settings.log_to_file) return;
    const std::string reverse_name = pipe_state.name + "2";
    const std::string reverse_path = channel_path(reverse_name, kind);
    // Opening the read end this way succeeds at once even without a writer. Here the flag stays
    // on, because the polling loop needs reads that return when there is no data.
    pipe_state.reverse_fd = ::open(reverse_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe_state.reverse_fd < 0) master_fatal_system(1, 131, kind, reverse_name.c_str());
    master_debug("%06d: opened launch %s2, fd = %d\n", now(), name, pipe_state.reverse_fd);
}

const std::string &launch_pipe_kind() { return pipe_state.kind; }
const std::string &launch_pipe_name() { return pipe_state.name; }
bool launch_pipe_open() { return pipe_state.fd >= 0; }
bool launch_reverse_channel_open() { return pipe_state.reverse_fd >= 0; }

void write_launch_code(const char *code) {
    if (pipe_state.fd < 0) return;
    master_debug("%06d: b/4 writing \"%s\" to launchpipe\n", now(), code);
    // The raw write bypasses the stream's buffer, so anything still in it must go out first to
    // keep the order.
    if (pipe_state.stream != nullptr) std::fflush(pipe_state.stream);
    if (!zr::write_all(pipe_state.fd, code, std::strlen(code))) {
        // Closing may change errno, which the fatal error reads for its text. The channel is
        // closed first because the fatal message itself may come back through the sink, which then
        // finds no stream.
        int saved = errno;
        lose_main_channel();
        errno = saved;
        master_fatal_system(1, 133, code, pipe_state.name.c_str(), pipe_state.kind.c_str());
    }
    master_debug("%06d: after writing to launchpipe\n", now());
}

void send_launch_guilog(const void *data, int32_t length) {
    if (pipe_state.fd < 0) return;
    master_debug("%06d: b/4 writing guilog info (%d) to launchpipe\n", now(), static_cast<int>(length));
    if (pipe_state.stream != nullptr) std::fflush(pipe_state.stream);
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    // The parts go out in order and the first failure stops the rest. Three data bytes make 1 + 4
    // + 3 = 8 bytes on the channel.
    if (!zr::write_all(pipe_state.fd, "g", 1) || !zr::write_all(pipe_state.fd, &length, sizeof length) ||
        !zr::write_all(pipe_state.fd, data, size)) {
        int saved = errno;
        lose_main_channel();
        errno = saved;
        master_fatal_system(1, 132, pipe_state.name.c_str(), pipe_state.kind.c_str());
    }
}

void send_launch_message(bool keep, const char *format, ...) {
    if (pipe_state.stream == nullptr || std::strcmp(format, kUserTerminationFormat) == 0) return;
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up its argument list, so it works on a copy and
    // the original serves the second call.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The size includes the terminating NUL, which lands on the string's own terminator. A
    // measured length of 0 or less sends an empty message.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    send_text(keep, text);
}

void send_launch_user_exit(int32_t user_index, const char *userlist, int position, const char *error_text) {
    if (pipe_state.stream == nullptr) return;
    master_debug("\n%06d: b/4 writing 'e' to launchpipe\n", now());
    std::fputc('e', pipe_state.stream);
    std::fwrite(&user_index, sizeof user_index, 1, pipe_state.stream);
    // The position counts from 0 and is shown from 1, so 2 prints as "[3]". n covers the text
    // only; the "+ 5" in the trace is the letter and the four index bytes.
    int n =
        std::fprintf(pipe_state.stream, "User %s[%d] exited with message:\r\n%s", userlist, position + 1, error_text);
    std::fputc('\0', pipe_state.stream);
    std::fflush(pipe_state.stream);
    master_debug("%06d: after writing %d + 5 bytes to launchpipe\n", now(), n);
}

void wait_for_monitor_view() {
    if (pipe_state.reverse_fd < 0) return;
    int timeout = kDefaultMonitorViewTimeout;
    if (const char *text = master_setting_value(MasterSetting::ZR_MASTER_MONITOR_VIEW_TIMEOUT)) {
        char *end = nullptr;
        long value = std::strtol(text, &end, 10);
        // Text without a leading number keeps the 60 seconds. Anything below -1 becomes -1, and
        // large values are cut so that the result fits an int.
        if (end != text) timeout = value < -1 ? -1 : value > 86400L * 365 ? 86400 * 365 : static_cast<int>(value);
    }
    if (timeout < 0) {
        master_debug("%06d: Skipping monitor view, timeout = %d\n", now(), timeout);
        close_reverse_channel();
        return;
    }
    const bool limited = timeout > 0;
    const unsigned deadline = get_time_ms() + static_cast<unsigned>(timeout) * 1000u;
    if (limited) master_debug("%06d: polling for %d seconds\n", now(), timeout);
    const std::string reverse_name = pipe_state.name + "2";
    while (true) {
        master_debug("%06d: b/4 polling launchpipe2\n", now());
        char byte = 0;
        ssize_t n = ::read(pipe_state.reverse_fd, &byte, 1);
        if (n == 1) {
            master_trace("%06d: after reading %c from launchpipe2\n", now(), byte);
            break;
        }
        // A signal interrupted the read, so it is tried again at once without the pause.
        if (n < 0 && errno == EINTR) continue;
        // 0 means that no writer has the FIFO open, and EAGAIN that one has but sent nothing. Both
        // mean "not yet", so the loop goes on.
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // Wrap-safe: the deadline has passed when now - deadline is
            // "positive" in 32-bit arithmetic.
            if (limited && static_cast<int32_t>(get_time_ms() - deadline) >= 0) {
                master_trace("%06d: timed out reading launchpipe2\n", now());
                master_warning(71, static_cast<int>(deadline), "ZR_MASTER_MONITOR_VIEW_TIMEOUT");
                break;
            }
            sleep_ms(kPollMs);
            continue;
        }
        int saved = errno;
        close_reverse_channel();
        errno = saved;
        master_fatal_system(1, 134, reverse_name.c_str(), static_cast<int>(n));
    }
    // Reached after the byte and after a timeout alike; a skipped wait has returned earlier and
    // has no delay.
    close_reverse_channel();
    sleep_ms(kAfterViewMs);
    master_debug("%06d: after delaying %d milliseconds\n", now(), static_cast<int>(kAfterViewMs));
}

// A known stop code wins over the abnormal flag: 1 with abnormal true still sends "sA".
void write_final_launch_status(int stop_code, bool abnormal) {
    switch (stop_code) {
    case 1: write_launch_code("sA"); return;
    case 16: write_launch_code("sP"); return;
    case 256: write_launch_code("sR"); return;
    case 0: break;
    // The report comes before the status, so that the status stays last even when the report
    // itself travels through the pipe.
    default: master_report(55, stop_code); break;
    }
    write_launch_code(abnormal ? "a" : "n");
}

const std::string &launch_failure_info() { return pipe_state.failure_info; }

void install_launch_message_sink() { set_launch_message_sink(diagnostics_sink); }

void close_launch_pipe_for_tests() {
    lose_main_channel();
    close_reverse_channel();
    // The descriptors must be closed first, as this assignment forgets them. It also drops a set
    // key offset, so the next open reads the setting again.
    pipe_state = LaunchPipe{};
}
