// Declarations: the current declaration's type and flags, array
// shapes, declared names with their initialisers, and routine
// definitions (header, arguments, body, entry offset).
#pragma once

#include <cstdint>

#include "vucomp/grammar/grammar_state.h"
#include "vucomp/grammar/grammar_value.h"

constexpr int32_t DIM_NOT_GIVEN = -1;
constexpr int32_t DIM_NO_LIMIT = 0x7fffffff;

// `dcl_type`: becomes the current declaration (checks 16 and 17); the
// value is {type, flags, fixed string length}.
GrammarValue set_declaration(int type, int flags, int32_t string_length);
// The end of a declaration list or routine definition: type 13, flags 0x40.
void end_declaration_list();

// One pair of brackets: size {initial, limit, 1 for a single number} and
// growth step. Returns a shape pool index; add_array_shape appends the
// level as the innermost of the chain.
int32_t new_array_shape(GrammarValue size, int32_t growth);
int32_t add_array_shape(int32_t chain, int32_t level);

void declare_scalar(int32_t symbol, bool has_initialiser, int32_t initialiser);
void declare_array_name(int32_t symbol, int32_t shape_index, int32_t literal);
// Before an array variable's literal: its levels are matched against it.
void target_declared_array(int32_t symbol, int32_t shape_index);

// Routine definitions.
void set_routine_header(RoutineKind kind, int type, int flags, int32_t shape_index);
void declare_routine(int32_t symbol);
void add_routine_argument(int32_t symbol);
void set_argument_declaration(int type, bool by_reference);
void declare_argument(int32_t symbol, int32_t shape_index);
void begin_routine_body();
void end_routine(int32_t body_start);
// A syntax error inside a definition: its locals go, the routine ends.
void abandon_routine();
