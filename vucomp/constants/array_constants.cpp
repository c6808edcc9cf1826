// The compiler's arrays and their file form. The array rules are the VU
// player's (growth by steps up to a limit, fixed levels flattened into
// their parent's element, element-set bitmaps), except that string
// elements are plain string pool indices, so they need no reference
// counting and count as set like integers.
#include "vucomp/constants/array_constants.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vucomp/driver/diagnostics.h"

namespace {
// Builds arrays in memory and turns them into one byte image plus a list of object records. A
// chain of levels is made first and its sizes are derived from the innermost level outwards; an
// array then takes a copy of the chain, grows as values are appended, and is written out as a
// constant known by a negative index. Live arrays, the image, the object records and the current
// literal target share one state, so a reset ends the life of all of them together. The
// byte-swapped image is derived from the native one on request.
constexpr int SET_VU = 3;
constexpr int USER_FIXED_ARRAY_FULL = 19;  // array name
constexpr int USER_BEYOND_LIMIT = 20;      // array name, index, limit
constexpr int USER_TOO_LARGE = 23;         // array name, largest size
constexpr int USER_NO_INT_ARRAY_LEVEL = 194;
constexpr int USER_NO_STRING_ARRAY_LEVEL = 195;
constexpr int USER_NO_STRING_ARRAY2_LEVEL = 196;
constexpr int USER_NO_INT_LEVEL = 197;
constexpr int USER_NO_STRING_LEVEL = 198;
constexpr int PROGRAM_BAD_ELEMENT_TYPE = 9;  // type
constexpr int PROGRAM_NO_CHAIN = 10;
constexpr int PROGRAM_NO_LEVEL = 11;
constexpr int PROGRAM_BAD_STORE = 18;  // element type of the array, of the value

constexpr int64_t INT32_LIMIT = std::numeric_limits<int32_t>::max();
// Stands in error texts for an array without an owner name.
const char *const UNNAMED_ARRAY = "INTERNAL";

enum class RecordKind { Dimension, Object };
// Remembers where a record begins by offset, since the image may move in memory as it grows, and
// which conversion the swapped image needs there.
struct SwapRecord {
    uint32_t offset;
    RecordKind kind;
};

struct ArrayConstants {
    // Held by pointer so that the addresses handed out by new_array stay valid when the list
    // grows.
    std::vector<std::unique_ptr<CompilerArray>> live;
    std::vector<VuArrayObjectRecord> objects;  // constant -1 first
    ArrayData data;
    std::vector<SwapRecord> records;  // dimension and object records inside `data`
    // 0 means not made yet; a real constant index is negative.
    int32_t empty_index = 0;
    // Borrowed from the caller, who must keep the chain alive until the target is cleared or
    // replaced.
    const Dimension *target = nullptr;
    std::string target_name;
};

ArrayConstants &state() {
    static ArrayConstants s;
    return s;
}

// A size that the file's 32-bit fields cannot hold makes the array too
// large. Without a name (a chain still being built) the size is held at
// the largest value instead: the check with the array's name follows.
int32_t checked_size(int64_t value, const char *name) {
    if (value <= INT32_LIMIT) return static_cast<int32_t>(value);
    if (name != nullptr) user_error(SET_VU, USER_TOO_LARGE, name, static_cast<int>(INT32_LIMIT));
    return static_cast<int32_t>(INT32_LIMIT);
}

// Outermost level first, so back() is the innermost; a null chain gives an empty list.
std::vector<Dimension *> levels_of(Dimension *chain) {
    std::vector<Dimension *> levels;
    for (Dimension *level = chain; level != nullptr; level = level->inner.get()) levels.push_back(level);
    return levels;
}

// Storage units of a level's elements: embedded array objects or words.
int32_t element_unit(const Dimension &level) {
    // A growable inner level needs an array object of its own per element, while a fixed one is
    // flattened, so the unit is then a single scalar.
    return level.inner && !level.inner->fixed() ? static_cast<int32_t>(VU_ARRAY_OBJECT_SIZE) : VU_SCALAR_ELEMENT_SIZE;
}

// The type of the innermost level reached from this one through fixed levels.
uint16_t reached_element_type(const Dimension &level) {
    // Flattened storage holds the scalars or objects of the level reached, not those of the first
    // level. A growable level over a fixed int level therefore reports int; over a growable level
    // it reports its own array type.
    const Dimension *reached = &level;
    while (reached->inner && reached->inner->fixed()) reached = reached->inner.get();
    return reached->element_type;
}

int32_t words_per_element(const Dimension &level) { return level.element_size / VU_SCALAR_ELEMENT_SIZE; }

// The bitmap must already cover the bit. Bit 37 lands in word 1 as bit 5.
void set_bit(CompilerArray &array, int64_t bit) {
    array.bitmap[static_cast<std::size_t>(bit / 32)] |= 1u << (bit % 32);
}

// Sets up an embedded array in its parent. It borrows the next level of the chain owned by the
// whole array, so it must not outlive that array.
void init_element(CompilerArray &element, const CompilerArray &parent, int32_t index) {
    element.dimension = parent.dimension->inner.get();
    element.parent = &parent;
    element.parent_index = index;
    // The fixed and storage flags describe the parent itself and must not be inherited: a storage
    // flag without storage would make the first growth of a fixed array fail as full.
    element.flags = parent.flags & ~(VU_ARRAY_FIXED | VU_ARRAY_STORAGE);
    if (element.dimension->fixed()) element.flags |= VU_ARRAY_FIXED;
    element.element_type = reached_element_type(*element.dimension);
    // Growth calls back into this function for deeper embedded arrays, so the initial sizes of the
    // whole tree are allocated in one go.
    if (element.dimension->initial_size > 0) grow_array(&element, element.dimension->initial_size - 1);
}

// The next element after the highest set, grown into place.
int32_t next_element(CompilerArray *array) {
    // Checked before the addition, which would overflow a signed 32-bit index.
    if (array->highest_set == INT32_LIMIT)
        user_error(SET_VU, USER_BEYOND_LIMIT, array_name(*array).c_str(), static_cast<int>(array->highest_set),
                   static_cast<int>(array->dimension->limit));
    int32_t index = array->highest_set + 1;
    grow_array(array, index);
    array->highest_set = index;
    return index;
}

int32_t fill_count(const CompilerArray &array, int32_t count) {
    // -1 asks for the rest of the initial size: with size 10 and highest index 3 that is 6 more
    // elements. Other negative counts add nothing, and so does -1 when the initial size is already
    // used up.
    if (count == -1) return std::max(0, array.dimension->initial_size - (array.highest_set + 1));
    return std::max(0, count);
}

// Arrays whose elements can be copied into each other word for word.
bool same_shape(const Dimension *a, const Dimension *b) {
    // The initial size is not compared, since it decides how much is allocated at first and not
    // how an element is laid out.
    for (; a != nullptr && b != nullptr; a = a->inner.get(), b = b->inner.get())
        if (a->limit != b->limit || a->growth_step != b->growth_step || a->element_size != b->element_size ||
            a->element_type != b->element_type || a->bitmap_words != b->bitmap_words)
            return false;
    // Both chains must end together, so a chain that is merely a prefix of the other does not
    // match.
    return a == nullptr && b == nullptr;
}

// Copies every element up to the source's highest set one (the target
// grows to hold them; its highest set index becomes at least the source's).
void assign_array(CompilerArray *target, const CompilerArray &source) {
    // An empty source leaves the target as it was; it does not clear it.
    if (source.highest_set < 0) return;
    grow_array(target, source.highest_set);
    const Dimension &level = *target->dimension;
    if (target->embeds_arrays()) {
        // Embedded arrays are copied one by one through recursion, since each holds its own
        // storage and may need to grow.
        for (int32_t i = 0; i <= source.highest_set; ++i) assign_array(target->elements[i].get(), *source.elements[i]);
    } else {
        int64_t words = static_cast<int64_t>(source.highest_set + 1) * words_per_element(level);
        std::copy_n(source.words.begin(), words, target->words.begin());
        std::size_t bitmap_words = std::min(source.bitmap.size(), target->bitmap.size());
        // Bits are merged, so elements already set in the target stay set.
        for (std::size_t w = 0; w < bitmap_words; ++w) target->bitmap[w] |= source.bitmap[w];
    }
    target->highest_set = std::max(target->highest_set, source.highest_set);
}

// A fixed inner array stored flat into element `index`: its words and its
// bitmap words go into the element's part of the parent's storage.
void store_flat_element(CompilerArray *array, int32_t index, const CompilerArray &value) {
    const Dimension &inner = *array->dimension->inner;
    int64_t words = words_per_element(*array->dimension);
    // With an inner size of 3 scalars, element 2 fills words 6 to 8. The minimum keeps the copy
    // within a value whose storage is smaller than a full element.
    std::copy_n(value.words.begin(), std::min<int64_t>(words, value.words.size()),
                array->words.begin() + index * words);
    int64_t part = inner.bitmap_words;
    // The element's bits begin on a word boundary: an inner size of 40 takes 2 bitmap words, so
    // element 3 owns words 6 and 7.
    for (int64_t w = 0; w < part && w < static_cast<int64_t>(value.bitmap.size()); ++w)
        array->bitmap[static_cast<std::size_t>(index * part + w)] |= value.bitmap[w];
}

// Writes an array's elements (and, for embedded arrays, theirs after them)
// into the array data; returns where they begin and sets the written
// allocation, element count and bitmap word count.
struct WrittenElements {
    // An offset into the array data, not an address.
    uint32_t storage;
    int32_t allocated;
    // Counted in storage units: objects for embedded arrays, scalars otherwise.
    int32_t element_count;
    uint32_t bitmap_words;
};

// The bytes must not lie inside the same data, since the insertion may move it.
uint32_t append_bytes(ArrayData &data, const void *bytes, std::size_t size) {
    uint32_t offset = static_cast<uint32_t>(data.size());
    const uint8_t *first = static_cast<const uint8_t *>(bytes);
    data.insert(data.end(), first, first + size);
    return offset;
}

void append_bitmap(ArrayData &data, const CompilerArray &array, uint32_t words) {
    for (uint32_t w = 0; w < words; ++w) {
        // The written width can differ from the width in memory: missing words are written as zero
        // and surplus ones are left out.
        uint32_t bits = w < array.bitmap.size() ? array.bitmap[w] : 0;
        append_bytes(data, &bits, sizeof bits);
    }
}

VuArrayObjectRecord object_record(const CompilerArray &array, const WrittenElements &written) {
    VuArrayObjectRecord record{};
    record.dimension = 0;
    record.parent_index = array.parent_index;
    record.parent = 0;
    record.highest_set = array.highest_set;
    record.allocated = written.allocated;
    record.storage = written.storage;
    record.initialiser = 0;
    // Holds the number of bitmap words, not their position; the bitmap directly follows the
    // element storage in the data.
    record.bitmap = written.bitmap_words;
    record.flags = array.flags;
    record.element_count = written.element_count;
    record.element_type = array.element_type;
    record.reserved = 0;
    return record;
}

WrittenElements write_elements(const CompilerArray &array) {
    ArrayConstants &s = state();
    const Dimension &level = *array.dimension;
    WrittenElements written{};
    // A growable array is written as large as its highest set index needs.
    written.allocated = level.fixed() ? array.allocated : array.highest_set + 1;
    // Four elements that each flatten 3 scalars count as 12; for embedded arrays the element size
    // equals the unit, so the count is the number of elements. The product is formed in 64 bits
    // before the division.
    written.element_count =
        static_cast<int32_t>(static_cast<int64_t>(level.element_size) * written.allocated / element_unit(level));
    written.bitmap_words = bitmap_words(level, written.allocated);
    if (array.embeds_arrays()) {
        written.storage = static_cast<uint32_t>(s.data.size());
        // Room for all the object records is taken first, so they stay adjacent although the
        // recursion appends the elements' own storage behind them.
        s.data.resize(s.data.size() + VU_ARRAY_OBJECT_SIZE * written.allocated);
        append_bitmap(s.data, array, written.bitmap_words);
        for (int32_t i = 0; i < written.allocated; ++i) {
            const CompilerArray &element = *array.elements[i];
            WrittenElements inner = write_elements(element);
            VuArrayObjectRecord record = object_record(element, inner);
            uint32_t at = written.storage + static_cast<uint32_t>(VU_ARRAY_OBJECT_SIZE * i);
            // Filled after the recursion, because the record needs the inner offsets and counts.
            // The address is computed afresh here, since the recursion may have moved the data.
            std::memcpy(s.data.data() + at, &record, sizeof record);
            s.records.push_back({at, RecordKind::Object});
        }
    } else {
        // Writes just the counted words; a growable array may have more allocated in memory than
        // its highest set index needs.
        written.storage =
            append_bytes(s.data, array.words.data(), sizeof(int32_t) * static_cast<std::size_t>(written.element_count));
        append_bitmap(s.data, array, written.bitmap_words);
    }
    return written;
}

}  // namespace

