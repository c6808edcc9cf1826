// The script runner of the built-in tests: posix_spawn of the staged
// programs with their output captured in files of the temporary folder.
#include "tests/vuplayer/builtins/vu_script_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "tests/fixtures/file_text.h"

// Takes a script through two child processes, the compiler and then the player, waiting for each.
// run() writes the source under a new numbered name, spawn() starts a program with empty standard
// input and its output going to files, and those files are read back into the result. A failed
// compilation returns early, with the player's status still -1. Files stay in the folder until the
// runner is destroyed, so later runs can see them.
extern char **environ;

namespace {

// Runs the program with stdout and stderr into the files; the exit status.
int spawn(const char *program, std::vector<std::string> args, const std::string &out, const std::string &err,
          const std::vector<std::string> &extra_environment, void (*while_running)(pid_t) = nullptr) {
    // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_texts;
    for (char **e = environ; *e != nullptr; ++e) env_texts.emplace_back(*e);
    env_texts.insert(env_texts.end(), extra_environment.begin(), extra_environment.end());
    // Pointers are taken once env_texts is complete, since a growing vector moves its strings.
    std::vector<char *> envp;
    for (std::string &e : env_texts) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    // Called before waitpid, so the process id still belongs to the child even if it has already
    // ended.
    if (while_running != nullptr) while_running(pid);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

VuScriptRunner::VuScriptRunner() {
    // mkdtemp writes the name into this array. If it fails, dir_ stays empty and run() returns
    // with both statuses -1.
    char pattern[] = "/tmp/vu_script_XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
}

VuScriptRunner::~VuScriptRunner() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

VuScriptRun VuScriptRunner::run(const std::string &source, const std::vector<std::string> &args,
                                const std::vector<std::string> &environment, void (*while_running)(pid_t)) {
    VuScriptRun result;
    result.dir = dir_;
    if (dir_.empty()) return result;
    std::string base = dir_ + "/script" + std::to_string(++serial_);
    // The temporary stream closes at the end of this statement, so the source is complete before
    // vucomp reads it.
    std::ofstream(base + ".s", std::ios::binary) << source;
    result.compile_status =
        spawn(VUCOMP_PROGRAM, {"vucomp", "-o", base + ".vux", base + ".s"}, base + ".cout", base + ".cerr", {});
    result.compile_err = file_text(base + ".cerr") + file_text(base + ".cout");
    if (result.compile_status != 0) return result;
    std::vector<std::string> argv = {"VUi", "-d", dir_};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(base + ".vux");
    result.status = spawn(VUPLAYER_PROGRAM, argv, base + ".out", base + ".err", environment, while_running);
    result.out = file_text(base + ".out");
    result.err = file_text(base + ".err");
    return result;
}
