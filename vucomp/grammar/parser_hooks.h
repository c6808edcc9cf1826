// The parser's connections to the rest of the compiler: tokens from the
// lexer, Bison's messages as diagnostic 35, recovery after a syntax
// error, the main-statement count, and the DE_BUG trace switch.
#pragma once

int next_grammar_token();
// "syntax error" is error 35 "parse error", "memory exhausted" (the stack
// passed its limit) error 35 "parser stack overflow".
void report_parser_message(const char *message);
// After `list error ';'`: no construct stays open.
void recover_from_syntax_error();
// The main statement's closing 0; the second in a compilation is error 1
// when no error was counted before.
void end_main_statement();
int main_statement_count();

void toggle_parser_trace();
bool parser_trace_enabled();
// Defined with the parser: switches Bison's own trace.
void set_bison_trace(bool on);

// A new compilation (or a test): the grammar's state and lists start over.
void reset_grammar();