VuArrayDimensionRecord dimension_file_record(const Dimension &level) {
    VuArrayDimensionRecord record{};
    record.initial_size = level.initial_size;
    record.limit = level.limit;
    record.growth_step = level.growth_step;
    record.element_size = level.element_size;
    record.bitmap_words = level.bitmap_words;
    record.element_type = level.element_type;
    record.fixed_string_length = level.fixed_string_length;
    record.initialiser_stride = level.initialiser_stride;
    // No link is stored: make_array_constant writes the levels one after another, outermost first.
    record.inner = 0;
    return record;
}

std::unique_ptr<Dimension> new_dimension(int32_t initial, int32_t limit, int32_t step, std::unique_ptr<Dimension> inner,
                                         uint16_t base_type) {
    auto level = std::make_unique<Dimension>();
    level->limit = limit == VU_DIM_NOT_GIVEN ? VU_DIM_NO_LIMIT : limit;
    // A limit given alone means a fixed size: a limit of 8 gives initial size 8 and step 0. If an
    // initial size or a step is given too, the array starts at that initial size, or 0, and grows
    // up to the limit.
    if (initial == VU_DIM_NOT_GIVEN && step == VU_DIM_NOT_GIVEN && limit != VU_DIM_NOT_GIVEN) {
        level->initial_size = level->limit;
        level->growth_step = 0;
    } else {
        level->initial_size = initial == VU_DIM_NOT_GIVEN ? 0 : initial;
        level->growth_step = step == VU_DIM_NOT_GIVEN ? VU_DIM_DEFAULT_STEP : step;
    }
    level->inner = std::move(inner);
    // Must follow the attachment of the inner level, from which the element size and type are
    // derived.
    init_dimension(level.get(), base_type, nullptr);
    return level;
}

