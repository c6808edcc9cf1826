// Steps that modules outside the engine add to the frame of a user's run:
// what runs at every script start (after the script-start event) and what
// runs in its fixed place of the exit sequence. Modules register their
// steps from their installers, before the first script.
#pragma once

using UserFrameHook = void (*)();

// Runs at every script start, in the order of registration.
void add_script_start_hook(UserFrameHook hook);
void run_script_start_hooks();

// The places of the exit sequence where modules take part, in the order
// vu_exit reaches them: line receivers killed, saved line modes restored,
// SQL shut down (all before the user-end event), the user's VU files
// closed (after it).
enum class ExitStep : int { line_receivers, line_modes, sql_shutdown, vu_files };
constexpr int EXIT_STEP_COUNT = 4;

// Adds a step (a hook given twice for the same place runs once).
void add_exit_hook(ExitStep step, UserFrameHook hook);
// Runs the hooks of one place, in the order of registration.
void run_exit_hooks(ExitStep step);
