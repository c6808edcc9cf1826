// Interrupt, quit and hang-up end a report program with catalog error 380
// and the fatal end ("d" with the last percent, exit status -1). SIGINT stays
// ignored when the program was started with it ignored.
#pragma once

// Call after mc_set_pid: the message text is prepared here, so that the
// handler only writes bytes and exits.
void install_signal_handlers();

// The handler itself: a newline on standard error, error 380 on the
// progress channel, "d" with the last percent, _exit(-1).
extern "C" void on_fatal_signal(int signal_number);
