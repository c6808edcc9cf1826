// Built-in numbers by name, taken from the compiler's built-in table at
// compile time, so that the player never retypes a number.
#pragma once

#include <string_view>

#include "formats/vu/builtin_table.h"

consteval int builtin_number(std::string_view name) {
    for (const BuiltinEntry &entry : BUILTIN_TABLE)
        if (entry.result != BUILTIN_REMOVED && name == entry.name) return entry.number;
    throw "no such built-in";
}
