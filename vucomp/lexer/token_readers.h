// The readers lex_token hands a token to, by its first character, and the
// state they share with it: the token value and the grammar's flags.
#pragma once

#include <cstdint>

// Each takes the token's first character (already read) and returns the
// token, leaving its value with set_token_value.
int read_number(int first);
int read_literal(int quote);  // 0 when the source ends inside the literal
int read_name(int first);
int read_operator(int first);

void set_token_value(int32_t value);
// The token lex_token returned last (0 at the start of a source), while
// the next one is being read.
int previous_token();
int declaration_type();

// The end of a source line: the line record when one is due, then the line
// count. Returns what read_line_marker returns for the next line.
int end_source_line();

void reset_line_tracking();
