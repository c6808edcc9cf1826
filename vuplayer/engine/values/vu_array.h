// VU arrays of up to three dimensions: a chain of dimensions describes the
// type; an array object holds element storage that grows on demand and a
// bitmap of the elements ever set. Fixed-size inner levels are flattened
// into their parent's elements; an element of a growing inner level is an
// array object of its own whose address the parent's storage holds (so it
// stays where it is when the parent grows): see embedded_element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/values/vu_variable.h"
#include "formats/vu/vu_value_layout.h"

// One level of an array type in memory. element_size is in memory bytes:
// 4 for integers, a pointer for strings, sizeof(VuArray) for an embedded
// growing level, the inner element size times its limit for a fixed one.
struct VuDimension {
    int32_t initial_size;
    int32_t limit;
    int32_t growth_step;  // 0: fixed size
    int32_t element_size;
    int32_t bitmap_words;   // the level's own bitmap words (fixed levels), else 0
    uint16_t element_type;  // type of this level's elements
    uint16_t fixed_string_length;
    int32_t initialiser_stride;
    VuDimension *inner;  // next level, null at the last
};

// Flags of the player beside the file's (never written to a file).
constexpr uint32_t VU_ARRAY_OWNS_DIMENSIONS = 0x10000;  // frees its dimension chain
constexpr uint32_t VU_ARRAY_OWNS_PARENT = 0x20000;      // a view that frees the view it came from
// The array's C block (c_block) holds its elements now; 0x80 of the file's
// flags already means a pending initialiser.
constexpr uint32_t VU_ARRAY_C_BLOCK_CURRENT = 0x40000;

struct VuArray {
    VuDimension *dimension;
    int32_t parent_index;  // index in the parent, -1 for a whole array
    void *parent;          // VuVariable* of a whole array, VuArray* of a view or embedded element
    int32_t highest_set;   // -1 when none
    int32_t allocated;     // elements allocated
    unsigned char *storage;
    const unsigned char *initialiser;  // initialiser data (VU_ARRAY_INITIALISER_PENDING)
    uint32_t initialiser_bytes;
    uint32_t *bitmap;  // one bit per innermost element reached through fixed levels
    uint32_t flags;
    int32_t element_count;  // storage size in units of the element type
    uint16_t element_type;  // innermost type reached through fixed levels
    void *c_block;          // dense C copy for external routines (VU_ARRAY_C_BLOCK_CURRENT)
};

// ---------------------------------------------------------------- dimensions
// -1 stands for a value not given (see the rules in vu_array.cpp).
VuDimension *new_dimension(int32_t initial, int32_t limit, int32_t step, VuDimension *inner, uint16_t element_type);
// Computes element_size and bitmap_words from the level and its inner chain
// (the inner levels must be initialised first).
void init_dimension(VuDimension *dimension);
VuDimension *copy_dimensions(const VuDimension *dimension);
void free_dimensions(VuDimension *dimension);
// The first level of the chain whose element type is `type`, or null.
VuDimension *find_dimension(VuDimension *dimension, uint16_t type);
// The array type a chain describes (its outermost element type plus a level).
uint16_t array_of_type(const VuDimension *dimension);
int32_t element_size(const VuDimension *dimension);
int32_t bitmap_words(const VuDimension *dimension, int32_t elements);
// Array levels of the chain from this level down (1 to 3).
inline int dimension_levels(const VuDimension *d) { return vu_type_levels(d->element_type) + 1; }

// ---------------------------------------------------------------- arrays
void init_array(VuArray *array, VuDimension *dimension, uint32_t flags);
VuArray *new_array(VuDimension *dimension, uint32_t flags);
void grow_array(VuArray *array, int32_t index);
void clear_elements(VuArray *array, int32_t first, int32_t last);
// The element's address for reading or writing (with the read checks of
// user errors 26, 27, 28). Array-typed elements of a fixed inner level come
// back as a view (element_view), which the caller frees with free_temp_array.
void *element_ref(VuArray *array, int32_t index, bool write);
// A sub-array for one element of an array-typed level: the embedded object,
// or a new view (flags VU_ARRAY_VIEW | VU_ARRAY_ALWAYS_TEMPORARY).
VuArray *element_array(VuArray *array, int32_t index, bool write);
VuArray *element_view(VuArray *array, int32_t index);
bool element_is_set(const VuArray *array, int32_t index);
void store_element(VuArray *array, int32_t index, VuWord value);
void assign_string_element(VuString **slot, VuString *value, VuArray *array, int32_t index);
void copy_elements(VuArray *target, int32_t target_start, VuArray *source, int32_t source_start, int32_t count);
// target = copy of source; append_array: source's elements after target's
// highest set index (user error 29 on overflow).
void assign_array(VuArray *target, VuArray *source);
void append_array(VuArray *target, VuArray *source);

void release_elements(VuArray *array);
void free_array(VuArray *array);       // releases elements, frees the object
void free_temp_array(VuArray *array);  // frees only temporaries (0x20, or 0x10 without 0x100)
void free_array_all(VuArray *array);   // with its dimensions
bool array_is_temporary(const VuArray *array);
// A new always-temporary array over a copy of the model's dimensions.
VuArray *new_temporary_array_like(const VuArray *model);

// The name for messages: the owner variable's name ("INTERNAL" without one)
// and "[i]" per level of an element view, outermost first. The text is
// overwritten by the next call.
const char *array_name(const VuArray *array);

// Scalar element access for code that has checked the index.
inline int32_t *int_elements(VuArray *a) { return reinterpret_cast<int32_t *>(a->storage); }
inline VuString **string_elements(VuArray *a) { return reinterpret_cast<VuString **>(a->storage); }
// Element i of a level whose elements grow: the address its storage holds
// (null inside a flattened fixed level until it is first reached).
inline VuArray *embedded_element(VuArray *a, int32_t i) {
    return *reinterpret_cast<VuArray **>(a->storage + static_cast<std::size_t>(i) * a->dimension->element_size);
}
