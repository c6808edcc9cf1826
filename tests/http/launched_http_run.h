// A run of many virtual users against a web server, the way the host
// application launches one: the staged vucomp compiles a VU script into a
// private run folder, the host stand-in writes a suite of one user group
// running it (then a delay) and starts the staged runmaster in launch mode;
// every user gets a SERVER line (the null server of the suite conversion). Afterwards the users'
// output files, the test log and the staged resprep's reports can be read.
// Used by the system tests and the benchmark of tests/http and bench/http.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class LaunchedHttpRun {
public:
    LaunchedHttpRun();   // makes the folder and an install root with VUbin_dir/NO_EMUL/vuplayer
    ~LaunchedHttpRun();  // removes the run's IPC objects and the folder
    LaunchedHttpRun(const LaunchedHttpRun &) = delete;
    LaunchedHttpRun &operator=(const LaunchedHttpRun &) = delete;

    // "" when the folder is ready, else why not.
    const std::string &setup_error() const { return setup_error_; }

    // Compiles the script into the run folder as <name>.vux; "" or vucomp's output.
    std::string compile(const std::string &name, const std::string &source);

    // Runs the suite of `users` users of script `name`, each followed by a
    // delay of `delay_seconds`; `during` (when given) runs while the run
    // does. Returns runmaster's exit status (-1 when it did not run; the
    // reason is in error()).
    int launch(const std::string &name, int users, int delay_seconds,
               const std::function<void()> &during = nullptr, int timeout_seconds = 180);
    const std::string &error() const { return error_; }

    // The pids of the users in the live run segment once all `users` of
    // them wait out a delay (empty when that did not happen in time).
    std::vector<pid_t> wait_for_delaying_users(int users, int seconds) const;

    // The staged resprep in the run folder; its exit status. Its output
    // and error output go to resprep.out and resprep.err, the progress
    // channel to "channel".
    int resprep(std::vector<std::string> args) const;

    std::string run_dir() const { return folder_ + "/run"; }
    std::string read(const std::string &run_relative_path) const;
    std::string user_output(int user) const;   // results/o<user>
    std::string master_log() const { return read("master.log"); }

private:
    std::vector<key_t> keys() const;
    void remove_keys() const;

    std::string staged_, folder_, setup_error_, error_;
    uint32_t base_ = 0;
};

// A VU script for such a run: one http_request to `address` ("host:port"),
// then `loops` rounds of http_header_recv 200 and http_nrecv of
// `body_bytes` on the kept-alive connection, a new http_request before each
// round but the first. The user prints
//   "requests <loops> ok <1 when every command passed> loop <start> <end>\n"
// with the run-clock times (ms) around the rounds.
std::string http_loop_script(const std::string &address, const std::string &path, int body_bytes, int loops);

// Sum of Pss in kB over the processes' smaps_rollup; -1 when one is unreadable.
long pss_kb(const std::vector<pid_t> &pids);
