// Runs a VU script the way a user does: the staged vucomp compiles the
// source into a fresh temporary folder, the staged vuplayer runs the object
// file with that folder as its user folder; status, output and errors come back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct VuScriptRun {
    int compile_status = -1;  // vucomp's exit status
    std::string compile_err;
    int status = -1;  // vuplayer's exit status, or 128 + signal
    std::string out, err;
    std::string dir;  // the user folder (removed by the runner's destructor)
};

class VuScriptRunner {
public:
    VuScriptRunner();
    ~VuScriptRunner();
    VuScriptRunner(const VuScriptRunner &) = delete;
    VuScriptRunner &operator=(const VuScriptRunner &) = delete;

    // Compiles and, when that succeeded, runs the script; `args` go before
    // the object file on the player's command line (after "-d <dir>");
    // `while_running`, when given, is called with the player's process id
    // once it has started (to send it signals).
    VuScriptRun run(const std::string &source, const std::vector<std::string> &args = {},
                    const std::vector<std::string> &environment = {}, void (*while_running)(pid_t pid) = nullptr);
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    int serial_ = 0;
};
