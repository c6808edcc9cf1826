// The built-in table of the player, indexed by built-in number minus 1
// (numbers 1 to 197). Every entry starts as the stub that stops the user
// with program error 30 (the built-in does not exist in this player); the
// built-in modules install their handlers before the first load.
#pragma once

#include <cstdint>

#include "vuplayer/engine/values/vu_variable.h"

// What a built-in sees of its call. Arguments are stack words; argument i
// (0-based, deepest first) is machine.stack[arg_base + i].
struct VuBuiltinCall {
    VuMachine &machine;
    const VuVariable *symbol;  // the built-in's variable record (its name)
    uint32_t arg_base;
    uint32_t count;
    const uint32_t *types;  // varargs: packed argument types (five per word), else null
    VuWord arg(uint32_t i) const;
};

// Null for a number outside 1 to 197.
BuiltinHandler builtin_handler(int number);
void set_builtin_handler(int number, BuiltinHandler handler);
