// terminate_run, the cleanup wait and master_exit. The waits take held
// signals through the master's event wait, so nothing here leaves by a
// jump: a new cleanup time restarts the wait, the cleanup alarm ends it.
#include "runmaster/run/startup/termination.h"

#include <errno.h>
#include <signal.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/run_clock.h"
#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/logmerge/log_merge.h"
#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/startup/master_signals.h"
#include "runmaster/run/startup/side_command.h"
#include "runmaster/run/state/run_state.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/run/users/user_processes.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/scriptinfo/script_lists.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

int saved_phase = -1;
int saved_reason = -1;
bool saved = false;
bool killed = false;
bool cleanup_failed = false;  // a fatal error after termination began
// How long users get to end after their exit report, or after the terminate
// signal, before the kill signal: their logs are read only once they are gone.
constexpr int kUserEndGraceMs = 5000;
int exit_step = 0;  // the next step of master_exit to run
int stop_code = 0;

const char *plural(int n) { return n == 1 ? "" : "s"; }
int clock_now() { return static_cast<int>(get_time_ms()); }

bool segment_exists() { return run_segment().base != nullptr; }

upshm::Upshm_usr *user_record(int index) {
    RunSegment &s = run_segment();
    if (!s.base || index < 0 || index >= static_cast<int>(s.counts.users)) return nullptr;
    return s.usr() + index;
}

void mark_completed_on_request(int index) {
    UserInfo *info = user_info(index);
    if (master_verbosity('c') && info && !info->completion_reported) {
        master_verbose("\tUser %d Completed on Request.\n", index + 1);
        info->completion_reported = true;
    }
}

// A user process that is gone although its state word says it exists (it
// was killed from outside, or crashed) is marked gone, so the wait ends.
void mark_user_gone(int index) {
    if (upshm::Upshm_usr *r = user_record(index); r && (r->state & upshm::kUserStateAliveBit))
        r->state = upshm::kUserStateNotStarted;
}

// Collects ended children; returns true when any user's process ended.
bool collect_ended_children() {
    bool any = false;
    int status = 0;
    while (true) {
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid == 0) break;
        if (pid < 0) {
            if (errno == EINTR) continue;
            // No child remains: no local user process exists.
            for (int i = 0; i < users_created(); ++i) {
                if (UserInfo *info = user_info(i)) info->pid = 0;
                mark_user_gone(i);
            }
            return true;
        }
        if (side_command_ended(pid)) continue;
        const int index = forget_user_pid(pid);
        if (index >= 0) {
            master_debug("...death\n");
            mark_user_gone(index);
            any = true;
        }
    }
    return any;
}

void recount(int ended) {
    for (int i = 0; i < users_created(); ++i) {
        const upshm::Upshm_usr *r = user_record(i);
        if (!r) continue;
        master_debug("user %d, state = %02x %c\n", i + 1, static_cast<unsigned>(r->state), i == ended ? '*' : ' ');
        if (!(r->state & upshm::kUserStateAliveBit)) mark_completed_on_request(i);
    }
}

bool command_term_mode() {
    const char *mode = str_param(StrParam::User_term_mode).value;
    return mode && std::strcmp(mode, "COMMAND") == 0;
}

// A user that asked for its next task or announced itself ready after it
// was told to stop (its request crossed the notification) is told again:
// the master serves no request once termination began.
void renotify_requests() {
    const bool command_mode = command_term_mode();
    for (int i = 0; i < users_created(); ++i) {
        const upshm::Upshm_usr *r = user_record(i);
        if (r && (r->state == upshm::kUserStateNextTaskWanted || r->state == upshm::kUserStateReady))
            notify_usr(i, command_mode);
    }
}

void sleep_ms(int ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

bool results_relocated() { return master_launch_mode() && launch_settings().local_relocation; }

void merge_local_logs() {
    const int local = users_created();
    set_host0_progress(44, local);
    const int cleanup = segment_exists() ? run_segment().hdr()->cleanup_time : 0;
    // Outside launch mode the merge's results directory is "." (the
    // master's working folder), while the users wrote their files into
    // Results_dir: the merge works from there.
    if (!master_launch_mode()) {
        const char *dir = str_param(StrParam::Results_dir).value;
        if (dir && *dir && chdir(dir) != 0) master_fatal_system(1, 57, dir);
    }
    open_local_merge_files(local);
    for (int n = 1; n <= local; ++n) merge_local_user_logs(n, cleanup);
    close_local_merge_files();
    insert_local_logs("Local Computer");
}

bool step(int k) {
    if (exit_step > k) return false;
    exit_step = k + 1;
    return true;
}

}  // namespace

