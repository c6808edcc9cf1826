// run_users and the state dispatch: ready reports release start groups,
// next-task requests get their assignment, exits count towards the
// termination counts. Every request that is served ends with the user's
// release; a warning path never releases.
#include "runmaster/run/requests/request_loop.h"

#include <errno.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/requests/request_state.h"
#include "runmaster/run/requests/user_release.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/startup/master_signals.h"
#include "runmaster/run/startup/side_command.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/run/users/user_processes.h"
#include "runmaster/run/users/user_walks.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

constexpr int kTreqReadBytes = 400;

RunCounters counters;
bool user_exits_ok = false;
uint32_t last_read_ms = 0;

int clock_now() { return static_cast<int>(get_time_ms()); }

upshm::Upshm_usr &record_of(int index) { return run_segment().usr()[index]; }

// Which users belong to the current start group.
int group_first() { return start_groups().created - start_groups().current_group_size; }

bool set_user_semaphore(int index, int value) {
    const RunSegment &s = run_segment();
    const size_t set = static_cast<size_t>(index) / upshm::kSemaphoresPerSet;
    if (index < 0 || set >= s.user_semaphore_sets.size() || s.user_semaphore_sets[set] < 0)
        return false;
    return ::semctl(s.user_semaphore_sets[set], index % upshm::kSemaphoresPerSet, SETVAL, value) == 0;
}

void release_or_fail(int index, int error_number) {
    if (!vs_semctl(index, 1))
        master_fatal_system(1, error_number, index + 1);
}

// Counts a start-group user down once; the last one opens the next group
// or starts the run.
void count_down_start_tasks(int index) {
    UserInfo *info = user_info(index);
    if (!info || info->start_tasks_counted)
        return;
    info->start_tasks_counted = true;
    StartGroups &g = start_groups();
    if (--g.owing_start_tasks > 0)
        return;
    clearalarm();
    if (!g.all_created())
        create_users();
    else
        mark_run_started();
}

void serve_next_task(int index) {
    RunCounters &c = counters;
    if (master_phase() == PHASE_USERS_STARTING)
        check_start_task_progress(index, false);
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
    if (g.left_in_group < 0)
        master_fatal_internal(1, 67, g.left_in_group);
    if (g.left_in_group > 0)
        create_one_user();
    if (++g.ready != g.created)
        return;
    start_users();
    if (g.owing_start_tasks == 0) {
        if (!g.all_created())
            create_users();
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
        if (side_command_ended(pid))
            continue;
        const int index = forget_user_pid(pid);
        if (index >= 0)
            user_process_ended(index);
    }
}

}  // namespace

RunCounters &run_counters() { return counters; }
void set_start_group_user_exits_ok(bool on) { user_exits_ok = on; }
bool start_group_user_exits_ok() { return user_exits_ok; }

void init_run_counters() {
    counters = RunCounters{};
    counters.total_left = int_param(IntParam::Total_term_cnt).value;
    counters.normal_left = int_param(IntParam::Normal_term_cnt).value;
    counters.abnormal_left = int_param(IntParam::Abnormal_term_cnt).value;
    counters.task_term_count = int_param(IntParam::Task_term_cnt).value;
}

bool vs_semctl(int index, int value) { return set_user_semaphore(index, value); }

void check_start_task_progress(int index, bool exiting) {
    const UserInfo *info = user_info(index);
    if (!info || info->start_tasks == 0)
        return;
    const bool done = exiting ? start_group_user_exits_ok()
                              : user_in_test_script(index) && user_tasks_assigned(index) == info->start_tasks;
    if (done)
        count_down_start_tasks(index);
}

void dispatch_request(int index) {
    if (index < 0 || index >= users_created()) {
        master_warning(45, index);
        return;
    }
    upshm::Upshm_usr &record = record_of(index);
    const int32_t state = record.state;
    master_debug("request #%d: from user %d, state = 0x%0x, lsp = %d\n", ++counters.requests, index + 1,
                 static_cast<unsigned>(state), record.last_script_passed);
    switch (state) {
    case 3:
        serve_next_task(index);
        break;
    case 0x41:
        serve_ready(index);
        break;
    case upshm::kUserStateExited:
        serve_user_exit(index, true);
        break;
    case upshm::kUserStateExitedAbnormally:
        serve_user_exit(index, false);
        break;
    default:
        // 0x101 (file requests) come only from users on agents.
        master_warning(46, index + 1, static_cast<unsigned>(state));
        break;
    }
}

