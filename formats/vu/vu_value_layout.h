// The 32-bit record forms of VU values: the 8-byte string header, the
// 32-byte array dimension and the 44-byte array object. The compiler writes
// array constants in these forms (object file sections S9, S17, S18) and the
// player reads them; in memory the player may widen address words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// String value flags.
constexpr uint16_t VU_STRING_CONSTANT = 0x3;  // bits 1 and 2: never freed
constexpr uint16_t VU_STRING_OWNS_TEXT = 0x4;
constexpr uint16_t VU_STRING_HEAP_TEXT = 0x8;
constexpr uint16_t VU_STRING_BORROWED = 0x10;  // text never freed with the value

struct VuStringHeader {
    uint16_t flags;
    uint16_t ref_count;  // holders besides the one that created the value
    uint32_t text;       // address of the NUL-terminated text (widened in memory)
};
static_assert(sizeof(VuStringHeader) == 8);
static_assert(offsetof(VuStringHeader, flags) == 0);
static_assert(offsetof(VuStringHeader, ref_count) == 2);
static_assert(offsetof(VuStringHeader, text) == 4);

// Element types: 0 integer, 1 string; each array level adds 0x10.
constexpr uint16_t VU_TYPE_INT = 0x0;
constexpr uint16_t VU_TYPE_STRING = 0x1;
constexpr uint16_t VU_TYPE_ARRAY_LEVEL = 0x10;
constexpr uint16_t VU_TYPE_BASE_MASK = 0xf;
constexpr int VU_MAX_ARRAY_LEVELS = 3;
constexpr int vu_type_levels(uint16_t type) { return type >> 4; }

// Dimension values.
constexpr int32_t VU_DIM_NOT_GIVEN = -1;  // new_dimension: the value is not given
constexpr int32_t VU_DIM_NO_LIMIT = 0x7fffffff;
constexpr int32_t VU_DIM_DEFAULT_STEP = 16;
constexpr int32_t VU_SCALAR_ELEMENT_SIZE = 4;  // an int, or a string reference

// One level of an array type; a chain of them, outermost first, describes
// the type. A growth step of 0 makes the level fixed-size.
struct VuArrayDimensionRecord {
    int32_t initial_size;
    int32_t limit;
    int32_t growth_step;
    int32_t element_size;  // bytes per element of this level
    int32_t bitmap_words;  // the level's own element-set bitmap words (0: none)
    uint16_t element_type;
    uint16_t fixed_string_length;  // 0: none
    int32_t initialiser_stride;    // bytes of initialiser data per element
    uint32_t inner;                // next level: address in memory, an offset or 0 in files
};
static_assert(sizeof(VuArrayDimensionRecord) == 32);
static_assert(offsetof(VuArrayDimensionRecord, initial_size) == 0);
static_assert(offsetof(VuArrayDimensionRecord, limit) == 4);
static_assert(offsetof(VuArrayDimensionRecord, growth_step) == 8);
static_assert(offsetof(VuArrayDimensionRecord, element_size) == 12);
static_assert(offsetof(VuArrayDimensionRecord, bitmap_words) == 16);
static_assert(offsetof(VuArrayDimensionRecord, element_type) == 20);
static_assert(offsetof(VuArrayDimensionRecord, fixed_string_length) == 22);
static_assert(offsetof(VuArrayDimensionRecord, initialiser_stride) == 24);
static_assert(offsetof(VuArrayDimensionRecord, inner) == 28);

// Array flags.
constexpr uint32_t VU_ARRAY_FIXED = 0x01;
constexpr uint32_t VU_ARRAY_STORAGE = 0x04;
constexpr uint32_t VU_ARRAY_TEMPORARY = 0x10;  // freed after use unless VU_ARRAY_KEEP
constexpr uint32_t VU_ARRAY_ALWAYS_TEMPORARY = 0x20;
constexpr uint32_t VU_ARRAY_BORROWED = 0x40;  // external or initialiser storage
constexpr uint32_t VU_ARRAY_INITIALISER_PENDING = 0x80;
constexpr uint32_t VU_ARRAY_KEEP = 0x100;
constexpr uint32_t VU_ARRAY_VIEW = 0x200;  // shares another array's storage
constexpr uint32_t VU_ARRAY_RESIZABLE = 0x400;

constexpr std::size_t VU_ARRAY_OBJECT_SIZE = 44;  // also the size of an embedded element

struct VuArrayObjectRecord {
    uint32_t dimension;    // address in memory; 0 in files
    int32_t parent_index;  // index in the parent, -1 for a whole array
    uint32_t parent;       // owning variable record or parent array; 0 in files
    int32_t highest_set;   // -1 when none
    int32_t allocated;     // elements allocated
    uint32_t storage;      // in files: offset of the elements in the array data
    uint32_t initialiser;  // initialiser data; 0 in files
    uint32_t bitmap;       // in files: the number of bitmap words
    uint32_t flags;
    int32_t element_count;  // storage size in units of the element type
    uint16_t element_type;  // innermost type reached through fixed levels
    uint16_t reserved;
};
static_assert(sizeof(VuArrayObjectRecord) == VU_ARRAY_OBJECT_SIZE);
static_assert(offsetof(VuArrayObjectRecord, dimension) == 0);
static_assert(offsetof(VuArrayObjectRecord, parent_index) == 4);
static_assert(offsetof(VuArrayObjectRecord, parent) == 8);
static_assert(offsetof(VuArrayObjectRecord, highest_set) == 12);
static_assert(offsetof(VuArrayObjectRecord, allocated) == 16);
static_assert(offsetof(VuArrayObjectRecord, storage) == 20);
static_assert(offsetof(VuArrayObjectRecord, initialiser) == 24);
static_assert(offsetof(VuArrayObjectRecord, bitmap) == 28);
static_assert(offsetof(VuArrayObjectRecord, flags) == 32);
static_assert(offsetof(VuArrayObjectRecord, element_count) == 36);
static_assert(offsetof(VuArrayObjectRecord, element_type) == 40);
static_assert(offsetof(VuArrayObjectRecord, reserved) == 42);

// Byte-swapped copies for the swapped object file: every word swapped;
// the two 16-bit fields of a dimension's word 5 and an object's element
// type each swapped by itself; an object's last two bytes as they are.
constexpr uint32_t vu_swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
constexpr uint16_t vu_swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr int32_t vu_swap32(int32_t v) { return static_cast<int32_t>(vu_swap32(static_cast<uint32_t>(v))); }

constexpr VuArrayDimensionRecord byte_swapped(const VuArrayDimensionRecord &d) {
    return {vu_swap32(d.initial_size),
            vu_swap32(d.limit),
            vu_swap32(d.growth_step),
            vu_swap32(d.element_size),
            vu_swap32(d.bitmap_words),
            vu_swap16(d.element_type),
            vu_swap16(d.fixed_string_length),
            vu_swap32(d.initialiser_stride),
            vu_swap32(d.inner)};
}

constexpr VuArrayObjectRecord byte_swapped(const VuArrayObjectRecord &a) {
    return {vu_swap32(a.dimension), vu_swap32(a.parent_index),  vu_swap32(a.parent),       vu_swap32(a.highest_set),
            vu_swap32(a.allocated), vu_swap32(a.storage),       vu_swap32(a.initialiser),  vu_swap32(a.bitmap),
            vu_swap32(a.flags),     vu_swap32(a.element_count), vu_swap16(a.element_type), a.reserved};
}
