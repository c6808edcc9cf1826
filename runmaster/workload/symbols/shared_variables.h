// Shared variables named in a workload: the 8-byte value record of a
// SHARED_VAR or SCRIPT_SHARED_VAR symbol and the operation that makes and
// assigns it (WDL "SHARED" statements; test scripts' own variables).
#pragma once

#include <cstdint>

struct WdlSymbol;

struct SharedVarValue {
    int32_t value;
    uint16_t number;     // 0, 1, 2, ... in order of creation
    uint16_t used;       // set once a test script uses the variable
    uint16_t name_line;  // its name line was written
};

enum { SHV_NEW = 1, SHV_ASSIGNED = 2 };

// flags SHV_NEW: a new value record with the next number; SHV_ASSIGNED:
// the symbol becomes SHARED_VAR (a "SHARED" statement) and the value is
// stored; without it the value is stored and the name-line flag set.
void set_shared_variable(WdlSymbol *symbol, long value, int flags);
int shared_variables_made();
// Frees the value records (before the table is emptied).
void clear_shared_variables();
