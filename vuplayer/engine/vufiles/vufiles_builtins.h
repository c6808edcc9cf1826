// VU files: the table of VU file descriptors (0-2 the user's standard
// streams, 3-6 reserved, 7 on the script's own files), its set-up at user
// start ("-r" redirection to the per-user files), the file built-ins and the
// closing at script end and at exit.
#pragma once

#include <cstdint>
#include <cstdio>

// Mode bits of a table entry; 0 is a free entry.
constexpr uint16_t VU_FILE_WRITABLE = 0x1;
constexpr uint16_t VU_FILE_READABLE = 0x2;
constexpr uint16_t VU_FILE_KEEP_OPEN = 0x4;  // the "p" mode letter: survives the script

// Sets up the table once per process (later calls do nothing): the null
// stream, the user directory, the services' context names and, with "-r",
// the per-user "o", "e" and "i" files. Reads the player state.
void init_vu_files();
// The stream of the descriptor: user error 212 for a bad, free or
// stream-less reserved one, 214
// or 215 when the entry lacks every needed bit (the table is set up first).
std::FILE *check_vu_file(int32_t descriptor, uint16_t needed, const char *builtin_name);
// Whether the stream is one of the three the services library gave.
bool is_services_stream(const std::FILE *stream);
// The "/dev/null" stream for measuring output.
std::FILE *vu_null_stream();
// At script end: closes every script file not opened with "p".
void close_script_files();
// At exit: closes the log and, with "-r", the per-user output files (an
// empty one is removed). Runs once.
void close_vu_files();

// Parses an open mode text into mode bits and the C library's mode
// ("r", "w+", ...); false for a text open rejects (user error 211).
bool parse_open_mode(const char *text, uint16_t *mode_bits, char c_mode[4]);

// Installs open, close, fputs, fputc, fgetc, ungetc, fseek, ftell, fflush
// and feof in the machine's built-in table, and sets the table up when the
// command line has been read.
void install_vufiles_builtins();
