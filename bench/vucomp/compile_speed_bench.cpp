// Compile speed of the staged vucomp in source lines per second on a large
// generated script, and its peak memory (the child's maximum resident set),
// with and without the preprocessor step.
#include <benchmark/benchmark.h>

#include "bench/support/timed_program.h"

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
    // The + 1 guarantees f0, which a body line calls, even for a script under 1000 lines.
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
    // Counts the lines around the body: four per routine, two of declarations and the opening
    // brace. The closing brace is left out, so 10000 lines give 11 routines, used = 47, 9953 body
    // lines and 10001 lines in all.
    int used = 4 * routines + 3;
    for (int i = 0; used < lines; ++i, ++used) text += BODY[i % std::size(BODY)];
    text += "}\n";
    return text;
}

// Input, output and TMPDIR all lie in the caller's folder, so deleting that folder clears them
// together. The staged bin leads PATH, so a program looked up there by name is found in the staged
// tree first.
TimedRun run_vucomp(const std::string &folder, bool preprocess) {
    std::vector<std::string> args = {"vucomp", "-o", folder + "/big.vux"};
    if (!preprocess) args.push_back("-x");
    args.push_back(folder + "/big.s");
    std::string path = staged_root() + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    return run_timed_program(staged_root() + "/bin/vucomp", args, {{"PATH", path}, {"TMPDIR", folder}});
}

void compile_large_script(benchmark::State &state, bool preprocess) {
    int lines = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/vucomp-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::string folder = pattern;
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the first compile reads it.
    std::ofstream(folder + "/big.s") << generated_script(lines);
    double seconds = 0;
    long peak_kb = 0;
    for (auto _ : state) {
        TimedRun run = run_vucomp(folder, preprocess);
        if (run.status != 0) {
            // Leaves only the loop, so the folder is still removed below.
            state.SkipWithError(("vucomp exited with status " + std::to_string(run.status)).c_str());
            break;
        }
        state.SetIterationTime(run.seconds);
        // Summed over the iterations for an average rate: three compiles of 10000 lines taking 2 s
        // together give 15000 lines per second.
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

// With manual time the library goes by the child's wall time given to SetIterationTime, which
// leaves out writing the script.
BENCHMARK(BM_CompileWithoutPreprocessor)->Arg(10000)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileWithPreprocessor)->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
