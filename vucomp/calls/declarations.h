// The declaration step: a name the lexer defined as undefined becomes a
// typed variable, argument, routine or external_C name, with its shared
// index, initial value, array constant or declaration record.
#pragma once

#include <cstdint>

struct Dimension;
struct CompilerArray;

struct Declaration {
    // What the name must still be: the lexer's declaration type and
    // SYM_UNDEFINED, or for an argument declaration the argument's type and
    // SYM_ARGUMENT.
    int expected_type = 0;
    int expected_flags = 0;
    // What it becomes.
    int type = 0;
    int flags = 0;
    // The array shape (outermost level first), or null.
    const Dimension *array_shape = nullptr;
    // A scalar initialiser (an int literal's value or a string index).
    bool has_initialiser = false;
    int32_t initialiser = 0;
    // An array literal initialiser; null makes an empty initial array.
    CompilerArray *array_initialiser = nullptr;
    // "string : N" of an external_C string, else 0.
    int32_t string_length = 0;
};

// Declares the symbol (by index). Error 33 (32 for an argument) when the
// name is not as the lexer left it; fatal user error 18 beyond three array
// dimensions; error 34 for an external_C array level without a fixed size.
// Returns false when the name was not declared.
bool declare_name(int symbol_index, const Declaration &declaration);

// Shared variables declared so far; each took the next index from 0.
int shared_variable_count();

// Forgets the shared numbering (a new compilation, or a test).
void reset_declarations();
