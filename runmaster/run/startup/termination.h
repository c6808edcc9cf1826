// The one way out of the run master: terminate_run saves the first phase
// and reason, tells the users to stop and waits for them (killing them when
// the cleanup time runs out), and calls master_exit, which merges the
// users' logs, removes the run's IPC objects, stops the side command,
// prints the exiting line, ends the test log and the launch pipe and exits
// with the reason.
#pragma once

// Reason: 0 normal, 1 interrupt or quit, 2 start-time expiry, -1 fatal
// error, hang-up or the "S" stop. The exit status is the saved reason.
[[noreturn]] void terminate_run(int reason);
// Each step runs once, even when a fatal error during the clean-up comes
// back here.
[[noreturn]] void master_exit();

// -1 until the first terminate_run.
int saved_termination_phase();
int saved_termination_reason();

// "*** ZRmaster Exiting (E error[s], W warning[s])" for the counts.
void print_exiting_line();

// Tells every existing local user to stop (kUserStateToldToStopAfterTask,
// or kUserStateToldToStopNow when User_term_mode is "COMMAND"); returns how
// many exist.
int notify_users();
// Tells user i; returns 1 when it was released (it was waiting).
int notify_usr(int index, bool command_mode);

// How the cleanup wait ended.
enum class CleanupWaitEnd { all_gone, killed, new_cleanup_time };
// Waits until no user exists, the cleanup alarm fires (kill_users) or user
// signal 1 announces a new cleanup time.
CleanupWaitEnd waiton_users();
// The cleanup alarm: the terminate signal to every user that still exists.
void kill_users(int signal_number);
// Users whose state word says their process exists.
int count_existing_users();

// Host 0 of the host status table: its state and its progress text by
// catalog message (set 1, group 3).
void set_host0_state(int state);
void set_host0_progress(int number, ...);

// Back to the start-up state (tests).
void reset_termination_for_tests();
