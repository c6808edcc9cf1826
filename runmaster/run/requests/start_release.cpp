// The start groups' release and the start and run alarms: a group is
// released once every user of it reported ready, the next one is created
// once no user of it owes start tasks, and the last one starts the run.
#include "runmaster/run/requests/start_release.h"

#include <sys/sem.h>

#include <algorithm>
#include <vector>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/requests/user_release.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/run/state/run_state.h"
#include "runmaster/run/users/user_processes.h"
#include "runmaster/run/users/user_walks.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

int clock_now() { return static_cast<int>(get_time_ms()); }

upshm::Upshm_usr &record_of(int index) { return run_segment().usr()[index]; }

// Which users belong to the current start group.
int group_first() { return start_groups().created - start_groups().current_group_size; }

// The index is counted from 0 and users are numbered from 1, so the message gets index + 1. The
// error number tells which caller failed.
void release_or_fail(int index, int error_number) {
    if (!vs_semctl(index, 1)) master_fatal_system(1, error_number, index + 1);
}

// Counts a start-group user down once; the last one opens the next group
// or starts the run.
void count_down_start_tasks(int index) {
    UserInfo *info = user_info(index);
    // A user can come here twice, first when its start tasks are assigned and again when it exits.
    // The flag lets only the first visit lower the group's count.
    if (!info || info->start_tasks_counted) return;
    info->start_tasks_counted = true;
    StartGroups &g = start_groups();
    // With 3 users owing, the first two calls leave 2 and 1 and return; the third reaches 0 and
    // goes on.
    if (--g.owing_start_tasks > 0) return;
    // The start alarm has to go before the next step, since mark_run_started may set the run alarm
    // and a later clear would drop that one.
    clearalarm();
    if (!g.all_created())
        create_users(start_tmout);
    else
        mark_run_started();
}

}  // namespace

void check_start_task_progress(int index, bool exiting) {
    const UserInfo *info = user_info(index);
    // A user without start tasks is not part of the count, so it must not lower it.
    if (!info || info->start_tasks == 0) return;
    // An exit is judged by start_group_user_exits_ok alone. A running user has to be in its test
    // script with exactly its start tasks assigned: with start_tasks 2, a call that finds 1
    // assigned counts nothing and the call that finds 2 does.
    const bool done = exiting ? start_group_user_exits_ok()
                              : user_in_test_script(index) && user_tasks_assigned(index) == info->start_tasks;
    if (done) count_down_start_tasks(index);
}

void start_users() {
    StartGroups &g = start_groups();
    master_debug("%06d: start_users(), left_in_group = %d\n", clock_now(), g.left_in_group);
    // With no start tasks owed, nothing is left for the start alarm to watch. Otherwise it stays
    // set until count_down_start_tasks clears it.
    if (g.owing_start_tasks == 0) clearalarm();
    RunSegment &s = run_segment();
    // SETALL writes every member of a set, so it fits only a group that is the whole run; for a
    // smaller one it would also overwrite the semaphores of users outside the group.
    if (g.group_is_whole_run()) {
        // One set-all per set; the monitor's slot after the users stays 0.
        for (size_t j = 0; j < s.user_semaphore_sets.size(); ++j) {
            const int first = static_cast<int>(j) * upshm::kSemaphoresPerSet;
            const int members = std::min(upshm::kSemaphoresPerSet, s.user_semaphore_total - first);
            std::vector<unsigned short> values(static_cast<size_t>(std::max(members, 0)), 0);
            // With 3 users and a total of 4 semaphores the values are 1, 1, 1, 0.
            for (int m = 0; m < members; ++m) values[m] = first + m < static_cast<int>(s.counts.users) ? 1 : 0;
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
    // A Run_time of 0 means no limit, so no alarm is set.
    if (run_time != 0) setalarm(run_time, run_tmout);
}

void start_tmout(int) {
    master_debug("%06d: start_tmout()\n", clock_now());
    master_warning(39, int_param(IntParam::Start_time).value);
    StartGroups &g = start_groups();
    for (int i = group_first(); i < g.created; ++i) {
        upshm::Upshm_usr &record = record_of(i);
        UserInfo *info = user_info(i);
        const long assigned = user_tasks_assigned(i);
        // The state lies in the shared segment, so one copy serves the switch, the arithmetic and
        // the message alike.
        const int32_t state = record.state;
        switch (state) {
        case upshm::kUserStateStarted:
        case upshm::kUserStateNotStarted:
            master_warning(40, i + 1);
            run_counters().failed_users++;
            info->completion_reported = true;
            break;
        case upshm::kUserStateNextTaskWanted:
        case upshm::kUserStateRequest5:
        case upshm::kUserStateReady:
        case upshm::kUserStateRequest9:
            // In state Request9 the latest assignment does not count as done. With start_tasks 2
            // and 2 assigned, such a user has 1 and draws the warning, while a Ready user has 2
            // and does not.
            if (assigned - (state == upshm::kUserStateRequest9 ? 1 : 0) < info->start_tasks) {
                master_warning(41, i + 1);
                run_counters().failed_users++;
            }
            // The order to stop must be in the record before the semaphore is raised, or the woken
            // user could still read its old state.
            record.state = upshm::kUserStateToldToStopAfterTask;
            release_or_fail(i, 32);
            break;
        case upshm::kUserStateExited:
        case upshm::kUserStateExitedAbnormally:
            if (assigned - (state == upshm::kUserStateExitedAbnormally ? 1 : 0) < info->start_tasks) {
                master_warning(42, i + 1);
                info->completion_reported = true;
            }
            break;
        default: master_warning(43, i + 1, static_cast<unsigned>(state)); break;
        }
    }
    if (master_launch_mode()) master_warning(44, run_segment().hdr()->cleanup_time);
    count_master_error();
    terminate_run(2);
}

void run_tmout(int) {
    master_debug("%06d: run_tmout()\n", clock_now());
    master_warning(49, master_program_name(), int_param(IntParam::Run_time).value);
    // Reaching the run time is a normal end, with status 0, unlike the start timeout's 2.
    terminate_run(0);
}
