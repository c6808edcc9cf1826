// The staged runmaster in local runs of staged vuplayer users (started as
// VUbin_dir/NO_EMUL/vuplayer, the way a real run starts them):
//   - the time to start and release 1,000 users,
//   - requests per second through the request loop, from a schedule of many
//     1 ms delays (each one an assignment the user asks for),
//   - the proportional set size (PSS) of an idle user waiting out a long delay.
//
// Every run gets a private IPC key base (ZR_MASTER_IPC_KEY_BASE, the
// launched-run fixture's RunIpc) and its own temporary folder; whatever a
// run leaves (users, the segment, semaphore sets) is removed afterwards,
// also when the run fails.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/run/run_segment_layout.h"
#include "tests/fixtures/launched_run/process_memory.h"
#include "tests/fixtures/launched_run/run_ipc.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string staged_root() {
    const char *root = std::getenv("VELM_ZRHOME");
    return root != nullptr && *root != '\0' ? root : RUNMASTER_BENCH_ROOT;
}

// One run's folder (results, TMPDIR, VUbin_dir with the player) and keys.
class LocalRun {
public:
    LocalRun() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/runmaster-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        for (const char *dir : {"tmp", "results", "bin", "bin/NO_EMUL"}) mkdir(path(dir).c_str(), 0700);
        if (symlink((staged_root() + "/bin/vuplayer").c_str(), path("bin/NO_EMUL/vuplayer").c_str()) != 0) return;
        remove_left();  // keys a killed earlier run may have left
        ready_ = true;
    }
    ~LocalRun() {
        remove_left();
        if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    LocalRun(const LocalRun &) = delete;
    LocalRun &operator=(const LocalRun &) = delete;

    bool ready() const { return ready_; }
    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    std::string read(const std::string &name) const {
        std::ifstream in(path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string workload(int users, int group, const std::string &schedule) const {
        return "N_users = " + std::to_string(users) + "\nStart_group_size = " + std::to_string(group) +
               "\nStart_time = 120\nCleanup_time = 30\nResults_dir = \"" + path("results") + "\"\nVUbin_dir = \"" +
               path("bin") + "\"\nASSIGN tasks TO users: ALL = " + schedule + "\n";
    }

    // Starts runmaster on the workload; its output goes to files in the folder.
    pid_t start(const std::string &wdl) const {
        std::ofstream(path("w.wdl")) << wdl;
        const std::string program = staged_root() + "/bin/runmaster";
        const std::string base = ipc_.base_text();
        pid_t child = fork();
        if (child == 0) {
            int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            if (chdir(folder_.c_str()) != 0 || out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0)
                _exit(120);
            setenv("TMPDIR", path("tmp").c_str(), 1);
            setenv("VELM_ZRHOME", staged_root().c_str(), 1);
            setenv("ZR_MASTER_IPC_KEY_BASE", base.c_str(), 1);
            for (const char *name : {"ZR_MASTER_DEBUG", "ZR_MASTER_SHM_KEY", "ZR_MASTER_VERBOSITY", "STROVAINVOKE",
                                     "ZR_MASTER_OPTIMUM_USER_CONCURRENCY"})
                unsetenv(name);
            execl(program.c_str(), "runmaster", "w.wdl", static_cast<char *>(nullptr));
            _exit(127);
        }
        return child;
    }

    // Waits for runmaster; one that does not end within `limit` is killed.
    // Returns its exit status, or 128 + signal.
    static int wait_for(pid_t master, std::chrono::seconds limit) {
        int status = 0;
        const auto end = Clock::now() + limit;
        while (waitpid(master, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(master, SIGKILL);
                waitpid(master, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The pids of the users in the live segment once all `users` of them
    // are in `state` (empty when that did not happen within a minute).
    std::vector<pid_t> wait_for_users(int users, int32_t state) const {
        return ipc_.wait_for_users(
            users, [&](const upshm::Upshm_usr &u) { return u.state == state; }, 60);
    }

private:
    // Users of a failed run still listed in the segment are killed (only
    // those whose command line is the player), then every key is removed.
    void remove_left() const {
        for (pid_t pid : ipc_.users([](const upshm::Upshm_usr &) { return true; })) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "vuplayer") kill(pid, SIGKILL);
        }
        ipc_.remove();
    }

    std::string folder_;
    RunIpc ipc_;
    bool ready_ = false;
};

// Runs a workload to its end; false (with the benchmark skipped) when the
// run fails or not every user ended normally.
bool run_to_end(benchmark::State &state, LocalRun &run, const std::string &wdl, int users, double *seconds) {
    const auto began = Clock::now();
    pid_t master = run.start(wdl);
    int status = master > 0 ? LocalRun::wait_for(master, std::chrono::seconds(300)) : -1;
    *seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const std::string err = run.read("stderr");
    std::string ended = "\t";
    ended += std::to_string(users);
    ended += " Normal Terminations.";
    if (status != 0 || err.find(ended) == std::string::npos) {
        state.SkipWithError(("runmaster exited with status " + std::to_string(status) + ": " +
                             err.substr(err.size() > 400 ? err.size() - 400 : 0))
                                .c_str());
        return false;
    }
    return true;
}

// 1,000 users in one start group, each with a single 1 ms delay: the time
// from starting runmaster to its end, every user released and ended.
void BM_StartAndReleaseUsers(benchmark::State &state) {
    const int users = static_cast<int>(state.range(0));
    for (auto _ : state) {
        LocalRun run;
        if (!run.ready()) {
            state.SkipWithError("the run's folder could not be made");
            break;
        }
        double seconds = 0;
        if (!run_to_end(state, run, run.workload(users, users, "[delay(1)]"), users, &seconds)) break;
        state.SetIterationTime(seconds);
    }
    state.counters["users"] = users;
}
BENCHMARK(BM_StartAndReleaseUsers)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Users each walking `reps` 1 ms delays: every delay is an assignment the
// user asks the request loop for. The rate counts the assignments served
// beyond a run of one delay per user, over the time that run took less.
// Each user waits out 1 ms per assignment, so n users can never pass n × 1,000
// requests per second (100 users: below 100,000 whatever the master costs);
// with 500 users the bound is the master, which wakes one user per request.
void BM_RequestLoop(benchmark::State &state) {
    const int users = static_cast<int>(state.range(0));
    const int reps = static_cast<int>(state.range(1));
    double base_seconds = 0, seconds = 0;
    for (auto _ : state) {
        {
            LocalRun run;
            if (!run.ready() || !run_to_end(state, run, run.workload(users, users, "[delay(1)]"), users, &base_seconds))
                break;
        }
        LocalRun run;
        if (!run.ready() ||
            !run_to_end(state, run, run.workload(users, users, "[delay(1) : REPS(" + std::to_string(reps) + ")]"),
                        users, &seconds))
            break;
        state.SetIterationTime(seconds);
    }
    const double requests = static_cast<double>(users) * (reps - 1);
    if (seconds > base_seconds) {
        state.counters["requests"] = requests + users;
        state.counters["requests_per_s"] = requests / (seconds - base_seconds);
        state.counters["one_delay_run_s"] = base_seconds;
    }
}
BENCHMARK(BM_RequestLoop)
    ->Args({100, 2000})
    ->Args({500, 400})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Users idle in a long delay: the sum of their PSS over their number. The
// run is then told to stop (SIGTERM) and ends with the users on request.
void BM_IdleUserMemory(benchmark::State &state) {
    const int users = static_cast<int>(state.range(0));
    long total_kb = -1;
    for (auto _ : state) {
        LocalRun run;
        if (!run.ready()) {
            state.SkipWithError("the run's folder could not be made");
            break;
        }
        pid_t master = run.start(run.workload(users, users, "[DELAY(600)]"));
        if (master <= 0) {
            state.SkipWithError("runmaster did not start");
            break;
        }
        // State 3: the user waits out its delay.
        std::vector<pid_t> pids = run.wait_for_users(users, 3);
        if (!pids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let them settle
        total_kb = pids.empty() ? -1 : pss_kb(pids);
        kill(master, SIGTERM);
        LocalRun::wait_for(master, std::chrono::seconds(60));
        if (pids.empty()) {
            state.SkipWithError(
                ("the users did not all reach their delay: " + run.read("stderr").substr(0, 400)).c_str());
            break;
        }
        if (total_kb < 0) {
            state.SkipWithError("a user's smaps_rollup could not be read");
            break;
        }
        state.SetIterationTime(1);
    }
    if (total_kb >= 0) {
        state.counters["users"] = users;
        state.counters["pss_kb_per_user"] = static_cast<double>(total_kb) / users;
    }
}
BENCHMARK(BM_IdleUserMemory)->Arg(200)->UseManualTime()->Iterations(1);

}  // namespace
