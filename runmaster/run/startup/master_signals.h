// The run master's stop signals. Interrupt, quit and hang-up are held
// (blocked) and acted on at safe points between pieces of work, so that a
// signal never lands inside the allocator or a half-made workload:
// handler A (interrupt or quit: message 54, reason 1), B (hang-up: user
// error text 40, reason -1), C (interrupt once users exist: warning 53).
#pragma once

// Holds the stop signals, ignores the alarm, user signals and SIGPIPE, and
// registers poll_stop_signals as the safe-point hook.
void install_master_signals();

// Acts on one held stop signal, if any (A and B do not return).
void poll_stop_signals();
