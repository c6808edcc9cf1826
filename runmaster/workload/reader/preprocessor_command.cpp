// Starts the WDL preprocessor without a shell: posix_spawn with the argument
// vector, the standard output on a mkstemp file (private, unpredictable
// name) and the standard error on the chosen descriptor; waits for it.
#include "runmaster/workload/reader/preprocessor_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char **environ;

std::string temporary_folder() {
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

namespace {

// The child starts with the master's held signals released and with the
// default action for the signals the master handles or ignores.
bool child_signal_setup(posix_spawnattr_t *attr) {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    return posix_spawnattr_setsigmask(attr, &none) == 0 && posix_spawnattr_setsigdefault(attr, &defaults) == 0 &&
           posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

}  // namespace

PreprocessorRun run_preprocessor(const std::vector<std::string> &argv, int error_fd) {
    PreprocessorRun run;
    std::string pattern = temporary_folder() + "/zr-vuror-XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        run.temp_error = errno;
        return run;
    }
    run.output_fd = fd;
    run.output_path = pattern;

    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    int rc = posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    if (rc == 0 && error_fd >= 0) rc = posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
    if (rc == 0 && !child_signal_setup(&attr)) rc = EINVAL;
    pid_t pid = -1;
    if (rc == 0)
        rc = argv[0].find('/') != std::string::npos
                 ? posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ)
                 : posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        run.spawn_error = rc;
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.spawn_error = errno;
            return run;
        }
    }
    if (WIFEXITED(status)) {
        run.exited = true;
        run.status = WEXITSTATUS(status);
    } else {
        run.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    ::lseek(fd, 0, SEEK_SET);
    return run;
}
