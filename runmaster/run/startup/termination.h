// The one way out of the run master: terminate_run saves the first phase
// and reason, ends what the run has started and calls master_exit, which
// cleans up, prints the exiting line and exits with the reason.
#pragma once

// Reason: 0 normal, 1 interrupt or quit, 2 start-time expiry, -1 fatal
// error, hang-up or the "S" stop. The exit status is the saved reason.
[[noreturn]] void terminate_run(int reason);
[[noreturn]] void master_exit();

// -1 until the first terminate_run.
int saved_termination_phase();
int saved_termination_reason();

// "*** ZRmaster Exiting (E error[s], W warning[s])" for the counts.
void print_exiting_line();
