// The run master's signals. Every signal that starts or steers termination
// is held (blocked) for the whole run and acted on at safe points, or taken
// by the code that waits (the request loop, the cleanup wait) together with
// the descriptor it waits on, so that a signal never lands inside the
// allocator, a half-made workload or a half-served request:
// handler A (interrupt before users exist, quit, terminate: message 54,
// reason 1), B (hang-up: user error text 40, reason -1), C (interrupt once
// users exist: warning 53). The alarm signal runs the alarm handler in
// force; user signal 1 is for the cleanup wait; a child's end is collected.
// A user process starts with an empty mask and default dispositions.
#pragma once

// Holds the stop, alarm, user and child signals, ignores SIGPIPE, and
// registers poll_stop_signals as the safe-point hook.
void install_master_signals();

// Acts on one held stop signal, if any (A and B do not return).
void poll_stop_signals();

// Waits until fd (when >= 0) is readable, a held signal arrives, or
// timeout_ms passes (-1: no limit). Returns the signal taken (0 for none);
// *fd_ready tells whether the descriptor is readable.
int wait_for_master_event(int fd, int timeout_ms, bool *fd_ready);

// Serves a signal taken by wait_for_master_event as the phase says:
// stop signals through A, B or C, the alarm signal through the alarm
// handler, a child's end through the child hook. User signals are left to
// the cleanup wait.
void serve_master_signal(int signal_number);

// Called when a child may have ended (collect with waitpid WNOHANG).
using ChildHook = void (*)();
void set_child_hook(ChildHook hook);
