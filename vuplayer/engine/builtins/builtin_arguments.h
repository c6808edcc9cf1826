// What a built-in handler reads of its call: integers, texts and argument
// types by position, built-in numbers by name from the shared table, and
// the release of the string arguments a built-in consumes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/vu/builtin_table.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/values/vu_string.h"

// The built-in's number in the shared table, -1 when no row has the name.
constexpr int builtin_number(std::string_view name) {
    for (const BuiltinEntry &entry : BUILTIN_TABLE)
        if (entry.result != BUILTIN_REMOVED && name == entry.name) return entry.number;
    return -1;
}

// A handler by built-in name, for the install tables.
struct NamedBuiltin {
    std::string_view name;
    BuiltinHandler handler;
};

// True when every name of the table is a built-in of the shared table.
template <std::size_t N>
constexpr bool all_builtins_known(const NamedBuiltin (&table)[N]) {
    for (const NamedBuiltin &row : table)
        if (builtin_number(row.name) < 0) return false;
    return true;
}
template <std::size_t N>
void install_named_builtins(const NamedBuiltin (&table)[N]) {
    for (const NamedBuiltin &row : table) set_builtin_handler(builtin_number(row.name), row.handler);
}

// Var-args argument types (packed six-bit codes, or the old images' two-bit
// codes of one word).
enum : uint32_t { ARG_INT = 0, ARG_STRING = 1, ARG_VARIABLE = 2, ARG_STRING_VARIABLE = 3 };
uint32_t builtin_arg_type(const VuBuiltinCall &call, uint32_t position);

// The arguments of one call. String arguments read through text() or
// string() are released (each value once) when the reader goes out of scope.
class BuiltinArgs {
public:
    explicit BuiltinArgs(VuBuiltinCall &call) : call_(call) {}
    ~BuiltinArgs();
    BuiltinArgs(const BuiltinArgs &) = delete;
    BuiltinArgs &operator=(const BuiltinArgs &) = delete;

    uint32_t count() const { return call_.count; }
    int32_t integer(uint32_t i) const { return vu_int(call_.arg(i)); }
    VuString *string(uint32_t i);
    std::string_view text(uint32_t i) { return string_text(string(i)); }
    // Keeps the value from being released (putenv, bank).
    void keep(VuString *s);

private:
    VuBuiltinCall &call_;
    std::array<VuString *, 10> strings_{};
    uint32_t string_count_ = 0;
};

// A new string result (the empty constant for an empty text).
VuWord string_result(std::string_view text);
