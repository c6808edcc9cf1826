// Conversion of VU arrays to and from the dense row-major C blocks that
// external routines take: every level gets a fixed extent, sub-arrays are
// packed at their place in the block, and what the routine left there comes
// back into the elements after the call.
#include "vuplayer/engine/builtins/c_array_conversions.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

// True when the elements are themselves arrays, false at the innermost level, which holds the
// scalars.
bool is_array_level(const VuDimension *d) { return vu_type_levels(d->element_type) > 0; }

// The type of the innermost elements, reached through the inner descriptors and with the level
// bits masked off.
uint16_t scalar_type(const VuDimension *d) {
    while (d->inner != nullptr) d = d->inner;
    return d->element_type & VU_TYPE_BASE_MASK;
}

// Raises extents[level] and the deeper entries to fit this array, and does not lower them, so the
// caller must zero them first. Growing sub-arrays with highest indexes 1 and 4 need 2 and 5
// elements, and their level ends at 5.
void widen_extents(VuArray *a, int level, int32_t *extents) {
    const VuDimension *d = a->dimension;
    // A growth step of 0 marks a fixed level, which counts in full however few of its elements are
    // set.
    int32_t extent = d->growth_step == 0 ? d->limit : a->highest_set + 1;
    if (extent > extents[level]) extents[level] = extent;
    if (!is_array_level(d)) return;
    for (int32_t i = 0; i <= a->highest_set; ++i) {
        VuArray *sub = element_array(a, i, false);
        widen_extents(sub, level + 1, extents);
        free_temp_array(sub);
    }
}

// Bytes between consecutive elements of `level` in the block.
std::size_t stride(const int32_t *extents, int levels, int level, int32_t unit) {
    // The product of the extents below `level` and the element size. For extents 2, 3, 4 and
    // 4-byte integers, level 0 gives 48, level 1 gives 16 and level 2 gives 4; level -1 gives 96,
    // the size of the whole block.
    std::size_t bytes = static_cast<std::size_t>(unit);
    for (int k = level + 1; k < levels; ++k) bytes *= static_cast<std::size_t>(extents[k]);
    return bytes;
}

unsigned char *scalar_address(VuArray *a, int32_t i) {
    return a->storage + static_cast<std::size_t>(i) * a->dimension->element_size;
}

// Writes one array at `at` and recurses for sub-arrays, each placed a full stride after the one
// before. Short sub-arrays are grown to the common extent, which makes a ragged array rectangular.
void pack_level(VuArray *a, const int32_t *extents, int levels, int level, unsigned char *at) {
    VuDimension *d = a->dimension;
    int32_t extent = extents[level];
    if (is_array_level(d)) {
        std::size_t step = stride(extents, levels, level, c_element_size(scalar_type(d)));
        for (int32_t i = 0; i < extent; ++i) {
            VuArray *sub = element_array(a, i, true);
            // An extent of 0 is skipped, as it would ask for growth up to index -1.
            if (extents[level + 1] > 0) grow_array(sub, extents[level + 1] - 1);
            pack_level(sub, extents, levels, level + 1, at + i * step);
            free_temp_array(sub);
        }
        return;
    }
    if (extent > 0) grow_array(a, extent - 1);
    for (int32_t i = 0; i < extent; ++i) {
        bool set = element_is_set(a, i);
        if (d->element_type == VU_TYPE_INT) {
            int32_t value = set ? *reinterpret_cast<int32_t *>(scalar_address(a, i)) : 0;
            std::memcpy(at + i * sizeof(int32_t), &value, sizeof value);
        } else if (d->element_type == VU_TYPE_STRING) {
            char *text = nullptr;
            if (set) {
                VuString **slot = reinterpret_cast<VuString **>(scalar_address(a, i));
                if (*slot == nullptr) *slot = empty_string_constant();
                // The text address is read only after this call, which gets the slot's own address
                // and so may put another value there. The routine must see the text the element
                // ends up with.
                make_string_writable(slot, true);
                retain_string(*slot);
                // A value without text gets one zero byte of its own, because a null pointer in
                // the block stands for an unset element and would clear this one on the way back.
                if ((*slot)->text == nullptr) {
                    (*slot)->text = static_cast<char *>(safe_calloc(1, 1));
                    (*slot)->flags |= VU_STRING_HEAP_TEXT;
                }
                text = (*slot)->text;
            }
            std::memcpy(at + i * sizeof(char *), &text, sizeof text);
        } else {
            program_error(24, static_cast<long>(d->element_type));
        }
    }
    // The raised highest index lets from_c_array measure the same extents again after the routine
    // has run.
    a->highest_set = extent - 1;
}

