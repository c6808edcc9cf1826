// Runs a staged program for a benchmark: its output goes to /dev/null, its
// wall time comes from the monotonic clock and its peak resident memory from
// the kernel's accounting of the child.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TimedRun {
    double seconds = 0;
    long peak_kb = 0;
    int status = -1;  // exit status, or 128 + signal; -1 when it did not start
};

// args[0] is the program's name; `set_env` is set and `unset_env` removed in
// the child's environment only.
TimedRun run_timed_program(const std::string &program, std::vector<std::string> args,
                           const std::vector<std::pair<std::string, std::string>> &set_env,
                           const std::vector<std::string> &unset_env = {});
