// Built-ins of the device line itself: get_line (and get_server, the same
// number) returns the current line's device name.
#pragma once

#include "vuplayer/engine/machine/builtin_table.h"

// Built-in 69: a new string with the current line's device name.
VuWord builtin_get_line(VuBuiltinCall &call);

// Installs the line built-ins in the machine's table (before the first load).
void install_line_builtins();