void add_array_level(Dimension *chain, std::unique_ptr<Dimension> level) {
    if (chain == nullptr) program_error(SET_VU, PROGRAM_NO_CHAIN);
    if (!level) program_error(SET_VU, PROGRAM_NO_LEVEL);
    Dimension *innermost = levels_of(chain).back();
    // Read before the new level is attached. The chain's base type then also replaces the one the
    // new level was made with.
    uint16_t base_type = innermost->element_type & VU_TYPE_BASE_MASK;
    innermost->inner = std::move(level);
    // The whole chain is derived again, because an added innermost level changes the types and
    // possibly the sizes of the levels around it.
    init_dimension(chain, base_type, nullptr);
}

void init_dimension(Dimension *chain, uint16_t base_type, const char *name) {
    if (chain == nullptr) program_error(SET_VU, PROGRAM_NO_CHAIN);
    if (base_type != VU_TYPE_INT && base_type != VU_TYPE_STRING)
        program_error(SET_VU, PROGRAM_BAD_ELEMENT_TYPE, static_cast<int>(base_type));
    std::vector<Dimension *> levels = levels_of(chain);
    // Innermost first, since a level's type, element size and bitmap width are computed from
    // finished values of the level inside it.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        Dimension &level = **it;
        // A negative size can hold no element (the lexer gives none, so
        // this guards the chains made elsewhere).
        if (level.initial_size < 0 || level.limit < 0 || level.growth_step < 0)
            user_error(SET_VU, USER_BEYOND_LIMIT, name != nullptr ? name : UNNAMED_ARRAY,
                       static_cast<int>(level.initial_size), static_cast<int>(level.limit));
        const Dimension *inner = level.inner.get();
        int64_t element_size = VU_SCALAR_ELEMENT_SIZE;
        if (inner == nullptr) {
            level.element_type = base_type;
        } else {
            level.element_type = static_cast<uint16_t>(inner->element_type + VU_TYPE_ARRAY_LEVEL);
            // A fixed inner level of 3 scalars makes an element of 3 scalars; a growable one makes
            // it a single array object whatever its limit.
            element_size = inner->fixed() ? static_cast<int64_t>(inner->element_size) * inner->limit
                                          : static_cast<int64_t>(VU_ARRAY_OBJECT_SIZE);
        }
        // Holding the size within 32 bits also keeps the next level's product with its 32-bit
        // limit within 64 bits.
        level.element_size = checked_size(element_size, name);
        level.initialiser_stride = level.element_size;
        // Stays 0 for a growable level, which tells bitmap_words() to compute the width from the
        // element count. A fixed level of 2 over a fixed level of 40 needs 2 * 2 = 4 words, as
        // each inner run starts on a word boundary.
        int64_t own_words = 0;
        if (level.fixed())
            own_words = inner && inner->fixed() ? static_cast<int64_t>(inner->bitmap_words) * level.limit
                                                : (static_cast<int64_t>(level.limit) + 31) / 32;
        level.bitmap_words = checked_size(own_words, name);
    }
}

