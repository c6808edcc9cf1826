// The current source name and line, kept by the lexer and read by the
// diagnostics.
#pragma once

// Empty for standard input; at most 255 characters.
const char *current_source_name();
// True once set_source_file has named a source.
bool source_position_known();
int current_line();
