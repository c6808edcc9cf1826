// Array literals ("{1, 2:3}", "{{"a"}, {"b"}}") built into compiler arrays
// while they are parsed. A literal is a pool index; 0 is the empty "{}".
#pragma once

#include <cstdint>

#include "formats/vu/vu_value_layout.h"

struct CompilerArray;

// Element types of literal levels.
constexpr uint16_t VU_LITERAL_INT = VU_TYPE_INT;
constexpr uint16_t VU_LITERAL_STRING = VU_TYPE_STRING;
constexpr uint16_t VU_LITERAL_INT_ARRAYS_1 = VU_TYPE_ARRAY_LEVEL | VU_TYPE_INT;
constexpr uint16_t VU_LITERAL_STRING_ARRAYS_1 = VU_TYPE_ARRAY_LEVEL | VU_TYPE_STRING;
constexpr uint16_t VU_LITERAL_INT_ARRAYS_2 = 2 * VU_TYPE_ARRAY_LEVEL | VU_TYPE_INT;
constexpr uint16_t VU_LITERAL_STRING_ARRAYS_2 = 2 * VU_TYPE_ARRAY_LEVEL | VU_TYPE_STRING;

int32_t empty_literal();
// A new literal level whose first element (an int or a string index) is
// repeated `repeat` times (-1: up to the level's initial size).
int32_t start_literal(uint16_t element_type, int32_t value, int32_t repeat);
int32_t add_literal_element(int32_t literal, int32_t value, int32_t repeat);
// A level of arrays, its first element the inner literal.
int32_t start_literal_of_arrays(uint16_t element_type, int32_t inner, int32_t repeat);
int32_t add_literal_array(int32_t literal, int32_t inner, int32_t repeat);
// The literal when its closing brace is read.
int32_t end_literal(int32_t literal);

// The compiler array of a literal (null for "{}"), still owned by the pool.
CompilerArray *literal_array(int32_t literal);
// Makes the literal an array constant and releases it; returns its index.
int32_t literal_constant(int32_t literal);
// Releases every literal not yet used (the end of a declaration).
void release_literals();