void serve_treq_bytes(const unsigned char *bytes, int count) {
    if (count % 2 != 0)
        master_fatal_internal(1, 66, count, 2);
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
        if (index == 0xFFFF)
            continue;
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
            if (s)
                serve_master_signal(s);
        }
        ssize_t n;
        do
            n = ::read(treq_read_fd(), bytes, sizeof bytes);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            master_fatal_system(1, 33);
        const uint32_t now = get_time_ms();
        master_debug("%06d: read %d bytes in %d ms\n", clock_now(), static_cast<int>(n),
                     static_cast<int>(now - last_read_ms));
        last_read_ms = now;
        serve_treq_bytes(bytes, static_cast<int>(n));
    }
}

void start_users() {
    StartGroups &g = start_groups();
    master_debug("%06d: start_users(), left_in_group = %d\n", clock_now(), g.left_in_group);
    if (g.owing_start_tasks == 0)
        clearalarm();
    RunSegment &s = run_segment();
    if (g.group_is_whole_run()) {
        // One set-all per set; the monitor's slot after the users stays 0.
        for (size_t j = 0; j < s.user_semaphore_sets.size(); ++j) {
            const int first = static_cast<int>(j) * upshm::kSemaphoresPerSet;
            const int members = std::min(upshm::kSemaphoresPerSet, s.user_semaphore_total - first);
            std::vector<unsigned short> values(static_cast<size_t>(std::max(members, 0)), 0);
            for (int m = 0; m < members; ++m)
                values[m] = first + m < static_cast<int>(s.counts.users) ? 1 : 0;
            if (members > 0 && ::semctl(s.user_semaphore_sets[j], 0, SETALL, values.data()) != 0)
                master_fatal_system(1, 317, static_cast<int>(j));
        }
        return;
    }
    // Every user of the group has announced itself ready and waits.
    release_users_now(group_first(), g.created, 31);
}

void mark_run_started() {
    set_master_phase(PHASE_RUN_STARTED);
    run_segment().hdr()->run_state = upshm::RUN_RUN;
    master_print("*** %s Run Started Successfully\n", master_program_name());
    const int run_time = int_param(IntParam::Run_time).value;
    if (run_time != 0)
        setalarm(run_time, run_tmout);
}

void start_tmout(int) {
    master_debug("%06d: start_tmout()\n", clock_now());
    master_warning(39, int_param(IntParam::Start_time).value);
    StartGroups &g = start_groups();
    for (int i = group_first(); i < g.created; ++i) {
        upshm::Upshm_usr &record = record_of(i);
        UserInfo *info = user_info(i);
        const long assigned = user_tasks_assigned(i);
        const int32_t state = record.state;
        switch (state) {
        case 1:
        case upshm::kUserStateNotStarted:
            master_warning(40, i + 1);
            counters.failed_users++;
            info->completion_reported = true;
            break;
        case 3:
        case 5:
        case 0x41:
        case 9:
            if (assigned - (state == 9 ? 1 : 0) < info->start_tasks) {
                master_warning(41, i + 1);
                counters.failed_users++;
            }
            record.state = 0x11;
            release_or_fail(i, 32);
            break;
        case upshm::kUserStateExited:
        case upshm::kUserStateExitedAbnormally:
            if (assigned - (state == upshm::kUserStateExitedAbnormally ? 1 : 0) < info->start_tasks) {
                master_warning(42, i + 1);
                info->completion_reported = true;
            }
            break;
        default:
            master_warning(43, i + 1, static_cast<unsigned>(state));
            break;
        }
    }
    if (master_launch_mode())
        master_warning(44, run_segment().hdr()->cleanup_time);
    count_master_error();
    terminate_run(2);
}

void run_tmout(int) {
    master_debug("%06d: run_tmout()\n", clock_now());
    master_warning(49, master_program_name(), int_param(IntParam::Run_time).value);
    terminate_run(0);
}

void user_process_ended(int index) {
    if (master_phase() == PHASE_TERMINATING)
        return;
    upshm::Upshm_usr &record = record_of(index);
    if ((record.state & 1) == 0)
        return;   // its exit request is on its way, or it was counted
    record.state = upshm::kUserStateExitedAbnormally;
    serve_user_exit(index, false);
}

void reset_request_loop_for_tests() {
    abandon_release_pass();
    counters = RunCounters{};
    user_exits_ok = false;
}
