// Code of the expressions that need more than one instruction: AND/OR
// with their shared to_bool, the conditional, array names with their
// subscripts, array constants and the bank conversion of a string.
#pragma once

#include <cstdint>

#include "vucomp/grammar/grammar_value.h"

// At AND / OR: the operator (29 / 30) with its exit to patch. When the
// outermost operator of a nesting completes, one 21 (to_bool) follows and
// every exit of the nesting points past it. Calls and emulation commands
// start nestings of their own.
// A left chain of one operator (a && b && c) shares one to_bool: when the
// lookahead continues it with the same operator and every pending exit is
// of that operator, the to_bool waits for the chain's end.
void begin_logical(uint32_t opcode);
void end_logical(bool same_operator_follows);
// At the close of a parenthesised expression or subscript that began at
// the offset: its AND/OR operators complete there, with a to_bool of
// their own, so that no exit jumps out of the brackets.
void finish_logical_from(int32_t start);

// At '?': 64 with two placeholders; returns its offset. When the whole
// conditional is parsed: else = the start of the second branch, end = here.
int32_t begin_conditional();
void end_conditional(int32_t opcode_offset, int32_t else_start);

// An array name: v the offset where its code begins, a the symbol, b the
// dimensions left. A subscript's code comes before the array push.
GrammarValue array_leaf(int32_t symbol);
GrammarValue array_subscripted(GrammarValue array, int32_t subscript_start);
// The array push after the indices: 136 var, or 135 slot for an argument.
void push_array_reference(const GrammarValue &array);
// The array's value with its dimensions left: the push, then 139 k.
GrammarValue array_value(GrammarValue array);
// '&' on an array: warning 2, then 139 k; b is the argument code.
GrammarValue array_address(GrammarValue reference, int base, int dimensions);

// An array literal (a literal pool index, 0 for "{}") becomes an array
// constant: 134 index, then for an assignment 137 k or 138 43 k.
void emit_array_constant(int32_t literal);
void assign_array_constant(int32_t literal, int op, int dimensions);

// A string for a bank variable: the built-in bank with one string argument.
void emit_bank_conversion();
