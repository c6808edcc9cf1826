// posix_spawn of a user with a clean signal state and a bounded retry.
#include "runmaster/run/users/user_spawn.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"

// Starts a program through posix_spawn with an empty signal mask and default signal dispositions,
// and tries again while the system reports EAGAIN. spawn_user_process turns its string vectors
// into null-terminated pointer arrays and calls through the spawn_call pointer, which leads to
// default_spawn and from there to spawn_with_clean_signals unless a test has replaced it. Errors
// travel as posix_spawn's return value, not through errno.
int spawn_with_clean_signals(pid_t *pid, const char *program, char *const argv[], char *const envp[],
                             bool search_path) {
    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr)) return rc;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags posix_spawn ignores the mask and the default set stored in the
    // attributes.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = search_path ? ::posix_spawnp(pid, program, nullptr, &attr, argv, envp)
                               : ::posix_spawn(pid, program, nullptr, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    return rc;
}

namespace {

int default_spawn(pid_t *pid, const char *path, char *const argv[], char *const envp[]) {
    return spawn_with_clean_signals(pid, path, argv, envp, false);
}

SpawnCall spawn_call = default_spawn;

// The pointers refer into the strings of `items`, which must outlive the result unchanged. The
// closing null marks the end of the array for exec.
std::vector<char *> c_vector(const std::vector<std::string> &items) {
    std::vector<char *> out;
    out.reserve(items.size() + 1);
    for (const std::string &item : items) out.push_back(const_cast<char *>(item.c_str()));
    out.push_back(nullptr);
    return out;
}

void sleep_ms(int ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into t, so a signal splits the wait but does not
    // shorten it.
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

}  // namespace

void set_spawn_call_for_tests(SpawnCall call) { spawn_call = call ? call : default_spawn; }

SpawnResult spawn_user_process(const std::string &path, const std::vector<std::string> &argv,
                               const std::vector<std::string> &envp, int max_attempts, int retry_ms) {
    std::vector<char *> args = c_vector(argv);
    std::vector<char *> env = c_vector(envp);
    SpawnResult result;
    while (true) {
        ++result.attempts;
        pid_t pid = -1;
        result.error = spawn_call(&pid, path.c_str(), args.data(), env.data());
        if (result.error == 0) {
            result.pid = pid;
            return result;
        }
        // With max_attempts 5, the fifth EAGAIN returns at once, after four waits. Any other error
        // returns on the first try.
        if (result.error != EAGAIN || result.attempts >= max_attempts) return result;
        master_debug("%06d: vfork #%d failed\n", static_cast<int>(get_time_ms()), result.attempts);
        sleep_ms(retry_ms);
    }
}
