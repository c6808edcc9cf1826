// What one part of the services asks of another inside the library: the
// user's event log, the current line's settings and the text outputs.
#pragma once

#include <cstddef>
#include <string>

#include "platform/vusvc/vusvc.h"

namespace vusvc {

// The per-user record (tee_data's).
tss_tee_record &tee();

// True once tss_init_log opened the user's event log.
bool log_is_open();
// Writes one stored record (an event blob) into the user's event log; 0 or
// the error code (the detail is set).
int log_blob(const void *blob, std::size_t size);
// Appends a text to the user's data file; gives its offset. 0 or the code.
int data_append(const char *text, std::size_t length, unsigned int *offset);

// The current line's value of an int or keyword setting (its number).
int env_number(int var);
// The current device line, 0-based.
int env_current_line();

// Texts for the user: the record's callbacks when set, else the streams.
void write_output(const char *text);
void write_error(const char *text);

// The user folder and file names from TSSContext (defaults: ".", "/u%03d"
// and "/d%03d" of _uid).
std::string user_log_path();
std::string user_data_path();
std::string datapool_dir();

// The run clock now.
unsigned int now_ms();
// True once tss_abort_waits ended the user's waits.
bool waits_aborted();

// One think time drawn from the think stream by a Think_dist keyword number.
int think_draw(int distribution, int average, int deviation);

// Writes one command event (classes 1-3) from its header bytes (the first
// header_size bytes of a 40-byte record, type at 0): fills the length, puts
// the name after the header and, when a second text is given, stores it in
// the data file and appends its offset and length. 0 or the error code.
int log_command_record(unsigned char (&record)[40], int header_size, const char *name, const std::string &second_text);

// Little-endian stores into a record.
void put_u16(unsigned char *at, unsigned int value);
void put_u32(unsigned char *at, unsigned int value);

}  // namespace vusvc
