// Start and stop of the side command. It is started with posix_spawnp (no
// shell, no clean-up code of the master in the new process); the
// environment is the master's with the three Strova_invoke_ entries.
#include "runmaster/run/startup/side_command.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/startup/master_signals.h"
#include "runmaster/run/users/user_spawn.h"

// Tracks one child process through side_pid, where 0 means none, and counts in stop_signals_sent
// how far stopping it has escalated. A successful start sets the id, resets the count and raises
// the running flag. The end is noticed either by the polling here or by a caller of
// side_command_ended that has already reaped the child; both clear the id and the flag together,
// which turns later stop calls into no-ops.
extern char **environ;

namespace {

pid_t side_pid = 0;
int stop_signals_sent = 0;

// Alarm handler: the first call sends SIGTERM, later ones SIGKILL. The guard matters because kill
// with pid 0 would signal the master's own process group.
void send_stop_signal(int) {
    if (side_pid > 1) ::kill(side_pid, stop_signals_sent++ == 0 ? SIGTERM : SIGKILL);
}

bool collect_side_command() {
    if (side_pid <= 1) return true;
    int status = 0;
    pid_t pid = ::waitpid(side_pid, &status, WNOHANG);
    // ECHILD means the child was already reaped elsewhere, so it counts as ended too.
    if (pid == side_pid || (pid < 0 && errno == ECHILD)) {
        side_pid = 0;
        set_side_command_running(false);
        return true;
    }
    return false;
}

}  // namespace

void start_side_command(const std::vector<std::string> &argv, int key_offset, const std::string &results_dir,
                        const std::string &script_path) {
    if (argv.empty()) master_fatal_internal(1, 87);
    std::vector<std::string> env_texts;
    // Inherited entries with this 14-character prefix are dropped, so the new process sees no
    // stale duplicates.
    for (char **entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "Strova_invoke_", 14) != 0) env_texts.push_back(*entry);
    env_texts.push_back("Strova_invoke_KEY=" + std::to_string(key_offset));
    env_texts.push_back("Strova_invoke_RESDIR=" + results_dir);
    env_texts.push_back("Strova_invoke_SCRPATH=" + script_path);
    std::vector<char *> args, env;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken only once env_texts is complete, since a growing vector may move its
    // strings.
    for (const std::string &e : env_texts) env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);

    pid_t pid = 0;
    const int rc = spawn_with_clean_signals(&pid, args[0], args.data(), env.data(), true);
    if (rc != 0) {
        std::fprintf(stderr, "couldn't execute -s command '%s'%s", argv[0].c_str(), ", ");
        std::fprintf(stderr, "%s\n", std::strerror(rc));
        std::fprintf(stderr, "%s continuing, send QUIT signal to terminate\n", master_program_name());
        return;
    }
    side_pid = pid;
    stop_signals_sent = 0;
    set_side_command_running(true);
}

pid_t side_command_pid() { return side_pid; }

bool side_command_ended(pid_t pid) {
    if (side_pid <= 1 || pid != side_pid) return false;
    side_pid = 0;
    set_side_command_running(false);
    return true;
}

void stop_side_command() {
    // With a child that ignores SIGTERM, round 0 ends at about 5 seconds (count 0 to 1) and round
    // 1 at about 10 (SIGKILL, count 2).
    for (int round = 0; round < 2 && side_pid > 1; ++round) {
        setalarm(5, send_stop_signal);
        const int signals_before = stop_signals_sent;
        while (!collect_side_command() && stop_signals_sent == signals_before) {
            bool ready = false;
            const int s = wait_for_master_event(-1, alarm_time_left_ms(), &ready);
            if (s == SIGALRM) fire_alarm();
            check_alarm();
        }
        clearalarm();
    }
    if (side_pid > 1 && stop_signals_sent >= 2) {
        // The kill signal cannot be refused: collect the process.
        int status = 0;
        ::waitpid(side_pid, &status, 0);
        side_pid = 0;
        set_side_command_running(false);
    }
}

void reset_side_command_for_tests() {
    side_pid = 0;
    stop_signals_sent = 0;
}