// Deep copy, derived values included, so the copy needs no init_dimension. A field added to
// Dimension must be copied here as well, or arrays would lose it.
std::unique_ptr<Dimension> copy_dimensions(const Dimension &chain) {
    auto copy = std::make_unique<Dimension>();
    copy->initial_size = chain.initial_size;
    copy->limit = chain.limit;
    copy->growth_step = chain.growth_step;
    copy->element_size = chain.element_size;
    copy->bitmap_words = chain.bitmap_words;
    copy->element_type = chain.element_type;
    copy->fixed_string_length = chain.fixed_string_length;
    copy->initialiser_stride = chain.initialiser_stride;
    if (chain.inner) copy->inner = copy_dimensions(*chain.inner);
    return copy;
}

const Dimension *find_dimension(const Dimension *chain, uint16_t element_type) {
    // At most one level can match in an initialised chain, because each level outward adds
    // VU_TYPE_ARRAY_LEVEL to the type.
    for (const Dimension *level = chain; level != nullptr; level = level->inner.get())
        if (level->element_type == element_type) return level;
    return nullptr;
}

int dimension_levels(const Dimension *chain) {
    int levels = 0;
    for (const Dimension *level = chain; level != nullptr; level = level->inner.get()) ++levels;
    return levels;
}

// A fixed level ignores n and uses its stored width. Over a fixed inner level, n elements take n
// times its words, so 5 elements of 2 words need 10; otherwise there is one bit per element, and
// 33 elements need 2 words.
uint32_t bitmap_words(const Dimension &level, int32_t n) {
    if (level.bitmap_words != 0) return static_cast<uint32_t>(level.bitmap_words);
    if (level.inner && level.inner->bitmap_words != 0)
        return static_cast<uint32_t>(checked_size(static_cast<int64_t>(level.inner->bitmap_words) * n, UNNAMED_ARRAY));
    return static_cast<uint32_t>((static_cast<int64_t>(n) + 31) / 32);
}

