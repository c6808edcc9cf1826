// A run of many virtual users against a web server, the way the host
// application launches one: the staged vucomp compiles a VU script into a
// private run folder, the host stand-in writes a suite of one user group
// running it (then a delay) and starts the staged runmaster in launch mode;
// every user gets a SERVER line (the null server of the suite conversion). Afterwards the users'
// output files, the test log and the staged resprep's reports can be read.
// Used by the system tests and the benchmark of tests/http and bench/http.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/launched_run/launched_run.h"
#include "tests/fixtures/launched_run/process_memory.h"

// The folder, the compile, the run's files and resprep are the launched
// run's (launched_run.h).
class LaunchedHttpRun : public launched_run::LaunchedRun {
public:
    LaunchedHttpRun();

    // Runs the suite of `users` users of script `name`, each followed by a
    // delay of `delay_seconds`; `during` (when given) runs while the run
    // does. Returns runmaster's exit status (-1 when it did not run; the
    // reason is in error()).
    int launch(const std::string &name, int users, int delay_seconds, const std::function<void()> &during = nullptr,
               int timeout_seconds = 180);
    const std::string &error() const { return error_; }

    // The pids of the users in the live run segment once all `users` of
    // them wait out a delay (empty when that did not happen in time).
    std::vector<pid_t> wait_for_delaying_users(int users, int seconds) const;

private:
    std::string error_;
};

// A VU script for such a run: one http_request to `address` ("host:port"),
// then `loops` rounds of http_header_recv 200 and http_nrecv of
// `body_bytes` on the kept-alive connection, a new http_request before each
// round but the first. The user prints
//   "requests <loops> ok <1 when every command passed> loop <start> <end>\n"
// with the run-clock times (ms) around the rounds.
std::string http_loop_script(const std::string &address, const std::string &path, int body_bytes, int loops);
