// The persistent-variable list of the process: persistent variables of one
// script keep their values for the next script of the same user, matched
// by exact name. The list owns what it keeps; nothing in it points into a
// freed image.
#pragma once

#include "vuplayer/engine/loader/loaded_script.h"

// At load: a kept value of the same name goes to the variable (user error
// 184 when its type differs; program error 201 for a shared, built-in,
// routine or environment record).
void take_persistent_value(LoadedScript &script, VuVariable &variable);
// At free_image: the persistent variable's value goes into the list
// (program errors 205-207); an unassigned one leaves the kept value alone.
void keep_persistent_value(VuVariable &variable);
// Number of kept entries, and the list emptied (tests).
std::size_t persistent_variable_count();
void clear_persistent_variables();
