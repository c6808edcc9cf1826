// The compiler's numbered diagnostics. Texts come from the message catalog
// (set 3 for the VU language's messages, set 4 for the compiler's own
// options and files); every diagnostic is built whole, then written as one
// record on the listing channel ("-L") or as plain text on standard error.
// The arguments are printf arguments whose types match the catalog text.
#pragma once

// Error classes of fatal lines.
enum ErrorClass { CLASS_PROGRAM = 0, CLASS_USER = 1, CLASS_SYSTEM = 2, CLASS_SUT = 3 };

// Phase word: 1 start-up, 2 argument parsing, 3 initialisation,
// 6 compilation, 7 after a fatal error.
enum CompilerPhase { PHASE_STARTUP = 1, PHASE_ARGUMENTS = 2, PHASE_INIT = 3, PHASE_COMPILE = 6, PHASE_FATAL = 7 };

void set_compiler_phase(int phase);
int compiler_phase();
void set_program_name(const char *name);

// Warning level ("-w"): a warning (level 1) prints only when the level is 1.
void set_warning_level(int level);
// Errors counted so far; the 50th stops the compilation (user error 130).
int error_count();
// Back to the start-up state: phase 1, class user, level 1, no errors (tests).
void reset_diagnostics_for_tests();

// "%s(%d): " source form, then identity and text of (set, 4 or 5, number).
void report_diagnostic(int level, int set, int number, ...);
// Set 3 warning (level 1, subset 4) and error (level 0, subset 5).
void report_warning(int number, ...);
void report_error(int number, ...);
// A debug line ("D" record).
void report_debug(const char *format, ...);

// Fatal errors: print the fatal line and end through cleanup_exit(-1).
// user: subset 6; system: subset 8 (class "system" when errno is set, else
// "user"); program: subset 9; SUT: subset 7.
[[noreturn]] void report_fatal(int set, int subset, int number, ...);
[[noreturn]] void user_error(int set, int number, ...);
[[noreturn]] void system_error(int set, int number, ...);
[[noreturn]] void program_error(int set, int number, ...);
[[noreturn]] void sut_error(int set, int number, ...);

// Ends the compiler: removes temporaries and failed outputs, writes the end
// byte on the listing channel, exits with the status (-1 is 255).
[[noreturn]] void cleanup_exit(int status);
