// The WDL grammar: parses one workload stream (the scanner's present input)
// into run parameters, shared variables, object lists, multi-valued
// assignments and schedule trees.
#pragma once

// Parses until the end of the present file: 0 when the input was accepted
// (syntax errors recovered at "}" included), 1 when the input ended during
// error recovery, 2 on parser stack overflow. Call again while nonzero.
int parse_wdl();

// Sets up an empty workload: the symbol table with the keywords, parameters
// and operands of the WDL_symbols level, the environment (level 3 and up),
// the parameter defaults and the object lists. Safe to call again: the
// previous workload is released first.
void init_wdl_workload(char **environment);

// Releases everything a workload holds (tests, the fuzzer, the end of a run).
void clear_wdl_workload();
