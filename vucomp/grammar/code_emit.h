// Small helpers the grammar's actions share: emitting an instruction and
// its inline words, the statement markers, string literals and the
// symbol facts the code needs (argument slots, read-only numbers).
#pragma once

#include <cstdint>

// Each returns the code offset of the opcode word.
int32_t emit_op0(uint32_t opcode);
int32_t emit_op1(uint32_t opcode, int32_t operand);
int32_t emit_op2(uint32_t opcode, int32_t first, int32_t second);

// The marker before a simple statement; before a loop condition or a
// for-increment (always one).
void mark_statement();
void mark_loop();

// The current string constant (adjacent literals joined) as a string
// pool entry: kind 2 inside a routine body, else 1. Ends concatenation.
int32_t take_string_constant();
// Emits 34 and the index of the current string constant.
int32_t emit_string_literal();
// The current literal's text, kept in the grammar's text pool (for
// configuration lists and names, which are no string constants).
int32_t take_parameter_text();
int32_t take_constant_text();
const char *pooled_text(int32_t index);
// iiop_bind's repository: pushed as a string constant (34 index) and kept
// as text for the IDL list; returns the text's pool index.
int32_t emit_repository_name();

// The argument slot of an argument symbol; the number of a read-only or
// environment variable; the name of any symbol.
int32_t slot_of(int32_t symbol);
int32_t readonly_number(int32_t symbol);
const char *symbol_name(int32_t symbol);
// The value of an integer constant by its table index.
int32_t constant_at_index(int32_t index);
// A type word (and an argument code) with array dimensions.
int32_t array_type(int base, int dimensions);