// The array belongs to the shared state: the returned pointer is valid until release_array or
// reset_array_constants. The chain is copied, so the caller may change or drop its own.
CompilerArray *new_array(const Dimension &chain, const std::string &owner, uint32_t flags) {
    auto array = std::make_unique<CompilerArray>();
    array->owner = owner;
    array->owned_chain = copy_dimensions(chain);
    array->dimension = array->owned_chain.get();
    // Nothing is allocated yet, so a storage flag passed in is dropped; with it, the growth below
    // would report a fixed array as full.
    array->flags = flags & ~VU_ARRAY_STORAGE;
    if (array->dimension->fixed()) array->flags |= VU_ARRAY_FIXED;
    array->element_type = reached_element_type(*array->dimension);
    if (array->dimension->initial_size > 0) grow_array(array.get(), array->dimension->initial_size - 1);
    state().live.push_back(std::move(array));
    return state().live.back().get();
}

// Frees an array made by new_array and with it its embedded arrays. A pointer that is not in the
// list, such as null or an embedded array, is ignored.
void release_array(CompilerArray *array) {
    auto &live = state().live;
    auto found = std::find_if(live.begin(), live.end(),
                              [array](const std::unique_ptr<CompilerArray> &a) { return a.get() == array; });
    if (found != live.end()) live.erase(found);
}