// The mirror of pack_level. It must get the extents used for packing, or the strides would point
// at the wrong places in the block.
void unpack_level(VuArray *a, const int32_t *extents, int levels, int level, const unsigned char *at) {
    VuDimension *d = a->dimension;
    int32_t extent = extents[level];
    if (is_array_level(d)) {
        std::size_t step = stride(extents, levels, level, c_element_size(scalar_type(d)));
        for (int32_t i = 0; i < extent; ++i) {
            VuArray *sub = element_array(a, i, true);
            unpack_level(sub, extents, levels, level + 1, at + i * step);
            free_temp_array(sub);
        }
        return;
    }
    if (d->element_type == VU_TYPE_INT) {
        for (int32_t i = 0; i < extent; ++i) {
            int32_t value;
            std::memcpy(&value, at + i * sizeof(int32_t), sizeof value);
            *static_cast<int32_t *>(element_ref(a, i, true)) = value;
        }
        a->highest_set = extent - 1;
        return;
    }
    // The highest index follows the last text that is not null: texts a, null, b, null leave it at
    // 2, and all nulls leave it at -1.
    int32_t last = -1;
    for (int32_t i = 0; i < extent; ++i) {
        char *text;
        std::memcpy(&text, at + i * sizeof(char *), sizeof text);
        bool set = element_is_set(a, i);
        VuString **slot = reinterpret_cast<VuString **>(scalar_address(a, i));
        if (text == nullptr) {
            // The old value is picked up before the element is cleared and dropped only
            // afterwards, while its pointer is still at hand.
            VuString *old = set ? *slot : nullptr;
            if (set) clear_elements(a, i, i);
            if (old != nullptr) drop_string(old);
            continue;
        }
        last = i;
        if (set && *slot != nullptr && (*slot)->text == text) continue;  // the routine kept the text it was given
        // The routine's own memory may not outlive the call: the element
        // takes a copy of it.
        VuString *fresh = new_string_copy(text);
        // The copy is made and held before the old value is dropped, since the routine may have
        // returned a pointer into the old text, such as its second character.
        retain_string(fresh);
        VuString *old = set ? *slot : nullptr;
        *static_cast<VuString **>(element_ref(a, i, true)) = fresh;
        if (old != nullptr) drop_string(old);
    }
    a->highest_set = last;
}

}  // namespace

int32_t c_element_size(uint16_t element_type) {
    if (element_type == VU_TYPE_INT) return sizeof(int32_t);
    if (element_type == VU_TYPE_STRING) return sizeof(char *);
    program_error(22, static_cast<long>(element_type));
}

int c_extent(VuArray *array, int32_t extents[VU_MAX_ARRAY_LEVELS]) {
    int levels = dimension_levels(array->dimension);
    // Checked before the extents are filled, as a deeper array would write past the end of the
    // table.
    if (levels > VU_MAX_ARRAY_LEVELS) program_error(22, static_cast<long>(array->dimension->element_type));
    for (int k = 0; k < VU_MAX_ARRAY_LEVELS; ++k) extents[k] = 0;
    widen_extents(array, 0, extents);
    return levels;
}

