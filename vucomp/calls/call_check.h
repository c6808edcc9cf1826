// Checking a call's actual arguments against the routine's declared
// descriptor, emitting the call instruction, and giving a VU routine or an
// external_C routine its declared descriptor.
#pragma once

#include "vucomp/calls/argument_descriptor.h"
#include "vucomp/symbols/symbol_table.h"

// Gives a routine its declared argument descriptor: for external_C the
// descriptor becomes word 1 of its declaration record, otherwise a new
// routine descriptor becomes the symbol's value. More than 64 arguments is
// error 5. Returns the routine descriptor index (0 for external_C).
int make_routine_descriptor(SymbolNode &symbol, ArgDescriptor args);

// Error 5 beyond 64 actual arguments; fatal user error 16 or program error
// 6 for a symbol without a descriptor; warning 1, error 3 or error 2 for a
// wrong count; error 4 for each argument (last first) whose code differs.
void check_call_args(const SymbolNode &symbol, const ArgDescriptor &actual);

// Emits the (argc + 4) / 5 packed code words of the descriptor.
void emit_arg_codes(const ArgDescriptor &descriptor);

// check_call_args, then the call: external_C 142, function or procedure 10,
// fixed built-in 15 (each with the symbol index and the count), variable
// built-in 49 with the index, the count and the packed codes. The actual
// descriptor is freed. Any other symbol is program error 221.
void emit_call(const SymbolNode &symbol, int index, ArgDescriptor &actual);
