// VU arrays as dense C blocks for external C routines: the block handed to
// a routine, the values it left there taken back, and arrays built over a
// block a routine returned.
#pragma once

#include <cstdint>

#include "vuplayer/engine/values/vu_array.h"

// Bytes of one element in a C block: 4 for an integer, a pointer for a
// string's text address (program error 22 for any other type).
int32_t c_element_size(uint16_t element_type);

// The extent of every level of the array, outermost first (fixed levels
// their size, growing ones the largest highest index + 1 over all of their
// sub-arrays); returns the number of levels.
int c_extent(VuArray *array, int32_t extents[VU_MAX_ARRAY_LEVELS]);

// The address of the array's dense C block, row-major over the extents.
// Borrowed storage is its own block; a block already current is reused; a
// one-level integer array passes its own storage. The array's highest index
// becomes its extent - 1.
void *to_c_array(VuArray *array);
// Fills the array's block from its elements (strings made writable, their
// text addresses stored; unset elements 0 or null).
void pack_c_array(VuArray *array, const int32_t *extents, int levels);
// After the routine: the block's values back into the elements (a null text
// clears a string element, another text becomes the element's own copy;
// integers all count as set), then the block is given up.
void from_c_array(VuArray *array);
// A new fixed array over a block a routine returned, for a descriptor whose
// every level has a fixed size (program error 23 otherwise).
VuArray *wrap_c_array(VuDimension *descriptor, void *block);
