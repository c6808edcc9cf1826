// The object file's line table (S20), kept while the lexer reads: a file
// record each time a source file is named, a line record at the end of each
// source line that emitted code. Held native and swapped side by side.
#pragma once

#include <cstdint>
#include <vector>

#include "vucomp/objfile/dual_bytes.h"

// "-s" turns the table off; records added while it is off are dropped.
void set_line_table_enabled(bool enabled);
bool line_table_enabled();

// A file record: a zero word and the name with its NUL, unpadded.
void line_table_add_file(const char *name);
// A line record: the line just ended and the code size at that moment.
void line_table_add_line(uint32_t line, uint32_t code_offset);

// The table's bytes: output 0 native (little-endian), 1 swapped. Both have
// the same size.
const std::vector<uint8_t> &line_table_bytes(int output);
uint32_t line_table_size();
// Both orders together, as the object file writer takes them.
const vuobj::DualBytes &line_table_records();

// Empties the table and turns it back on (a new compilation, or a test).
void reset_line_table();
