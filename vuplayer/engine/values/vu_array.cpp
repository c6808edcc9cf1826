// VU arrays: dimension chains, growth, element access with the read and
// write checks, views of fixed inner levels, copying and release. Growing
// inner levels are separate objects that the parent's storage points at, so
// a sub-array's address stays valid when its parent grows.
#include "vuplayer/engine/values/vu_array.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/memory.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

bool is_array_type(uint16_t type) { return vu_type_levels(type) > 0; }
// A growth step of 0 is what marks a level as fixed; new_dimension sets it when only a limit is
// given.
bool level_grows(const VuDimension *d) { return d->growth_step != 0; }
// Elements that grow have no constant size, so the storage holds the address of a separate VuArray
// for each.
bool holds_embedded(const VuDimension *d) {
    return is_array_type(d->element_type) && d->inner != nullptr && level_grows(d->inner);
}
// Elements of a fixed size lie in the parent's storage itself, one after the other, and are
// reached through views made by element_view.
bool holds_flattened(const VuDimension *d) {
    return is_array_type(d->element_type) && d->inner != nullptr && !level_grows(d->inner);
}

// A type that is neither int nor string ends with program error 9, so array types must be sorted
// out before the call.
int32_t scalar_size(uint16_t type) {
    if (type == VU_TYPE_INT) return sizeof(int32_t);
    if (type == VU_TYPE_STRING) return sizeof(VuString *);
    program_error(9, static_cast<int>(type));
}

// Bytes of one storage unit: a scalar, or the address of an embedded array.
int32_t storage_unit(uint16_t type) {
    return is_array_type(type) ? static_cast<int32_t>(sizeof(VuArray *)) : scalar_size(type);
}

// Innermost element type reached through fixed levels.
uint16_t storage_type(const VuDimension *d) {
    while (holds_flattened(d)) d = d->inner;
    // Stops at a scalar or at a level whose elements grow: for a string array [...][4] it gives
    // the string type, although the outer level's own element type is an array.
    return d->element_type;
}

// Element 40 is bit 8 of word 1. The helpers check no range; callers must keep the index within
// the bitmap.
bool bit_is_set(const uint32_t *bitmap, int64_t i) { return (bitmap[i >> 5] >> (i & 31)) & 1u; }
void set_bit(uint32_t *bitmap, int64_t i) { bitmap[i >> 5] |= 1u << (i & 31); }
void clear_bit(uint32_t *bitmap, int64_t i) { bitmap[i >> 5] &= ~(1u << (i & 31)); }

// The index is widened before the multiplication, so the byte offset is not computed in 32 bits.
// The index is not checked here.
unsigned char *element_address(VuArray *a, int32_t index) {
    return a->storage + static_cast<std::size_t>(index) * a->dimension->element_size;
}
// Valid only where holds_embedded is true; elsewhere the bytes are values, not addresses. The
// reference lets clear_elements put a new child in the slot.
VuArray *&embedded_slot(VuArray *a, int32_t index) { return *reinterpret_cast<VuArray **>(element_address(a, index)); }

