// The master's per-user items and the creation of the virtual users: each
// user is a process of its own, started locally by `child` in start groups
// of at most the concurrency number at once. Only local users exist in
// this master (no agents, no virtual hosts).
// The items themselves belong to the run state.
#pragma once

#include <sys/types.h>

#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/state/run_state.h"

// Step 7 of postinit: one item per user in run order (also copies the
// schedule root into each user record).
void inituinfo();

// Creates the next start group (phase 6, and from the request loop) and
// arms the start alarm with `on_start_timeout`.
void create_users(void (*on_start_timeout)(int));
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

// Back to the start-up state (tests).
void reset_user_processes_for_tests();
