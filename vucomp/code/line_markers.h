// The line markers the compiler puts before statements, so that the run
// time knows the source line of every statement: 204 (file string index,
// line) when a file-and-line marker is due, else 205 (line) when the line
// or the file changed since the last marker.
#pragma once

#include <cstdint>

// Due at the start of compilation (after reset_line_markers), at the start
// of every routine body and after every call of a VU function or procedure.
void set_file_marker_due();
bool file_marker_due();

// Before a statement: 204 when due (then no longer due); else 205 when the
// line or the file differs from the last marker; else nothing.
void emit_statement_marker(uint32_t file_string_index, uint32_t line);
// Before code that runs again on every pass (a loop condition, a
// for-increment): always a marker, 204 when due, else 205.
void emit_loop_marker(uint32_t file_string_index, uint32_t line);

// A new compilation: the file marker is due and no marker was emitted.
void reset_line_markers();
