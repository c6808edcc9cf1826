// The virtual user's life: start-up in its fixed order, the script loop
// over the object files of the command line, and the one orderly exit.
#pragma once

// Runs the user; the process ends in vu_exit, so this returns only in tests.
int vu_main(int argc, char **argv);

// The next object file name ("-" stands for "VU.out"), or null when none is
// left; it also becomes _task_file.
const char *next_script();

// Prepares each device line for its family (program error 242 for a type
// the player cannot drive).
void init_device_lines();

// Ends the user: logout step, run state 15, the exit steps of the modules
// (line receivers, line modes, SQL shutdown; user_frame_hooks.h), the
// user-end event with the exit status, the user's files closed, then the
// process exits. It runs once: a second call from another thread waits for
// the first to finish.
[[noreturn]] void vu_exit(int status);

// Tests replace the final process exit (the handler must not return).
using ProcessExit = void (*)(int status);
void set_process_exit(ProcessExit exit_function);
