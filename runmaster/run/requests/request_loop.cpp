// run_users and the state dispatch: ready reports release start groups,
// next-task requests get their assignment, exits count towards the
// termination counts. Every request that is served ends with the user's
// release; a warning path never releases.
#include "runmaster/run/requests/request_loop.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/requests/start_release.h"
#include "runmaster/run/requests/user_exit.h"
#include "runmaster/run/requests/user_release.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/state/run_state.h"
#include "runmaster/run/startup/master_signals.h"
#include "runmaster/run/startup/side_command.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/run/users/user_processes.h"
#include "runmaster/run/users/user_walks.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

constexpr int kTreqReadBytes = 400;

uint32_t last_read_ms = 0;

int clock_now() { return static_cast<int>(get_time_ms()); }

upshm::Upshm_usr &record_of(int index) { return run_segment().usr()[index]; }

void serve_next_task(int index) {
    RunCounters &c = run_counters();
    if (master_phase() == PHASE_USERS_STARTING) check_start_task_progress(index, false);
    if (c.task_term_count > 0 && user_in_test_script(index)) {
        if (++c.task_completions >= c.task_term_count) {
            master_print("*** %s Task Termination Count Exceeded: %ld\n\n", master_program_name(),
                         static_cast<long>(c.task_completions));
            terminate_run(0);
        }
    }
    record_of(index).pace_time = 0;
    assign_next_task(index);
    release_requester(index, 35);
}

void serve_ready(int index) {
    (void)index;
    StartGroups &g = start_groups();
    if (g.left_in_group < 0) master_fatal_internal(1, 67, g.left_in_group);
    if (g.left_in_group > 0) create_one_user();
    if (++g.ready != g.created) return;
    start_users();
    if (g.owing_start_tasks == 0) {
        if (!g.all_created())
            create_users(start_tmout);
        else
            mark_run_started();
    }
}

// Collects every child that ended: the side command's id is cleared, a
// user whose end was not reported is served as an abnormal exit.
void collect_children() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (side_command_ended(pid)) continue;
        const int index = forget_user_pid(pid);
        if (index >= 0) user_process_ended(index);
    }
}

}  // namespace

void dispatch_request(int index) {
    if (index < 0 || index >= users_created()) {
        master_warning(45, index);
        return;
    }
    upshm::Upshm_usr &record = record_of(index);
    const int32_t state = record.state;
    master_debug("request #%d: from user %d, state = 0x%0x, lsp = %d\n", ++run_counters().requests, index + 1,
                 static_cast<unsigned>(state), record.last_script_passed);
    switch (state) {
    case upshm::kUserStateNextTaskWanted: serve_next_task(index); break;
    case upshm::kUserStateReady: serve_ready(index); break;
    case upshm::kUserStateExited: serve_user_exit(index, true); break;
    case upshm::kUserStateExitedAbnormally: serve_user_exit(index, false); break;
    default:
        // File requests (upshm::kUserStateFileRequest) come only from users
        // on agents.
        master_warning(46, index + 1, static_cast<unsigned>(state));
        break;
    }
}

void serve_treq_bytes(const unsigned char *bytes, int count) {
    if (count % 2 != 0) master_fatal_internal(1, 66, count, 2);
    // The users served in this pass are released together at its end.
    struct Pass {
        Pass() { begin_release_pass(); }
        ~Pass() { abandon_release_pass(); }
    } pass;
    for (int at = 0; at + 1 < count; at += 2) {
        uint16_t index;
        std::memcpy(&index, bytes + at, sizeof index);
        // 0xFFFF announces a virtual-host request; none come without the
        // virtual host manager.
        if (index == 0xFFFF) continue;
        dispatch_request(index);
    }
    end_release_pass();
}

void run_users() {
    set_child_hook(collect_children);
    master_debug("%06d: entering run_users(), nbytes = %d, VHostMode %d\n", clock_now(), kTreqReadBytes, 0);
    last_read_ms = get_time_ms();
    unsigned char bytes[kTreqReadBytes];
    while (true) {
        master_debug("%06d: treq pipe read()\n", clock_now());
        bool ready = false;
        while (!ready) {
            check_alarm();
            const int s = wait_for_master_event(treq_read_fd(), alarm_time_left_ms(), &ready);
            if (s) serve_master_signal(s);
        }
        ssize_t n;
        do n = ::read(treq_read_fd(), bytes, sizeof bytes);
        while (n < 0 && errno == EINTR);
        if (n < 0) master_fatal_system(1, 33);
        const uint32_t now = get_time_ms();
        master_debug("%06d: read %d bytes in %d ms\n", clock_now(), static_cast<int>(n),
                     static_cast<int>(now - last_read_ms));
        last_read_ms = now;
        serve_treq_bytes(bytes, static_cast<int>(n));
    }
}

void user_process_ended(int index) {
    if (master_phase() == PHASE_TERMINATING) return;
    upshm::Upshm_usr &record = record_of(index);
    if ((record.state & upshm::kUserStateAliveBit) == 0) return;  // its exit request is on its way, or it was counted
    record.state = upshm::kUserStateExitedAbnormally;
    serve_user_exit(index, false);
}

void reset_request_loop_for_tests() {
    abandon_release_pass();
    run_counters() = RunCounters{};
    set_start_group_user_exits_ok(false);
}
