// The preprocessor child. Everything that can fail or needs the C library
// (the argument vector, the failure line) is prepared before fork; the
// child only moves descriptors, resets the signals, executes and, on
// failure, writes the prepared line and _exits, so it never runs the
// compiler's own clean-up.
#include "vucomp/driver/preprocessor_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/msgcat/msgcat.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/stopping_signals.h"

namespace {

constexpr int NO_CHILD = 76;
constexpr int CANNOT_EXECUTE = 77;
constexpr int WAIT_FAILED = 78;
constexpr int TEMPORARY_UNUSABLE = 2;  // set 4

// The running preprocessor, for the stopping signals' handler; set and
// cleared with those signals held, and cleared only before the child is
// reaped, so the handler never signals a process id that was given away.
volatile sig_atomic_t running_child = 0;

// The line the child writes when exec fails: the identity and text of
// error 77, then the error number (added in the child, without stdio).
std::string exec_failure_prefix(const char *program) {
    std::string line = mc_get_msg_identity(0, 3, 8, CANNOT_EXECUTE);
    line += ": ";
    const char *format = mc_get_msg_text(3, 8, CANNOT_EXECUTE);
    int length = std::snprintf(nullptr, 0, format, program);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::snprintf(text.data(), text.size(), format, program);
        text.resize(static_cast<std::size_t>(length));
        line += text;
    }
    line += ", errno ";
    return line;
}

[[noreturn]] void child_exec(char *const *argv, int capture_fd, const char *failure, std::size_t failure_length) {
    for (int signal_number : INTERRUPT_SIGNALS) signal(signal_number, SIG_DFL);
    signal(ABORT_SIGNAL, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (dup2(capture_fd, STDERR_FILENO) >= 0) {
        execvp(argv[0], argv);
    }
    int error = errno;
    char digits[16];
    int n = 0;
    do {
        digits[sizeof digits - 2 - n++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error != 0 && n < 12);
    digits[sizeof digits - 1] = '\n';
    ssize_t ignored = write(capture_fd, failure, failure_length);
    ignored = write(capture_fd, digits + sizeof digits - 1 - n, static_cast<std::size_t>(n) + 1);
    (void)ignored;
    _exit(127);
}

}  // namespace

std::vector<std::string> preprocessor_arguments(const std::string &include_option,
                                                const std::vector<std::string> &definitions, const std::string &output,
                                                const std::string &input) {
    std::vector<std::string> argv = {PREPROCESSOR_PROGRAM, "--diag_suppress=9", "--preprocess", "-IInclude",
                                     include_option};
    argv.insert(argv.end(), definitions.begin(), definitions.end());
    argv.insert(argv.end(), {"-o", output, input});
    return argv;
}

int run_preprocessor(const std::vector<std::string> &arguments, const std::string &capture_path) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::string failure = exec_failure_prefix(arguments[0].c_str());

    errno = 0;
    int capture_fd = open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (capture_fd < 0) system_error(4, TEMPORARY_UNUSABLE, capture_path.c_str());

    // The stopping signals are held across fork so that the child never
    // runs the compiler's handlers; the child resets them before exec.
    sigset_t stopping = stopping_signal_set(), saved;
    sigprocmask(SIG_BLOCK, &stopping, &saved);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) child_exec(argv.data(), capture_fd, failure.data(), failure.size());
    int fork_errno = errno;
    if (child > 0) running_child = child;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(capture_fd);
    if (child < 0) {
        errno = fork_errno;
        system_error(3, NO_CHILD);
    }

    // Waits for the end without reaping, so that the child's id stays its
    // own until running_child is cleared.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) system_error(3, WAIT_FAILED);
    }
    sigprocmask(SIG_BLOCK, &stopping, &saved);
    running_child = 0;
    int status = 0;
    pid_t reaped = waitpid(child, &status, 0);
    int wait_errno = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (reaped < 0) {
        errno = wait_errno;
        system_error(3, WAIT_FAILED);
    }
    return status;
}

void end_preprocessor_on_signal() {
    pid_t child = running_child;
    if (child <= 0) return;
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
}
