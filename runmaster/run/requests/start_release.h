// The start groups' release and the start and run alarms.
#pragma once

// Phase 7: user i counts down its start tasks (exiting: its state is an
// exit); the last one releases the next start group or starts the run.
void check_start_task_progress(int index, bool exiting);

// Releases the current start group.
void start_users();
// Phase 8, run state RUN, "*** %s Run Started Successfully" and the run
// alarm.
void mark_run_started();

// Alarm handlers.
void start_tmout(int signal_number);
void run_tmout(int signal_number);
