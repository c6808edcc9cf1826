// The master's per-user items and the creation of the virtual users: each
// user is a process of its own, started locally by `child` in start groups
// of at most the concurrency number at once. Only local users exist in
// this master (no agents, no virtual hosts).
//
// The process ids the master signals come from these items, never from the
// run segment (which users and the monitor can write).
#pragma once

#include <sys/types.h>

#include <vector>

#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/schedulewalk/schedule_walk.h"
#include "runmaster/run/users/start_groups.h"

struct UserInfo {
    pid_t pid = 0;                  // 0 until started, and after its exit was collected
    long start_tasks = 0;           // start_tasks, negative means 0
    bool completion_reported = false;
    bool exit_served = false;       // its exit was counted
    bool start_tasks_counted = false;
    UserWalk walk;                  // where the user stands in its schedule
};

// Step 7 of postinit: one item per user in run order (also copies the
// schedule root into each user record).
void inituinfo();
std::vector<UserInfo> &user_infos();
UserInfo *user_info(int index);
StartGroups &start_groups();
int users_created();
// Users whose start failed after the process count was started (the wait
// at termination then only waits a while for them).
bool user_start_failed();

// Creates the next start group (phase 6, and from the request loop).
void create_users();
// Creates the next user of the current group.
void create_one_user();
// With 0 prepares the base environment; with n >= 1 builds and starts user
// n (1-based).
void child(int n);

// The terminate signal to user i from the master's own table: only a pid
// above 1 is signalled. False when there was nothing to signal.
bool vs_kill(int index);
// Forgets a pid whose process has been collected; returns its index or -1.
int forget_user_pid(pid_t pid);
// Collects every local user process before the users' files are read: the
// processes that have not ended within `grace_ms` get the kill signal and
// are collected too. Returns how many had to be killed.
int end_user_processes(int grace_ms);
// Local user processes not yet collected.
int live_user_processes();

// Frees the items' random streams (the end of the run).
void release_user_infos();

// Back to the start-up state (tests).
void reset_user_processes_for_tests();
