// Array constants: the compiler's own arrays (array literals and the
// initial array of every array variable), built with the VU array rules
// but holding string elements as plain string pool indices, and their file
// form: 44-byte objects numbered -1, -2, ... and their array data (dimension
// records, elements, element-set bitmaps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vucomp/constants/compiler_allocator.h"
#include "formats/vu/vu_value_layout.h"

// One level of an array type. A chain runs outermost first; each level owns
// the next.
struct Dimension {
    int32_t initial_size = 0;
    int32_t limit = VU_DIM_NO_LIMIT;
    int32_t growth_step = VU_DIM_DEFAULT_STEP;
    int32_t element_size = VU_SCALAR_ELEMENT_SIZE;
    int32_t bitmap_words = 0;  // the level's own bitmap words (fixed levels)
    uint16_t element_type = VU_TYPE_INT;
    uint16_t fixed_string_length = 0;
    int32_t initialiser_stride = VU_SCALAR_ELEMENT_SIZE;
    std::unique_ptr<Dimension> inner;

    bool fixed() const { return growth_step == 0; }
};

// -1 (VU_DIM_NOT_GIVEN) for a value not given: no limit is the largest
// integer; initial and step both missing with a limit make a fixed level
// (initial = limit, step 0); otherwise a missing initial is 0 and a missing
// step 16. `base_type` (VU_TYPE_INT or VU_TYPE_STRING) is the type of the
// chain's scalar elements; sizes and types are computed over the chain.
std::unique_ptr<Dimension> new_dimension(int32_t initial, int32_t limit, int32_t step, std::unique_ptr<Dimension> inner,
                                         uint16_t base_type);
// Appends the level as the innermost of the chain (a further pair of
// brackets) and recomputes the chain. Program errors 10 and 11 for a
// missing chain or level.
void add_array_level(Dimension *chain, std::unique_ptr<Dimension> level);
// Recomputes element types, sizes and bitmap words, innermost first, for
// scalar elements of the base type (another type is program error 9).
// Sizes past what 32 bits hold: with the array's name, fatal user error
// 23 naming it; without one (a chain still being built) they are held at
// the largest value, so the named pass or the array's growth reports them.
void init_dimension(Dimension *chain, uint16_t base_type, const char *name);
std::unique_ptr<Dimension> copy_dimensions(const Dimension &chain);
// The first level, outermost first, whose elements are of that type.
const Dimension *find_dimension(const Dimension *chain, uint16_t element_type);
int dimension_levels(const Dimension *chain);
// The 32-byte file record of one level, its inner word 0 (the writer puts
// an offset there where the file wants one).
VuArrayDimensionRecord dimension_file_record(const Dimension &level);
// Bitmap words for n elements of the level: its own words when it has
// them, else the inner level's words times n when that has them, else
// (n + 31) / 32.
uint32_t bitmap_words(const Dimension &level, int32_t n);

// A compiler array over one level of a chain. Elements of a level whose
// inner level grows are embedded arrays; all others are 32-bit words
// (integers, string pool indices, or the flattened words of fixed inner
// levels).
struct CompilerArray {
    const Dimension *dimension = nullptr;
    std::unique_ptr<Dimension> owned_chain;  // whole arrays own their chain
    const CompilerArray *parent = nullptr;
    int32_t parent_index = -1;
    int32_t highest_set = -1;
    int32_t allocated = 0;
    uint32_t flags = 0;
    uint16_t element_type = VU_TYPE_INT;  // innermost type reached through fixed levels
    std::vector<int32_t, CompilerAllocator<int32_t>> words;
    std::vector<std::unique_ptr<CompilerArray>> elements;
    std::vector<uint32_t, CompilerAllocator<uint32_t>> bitmap;
    std::string owner;  // the variable, for messages

    bool embeds_arrays() const { return dimension && dimension->inner && !dimension->inner->fixed(); }
};

// A whole array over (its own copy of) the chain, grown to its initial
// size; the owner names it in messages from the start. Arrays stay until
// release_array or reset_array_constants.
CompilerArray *new_array(const Dimension &chain, const std::string &owner = {}, uint32_t flags = 0);
void release_array(CompilerArray *array);
// Makes room for the index (user errors 19 and 20 as in the player; 23
// when the storage would pass what 32 bits hold).
void grow_array(CompilerArray *array, int32_t index);
// The name for messages: the owner ("INTERNAL" without one), then "[i]"
// for each level below the whole array.
std::string array_name(const CompilerArray &array);
bool element_is_set(const CompilerArray &array, int32_t index);
// An element word of a scalar level (flattened levels: the word index).
int32_t element_word(const CompilerArray &array, int32_t index);

// Stores the value into the next `count` elements after the highest set so
// far; -1 fills up to the level's initial size. The value is an integer or
// a string pool index, or for levels of arrays an array copied into each
// element.
void set_elements(CompilerArray *array, int32_t value, int32_t count);
void set_elements(CompilerArray *array, const CompilerArray *value, int32_t count);

// Array literals. The declared array the next literal's levels are matched
// against (null: none; default levels are made), with its name.
void set_literal_target(const Dimension *declared, const char *name);
void clear_literal_target();
// A new array for a literal whose elements have that type (VU_TYPE_INT,
// VU_TYPE_STRING, or array types 0x10, 0x11, 0x20, 0x21). With a target,
// the level whose element type matches; none is fatal user error 197
// (int), 198 (string), 194 (int arrays), 195 or 196 (string arrays of one
// or two dimensions). `first_item` gives the inner chain of default levels
// of arrays.
CompilerArray *new_literal_array(uint16_t element_type, const CompilerArray *first_item = nullptr);

// Turns the array into the next array constant: its object and its data
// are added to the file form. Returns the constant's negative index. The
// array itself stays the caller's.
int32_t make_array_constant(CompilerArray *array);
// The constant of the empty literal "{}", made once per compilation.
int32_t empty_array_constant_index();

// The file form. Objects are kept in creation order (constant -1 first);
// the writer puts them newest first into S17.
std::size_t array_constant_count();
const VuArrayObjectRecord &array_constant_object(int32_t negative_index);
// S18: the dimension records and elements of every constant, in creation
// order, in the compiler's byte order; and its byte-swapped twin.
using ArrayData = std::vector<uint8_t, CompilerAllocator<uint8_t>>;
const ArrayData &array_data();
ArrayData array_data_swapped();

// Forgets every array and constant (a new compilation, or a test).
void reset_array_constants();
