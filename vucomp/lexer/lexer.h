// The VU lexer: reads the current source stream one token at a time for the
// grammar, follows the preprocessor's line markers, writes the line table
// records, pools numeric literals and keeps the text of string literals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The stream the lexer reads (the preprocessed file, the source itself with
// "-x", or standard input); the lexer never closes it. Any character it
// held back from the previous stream is dropped.
void set_source_stream(std::FILE *stream);

// Sets the number of the line the lexer reads next (1 when a source opens).
void set_current_line(int line);

// The next token: a character (1-255), a named token of tokens.h, or 0 at
// the end of the source. The value that goes with it is token_value().
int lex_token();

// The value of the last token: NUMBER a constant index, L_PARM the value,
// a name its symbol index. S_CONST and S_PARM leave their text in the
// string pool's current literal (vucomp/constants/string_pool.h), which
// add_string enters.
int32_t token_value();

// Follows the line markers at the start of a line ("# N "file" flags" and
// "#line N "file""). Called when a source is opened and after every
// newline; returns -1 at the end of the source, else 1.
int read_line_marker();

// Makes the name current (cut at its first '"', at most 255 characters),
// enters it as a string constant of kind 3 and, with the line table on,
// writes a file record.
void set_source_file(const char *name);
// While set, a line marker that names `from` makes `to` the current source
// instead: the preprocessor names the copy of a source it was handed, and
// the user's own name is the one that belongs in the diagnostics and the
// object file. An empty `from` ends the substitution.
void set_marker_name_substitute(const std::string &from, const std::string &to);

// The string index set_source_file gave the current source name (the file
// operand of the statement markers in the code); 0 before any.
int32_t current_source_string();

// Writes {current line, code size} into the line table and remembers the
// code size, so the next record is due only after more code.
void add_line_record();

// Set by the grammar's empty `xconst` rule and cleared when the construct
// ends: integer literals come as L_PARM and strings as S_PARM.
void set_constant_context(bool on);
bool constant_context();
// Set when the grammar reduces a string constant and cleared by the rule
// that consumes it: the next string literal is appended to the current
// literal instead of replacing it (adjacent literals join).
void set_concatenation(bool on);
bool concatenation();

// The type word of the declaration being parsed (TYPE_NONE outside
// declarations): names the lexer meets for the first time are defined as
// undefined globals of this type.
void set_declaration_type(int type);

// Forgets the stream, the position and the flags (a new compilation, or a
// test).
void reset_lexer();
