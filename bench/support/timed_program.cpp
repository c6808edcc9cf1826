/*
 * Forks and execs a program, then blocks in wait4, so that one call yields both the child's exit
 * state and its own resource usage. The clock starts just before the fork and stops after the
 * wait, so process start-up counts towards the seconds.
 */
#include "bench/support/timed_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

TimedRun run_timed_program(const std::string &program, std::vector<std::string> args,
                           const std::vector<std::pair<std::string, std::string>> &set_env,
                           const std::vector<std::string> &unset_env) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        // Exit status 120 means the redirection failed; 122, below, means execv returned.
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(120);
        for (const auto &[name, value] : set_env) setenv(name.c_str(), value.c_str(), 1);
        // Removal runs after setting, so a name in both lists ends up unset.
        for (const std::string &name : unset_env) unsetenv(name.c_str());
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    TimedRun run;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return run;
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
