// Calls of VU routines, built-ins and external_C routines: the arguments
// are emitted in order, each adding its type code to the call's actual
// descriptor; the call instruction follows once the list is read.
#pragma once

#include <cstdint>

// At the call's `begin`: opens the call (and a fresh AND/OR nesting);
// returns the code offset where the arguments begin.
int32_t begin_call();
void add_call_argument(uint32_t code);
// The called symbol's call instruction (checked against its declaration);
// a VU routine's call makes the file-and-line marker due.
void end_call(int32_t symbol);
