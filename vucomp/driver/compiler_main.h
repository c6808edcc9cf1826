// The vucomp program: start-up, options, initialisation, the compilation
// of every source and the exit with its status and end byte.
#pragma once

// Runs the whole compilation; never returns (cleanup_exit).
[[noreturn]] void compiler_main(int argc, char **argv);

// Parses one source to its end, counting top-level statements across the
// compilation: the second one is error 1 (a script has one main statement)
// when no error was counted before.
void compile_source();

// The count of top-level statements (tests).
int top_level_statement_count();
void reset_top_level_statements_for_tests();
