// The run master's printers and numbered diagnostics. Every text goes to its
// console stream only outside launch mode and while no side command runs,
// and always to the master log when one is open. Catalog messages are
// named by (set, group, number); their arguments are printf arguments whose
// types match the catalog text. Workload diagnostics name the file and line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define MASTER_PRINTF(f, a) __attribute__((format(printf, f, a)))

// ---- printers ----
// print and trace: standard error; verbose, help and info: standard output;
// diagnostic piece: standard error and, in launch mode, an "m" message.
void master_print(const char *format, ...) MASTER_PRINTF(1, 2);
void master_trace(const char *format, ...) MASTER_PRINTF(1, 2);
void master_verbose(const char *format, ...) MASTER_PRINTF(1, 2);
void master_help(const char *format, ...) MASTER_PRINTF(1, 2);
void master_info(const char *format, ...) MASTER_PRINTF(1, 2);
void master_diag_piece(const char *format, ...) MASTER_PRINTF(1, 2);
// A trace line only when the debug level is 1 or more.
void master_debug(const char *format, ...) MASTER_PRINTF(1, 2);

// ---- fatal errors: print the fatal line, then end the program through
// the termination handler with reason -1 ----
// Class program: (set, 9, number) ("internal error N").
[[noreturn]] void master_fatal_internal(int set, int number, ...);
// (set, 8, number) ("fatal system error N"): class "system" when errno is
// not 0 (the number is saved and its text ends the line), else "user".
[[noreturn]] void master_fatal_system(int set, int number, ...);
// A literal format; class "system" when errno is not 0, else "user".
[[noreturn]] void master_fatal_literal(const char *format, ...) MASTER_PRINTF(1, 2);
// (1, 6, number) with the current class ("fatal user error N").
[[noreturn]] void master_fatal_user(int number, ...);
[[noreturn]] void master_fatal_user_set(int set, int number, ...);

// ---- counted and uncounted messages ----
// Warning N: (1, 4, number), counted.
void master_warning(int number, ...);
// Message N: (1, 4, number) on standard error and the log, not counted; in
// launch mode also two "m" messages (identity and blank, then the text).
void master_report(int number, ...);
// (1, 6, number) printed without counting and without ending the program.
void master_user_error_text(int number, ...);

// ---- workload diagnostics "%s(%d): ..." (level 0 error, 1 warning) ----
// A level above the warning level prints and counts nothing. The 50th
// error ends the program with fatal user error 5.
void workload_diagnostic(int level, const char *format, ...) MASTER_PRINTF(2, 3);
// Catalog form: (1, 5, number) for level 0, (1, 4, number) for level 1.
void workload_message(int level, int number, ...);
// Shorthands: workload error N (level 0) and workload warning N (level 1).
void workload_error(int number, ...);
void workload_warning(int number, ...);

// The file named by workload diagnostics: at most 255 characters, cut at
// the first double quote. Set when a file is opened and by line markers.
void set_diagnostic_file_name(const char *name);
const char *diagnostic_file_name();
// The current line of the workload file; the WDL scanner keeps it here.
int &diagnostic_line();

// "" for 0, the system's text for a number it knows, else
// "System Errno =    " with the number in the last three places.
const char *system_error_text(int error_number);

int master_error_count();
int master_warning_count();
// Counts one error without printing (the exit line's "no error counted yet
// and the reason is negative" rule).
void count_master_error();

// ---- hooks ----
// The end of a fatal error: normally terminate_run; the default exits with
// the reason. A test may install a handler that throws.
using TerminationHandler = void (*)(int reason);
void set_termination_handler(TerminationHandler handler);
// Ends the program through the termination handler with the reason (for
// the parts of the run master below the termination sequence).
[[noreturn]] void master_terminate(int reason);
// Where launch-mode "m" messages go (the launch pipe); none by default.
using LaunchMessageSink = void (*)(const char *text);
void set_launch_message_sink(LaunchMessageSink sink);

// ---- exact read of a compiled script file ----
// Reads count items; a short read at the end of the file is workload error
// 165 (the name), or 166 when last_header_word has a bit of 0x5FC07FC0
// set; the stream is then closed and 0 returned. A read error is fatal
// system error 162 (the name). Returns 1 when every item was read.
int read_script_exact(void *buffer, std::size_t item_size, std::size_t count, std::FILE *stream, const char *name,
                      std::uint32_t last_header_word);

// Back to the start-up state: class user, no counts, no file name, line 0,
// default handlers (tests).
void reset_master_diagnostics_for_tests();
