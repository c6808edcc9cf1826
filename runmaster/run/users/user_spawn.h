// Starting one local user process: posix_spawn of the program with its
// argument vector and environment, never through a shell. The new process
// starts with an empty signal mask and default dispositions (the master
// holds and ignores signals that must not reach its users) and inherits
// only the descriptors that are not close-on-exec (the treq pipe's write
// end). A failed exec is reported to the master by posix_spawn; the child
// itself never runs any of the master's clean-up.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SpawnResult {
    pid_t pid = -1;
    int error = 0;  // errno of the last attempt; 0 on success
    int attempts = 0;
};

// Tries up to max_attempts times while the error is EAGAIN, waiting
// retry_ms between tries and tracing "%06d: vfork #%d failed\n".
SpawnResult spawn_user_process(const std::string &path, const std::vector<std::string> &argv,
                               const std::vector<std::string> &envp, int max_attempts = 5, int retry_ms = 1000);

// One posix_spawn (posix_spawnp with search_path) of a program that starts
// with an empty signal mask and default dispositions; the result is
// posix_spawn's. Also used for the run's side command.
int spawn_with_clean_signals(pid_t *pid, const char *program, char *const argv[], char *const envp[], bool search_path);

// The spawn call itself, replaceable by tests (to inject EAGAIN).
using SpawnCall = int (*)(pid_t *pid, const char *path, char *const argv[], char *const envp[]);
void set_spawn_call_for_tests(SpawnCall call);