int saved_termination_phase() { return saved_phase; }
int saved_termination_reason() { return saved_reason; }

void print_exiting_line() {
    int errors = master_error_count();
    int warnings = master_warning_count();
    master_print("*** %s Exiting (%d error%s, %d warning%s)\n\n", master_program_name(), errors, plural(errors),
                 warnings, plural(warnings));
}

void set_host0_state(int state) {
    if (!segment_exists() || run_segment().counts.hosts == 0) return;
    upshm::Upshm_hst &h = run_segment().hst()[0];
    h.state = state;
    h.state_changed = static_cast<int32_t>(std::time(nullptr));
    if (master_verbosity('P')) master_verbose("Host %d state: %d\n", 0, state);
}

void set_host0_progress(int number, ...) {
    if (!segment_exists() || run_segment().counts.hosts == 0) return;
    upshm::Upshm_hst &h = run_segment().hst()[0];
    va_list args;
    va_start(args, number);
    std::vsnprintf(h.progress, sizeof h.progress, mc_get_msg_text(1, 3, number), args);
    va_end(args);
    h.progress_changed = static_cast<int32_t>(std::time(nullptr));
}

int count_existing_users() {
    int n = 0;
    for (int i = 0; i < users_created(); ++i)
        if (const upshm::Upshm_usr *r = user_record(i); r && (r->state & upshm::kUserStateAliveBit)) ++n;
    return n;
}

int notify_usr(int index, bool command_mode) {
    upshm::Upshm_usr *r = user_record(index);
    if (!r) return 0;
    r->suspend = 0;
    const int32_t previous = r->state;
    r->state = command_mode ? upshm::kUserStateToldToStopNow : upshm::kUserStateToldToStopAfterTask;
    const uint8_t run_state = static_cast<uint8_t>(r->run_state & 0xFF);
    if (previous == upshm::kUserStateNextTaskWanted || previous == upshm::kUserStateReady ||
        run_state == upshm::kUserRunStateSuspended || (command_mode && run_state == upshm::kUserRunStateWait)) {
        if (!vs_semctl(index, 1)) master_fatal_system(1, 10, index);
        return 1;
    }
    return 0;
}

int notify_users() {
    const bool command_mode = command_term_mode();
    master_debug("%s: notify_users()\n", master_program_name());
    int exist = 0;
    for (int i = 0; i < users_created(); ++i) {
        upshm::Upshm_usr *r = user_record(i);
        if (!r || !(r->state & upshm::kUserStateAliveBit)) continue;
        master_debug("user %d, state = %x, ustate = %x, ", i + 1, static_cast<unsigned>(r->state),
                     static_cast<unsigned>(r->run_state));
        const int notified = notify_usr(i, command_mode);
        ++exist;
        master_debug("notified = %d\n", notified);
    }
    master_debug("%s: n_created = %d, nexist = %d\n", master_program_name(), users_created(), exist);
    return exist;
}

void kill_users(int) {
    master_debug("%06d: kill_users()\n", clock_now());
    killed = true;
    for (int i = 0; i < users_created(); ++i) {
        upshm::Upshm_usr *r = user_record(i);
        const UserInfo *info = user_info(i);
        if (!r || !info) continue;
        if ((r->state & upshm::kUserStateAliveBit) && info->pid > 1) {
            if (master_verbosity('c')) master_verbose("\tUser %d Forcefully Terminated.\n", i + 1);
            master_debug("killing %d\n", static_cast<int>(info->pid));
            vs_kill(i);
            r->state = upshm::kUserStateNotStarted;
        } else if (r->state & upshm::kUserStateNotStarted) {
            mark_completed_on_request(i);
        }
    }
}

CleanupWaitEnd waiton_users() {
    master_debug("%s: waiton_users()\n", master_program_name());
    if (user_start_failed()) {
        const int ms = users_created() * 250;
        master_debug("\tvfork failure workaround: %d ms delay\n", ms);
        sleep_ms(ms);
        return CleanupWaitEnd::all_gone;
    }
    while (true) {
        const int exist = count_existing_users();
        if (exist == 0) {
            // The last users may have ended between two passes, before
            // their ends were collected: each is reported all the same.
            recount(-1);
            return CleanupWaitEnd::all_gone;
        }
        master_debug("nexist = %d\n", exist);
        // Bounded polls: a user whose end was missed is found on the next pass.
        const int left = alarm_time_left_ms();
        bool ready = false;
        const int s = wait_for_master_event(-1, left < 0 || left > 1000 ? 1000 : left, &ready);
        if (s == SIGUSR1) {
            master_debug("%s: new_cleanup() = %d\n", master_program_name(), run_segment().hdr()->cleanup_time);
            clearalarm();
            return CleanupWaitEnd::new_cleanup_time;
        }
        if (s == SIGALRM)
            fire_alarm();
        else
            check_alarm();
        if (killed) return CleanupWaitEnd::killed;
        if (collect_ended_children()) recount(-1);
        renotify_requests();
    }
}