// Makes the index usable without marking it as set; the callers move highest_set. An index already
// covered returns at once and changes nothing.
void grow_array(CompilerArray *array, int32_t index) {
    if (index < array->allocated) return;
    const Dimension &level = *array->dimension;
    int64_t count;
    if (level.fixed()) {
        // A fixed array gets its full size at the first growth, so needing more once it has
        // storage means that it is full.
        if (array->flags & VU_ARRAY_STORAGE) user_error(SET_VU, USER_FIXED_ARRAY_FULL, array_name(*array).c_str());
        count = level.limit;
    } else {
        int64_t step = level.growth_step;
        // Rounds up to a whole number of steps, cut off at the limit: with step 16, index 20 asks
        // for 32 elements, or 25 if the limit is 25.
        count = std::min<int64_t>((static_cast<int64_t>(index) / step + 1) * step, level.limit);
    }
    // True when the limit leaves no room for the index, since the rounded size alone is larger
    // than it.
    if (count <= index)
        user_error(SET_VU, USER_BEYOND_LIMIT, array_name(*array).c_str(), static_cast<int>(index),
                   static_cast<int>(level.limit));
    std::string name = array_name(*array);
    int64_t storage_bytes = count * level.element_size;
    // Called for its error only: the size in bytes must fit the file's 32-bit fields.
    checked_size(storage_bytes, name.c_str());
    int32_t old_count = array->allocated;
    if (array->embeds_arrays()) {
        array->elements.resize(static_cast<std::size_t>(count));
        // Existing elements are kept and just the new ones are set up. They are held by pointer,
        // so the parent addresses stored deeper down survive the resize.
        for (int64_t i = old_count; i < count; ++i) {
            array->elements[i] = std::make_unique<CompilerArray>();
            init_element(*array->elements[i], *array, static_cast<int32_t>(i));
        }
    } else {
        array->words.resize(static_cast<std::size_t>(storage_bytes / VU_SCALAR_ELEMENT_SIZE), 0);
    }
    // Resizing keeps the bits already set and adds clear ones.
    array->bitmap.resize(bitmap_words(level, static_cast<int32_t>(count)), 0);
    array->allocated = static_cast<int32_t>(count);
    array->flags |= VU_ARRAY_STORAGE;
}

std::string array_name(const CompilerArray &array) {
    std::vector<int32_t> subscripts;
    const CompilerArray *whole = &array;
    for (; whole->parent != nullptr; whole = whole->parent) subscripts.push_back(whole->parent_index);
    std::string name = whole->owner.empty() ? UNNAMED_ARRAY : whole->owner;
    // Subscripts were gathered from the inside out, so they are appended in reverse: element 5 of
    // element 2 of an array t becomes "t[2][5]".
    for (auto it = subscripts.rbegin(); it != subscripts.rend(); ++it) name += "[" + std::to_string(*it) + "]";
    return name;
}

bool element_is_set(const CompilerArray &array, int32_t index) {
    // The index is a bit position, which equals the element number only when no fixed inner level
    // is flattened in. Positions outside the bitmap count as not set.
    if (index < 0 || static_cast<std::size_t>(index / 32) >= array.bitmap.size()) return false;
    return (array.bitmap[index / 32] >> (index % 32)) & 1u;
}

int32_t element_word(const CompilerArray &array, int32_t index) {
    // Counts scalars, not elements, when inner levels are flattened. An array of embedded arrays
    // has no words of its own, so any index is fatal there.
    if (index < 0 || static_cast<std::size_t>(index) >= array.words.size()) program_error(SET_VU, PROGRAM_NO_LEVEL);
    return array.words[index];
}

