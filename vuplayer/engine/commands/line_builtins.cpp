// Built-ins of the device line.
#include "vuplayer/engine/commands/line_builtins.h"

#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/values/vu_string.h"

namespace {
// Connects built-in number 69 to a handler that checks the current line first and uses the 0-based
// index this returns to copy the line's device name into a new string.
constexpr int BUILTIN_GET_LINE = 69;
constexpr uint16_t ANY_LINE_TYPE = 255;
}  // namespace

VuWord builtin_get_line(VuBuiltinCall &) {
    int line = check_builtin_line("get_line()", ANY_LINE_TYPE);
    return vu_word_of(new_string_copy(player_state().lines[static_cast<std::size_t>(line)].name.c_str()));
}

void install_line_builtins() { set_builtin_handler(BUILTIN_GET_LINE, builtin_get_line); }
