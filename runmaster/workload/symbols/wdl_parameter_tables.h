// The definitions of the run parameters (name, keyword level, default,
// limits, allowed values), in the order of the help listing, which is the
// order of the IntParam and StrParam enumerations.
#pragma once

#include <cstdint>

#include "runmaster/workload/symbols/run_parameters.h"

struct WdlSymbol;

// A default or maximum that stands for the user limit.
constexpr int32_t param_user_limit = -0x7fffffff;

struct IntParamDefinition {
    const char *name;
    int level;
    int32_t default_value;
    int32_t minimum;
    int32_t maximum;
};

struct StrParamDefinition {
    const char *name;
    int level;
    const char *default_value;
    const char *const *allowed;
};

extern const IntParamDefinition int_param_table[static_cast<int>(IntParam::count)];
extern const StrParamDefinition str_param_table[static_cast<int>(StrParam::count)];

// Enters the parameters of the level through enter (name, kind, record) and
// links each record to its symbol (null for a parameter not entered).
void bind_parameter_symbols(int level, WdlSymbol *(*enter)(const char *name, int kind, void *record));