// Appends copies of one scalar after the highest set element. Strings come this way too, as pool
// indices, and an array with an inner level is refused.
void set_elements(CompilerArray *array, int32_t value, int32_t count) {
    if (array->dimension->inner)
        program_error(SET_VU, PROGRAM_BAD_STORE, static_cast<int>(array->dimension->element_type),
                      static_cast<int>(VU_TYPE_INT));
    // The count is worked out once, before next_element moves highest_set: with initial size 5 and
    // highest index 1, a count of -1 appends 3 elements.
    for (int32_t n = fill_count(*array, count); n > 0; --n) {
        int32_t index = next_element(array);
        array->words[index] = value;
        set_bit(*array, index);
    }
}

// Appends copies of a whole array, which must have the shape of the inner level. The contents are
// copied, so the value can be released afterwards.
void set_elements(CompilerArray *array, const CompilerArray *value, int32_t count) {
    const Dimension *inner = array->dimension->inner.get();
    if (inner == nullptr || value == nullptr || !same_shape(value->dimension, inner))
        program_error(SET_VU, PROGRAM_BAD_STORE, static_cast<int>(array->dimension->element_type),
                      value ? static_cast<int>(value->dimension->element_type) : -1);
    for (int32_t n = fill_count(*array, count); n > 0; --n) {
        int32_t index = next_element(array);
        // Embedded elements have storage of their own to assign into; a fixed inner level lives
        // inside the parent's words and bitmap.
        if (array->embeds_arrays())
            assign_array(array->elements[index].get(), *value);
        else
            store_flat_element(array, index, *value);
    }
}

void set_literal_target(const Dimension *declared, const char *name) {
    state().target = declared;
    state().target_name = name ? name : "";
}

void clear_literal_target() { set_literal_target(nullptr, nullptr); }

// Creates the array for one list of a literal, where element_type is the type of the list's items.
// With a two-level int target, a list of numbers takes the inner level and a list of lists the
// outer one.
CompilerArray *new_literal_array(uint16_t element_type, const CompilerArray *first_item) {
    ArrayConstants &s = state();
    if (s.target != nullptr) {
        const Dimension *level = find_dimension(s.target, element_type);
        // The error number tells which kind of level the declared array lacks. The exact type for
        // string arrays is tested before the general string bit, which would match it too.
        if (level == nullptr) {
            int error = USER_NO_INT_ARRAY_LEVEL;
            if (element_type == VU_TYPE_INT)
                error = USER_NO_INT_LEVEL;
            else if (element_type == VU_TYPE_STRING)
                error = USER_NO_STRING_LEVEL;
            else if (element_type == (VU_TYPE_ARRAY_LEVEL | VU_TYPE_STRING))
                error = USER_NO_STRING_ARRAY_LEVEL;
            else if (element_type & VU_TYPE_STRING)
                error = USER_NO_STRING_ARRAY2_LEVEL;
            user_error(SET_VU, error, s.target_name.c_str());
        }
        return new_array(*level, s.target_name);
    }
    // Default levels: initial size 0, no limit, growth step 16, over the
    // levels of the first item for lists of arrays.
    std::unique_ptr<Dimension> inner;
    uint16_t base_type = element_type & VU_TYPE_BASE_MASK;
    if (element_type >= VU_TYPE_ARRAY_LEVEL) {
        // The items must be exactly one array level below the list, as the first item's levels
        // become the new list's inner levels.
        if (first_item == nullptr || first_item->dimension->element_type + VU_TYPE_ARRAY_LEVEL != element_type)
            program_error(SET_VU, PROGRAM_NO_LEVEL);
        // Copied, because the first item keeps its own chain and may be released before the list.
        inner = copy_dimensions(*first_item->dimension);
    }
    std::unique_ptr<Dimension> chain =
        new_dimension(VU_DIM_NOT_GIVEN, VU_DIM_NOT_GIVEN, VU_DIM_NOT_GIVEN, std::move(inner), base_type);
    return new_array(*chain);
}

