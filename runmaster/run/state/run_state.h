// The run's shared state: the run counters, the start groups, the master's
// item of each user and the users' semaphores. The request loop, the user
// exits, the user processes and the termination all read and write it here.
//
// The process ids the master signals come from these items, never from the
// run segment (which users and the monitor can write).
#pragma once

#include <sys/types.h>

#include <vector>

#include "runmaster/run/schedulewalk/schedule_walk.h"
#include "runmaster/run/state/start_groups.h"

// The run counters.
struct RunCounters {
    int requests = 0;
    int normal_exits = 0;
    int abnormal_exits = 0;
    int failed_users = 0;  // abnormal exits and users that failed to start
    int failed_scripts = 0;
    int task_completions = 0;
    // Remaining termination counts (decremented in place) and Task_term_cnt.
    long total_left = 0;
    long normal_left = 0;
    long abnormal_left = 0;
    long task_term_count = 0;
};
RunCounters &run_counters();
// Loads the termination counts from the run parameters.
void init_run_counters();

// ZR_MASTER_STARTGROUP_USEREXITS_OK: user exits count towards start tasks.
void set_start_group_user_exits_ok(bool on);
bool start_group_user_exits_ok();

struct UserInfo {
    pid_t pid = 0;         // 0 until started, and after its exit was collected
    long start_tasks = 0;  // start_tasks, negative means 0
    bool completion_reported = false;
    bool exit_served = false;  // its exit was counted
    bool start_tasks_counted = false;
    UserWalk walk;  // where the user stands in its schedule
};

// One item per user in run order.
std::vector<UserInfo> &user_infos();
UserInfo *user_info(int index);
StartGroups &start_groups();
int users_created();
// Users whose start failed after the process count was started (the wait
// at termination then only waits a while for them).
bool user_start_failed();
void set_user_start_failed(bool failed);
// Frees the items' random streams (the end of the run).
void release_user_infos();

// Semaphore control on user i: SETVAL of its semaphore.
bool vs_semctl(int index, int value);
