// A test stand-in for the compiler's diagnostics (vucomp/driver/diagnostics.h),
// shared by the module tests: each warning and error is recorded with its
// text formatted from the real catalog (identity 15), so a conversion that
// does not match its caller shows in the recorded text; a fatal error prints
// "fatal <set>/<subset>/<number>: <text>" on stderr and exits 255, so death
// tests can tell which error stopped the compilation.
#pragma once

#include <string>
#include <vector>

struct RecordedDiagnostic {
    char kind;  // 'W' warning, 'E' error
    int number;
    int line;  // the line the line source gave when it was reported
    std::string text;
};

const std::vector<RecordedDiagnostic> &recorded_diagnostics();
void clear_recorded_diagnostics();
// "W1 E4": kind and number of each, in the order reported.
std::string recorded_numbers();
// "E9@2 E11@5": kind, number and line of each, in order.
std::string recorded_summary();
// Where recorded lines come from (the lexer's current line in its tests);
// without one they are 0.
void set_recorded_line_source(int (*line_source)());
