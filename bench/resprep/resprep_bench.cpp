// Throughput of the staged resprep ("performance" report) over a generated
// playback log of millions of send/receive command events across users:
// MB of log read per second and the program's peak resident memory.
#include <benchmark/benchmark.h>

#include "bench/support/timed_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "tests/fixtures/event_log_builder.h"

namespace {

constexpr int kUsers = 64;
constexpr int kUsersPerComputer = 16;
constexpr int kCommandIds = 40;
constexpr uint8_t kSend = 58, kSqlNrecv = 105;

std::string staged_root() {
    const char *root = std::getenv("VELM_ZRHOME");
    return root != nullptr && *root != '\0' ? root : RESPREP_BENCH_ROOT;
}

// One user's events: a script of `pairs` send/receive pairs over a mix of
// command ids and response times; about one receive in fifty fails.
bool write_user(const std::string &dir, int user, uint32_t pairs) {
    zrtest::UserLogBuilder log(dir, user);
    log.user_start("user" + std::to_string(user), 741476940);
    log.script_start("Task1", 0, 0);
    zrtest::CommandEvent send, receive;
    send.type = kSend;
    receive.type = kSqlNrecv;
    uint32_t now = 1000 + static_cast<uint32_t>(user) * 7, seed = static_cast<uint32_t>(user) * 2654435761u;
    for (uint32_t i = 0; i < pairs; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string id = "cmd" + std::to_string((seed >> 8) % kCommandIds);
        send.name = id;
        send.stamps[0] = now;
        log.command(send);
        uint32_t response = 20 + (seed >> 12) % 2000;
        receive.name = id;
        receive.status = (seed >> 20) % 50 == 0 ? 0 : 1;
        receive.stamps[0] = now + response / 2;
        receive.stamps[1] = now + response;
        log.command(receive);
        now += response + 10 + (seed >> 4) % 100;
    }
    log.script_end("Task1", 0, 0);
    log.user_end(0);
    return log.finish() == EVLOG_OK;
}

uint64_t folder_bytes(const std::string &dir) {
    uint64_t total = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// A playback folder of about `target_bytes`: the size of one user's log per
// pair is measured on a small sample first, then every user is written and
// merged per computer as a finished run leaves them. Returns the test log's
// path, "" on failure; `bytes` is the size of every file the report reads.
std::string generate_playback(const std::string &root, uint64_t target_bytes, uint64_t *bytes) {
    const std::string sample_dir = root + "/sample";
    std::filesystem::create_directories(sample_dir);
    constexpr uint32_t kSamplePairs = 10000;
    if (!write_user(sample_dir, 1, kSamplePairs)) return "";
    double per_pair = static_cast<double>(folder_bytes(sample_dir)) / kSamplePairs;
    std::filesystem::remove_all(sample_dir);
    uint32_t pairs = static_cast<uint32_t>(static_cast<double>(target_bytes) / kUsers / per_pair) + 1;

    zrtest::PlaybackBuilder playback(root + "/run");
    for (int first = 1; first <= kUsers; first += kUsersPerComputer) {
        std::vector<int> users;
        for (int n = first; n < first + kUsersPerComputer && n <= kUsers; ++n) {
            if (!write_user(playback.perfdata_dir(), n, pairs)) return "";
            users.push_back(n);
        }
        if (!playback.merge_computer((first - 1) / kUsersPerComputer, users)) return "";
        // The single users' logs are merged now; only uNN is read.
        for (int n : users) {
            char name[16];
            std::snprintf(name, sizeof name, "/u%03d", n);
            std::filesystem::remove(playback.perfdata_dir() + name);
        }
    }
    if (playback.finish() != EVLOG_OK) return "";
    *bytes = folder_bytes(root + "/run");
    return playback.log_path();
}

TimedRun run_resprep(const std::string &log_path, const std::string &output) {
    return run_timed_program(staged_root() + "/bin/resprep",
                             {"resprep", "performance", "-l", "0", "-i", log_path, "-o", output},
                             {{"VELM_ZRHOME", staged_root()}}, {"PIPEPATH"});
}

// Argument: the log's size in MB (run one size with
// --benchmark_filter=BM_PerformanceReport/64). The log is written once into
// a private temporary folder ($TMPDIR or /tmp), read by every iteration and
// removed at the end.
void BM_PerformanceReport(benchmark::State &state) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/resprep-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string root = pattern;
    uint64_t bytes = 0;
    std::string log_path = generate_playback(root, static_cast<uint64_t>(state.range(0)) << 20, &bytes);
    if (log_path.empty()) {
        std::filesystem::remove_all(root);
        state.SkipWithError("writing the playback log failed");
        return;
    }
    double seconds = 0;
    long peak_kb = 0;
    for (auto _ : state) {
        TimedRun run = run_resprep(log_path, root + "/report.out");
        if (run.status != 0) {
            state.SkipWithError(("resprep exited with status " + std::to_string(run.status)).c_str());
            break;
        }
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        peak_kb = std::max(peak_kb, run.peak_kb);
    }
    // A report without its rows would time a run that read nothing.
    std::ifstream report(root + "/report.out");
    std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    if (seconds > 0 && (text.find("\ncmd0 ") == std::string::npos || text.find("\nTOTAL ") == std::string::npos)) {
        seconds = 0;
        state.SkipWithError("the report has no command rows");
    }
    if (std::getenv("RESPREP_BENCH_SHOW") != nullptr) std::fputs(text.c_str(), stderr);
    std::filesystem::remove_all(root);
    if (seconds > 0) {
        double mb = static_cast<double>(bytes) / (1 << 20);
        state.counters["log_mb"] = benchmark::Counter(mb);
        state.counters["mb_per_second"] = benchmark::Counter(mb * static_cast<double>(state.iterations()) / seconds);
        state.counters["peak_rss_mb"] = benchmark::Counter(static_cast<double>(peak_kb) / 1024);
    }
}

BENCHMARK(BM_PerformanceReport)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
