// A test stand-in for the compiler's diagnostics: it formats each numbered
// diagnostic with its catalog text and records it, and turns a fatal error
// into "fatal <set>/<subset>/<number>: <text>" on stderr and exit 255, so
// death tests can tell which error stopped the compilation.
#pragma once

#include <string>
#include <vector>

struct RecordedDiagnostic {
    char kind;   // 'W' warning, 'E' error
    int number;
    std::string text;
};

const std::vector<RecordedDiagnostic> &recorded_diagnostics();
void clear_recorded_diagnostics();
// "W1", "E4", ... in the order reported.
std::string recorded_numbers();