// Writes the array into the image and returns its constant index. The array stays live and may be
// released by the caller, since nothing written refers to it.
int32_t make_array_constant(CompilerArray *array) {
    ArrayConstants &s = state();
    std::vector<const Dimension *> levels;
    for (const Dimension *level = array->dimension; level != nullptr; level = level->inner.get())
        levels.push_back(level);
    // Room for the dimension records before the elements, filled last.
    uint32_t dimensions_at = static_cast<uint32_t>(s.data.size());
    s.data.resize(s.data.size() + sizeof(VuArrayDimensionRecord) * levels.size());
    WrittenElements written = write_elements(*array);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        VuArrayDimensionRecord record = dimension_file_record(*levels[i]);
        uint32_t at = dimensions_at + static_cast<uint32_t>(sizeof record * i);
        std::memcpy(s.data.data() + at, &record, sizeof record);
        s.records.push_back({at, RecordKind::Dimension});
    }
    VuArrayObjectRecord object = object_record(*array, written);
    // The whole array is nobody's element, so it carries no position in a parent.
    object.parent_index = -1;
    // The outermost object goes into the object list and not into the image; the objects of
    // embedded arrays are in the image.
    s.objects.push_back(object);
    // The size after the insertion, negated: the first constant is -1, the third -3.
    return -static_cast<int32_t>(s.objects.size());
}

// Made on first use and then shared, so its index depends on how many constants were written
// before.
int32_t empty_array_constant_index() {
    ArrayConstants &s = state();
    if (s.empty_index == 0) {
        std::unique_ptr<Dimension> chain =
            new_dimension(VU_DIM_NOT_GIVEN, VU_DIM_NOT_GIVEN, VU_DIM_NOT_GIVEN, nullptr, VU_TYPE_INT);
        CompilerArray *empty = new_array(*chain);
        s.empty_index = make_array_constant(empty);
        // The constant is already in the image, so the array itself is no longer needed.
        release_array(empty);
    }
    return s.empty_index;
}

std::size_t array_constant_count() { return state().objects.size(); }

const VuArrayObjectRecord &array_constant_object(int32_t negative_index) {
    ArrayConstants &s = state();
    // Valid indices run from -1 down to minus the object count. The negation is done in 64 bits
    // because the smallest 32-bit value has no positive counterpart. The returned reference can go
    // stale when another constant is added.
    if (negative_index >= 0 || -static_cast<int64_t>(negative_index) > static_cast<int64_t>(s.objects.size()))
        program_error(SET_VU, PROGRAM_NO_LEVEL);
    return s.objects[static_cast<std::size_t>(-static_cast<int64_t>(negative_index) - 1)];
}

const ArrayData &array_data() { return state().data; }

ArrayData array_data_swapped() {
    const ArrayConstants &s = state();
    ArrayData swapped = s.data;
    // The first pass swaps the data as plain 32-bit words, which suits elements and bitmaps. Bytes
    // are copied in and out because the buffer is untyped.
    for (std::size_t at = 0; at + 4 <= swapped.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, swapped.data() + at, sizeof word);
        word = vu_swap32(word);
        std::memcpy(swapped.data() + at, &word, sizeof word);
    }
    // The second pass replaces the records with their own conversion. It reads the native data,
    // since the copy has already been swapped word by word.
    for (const SwapRecord &record : s.records) {
        if (record.kind == RecordKind::Dimension) {
            VuArrayDimensionRecord native;
            std::memcpy(&native, s.data.data() + record.offset, sizeof native);
            VuArrayDimensionRecord converted = byte_swapped(native);
            std::memcpy(swapped.data() + record.offset, &converted, sizeof converted);
        } else {
            VuArrayObjectRecord native;
            std::memcpy(&native, s.data.data() + record.offset, sizeof native);
            VuArrayObjectRecord converted = byte_swapped(native);
            std::memcpy(swapped.data() + record.offset, &converted, sizeof converted);
        }
    }
    return swapped;
}

// Frees all live arrays, so pointers from new_array become invalid, and also forgets the literal
// target and the shared empty constant.
void reset_array_constants() { state() = ArrayConstants{}; }
