// Compile speed of the staged vucomp in source lines per second on a large
// generated script, and its peak memory (the child's maximum resident set),
// with and without the preprocessor step.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string staged_root() {
    const char *root = std::getenv("VELM_ZRHOME");
    return root != nullptr && *root != '\0' ? root : VUCOMP_BENCH_ROOT;
}

// A script of about `lines` lines: routines, then one main statement with
// a mix of assignments, control statements, calls and string work.
std::string generated_script(int lines) {
    std::string text = "int a, b, c, d, x[3];\nstring s, t;\n";
    int routines = lines / 1000 + 1;
    for (int r = 0; r < routines; ++r) {
        text += "func f" + std::to_string(r) + "(n) int n; {\n";
        text += "    if (n > 1) return n * 2 + " + std::to_string(r) + ";\n";
        text += "    return n - 1;\n}\n";
    }
    static const char *const BODY[] = {
        "    a = b + c * 3 - d;\n",
        "    if (a > 10) b = a % 7; else c = b << 2;\n",
        "    s = s + \"x\" + itoa(a);\n",
        "    while (a > 0 && b < 100) a--;\n",
        "    x[a % 3] = x[1] + f0(b);\n",
        "    for (c = 0; c < 5; c++) d += c;\n",
        "    a = strlen(s) > 20 ? 0 : a + 1;\n",
        "    print a, s;\n",
    };
    text += "{\n";
    int used = 4 * routines + 3;
    for (int i = 0; used < lines; ++i, ++used)
        text += BODY[i % std::size(BODY)];
    text += "}\n";
    return text;
}

struct Run {
    double seconds = 0;
    long peak_kb = 0;
    int status = -1;
};

Run run_vucomp(const std::string &folder, bool preprocess) {
    std::string program = staged_root() + "/bin/vucomp";
    std::vector<std::string> args = {"vucomp", "-o", folder + "/big.vux"};
    if (!preprocess)
        args.push_back("-x");
    args.push_back(folder + "/big.s");
    std::string path = staged_root() + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
            _exit(120);
        setenv("PATH", path.c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    Run run;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void compile_large_script(benchmark::State &state, bool preprocess) {
    int lines = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/vucomp-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::string folder = pattern;
    std::ofstream(folder + "/big.s") << generated_script(lines);
    double seconds = 0;
    long peak_kb = 0;
    for (auto _ : state) {
        Run run = run_vucomp(folder, preprocess);
        if (run.status != 0) {
            state.SkipWithError(("vucomp exited with status " + std::to_string(run.status)).c_str());
            break;
        }
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        peak_kb = std::max(peak_kb, run.peak_kb);
    }
    std::filesystem::remove_all(folder);
    if (seconds > 0) {
        state.counters["lines_per_second"] =
            benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()) / seconds);
        state.counters["peak_rss_kb"] = benchmark::Counter(static_cast<double>(peak_kb));
    }
}

void BM_CompileWithoutPreprocessor(benchmark::State &state) { compile_large_script(state, false); }
void BM_CompileWithPreprocessor(benchmark::State &state) { compile_large_script(state, true); }

BENCHMARK(BM_CompileWithoutPreprocessor)->Arg(10000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileWithPreprocessor)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
