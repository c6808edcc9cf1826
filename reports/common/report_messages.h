// Diagnostics of the report programs: numbered catalog errors (set 5,
// subset 9) and warnings (subset 4) sent on the progress channel as
// "identity text", counted system errors (the eighth ends the program), and
// the one fatal end: "d" with the last percent, then exit status -1.
#pragma once

#include <cstdint>

// The program's name in messages: the last component of its invocation path.
void set_program_name(const char *invocation);
const char *program_name();

// Catalog error n: its text is a printf format applied to the arguments.
// The error count rises and errno is cleared; the program goes on.
void msg_error(int number, ...);
// Catalog warning n, the same with code "w"; not counted.
void msg_warning(int number, ...);

// A counted system error: "<program>: <format applied to argument> <suffix>\n"
// where the suffix is "(<errno text>)" when with_system_text is set and
// errno holds an error. The eighth ends the program after
// "<program>: too many errors encountered\n".
void error_with_errno(const char *format, const char *argument, bool with_system_text);

uint16_t catalog_error_count();
uint16_t system_error_count();

// Sends "d" with the last percent sent and exits with status -1. The
// channel is left open.
[[noreturn]] void fatal_exit();

// The identity and text of catalog message (5, subset, number) with no
// arguments, as msg_error and msg_warning would send it.
void format_catalog_message(int subset, int number, char *out, std::size_t room);

// Zeroes both counts (tests, or a second report in one process).
void reset_message_counts();
