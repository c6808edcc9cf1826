// Fatal errors of the virtual user: every error prints one line on the
// user's standard error stream (class, phase, script and source line, then
// the catalog message with its arguments) and ends the user. The four kinds
// take a catalog number of set 3 and printf arguments matching its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Error classes as the line names them.
enum ErrorClass : int { CLASS_PROGRAM = 0, CLASS_USER = 1, CLASS_SYSTEM = 2, CLASS_SUT = 3 };

// Catalog subsets of set 3.
enum : int {
    CATALOG_SET_VU = 3,
    SUBSET_NOTICE = 5,
    SUBSET_USER = 6,
    SUBSET_SUT = 7,
    SUBSET_SYSTEM = 8,
    SUBSET_PROGRAM = 9,
};

// The four kinds; they never return. system_error takes class "system" when
// errno is non-zero at the call, else "user".
[[noreturn]] void program_error(int number, ...);
[[noreturn]] void user_error(int number, ...);
[[noreturn]] void system_error(int number, ...);
[[noreturn]] void sut_error(int number, ...);
// The common worker; the class is taken from the subset (9 program, 7 SUT,
// 8 system or user by errno, else unchanged).
[[noreturn]] void report_error(int set, int subset, int number, ...);

// The error check after a services call: a negative code of
// TSSErrorDetail is program error 262 with the code and its text.
void check_services();

// A warning line on the user's standard error stream; the user goes on:
// "<program>[ #uid]: warning: <identity>: <text>\n".
void player_warning(int subset, int number, ...);

// "%s: %s" of the catalog identity and text of (3, subset, number).
std::string catalog_text(int subset, int number);
// "" for 0, the system's text for a known value, else "System Errno = %03d".
std::string errno_text(int value);
// The word of a phase ("initialization", "argument parsing", ...).
const char *phase_word(int phase);
const char *class_word(int error_class);
// The class the last fatal error used (the starting value is user).
int last_error_class();

// Where the program counter of the running script lies, offered by the
// machine. The line table is the object file's S20 bytes as they stand in
// the file (byte_swapped for the twin), or null when it was stripped.
struct CodePosition {
    bool inside_code = false;
    uint32_t code_offset = 0;  // byte offset of pc from the code start
    const uint8_t *line_table = nullptr;
    std::size_t line_table_size = 0;
    bool byte_swapped = false;
};
using CodePositionProvider = bool (*)(CodePosition *position);
// The machine registers its provider; with none, the location is unknown.
void set_code_position_provider(CodePositionProvider provider);
// Prints the source location of the program counter (see report_error).
void print_source_location(std::FILE *stream);
// The location text for a position (what print_source_location prints).
std::string source_location_text(const CodePosition &position);

// How a fatal error ends the user: the start-up module registers vu_exit.
// Tests register a handler that throws; a handler must not return.
using FatalExitHandler = void (*)(int status);
void set_fatal_exit_handler(FatalExitHandler handler);
// In phase 8 (a child of a device line) the error logs the user end with
// code 102 and exits at once; tests may replace that exit as well.
void set_line_child_exit_handler(FatalExitHandler handler);
