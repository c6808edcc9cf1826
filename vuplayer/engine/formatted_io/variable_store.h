// Storing what a built-in produced into the VU variable a script passed by
// reference: a plain variable, an array element (a temporary element
// record) or a variable bound to an external library's storage.
#pragma once

#include <cstdint>

#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/values/vu_variable.h"

void store_int_variable(VuVariable *variable, int32_t value);
// The variable takes over the new value (reference count 0 on entry).
void store_string_variable(VuVariable *variable, VuString *value);
// Frees a temporary element record (flag 0x4000); other records stay.
void free_temporary_reference(VuVariable *variable);
