// The vucomp program: start-up, options, initialisation, the compilation
// of every source and the exit with its status and end byte.
#pragma once

#include "vucomp/driver/compilation.h"

// Runs the whole compilation; never returns (cleanup_exit).
[[noreturn]] void compiler_main(int argc, char **argv);

// Parses one source to its end, counting top-level statements in the
// compilation: the second one is error 1 (a script has one main statement)
// when no error was counted before.
void compile_source(Compilation &compilation);