// Scans down from the end and gives -1 for a row with nothing set, the same value an empty array
// has as its highest_set.
int32_t last_set_bit(const uint32_t *bitmap, int32_t elements) {
    for (int32_t i = elements - 1; i >= 0; --i)
        if (bit_is_set(bitmap, i)) return i;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- dimensions

VuDimension *new_dimension(int32_t initial, int32_t limit, int32_t step, VuDimension *inner, uint16_t element_type) {
    // The new dimension adds a level to those of its element type, so an element type already at
    // the maximum is refused, before memory is taken.
    if (vu_type_levels(element_type) >= VU_MAX_ARRAY_LEVELS) user_error(18, vu_type_levels(element_type) + 1);
    VuDimension *d = static_cast<VuDimension *>(safe_calloc(1, sizeof(VuDimension)));
    // Must come before the defaults below, which replace the not-given marks it tests. A limit of
    // 10 alone becomes initial 10, limit 10, step 0; with nothing given the result is initial 0,
    // no limit and the default step.
    if (initial == VU_DIM_NOT_GIVEN && step == VU_DIM_NOT_GIVEN && limit != VU_DIM_NOT_GIVEN) {
        initial = limit;
        step = 0;
    }
    if (limit == VU_DIM_NOT_GIVEN) limit = VU_DIM_NO_LIMIT;
    if (initial == VU_DIM_NOT_GIVEN) initial = 0;
    if (step == VU_DIM_NOT_GIVEN) step = VU_DIM_DEFAULT_STEP;
    d->initial_size = initial;
    d->limit = limit;
    d->growth_step = step;
    d->element_type = element_type;
    d->inner = inner;
    // Derives the sizes from the fields just set. The inner level must have been through this
    // already, and it now belongs to the chain: free_dimensions frees it along with this one.
    init_dimension(d);
    return d;
}

// Computes element_size and bitmap_words from the level below, so a chain is initialised from the
// innermost level outwards. Contradictory values, such as an initial size above the limit, end
// with program error 12.
void init_dimension(VuDimension *d) {
    if (d->limit < 0 || d->initial_size < 0 || d->growth_step < 0 || d->initial_size > d->limit)
        program_error(12, static_cast<int>(d->element_type));
    if (is_array_type(d->element_type)) {
        if (d->inner == nullptr) program_error(12, static_cast<int>(d->element_type));
        if (level_grows(d->inner)) {
            d->element_size = sizeof(VuArray *);
        } else {
            // A fixed inner level is stored whole: 40 strings of 8 bytes make an element of 320
            // bytes. The product is taken in 64 bits so that a large limit is caught instead of
            // wrapping, and an inner limit of 0 is refused because elements would have no size.
            int64_t size = int64_t{d->inner->element_size} * d->inner->limit;
            if (size <= 0 || size > INT_MAX / 2) program_error(9, static_cast<int>(d->element_type));
            d->element_size = static_cast<int32_t>(size);
        }
    } else {
        d->element_size = scalar_size(d->element_type);
    }
    // Stays 0 for a growing level, whose bitmap depends on the allocation; bitmap_words() takes 0
    // as the sign to compute it.
    d->bitmap_words = 0;
    if (!level_grows(d)) {
        // A flattened level gives every row whole words of its own, so that a view can point at
        // the start of its row's bits: 3 rows of 40 scalars take 3 * 2 = 6 words, not the 4 that
        // 120 packed bits would need.
        int64_t words = holds_flattened(d) ? int64_t{d->limit} * d->inner->bitmap_words : (int64_t{d->limit} + 31) / 32;
        if (words > INT_MAX / 2) program_error(9, static_cast<int>(d->element_type));
        d->bitmap_words = static_cast<int32_t>(words);
    }
}

VuDimension *copy_dimensions(const VuDimension *d) {
    if (d == nullptr) return nullptr;
    VuDimension *copy = static_cast<VuDimension *>(safe_malloc(sizeof(VuDimension)));
    *copy = *d;
    // Replaces the inner pointer taken over by the plain copy; otherwise both chains would free
    // the same levels.
    copy->inner = copy_dimensions(d->inner);
    return copy;
}

void free_dimensions(VuDimension *d) {
    while (d != nullptr) {
        // Read before the level is freed, as the link is inside it.
        VuDimension *inner = d->inner;
        std::free(d);
        d = inner;
    }
}

// Searches from the outermost level inwards and returns the level itself, not a copy; null when no
// level has that element type.
VuDimension *find_dimension(VuDimension *d, uint16_t type) {
    for (; d != nullptr; d = d->inner)
        if (d->element_type == type) return d;
    return nullptr;
}

uint16_t array_of_type(const VuDimension *d) { return static_cast<uint16_t>(d->element_type + VU_TYPE_ARRAY_LEVEL); }

int32_t element_size(const VuDimension *d) { return d->element_size; }

// For a fixed level the element count is ignored and the words for its full limit are returned. A
// growing level over rows of 2 words needs 6 for 3 elements; a growing scalar level rounds up to
// whole words.
int32_t bitmap_words(const VuDimension *d, int32_t elements) {
    if (d->bitmap_words != 0) return d->bitmap_words;
    if (d->inner != nullptr && d->inner->bitmap_words != 0 && holds_flattened(d))
        return d->inner->bitmap_words * elements;
    return (elements + 31) / 32;
}

// ---------------------------------------------------------------- arrays

void init_array(VuArray *a, VuDimension *d, uint32_t flags) {
    std::memset(a, 0, sizeof(VuArray));
    a->dimension = d;
    // With -1 the array is no element of another one, and array_name then takes its parent as a
    // variable instead of an array.
    a->parent_index = -1;
    a->highest_set = -1;
    // Both flags describe the state of the array and are derived here and in grow_array, so the
    // caller's values are dropped.
    a->flags = flags & ~(VU_ARRAY_FIXED | VU_ARRAY_STORAGE);
    if (!level_grows(d)) a->flags |= VU_ARRAY_FIXED;
    // The type of the storage units, below all flattened levels, which may differ from the
    // dimension's own element type; release_elements depends on it to find the strings.
    a->element_type = storage_type(d);
}

// The array points at the given dimensions without owning them, unless VU_ARRAY_OWNS_DIMENSIONS is
// set later. A growing level with initial size 0 gets its storage at the first write.
VuArray *new_array(VuDimension *d, uint32_t flags) {
    VuArray *a = static_cast<VuArray *>(safe_malloc(sizeof(VuArray)));
    init_array(a, d, flags);
    if (d->initial_size > 0) grow_array(a, d->initial_size - 1);
    return a;
}

// Makes room for the index, keeping existing elements and leaving new ones cleared and unset. The
// checks come before the first change, so a refused growth leaves the array as it was. Storage may
// move, which leaves views and element addresses taken earlier pointing at the old place.
void grow_array(VuArray *a, int32_t index) {
    VuDimension *d = a->dimension;
    if (index < a->allocated) {
        return;
    }
    if (index < 0) user_error(20, array_name(a), index, d->limit);
    // The storage test lets a fixed array through once, for its first allocation. Views are
    // refused below even when they are empty.
    if ((a->flags & (VU_ARRAY_FIXED | VU_ARRAY_BORROWED | VU_ARRAY_VIEW)) != 0 && a->storage != nullptr)
        user_error(19, array_name(a));
    if ((a->flags & VU_ARRAY_VIEW) != 0) user_error(19, array_name(a));
    // Rounds up to whole steps and cuts at the limit: index 40 with step 16 gives 48, index 99
    // gives 112 and is cut to 100 by a limit of 100. A count that still does not cover the index
    // means it is at or past the limit.
    int64_t count;
    if (level_grows(d))
        count = (int64_t{index} / d->growth_step + 1) * d->growth_step;
    else
        count = d->limit;
    if (count > d->limit) count = d->limit;
    if (count <= index) user_error(20, array_name(a), index, d->limit);
    int64_t bytes = count * d->element_size;
    if (bytes > INT_MAX) user_error(20, array_name(a), index, d->limit);
    int32_t old = a->allocated;
    std::size_t old_bytes = static_cast<std::size_t>(old) * d->element_size;
    // Only storage marked resizable is handed to realloc. Other storage is copied into a new block
    // and left as it is.
    if (a->storage != nullptr && (a->flags & VU_ARRAY_RESIZABLE) != 0) {
        a->storage = static_cast<unsigned char *>(safe_realloc(a->storage, bytes));
    } else {
        unsigned char *fresh = static_cast<unsigned char *>(safe_malloc(bytes ? bytes : 1));
        if (a->storage != nullptr) std::memcpy(fresh, a->storage, old_bytes);
        a->storage = fresh;
    }
    a->flags |= VU_ARRAY_STORAGE | VU_ARRAY_RESIZABLE;
    // The test for 0 matters for fixed levels, whose bitmap_words ignores the element count:
    // without it the first allocation would seem to have all its words already, and they would
    // never be zeroed.
    int32_t old_words = old ? bitmap_words(d, old) : 0;
    int32_t words = bitmap_words(d, static_cast<int32_t>(count));
    a->bitmap = static_cast<uint32_t *>(safe_realloc(a->bitmap, (words ? words : 1) * sizeof(uint32_t)));
    if (words > old_words) std::memset(a->bitmap + old_words, 0, (words - old_words) * sizeof(uint32_t));
    a->allocated = static_cast<int32_t>(count);
    // Counted in storage units, not in elements of this level: 16 rows of 4 strings give 64.
    a->element_count = static_cast<int32_t>(bytes / storage_unit(a->element_type));
    // Only the added elements are cleared. This needs the new bitmap, and for a level of growing
    // arrays it makes the child objects of the new slots.
    clear_elements(a, old, a->allocated - 1);
    // Comes after the clearing, which would wipe the copied bytes, and happens once because the
    // flag is then taken off. The shorter of initialiser and storage sets the length.
    if ((a->flags & VU_ARRAY_INITIALISER_PENDING) != 0 && a->initialiser != nullptr) {
        std::size_t n = a->initialiser_bytes < bytes ? a->initialiser_bytes : bytes;
        std::memcpy(a->storage, a->initialiser, n);
        a->flags &= ~VU_ARRAY_INITIALISER_PENDING;
    }
}

// Puts a range of elements into the unset state. The old contents are overwritten without dropping
// strings or freeing children, so the range must hold none.
void clear_elements(VuArray *a, int32_t first, int32_t last) {
    if (first > last) return;
    VuDimension *d = a->dimension;
    if (holds_embedded(d)) {
        for (int32_t i = first; i <= last; ++i) {
            VuArray *child = static_cast<VuArray *>(safe_malloc(sizeof(VuArray)));
            init_array(child, d->inner, 0);
            // The parent and index are set before the child grows, so that an error raised in that
            // growth can name it.
            child->parent = a;
            child->parent_index = i;
            embedded_slot(a, i) = child;
            if (d->inner->initial_size > 0) grow_array(child, d->inner->initial_size - 1);
        }
        return;
    }
    if (is_array_type(d->element_type) && d->inner == nullptr) program_error(12, static_cast<int>(d->element_type));
    uint16_t type = storage_type(d);
    if (type != VU_TYPE_INT && type != VU_TYPE_STRING) program_error(13, static_cast<int>(type));
    std::memset(element_address(a, first), 0, static_cast<std::size_t>(last - first + 1) * d->element_size);
    if (a->bitmap == nullptr) return;
    // Rows own whole words, so they are cleared by words: with 2 words a row, row 3 starts at word
    // 6. Scalars may share a word with elements outside the range and are cleared bit by bit.
    if (holds_flattened(d)) {
        int32_t per = d->inner->bitmap_words;
        std::memset(a->bitmap + int64_t{first} * per, 0,
                    static_cast<std::size_t>(last - first + 1) * per * sizeof(uint32_t));
    } else {
        for (int64_t i = first; i <= last; ++i) clear_bit(a->bitmap, i);
    }
}

// The index is used as the bit number, which matches an element only at a scalar level. Indexes
// outside the allocation count as unset rather than as an error.
bool element_is_set(const VuArray *a, int32_t index) {
    return index >= 0 && index < a->allocated && a->bitmap != nullptr && bit_is_set(a->bitmap, index);
}

// Write mode makes room and marks the element as set before the caller has stored anything, so the
// store must follow. Read mode never changes the array; it returns null only for an array element
// within the limit that has no storage yet.
void *element_ref(VuArray *a, int32_t index, bool write) {
    VuDimension *d = a->dimension;
    bool scalar = !is_array_type(d->element_type);
    if (write) {
        // Has to be caught here, as grow_array returns at once for an index below the allocated
        // count.
        if (index < 0) user_error(20, array_name(a), index, d->limit);
        // Growth precedes the new highest_set, so a failed one does not leave it pointing past the
        // storage.
        if (index >= a->allocated) grow_array(a, index);
        if (index > a->highest_set) a->highest_set = index;
        // Array elements have no single bit of their own; their bits are set when their scalars
        // are stored.
        if (scalar && a->bitmap != nullptr) set_bit(a->bitmap, index);
        return element_address(a, index);
    }
    if (!scalar) {
        if (index < 0 || index >= d->limit) user_error(26, array_name(a), index, d->limit - 1);
        // Not an error: element_array turns the null into an empty view, so an untouched row reads
        // as an array with nothing in it.
        if (index >= a->allocated) return nullptr;
        return element_address(a, index);
    }
    // Scalars: a fixed array is checked against its size, a growing one
    // against the highest index set; then the element must have been set.
    if ((a->flags & VU_ARRAY_FIXED) != 0 || (a->flags & VU_ARRAY_VIEW) != 0) {
        // The message gives the last valid index, 9 for ten elements; an empty view has none
        // allocated and reports its limit instead.
        if (index < 0 || index >= a->allocated)
            user_error(26, array_name(a), index, (a->allocated ? a->allocated : d->limit) - 1);
    } else if (index < 0 || index > a->highest_set) {
        // A negative index is a range error, while one above the highest set, such as 41 after a
        // store to 40, says how far the array is filled.
        if (index < 0) user_error(26, array_name(a), index, d->limit - 1);
        user_error(27, array_name(a), index, a->highest_set);
    }
    if (index >= a->allocated) user_error(28, array_name(a), index);
    // The bits of borrowed storage are not consulted, so any element in range may be read there.
    if ((a->flags & VU_ARRAY_BORROWED) == 0 && (a->bitmap == nullptr || !bit_is_set(a->bitmap, index)))
        user_error(28, array_name(a), index);
    return element_address(a, index);
}

// Makes a small array object over one row of the parent, sharing its bytes and its bits, so a
// store through the view is a store in the parent. The caller frees it with free_temp_array, and
// must not use it after the parent has grown or been freed.
VuArray *element_view(VuArray *a, int32_t index) {
    VuDimension *inner = a->dimension->inner;
    if (inner == nullptr) program_error(12, static_cast<int>(a->dimension->element_type));
    VuArray *view = static_cast<VuArray *>(safe_malloc(sizeof(VuArray)));
    init_array(view, inner, 0);
    view->flags = VU_ARRAY_VIEW | VU_ARRAY_ALWAYS_TEMPORARY | (a->flags & VU_ARRAY_BORROWED);
    view->parent = a;
    view->parent_index = index;
    // The empty view keeps a highest_set of -1, so copying from it copies nothing, and grow_array
    // refuses to give it storage.
    if (level_grows(inner) || index < 0 || index >= a->allocated || a->storage == nullptr)
        return view;  // empty: nothing to share
    view->flags |= VU_ARRAY_FIXED | VU_ARRAY_STORAGE;
    view->storage = element_address(a, index);
    view->allocated = inner->limit;
    view->element_count = a->dimension->element_size / storage_unit(view->element_type);
    if (a->initialiser != nullptr) {
        // The part of the parent's initialiser that belongs to this row; a row past its end gets
        // none.
        std::size_t offset = static_cast<std::size_t>(index) * a->dimension->initialiser_stride;
        if (offset < a->initialiser_bytes) {
            view->initialiser = a->initialiser + offset;
            view->initialiser_bytes = static_cast<uint32_t>(a->initialiser_bytes - offset);
        }
    }
    // Elements of borrowed storage all count as set, so the highest index is simply the last one
    // and a missing bitmap is accepted.
    if ((a->flags & VU_ARRAY_BORROWED) != 0) {
        view->highest_set = inner->limit - 1;
        view->bitmap = a->bitmap ? a->bitmap + int64_t{index} * inner->bitmap_words : nullptr;
        return view;
    }
    if (a->bitmap == nullptr) {
        std::free(view);
        program_error(19, array_name(a));
    }
    view->bitmap = a->bitmap + int64_t{index} * inner->bitmap_words;
    // A scalar row's highest index is found from the shared bits: with only element 3 set it is 3.
    // In a row of arrays a bit does not stand for an element, so the full size is taken.
    if (!is_array_type(inner->element_type))
        view->highest_set = last_set_bit(view->bitmap, inner->limit);
    else
        view->highest_set = inner->limit - 1;
    return view;
}

// Returns either the child object that lives in the slot or a new view. The caller need not know
// which: free_temp_array frees the view and leaves the child alone.
VuArray *element_array(VuArray *a, int32_t index, bool write) {
    void *address = element_ref(a, index, write);
    if (address != nullptr && holds_embedded(a->dimension)) {
        VuArray *&child = *static_cast<VuArray **>(address);
        if (child == nullptr) {
            // Inside a flattened fixed level the embedded objects are made
            // when first reached.
            child = static_cast<VuArray *>(safe_malloc(sizeof(VuArray)));
            init_array(child, a->dimension->inner, 0);
            // A view is freed after use, so a child made through one gets no link to it; such a
            // link would be left dangling.
            if ((a->flags & VU_ARRAY_VIEW) == 0) {
                child->parent = a;
                child->parent_index = index;
            }
            if (child->dimension->initial_size > 0) grow_array(child, child->dimension->initial_size - 1);
        }
        return child;
    }
    return element_view(a, index);
}

// Borrowed elements are overwritten in place, in a buffer of fixed length; otherwise the slot
// changes to the new value and the holder counts follow. The element's bit is left to the caller.
void assign_string_element(VuString **slot, VuString *value, VuArray *a, int32_t index) {
    if ((a->flags & VU_ARRAY_BORROWED) != 0) {
        const char *text = string_text(value);
        std::size_t length = std::strlen(text);
        uint16_t fixed = a->dimension->fixed_string_length;
        // A length equal to the buffer is refused too, since the terminator needs a byte: a buffer
        // of 10 takes at most 9 characters.
        if (fixed != 0 && length >= fixed) user_error(21, static_cast<int>(length), array_name(a), index);
        if (*slot == nullptr || (*slot)->text == nullptr || fixed == 0) user_error(22, array_name(a), index);
        std::memcpy((*slot)->text, text, length + 1);
        return;
    }
    // Storing the value a slot already holds must not change its count.
    if (*slot == value) return;
    VuString *old = *slot;
    if (value != nullptr) retain_string(value);
    *slot = value;
    if (old != nullptr) drop_string(old);
}

// For an array element the value is the address of an array, whose elements are copied into the
// target; the source array itself is not kept. For scalars it is the int or the string.
void store_element(VuArray *a, int32_t index, VuWord value) {
    VuDimension *d = a->dimension;
    if (is_array_type(d->element_type)) {
        VuArray *target = element_array(a, index, true);
        assign_array(target, vu_ptr<VuArray>(value));
        // Frees a view that element_array made; an embedded child is not temporary and stays.
        free_temp_array(target);
        return;
    }
    void *address = element_ref(a, index, true);
    if (d->element_type == VU_TYPE_INT)
        *static_cast<int32_t *>(address) = vu_int(value);
    else if (d->element_type == VU_TYPE_STRING)
        assign_string_element(static_cast<VuString **>(address), vu_ptr<VuString>(value), a, index);
    else
        program_error(18, static_cast<int>(d->element_type));
}

// Copies values together with their set or unset state. It works from the last element to the
// first, so elements moved up within one array are read before they are overwritten. A count of 0
// or less does nothing.
void copy_elements(VuArray *target, int32_t ts, VuArray *source, int32_t ss, int32_t count) {
    if (count <= 0) return;
    // Checked in 64 bits before the last index is computed as an int, which could overflow.
    if (int64_t{ts} + count - 1 > INT_MAX) user_error(29, array_name(target), ts);
    int32_t last = ts + count - 1;
    VuDimension *sd = source->dimension;
    if (is_array_type(sd->element_type)) {
        for (int32_t i = count - 1; i >= 0; --i) {
            int32_t from = ss + i;
            VuArray *element = nullptr;
            bool view = false;
            if (holds_embedded(sd)) {
                // A child past the source's allocation does not exist, and the target element is
                // then left untouched.
                if (from < source->allocated) element = embedded_slot(source, from);
            } else {
                element = element_view(source, from);
                view = true;
            }
            // Descends one level: store_element calls assign_array, which comes back here for the
            // elements of the row, until scalars are reached.
            if (element != nullptr) store_element(target, ts + i, vu_word_of(element));
            if (view) free_temp_array(element);
        }
    } else {
        if (is_array_type(target->dimension->element_type) || target->dimension->element_type != sd->element_type)
            program_error(18, static_cast<int>(target->dimension->element_type));
        // Grown once for the whole range, before any element address is taken, so a copy within
        // one array reads from the moved storage.
        if (last >= target->allocated) grow_array(target, last);
        if (sd->element_type == VU_TYPE_STRING) {
            for (int32_t i = count - 1; i >= 0; --i) {
                int32_t from = ss + i;
                VuString *value = from < source->allocated ? string_elements(source)[from] : nullptr;
                VuString **slot = &string_elements(target)[ts + i];
                // An unset or textless source string takes away the target's bit only; the slot
                // itself is not written.
                if (value != nullptr && value->text != nullptr) {
                    assign_string_element(slot, value, target, ts + i);
                    if (target->bitmap) set_bit(target->bitmap, ts + i);
                } else if (target->bitmap) {
                    clear_bit(target->bitmap, ts + i);
                }
            }
        } else {
            // Negative when the start lies past the source's allocation, which the test for n > 0
            // covers. memmove is needed as source and target may be the same array.
            int32_t available = source->allocated - ss;
            int32_t n = count < available ? count : available;
            if (n > 0)
                std::memmove(int_elements(target) + ts, int_elements(source) + ss,
                             static_cast<std::size_t>(n) * sizeof(int32_t));
            if (target->bitmap == nullptr) program_error(20, array_name(target));
            if ((source->flags & VU_ARRAY_BORROWED) != 0) {
                for (int32_t i = 0; i < count; ++i) set_bit(target->bitmap, ts + i);
            } else {
                if (source->bitmap == nullptr) program_error(21, array_name(source));
                // Bit by bit, from the last, so a copy within one array holds.
                for (int32_t i = count - 1; i >= 0; --i) {
                    bool set = ss + i < source->allocated && bit_is_set(source->bitmap, ss + i);
                    if (set)
                        set_bit(target->bitmap, ts + i);
                    else
                        clear_bit(target->bitmap, ts + i);
                }
            }
        }
    }
    // Raised even when the last element copied was unset, and never lowered, so a shorter copy
    // leaves the target's extent alone.
    if (last > target->highest_set) target->highest_set = last;
}

// Copies from element 0 up to the source's highest index; target elements above that keep their
// values. An empty source has -1 there, which makes a count of 0.
void assign_array(VuArray *target, VuArray *source) {
    if (target == source || source == nullptr) return;
    copy_elements(target, 0, source, 0, source->highest_set + 1);
}

// Count and start are fixed before anything is copied, so an array appended to itself doubles
// once: highest index 2 gives count 3 and start 3, and ends at 5.
void append_array(VuArray *target, VuArray *source) {
    int32_t count = source->highest_set + 1;
    int64_t start = int64_t{target->highest_set} + 1;
    if (start + count - 1 > INT_MAX - 1) user_error(29, array_name(target), static_cast<int>(start));
    copy_elements(target, static_cast<int32_t>(start), source, 0, count);
}

// Gives up the contents but not the object, which ends up empty and may grow again if it is not a
// view. Borrowed storage and its bitmap are only forgotten, not freed.
void release_elements(VuArray *a) {
    if ((a->flags & VU_ARRAY_VIEW) != 0) return;  // the parent holds the elements
    if (a->storage != nullptr && (a->flags & VU_ARRAY_BORROWED) == 0) {
        VuDimension *d = a->dimension;
        if (is_array_type(a->element_type)) {
            // Embedded arrays, directly or inside flattened fixed levels.
            VuArray **children = reinterpret_cast<VuArray **>(a->storage);
            int32_t n = holds_embedded(d) ? a->allocated : a->element_count;
            for (int32_t i = 0; i < n; ++i) free_array(children[i]);
        } else if (a->element_type == VU_TYPE_STRING) {
            VuString **strings = string_elements(a);
            // Runs over storage units, so the strings of flattened rows are included. Strings
            // never stored are null, as clear_elements zeroed them.
            for (int32_t i = 0; i < a->element_count; ++i)
                if (strings[i] != nullptr) drop_string(strings[i]);
        } else if (a->element_type != VU_TYPE_INT) {
            program_error(14, static_cast<int>(a->element_type));
        }
        if ((a->flags & VU_ARRAY_RESIZABLE) != 0) std::free(a->storage);
    }
    if ((a->flags & VU_ARRAY_BORROWED) == 0) std::free(a->bitmap);
    a->storage = nullptr;
    a->bitmap = nullptr;
    a->allocated = 0;
    a->element_count = 0;
    a->highest_set = -1;
    a->flags &= ~(VU_ARRAY_STORAGE | VU_ARRAY_RESIZABLE);
}

// Frees the object with its contents, going down through release_elements into embedded children.
// Those children use the inner levels of their parent's dimension chain, so only the array at the
// top may own it.
void free_array(VuArray *a) {
    if (a == nullptr) return;
    release_elements(a);
    // Must follow release_elements, which still reads the dimensions.
    if ((a->flags & VU_ARRAY_OWNS_DIMENSIONS) != 0) free_dimensions(a->dimension);
    // Taken out before the object is freed; the parent goes last, and a null one ends the
    // recursion.
    VuArray *parent = (a->flags & VU_ARRAY_OWNS_PARENT) != 0 ? static_cast<VuArray *>(a->parent) : nullptr;
    std::free(a);
    free_array(parent);
}

// The keep flag protects an array marked temporary, but not one marked always temporary, such as a
// view.
bool array_is_temporary(const VuArray *a) {
    return (a->flags & VU_ARRAY_ALWAYS_TEMPORARY) != 0 ||
           ((a->flags & VU_ARRAY_TEMPORARY) != 0 && (a->flags & VU_ARRAY_KEEP) == 0);
}

void free_temp_array(VuArray *a) {
    if (a != nullptr && array_is_temporary(a)) free_array(a);
}

// For an array whose dimension chain nobody else uses: the whole chain goes with it.
void free_array_all(VuArray *a) {
    if (a == nullptr) return;
    a->flags |= VU_ARRAY_OWNS_DIMENSIONS;
    free_array(a);
}

// Takes over the shape only, not the elements. The copied dimensions belong to the new array, so
// it may outlive the model.
VuArray *new_temporary_array_like(const VuArray *model) {
    VuArray *a = new_array(copy_dimensions(model->dimension), VU_ARRAY_ALWAYS_TEMPORARY);
    a->flags |= VU_ARRAY_OWNS_DIMENSIONS;
    return a;
}

// Climbs from the element to the top array collecting subscripts, then writes them in reverse: a
// line at 3 in a plane at 2 of grid becomes "grid[2][3]". The text is in a static string, so the
// result holds until the next call and must be copied to be kept.
const char *array_name(const VuArray *a) {
    static std::string name;
    int32_t subscripts[VU_MAX_ARRAY_LEVELS + 1];
    int levels = 0;
    while (a != nullptr && a->parent_index >= 0 && levels <= VU_MAX_ARRAY_LEVELS) {
        subscripts[levels++] = a->parent_index;
        a = static_cast<const VuArray *>(a->parent);
    }
    // The loop normally stops at an array with parent_index -1, whose parent is the owning
    // variable or null.
    const VuVariable *owner = a ? static_cast<const VuVariable *>(a->parent) : nullptr;
    name = owner != nullptr && owner->name != nullptr ? owner->name : "INTERNAL";
    for (int i = levels - 1; i >= 0; --i) name += "[" + std::to_string(subscripts[i]) + "]";
    return name.c_str();
}
