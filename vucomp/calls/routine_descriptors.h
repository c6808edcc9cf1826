// Side tables that symbol values refer to by index (a pointer does not fit
// in a symbol's 32-bit value): built-in descriptors, routine descriptors of
// VU functions and procedures, and declaration records of external_C names.
// Indices count from 1; a symbol value of 0 means "no descriptor yet".
#pragma once

#include <cstdint>

#include "vucomp/calls/argument_descriptor.h"

struct SymbolNode;

// A built-in: its number (the run time's built-in number) and arguments.
struct BuiltinDescriptor {
    int32_t number = 0;
    ArgDescriptor args;
};

// A VU function or procedure: entry offset in the code (set when its
// definition ends) and its declared arguments.
struct RoutineDescriptor {
    uint32_t entry_offset = 0;
    ArgDescriptor args;
};

// An external_C routine or datum: its library index, the argument
// descriptor of a routine (none for data), the type's dimension chain for an
// array, and the fixed length of a "string:N" declaration (else 0).
struct ExternalDeclaration {
    int32_t library_index = 0;
    bool has_args = false;
    ArgDescriptor args;
    // Dimension chain of an array result or datum, outermost first: every
    // level has a fixed size, so the sizes describe it.
    int dimension_count = 0;
    int32_t dimension_sizes[3] = {0, 0, 0};
    int32_t string_length = 0;
};

int add_builtin_descriptor(int32_t number, ArgDescriptor args);
BuiltinDescriptor &builtin_descriptor(int index);
int builtin_descriptor_count();

int add_routine_descriptor(ArgDescriptor args);
RoutineDescriptor &routine_descriptor(int index);
int routine_descriptor_count();

int add_external_declaration(int32_t library_index, int32_t string_length);
ExternalDeclaration &external_declaration(int index);
int external_declaration_count();

// The declared argument descriptor of a symbol (declaration record word 1
// for external_C, else the built-in's or routine's descriptor), or null.
const ArgDescriptor *declared_arguments(const SymbolNode &symbol);

// Forgets every descriptor (a new compilation, or a test).
void reset_routine_descriptors();
