// HTTP load against one private nginx on loopback (NginxFixture, several
// worker processes), started once for every benchmark of the program:
//   - wrk (Debian's) with N connections and min(N, processors) threads for
//     a few seconds on /hello.txt: its "Requests/sec:",
//   - N virtual users in a launched run (staged runmaster and vuplayer, one
//     SERVER line each), each looping over http_request, http_header_recv
//     and http_nrecv on one kept-alive connection to the same URL: the
//     requests of all users over the run-clock time from the first user's
//     first request to the last user's last receive (start-up and the end
//     of the run are outside it), its ratio to wrk's rate, and the PSS per
//     user of the users waiting out their delay after the loop.
// Goal: the users reach at least half of wrk's requests per second.
//
// Where a user's time goes (perf on one standalone player looping on a kept
// connection): about 60% in curl_multi_perform, of which half is libcurl's
// own per-transfer work (URL parse, connection match, header parsing) and a
// third the loopback send; about 12% the command events (one data-file
// write and one log write each, three events a request); about 6% the wait
// in curl_multi_poll; a few per cent the time-out alarm (one setitimer per
// timed driver call: the request and the header; a body read of bytes that
// came with the header arms none). 14 system calls and 54 mallocs a request.
// Measured on a shared 15-processor machine at load 1 to 3, three runs:
// users at N = 10 44k to 55k requests/s (ratio 0.60 to 0.78), at N = 50
// 47k to 51k (0.47 to 0.53); wrk's own figure moves by a factor of two
// between runs when the machine is busy, so compare over several runs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/nginx/nginx_fixture.h"
#include "tests/http/launched_http_run.h"

extern char **environ;

namespace {

constexpr const char *kPath = "/hello.txt";
constexpr const char *kBody = "hello from nginx\n";
constexpr int kWrkSeconds = 5;

NginxFixture *shared_nginx(std::string *error) {
    static std::unique_ptr<NginxFixture> nginx;
    static std::string start_error;
    if (!nginx) {
        nginx = std::make_unique<NginxFixture>();
        NginxOptions options;
        options.worker_processes = 4;
        options.files = {{"hello.txt", kBody}};
        if (!nginx->start(options))
            start_error = NginxFixture::program().empty() ? "nginx is not installed" : nginx->error();
    }
    *error = start_error;
    return start_error.empty() ? nginx.get() : nullptr;
}

std::map<int, double> &wrk_rates() {
    static std::map<int, double> rates;
    return rates;
}

// Runs wrk with its output in a file; the "Requests/sec:" figure, or -1.
double run_wrk(uint16_t port, int connections, std::string *output) {
    const int threads = std::min<int>(connections, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    char pattern[] = "/tmp/http-bench-wrk-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return -1;
    close(fd);
    std::vector<std::string> args = {"wrk",
                                     "-c",
                                     std::to_string(connections),
                                     "-t",
                                     std::to_string(threads),
                                     "-d",
                                     std::to_string(kWrkSeconds) + "s",
                                     "http://127.0.0.1:" + std::to_string(port) + kPath};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, pattern, O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "wrk", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    std::ifstream in(pattern);
    std::stringstream s;
    s << in.rdbuf();
    *output = s.str();
    std::remove(pattern);
    if (rc != 0) {
        *output = "wrk could not be started";
        return -1;
    }
    const std::string mark = "Requests/sec:";
    std::size_t at = output->find(mark);
    if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(output->c_str() + at + mark.size(), nullptr);
}

void BM_WrkRequestsPerSecond(benchmark::State &state) {
    const int connections = static_cast<int>(state.range(0));
    std::string error;
    NginxFixture *nginx = shared_nginx(&error);
    if (nginx == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    double rate = -1;
    for (auto _ : state) {
        std::string output;
        rate = run_wrk(nginx->port(), connections, &output);
        if (rate < 0) {
            state.SkipWithError(("wrk failed: " + output.substr(0, 400)).c_str());
            return;
        }
        state.SetIterationTime(kWrkSeconds);
    }
    wrk_rates()[connections] = rate;
    state.counters["connections"] = connections;
    state.counters["requests_per_s"] = rate;
}

// The users' lines "requests <n> ok <ok> loop <start> <end>".
struct LoopFigures {
    long requests = 0;
    long first_start = LONG_MAX, last_end = LONG_MIN;
    int users_ok = 0;
};

LoopFigures read_loops(const LaunchedHttpRun &run, int users) {
    LoopFigures f;
    for (int user = 1; user <= users; ++user) {
        std::istringstream line(run.user_output(user));
        std::string requests_word, ok_word, loop_word;
        long requests = 0, start = 0, end = 0;
        int ok = 0;
        if (!(line >> requests_word >> requests >> ok_word >> ok >> loop_word >> start >> end)) continue;
        f.requests += requests;
        f.first_start = std::min(f.first_start, start);
        f.last_end = std::max(f.last_end, end);
        if (ok == 1) ++f.users_ok;
    }
    return f;
}

void BM_UsersRequestsPerSecond(benchmark::State &state) {
    const int users = static_cast<int>(state.range(0));
    const int loops = static_cast<int>(state.range(1));
    std::string error;
    NginxFixture *nginx = shared_nginx(&error);
    if (nginx == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    double rate = -1, pss_per_user = -1;
    for (auto _ : state) {
        LaunchedHttpRun run;
        if (!run.setup_error().empty()) {
            state.SkipWithError(run.setup_error().c_str());
            return;
        }
        std::string compiled =
            run.compile("web_loop", http_loop_script("127.0.0.1:" + std::to_string(nginx->port()), kPath,
                                                     static_cast<int>(std::string(kBody).size()), loops));
        if (!compiled.empty()) {
            state.SkipWithError(("vucomp: " + compiled.substr(0, 400)).c_str());
            return;
        }
        long pss = -1;
        // The users wait out a delay after their loop: their memory then.
        int status = run.launch(
            "web_loop", users, 3,
            [&] {
                std::vector<pid_t> pids = run.wait_for_delaying_users(users, 600);
                if (!pids.empty()) pss = pss_kb(pids);
            },
            900);
        LoopFigures f = read_loops(run, users);
        if (status != 0 || f.users_ok != users || f.last_end <= f.first_start) {
            const std::string log = run.master_log();
            state.SkipWithError(("the run failed (status " + std::to_string(status) + ", " +
                                 std::to_string(f.users_ok) + " users passed): " + run.error() +
                                 log.substr(log.size() > 400 ? log.size() - 400 : 0))
                                    .c_str());
            return;
        }
        const double seconds = static_cast<double>(f.last_end - f.first_start) / 1000.0;
        rate = static_cast<double>(f.requests) / seconds;
        if (pss > 0) pss_per_user = static_cast<double>(pss) / users;
        state.SetIterationTime(seconds);
    }
    state.counters["users"] = users;
    state.counters["requests"] = static_cast<double>(users) * loops;
    state.counters["requests_per_s"] = rate;
    if (pss_per_user > 0) state.counters["pss_kb_per_user"] = pss_per_user;
    auto wrk = wrk_rates().find(users);
    if (wrk != wrk_rates().end() && wrk->second > 0) state.counters["ratio_to_wrk"] = rate / wrk->second;
}

// wrk first, so that each users' figure can be put beside wrk's.
BENCHMARK(BM_WrkRequestsPerSecond)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_UsersRequestsPerSecond)
    ->Args({1, 10000})
    ->Args({10, 4000})
    ->Args({50, 800})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