void terminate_run(int reason) {
    if (!saved) {
        saved = true;
        saved_phase = master_phase();
        saved_reason = reason;
    } else if (reason < 0) {
        cleanup_failed = true;
    }
    ::signal(SIGQUIT, SIG_IGN);
    clearalarm();
    const int phase = master_phase();
    set_master_phase(PHASE_TERMINATING);
    if (phase >= PHASE_FIRST_USERS && segment_exists()) {
        upshm::Upshm_hdr *h = run_segment().hdr();
        h->termination_time = static_cast<int32_t>(std::time(nullptr));
        h->run_state = upshm::RUN_TERM;
        set_host0_state(upshm::HOST_NOTIFIED);
        set_host0_progress(42);
        master_print("\n*** %s %sormal Termination Beginning ...\n\n", master_program_name(),
                     reason != 0 ? "Abn" : "N");
        if (notify_users() > 0) {
            while (!killed) {
                h->termination_time = static_cast<int32_t>(std::time(nullptr));
                const int cleanup = h->cleanup_time;
                master_debug("setting timer for %d seconds\n", cleanup);
                // A cleanup time of 0 means "stop at once".
                if (cleanup <= 0) {
                    kill_users(SIGALRM);
                    break;
                }
                setalarm(cleanup, kill_users);
                set_host0_progress(43);
                if (waiton_users() != CleanupWaitEnd::new_cleanup_time) break;
            }
            clearalarm();
        }
        // No user process outlives the wait: the merge reads their logs.
        end_user_processes(kUserEndGraceMs);
    }
    master_exit();
}

void master_exit() {
    const bool have_segment = segment_exists();
    if (step(1)) remove_preprocessor_output();
    if (step(2) && have_segment && run_segment().counts.hosts > 0 &&
        run_segment().hst()[0].state != upshm::HOST_ENDING) {
        set_host0_state(upshm::HOST_ENDING);
        const bool stopped_by_host = master_launch_mode() && run_segment().hdr()->stop_code == 1;
        // Every run merges its local users' logs into "d00" and
        // "../agentlogfiles/u00"; a launched run's test log then points into them.
        if (users_created() > 0 && !stop_letters_given() && !stopped_by_host) merge_local_logs();
        if (!results_relocated() && master_launch_mode()) remove_attached_files_dir0();
    }
    // Step 3, the agent sessions: this master has none.
    if (step(4) && have_segment) {
        if (saved_phase > PHASE_INITIALISATION) update_datapool_cursors();
        set_host0_state(upshm::HOST_SHUT_DOWN);
        run_segment().hdr()->run_state = upshm::RUN_EXIT;
        stop_code = run_segment().hdr()->stop_code;
    }
    if (step(5)) {
        rmipc();
        remove_script_info_files();
        stop_side_command();
    }
    if (step(6)) {
        if (master_error_count() == 0 && saved_reason < 0) count_master_error();
        print_exiting_line();
    }
    const RunCounters &c = run_counters();
    if (step(7) && !stop_letters_given() && master_launch_mode()) {
        const StartGroups &g = start_groups();
        log_suite_end(saved_phase >= PHASE_FIRST_USERS && users_created() > 0, saved_reason == 0 && !cleanup_failed,
                      stop_code == 0, g.created >= g.n_users && c.failed_users == 0, c.failed_scripts == 0);
    }
    if (step(8) && results_relocated()) relocate_results(stop_code == 1);
    if (step(9) && master_launch_mode())
        write_final_launch_status(stop_code, saved_reason != 0 || cleanup_failed || c.failed_users > 0);
    release_user_infos();
    std::fflush(stdout);
    close_master_log();
    // A run whose clean-up failed (its logs could not be merged, say) never
    // reports success.
    std::exit(cleanup_failed && saved_reason >= 0 ? -1 : saved_reason);
}

void reset_termination_for_tests() {
    saved_phase = -1;
    saved_reason = -1;
    saved = false;
    killed = false;
    cleanup_failed = false;
    exit_step = 0;
    stop_code = 0;
}
