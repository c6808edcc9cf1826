// The integer constant table: the code refers to every integer literal by
// its index here. Indices 0, 1 and 2 hold 0, 1 and -1 from the start; equal
// values share one entry.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t CONSTANT_INDEX_ZERO = 0;
// The default repeat count and the default time refer to these.
constexpr int32_t CONSTANT_INDEX_ONE = 1;
constexpr int32_t CONSTANT_INDEX_MINUS_ONE = 2;

// Creates (or empties) the table with 0, 1, -1.
void init_constants();
// The index of the value, entering it when it is not there yet.
int32_t add_int_constant(int32_t value);

std::size_t constant_count();
// The value at an index below constant_count().
int32_t constant_at(std::size_t index);
// All constants in index order, for the object file (constant_count() of them).
const int32_t *constant_values();
// Room held for entries: 25 at first, 25 more whenever it is full.
std::size_t constant_capacity();