// Pairs with from_c_array, which takes the values back and clears the current mark. Until then,
// further calls return the same block without packing again.
void *to_c_array(VuArray *array) {
    if ((array->flags & VU_ARRAY_BORROWED) != 0) return array->storage;
    if ((array->flags & VU_ARRAY_C_BLOCK_CURRENT) != 0) return array->c_block;
    int32_t extents[VU_MAX_ARRAY_LEVELS];
    int levels = c_extent(array, extents);
    uint16_t type = scalar_type(array->dimension);
    int32_t unit = c_element_size(type);
    if (levels == 1 && type == VU_TYPE_INT && extents[0] > 0) {
        // A one-level integer array is its own block.
        grow_array(array, extents[0] - 1);
        // Unset elements get a real 0 here, because the routine reads the storage directly and no
        // packing step fills the gaps.
        for (int32_t i = 0; i < extents[0]; ++i)
            if (!element_is_set(array, i)) *static_cast<int32_t *>(element_ref(array, i, true)) = 0;
        // Taken only after the growth and the fill, either of which may move the storage.
        array->c_block = array->storage;
    } else {
        // Level -1 multiplies in every extent: a 2 by 3 integer array needs 24 bytes. An array
        // with an extent of 0 still gets one byte, so the block has an address.
        std::size_t bytes = stride(extents, levels, -1, unit);
        array->c_block = safe_calloc(bytes ? bytes : 1, 1);
        pack_c_array(array, extents, levels);
    }
    array->flags |= VU_ARRAY_C_BLOCK_CURRENT;
    return array->c_block;
}

// The block must already be allocated for these same extents; nothing is checked or resized here.
void pack_c_array(VuArray *array, const int32_t *extents, int levels) {
    pack_level(array, extents, levels, 0, static_cast<unsigned char *>(array->c_block));
}

void from_c_array(VuArray *array) {
    if ((array->flags & VU_ARRAY_BORROWED) != 0 || (array->flags & VU_ARRAY_C_BLOCK_CURRENT) == 0) return;
    // The array lets go of the block before any element is written, and the local pointer keeps it
    // for the unpacking and the final free.
    array->flags &= ~VU_ARRAY_C_BLOCK_CURRENT;
    void *block = array->c_block;
    array->c_block = nullptr;
    if (block == array->storage) return;  // the routine wrote the integers in place, all set already
    int32_t extents[VU_MAX_ARRAY_LEVELS];
    int levels = dimension_levels(array->dimension);
    // Extents are those packed: every growing level was grown to them.
    for (int k = 0; k < VU_MAX_ARRAY_LEVELS; ++k) extents[k] = 0;
    widen_extents(array, 0, extents);
    unpack_level(array, extents, levels, 0, static_cast<const unsigned char *>(block));
    // Only the block itself goes: string elements hold either their earlier text or a copy by now.
    std::free(block);
}

// The block's size is known only from the descriptor, so every level must be fixed. Limits 2 and 3
// give a count of 6 elements.
VuArray *wrap_c_array(VuDimension *descriptor, void *block) {
    int64_t count = 1;
    for (const VuDimension *d = descriptor; d != nullptr; d = d->inner) {
        if (d->growth_step != 0) program_error(23, static_cast<long>(d->growth_step));
        count *= d->limit;
    }
    uint16_t type = scalar_type(descriptor);
    // Called for its check alone: an unsupported type stops here, before an array is built.
    c_element_size(type);
    VuArray *array = new_array(descriptor, VU_ARRAY_FIXED);
    if (array->storage == nullptr && descriptor->limit > 0) grow_array(array, descriptor->limit - 1);
    if (type == VU_TYPE_INT) {
        // Integers stay in the routine's block.
        std::free(array->storage);
        std::free(array->bitmap);
        // With the borrowed flag set, to_c_array returns this storage as it is and from_c_array
        // leaves the array alone.
        array->storage = static_cast<unsigned char *>(block);
        array->bitmap = nullptr;
        array->flags = (array->flags & ~VU_ARRAY_RESIZABLE) | VU_ARRAY_BORROWED | VU_ARRAY_STORAGE;
        array->allocated = descriptor->limit;
        array->element_count = static_cast<int32_t>(count);
        array->highest_set = descriptor->limit - 1;
        array->c_block = block;
        return array;
    }
    // Strings: borrowed values over the block's texts, in storage of our own.
    char **texts = static_cast<char **>(block);
    VuString **elements = string_elements(array);
    // One flat index covers all levels, as both the block and the array's storage are dense and
    // row-major.
    for (int64_t k = 0; k < count; ++k) {
        if (texts[k] == nullptr) continue;
        elements[k] = new_borrowed_string(texts[k]);
        retain_string(elements[k]);
    }
    // Every element counts as set, even one whose text was null and whose slot was skipped above.
    std::memset(array->bitmap, 0xff, static_cast<std::size_t>(bitmap_words(descriptor, descriptor->limit)) * 4);
    array->highest_set = descriptor->limit - 1;
    return array;
}
