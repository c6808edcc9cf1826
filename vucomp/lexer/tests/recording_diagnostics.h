// A stand-in for the compiler's diagnostics in the lexer tests: each error
// and warning is recorded with its catalog text and the source line it was
// reported on; a fatal error prints "fatal <set>/<subset>/<number>: <text>"
// and exits 255, for death tests.
#pragma once

#include <string>
#include <vector>

struct RecordedDiagnostic {
    char kind;  // 'E' error, 'W' warning
    int number;
    int line;
    std::string text;
};

const std::vector<RecordedDiagnostic> &recorded_diagnostics();
void clear_recorded_diagnostics();
// "E9@2 E11@5": number and line of each, in order.
std::string recorded_summary();
