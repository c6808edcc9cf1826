// Array constants (S17, S18): each top-level 44-byte object with its chain
// of dimension records, which ends where its element data begins, becomes
// a VU array; element words become integers or held string constants,
// embedded arrays are filled level by level. Every offset, count and index
// is checked against S18, and the memory the arrays take is bounded by the
// size of the data that describes them.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vuplayer/engine/loader/image_loading.h"

namespace {

constexpr std::size_t OBJECT_SIZE = sizeof(vuobj::ArrayObjectRecord);
constexpr std::size_t DIMENSION_SIZE = sizeof(vuobj::DimensionRecord);
// Only these flags are taken over from the file's record; its other bits are masked out.
constexpr uint32_t FILE_ARRAY_FLAGS = VU_ARRAY_TEMPORARY | VU_ARRAY_ALWAYS_TEMPORARY | VU_ARRAY_KEEP;
constexpr int64_t TOO_LARGE = int64_t{1} << 40;

// A growing level below is a separate VuArray for each element, reached by pointer. A fixed level
// below is not embedded, because its elements lie directly inside the parent's.
bool holds_embedded(const VuDimension *d) {
    return vu_type_levels(d->element_type) > 0 && d->inner != nullptr && d->inner->growth_step != 0;
}

// The elements grow_array allocates to reach `index` (none below 0).
int64_t grown_count(const VuDimension *d, int64_t index) {
    if (index < 0) return 0;
    // A level without a growth step is allocated whole, whatever the index.
    if (d->growth_step == 0) return d->limit;
    // Storage grows in whole steps: with a step of 10, index 25 gives (2 + 1) * 10 = 30 elements,
    // or the limit if that is smaller.
    return std::min<int64_t>((index / d->growth_step + 1) * d->growth_step, d->limit);
}

// Bytes an array of this level takes with `count` elements, its growing
// sub-arrays at their initial size included; TOO_LARGE when one storage
// block would pass what grow_array accepts.
int64_t array_cost(const VuDimension *d, int64_t count) {
    int64_t storage = count * d->element_size;
    if (storage > INT32_MAX) return TOO_LARGE;
    // Besides the elements, this counts a bitmap of one word per 32 elements plus one, and the
    // array header. For 40 elements the bitmap takes 2 words, or 8 bytes.
    int64_t bytes = storage + 4 * (count / 32 + 1) + static_cast<int64_t>(sizeof(VuArray));
    if (holds_embedded(d)) {
        int64_t child = array_cost(d->inner, grown_count(d->inner, d->inner->initial_size - 1));
        // Dividing the bound by the count tests the product without forming it, so the
        // multiplication below cannot overflow. A sub-array that is too large makes the whole
        // array too large.
        if (child >= TOO_LARGE || (count > 0 && child > TOO_LARGE / count)) return TOO_LARGE;
        bytes += count * child;
    }
    return std::min(bytes, TOO_LARGE);
}

class ArrayBuilder {
public:
    // The budget is eight times the array data plus 1 MiB, shared by all arrays of the image: 1000
    // bytes of data allow 8000 + 1048576 = 1056576 bytes.
    ArrayBuilder(const ObjectImage &image, LoadedScript &script)
        : data_(image.array_data),
          objects_(image.array_objects),
          script_(script),
          budget_(8 * static_cast<uint64_t>(image.array_data.size()) + (1u << 20)) {}

    void run() {
        std::size_t count = objects_.size() / OBJECT_SIZE;
        // The full size is set first because the slots are filled from the end: with three
        // objects, the first record goes to slot 2 and the last one to slot 0.
        script_.arrays.assign(count, nullptr);
        // Newest first: constant -1 is the last object.
        for (std::size_t j = 0; j < count; ++j) {
            vuobj::ArrayObjectRecord record = object_at(objects_, j * OBJECT_SIZE);
            std::size_t k = count - j;
            VuDimension *chain = read_chain(record.storage);
            VuArray *array = nullptr;
            try {
                // The chain is still owned here until the array has been made, so a refused size
                // or a failed allocation must free it before the error goes on.
                array = new_array_checked(chain, record.flags & FILE_ARRAY_FLAGS);
            } catch (...) {
                free_dimensions(chain);
                throw;
            }
            // The script gets the array before it is filled, so an error inside fill does not
            // leave the array without an owner.
            script_.arrays[k - 1] = array;
            fill(array, record, 0);
            if ((array->flags & VU_ARRAY_TEMPORARY) != 0) script_.temporary_arrays.push_back(array);
        }
    }

private:
    vuobj::ArrayObjectRecord object_at(ImageBytes area, std::size_t at) {
        // The offset is compared with the size first, since the unsigned subtraction after it
        // would wrap for an offset past the end.
        if (at > area.size() || area.size() - at < OBJECT_SIZE)
            outside_area(script_, "array object", static_cast<long>(at));
        vuobj::ArrayObjectRecord record;
        std::memcpy(&record, area.data() + at, OBJECT_SIZE);
        return record;
    }

    // There is no bounds check here: read_chain passes only places whose records end at or before
    // the storage offset, which it has already checked against the data.
    vuobj::DimensionRecord dimension_at(std::size_t at) {
        vuobj::DimensionRecord record;
        std::memcpy(&record, data_.data() + at, DIMENSION_SIZE);
        return record;
    }

    // The dimension records stand just before the element data, outermost
    // first, one per level: the chain of L levels is the one whose element
    // types have L - 1, ..., 0 levels.
    VuDimension *read_chain(uint32_t storage) {
        if (storage > data_.size()) outside_area(script_, "array data offset", static_cast<long>(storage));
        // The longest chain must be tried first. The innermost record of a two-level array has an
        // element type of 0 levels and would also pass as a complete one-level chain.
        for (int levels = VU_MAX_ARRAY_LEVELS; levels >= 1; --levels) {
            std::size_t need = DIMENSION_SIZE * levels;
            if (storage < need) continue;
            std::size_t base = storage - need;
            bool fits = true;
            // For three levels the element types must have 2, 1 and 0 levels, read from the
            // outermost record inwards.
            for (int i = 0; i < levels && fits; ++i)
                fits = vu_type_levels(dimension_at(base + DIMENSION_SIZE * i).element_type) == levels - 1 - i;
            if (fits) return build_chain(base, levels);
        }
        outside_area(script_, "array dimensions", static_cast<long>(storage));
    }

    VuDimension *build_chain(std::size_t base, int levels) {
        VuDimension *inner = nullptr;
        int64_t inner_bytes = 0;  // memory of one element of the level below
        bool growing_below = false;
        // The records are read from the innermost outwards, because each new dimension needs the
        // finished one below it.
        for (int i = levels - 1; i >= 0; --i) {
            vuobj::DimensionRecord r = dimension_at(base + DIMENSION_SIZE * i);
            // An inner fixed level is flattened into its parent's elements,
            // which leaves no place for a growing level beneath it.
            bool flattened_over_growing = i > 0 && r.growth_step == 0 && growing_below;
            // This is updated after the test above, which must see only the levels below this one.
            growing_below = growing_below || r.growth_step != 0;
            uint16_t base_type = r.element_type & VU_TYPE_BASE_MASK;
            bool valid = r.initial_size >= 0 && r.limit >= 0 && r.growth_step >= 0 && r.initial_size <= r.limit &&
                         base_type <= VU_TYPE_STRING && (r.element_type & ~(VU_TYPE_BASE_MASK | 0x30)) == 0 &&
                         (r.growth_step != 0 || r.limit > 0);
            // An innermost element is one pointer wide, and so is an element over a growing level.
            // Over a fixed level it is that level's whole block: with 4 strings below, each
            // element is 4 pointers wide, and a fixed level of 3 takes 12.
            int64_t element = inner == nullptr          ? static_cast<int64_t>(sizeof(VuString *))
                              : inner->growth_step != 0 ? static_cast<int64_t>(sizeof(VuArray *))
                                                        : inner_bytes;
            // A fixed level holds its whole limit at once.
            int64_t level_bytes =
                (r.growth_step == 0 ? int64_t{r.limit} : int64_t{r.initial_size}) * std::max<int64_t>(element, 1);
            // The size is checked at every level, so a large product is refused before the next
            // level multiplies it again. A negative size fails the validity test first and never
            // reaches the unsigned cast.
            if (!valid || flattened_over_growing || static_cast<uint64_t>(level_bytes) > budget_) {
                // The current level has no dimension yet, so freeing the inner chain releases all
                // that was built so far.
                free_dimensions(inner);
                outside_area(script_, "array dimension", static_cast<long>(base + DIMENSION_SIZE * i));
            }
            inner_bytes = r.growth_step == 0 ? int64_t{r.limit} * element : element;
            VuDimension *d = new_dimension(r.initial_size, r.limit, r.growth_step, inner, r.element_type);
            d->fixed_string_length = r.fixed_string_length;
            d->initialiser_stride = r.initialiser_stride;
            inner = d;
        }
        return inner;
    }

    // This is called before the memory is allocated. Since the amount is compared before it is
    // subtracted, the unsigned budget cannot wrap below 0.
    void spend(int64_t bytes, long where) {
        if (bytes < 0 || static_cast<uint64_t>(bytes) > budget_) outside_area(script_, "array size", where);
        budget_ -= bytes;
    }

    VuArray *new_array_checked(VuDimension *chain, uint32_t flags) {
        // An initial size of 0 gives index -1, for which grown_count returns 0 elements; the
        // header is charged all the same.
        spend(array_cost(chain, grown_count(chain, chain->initial_size - 1)), chain->initial_size);
        return new_array(chain, flags);
    }

    // A record is checked, grown to and copied in this order: allocation, elements or sub-arrays,
    // bitmap, highest index. Sub-arrays come back here one level deeper, and the depth test bounds
    // that recursion.
    void fill(VuArray *array, const vuobj::ArrayObjectRecord &record, int depth) {
        VuDimension *d = array->dimension;
        if (depth >= VU_MAX_ARRAY_LEVELS || record.allocated < 0 || record.allocated > d->limit)
            outside_area(script_, "array allocation", record.allocated);
        if (record.allocated > array->allocated) {
            if ((array->flags & VU_ARRAY_FIXED) != 0 && array->storage != nullptr)
                outside_area(script_, "array allocation", record.allocated);
            // The whole new size is charged, without giving back what the initial size had cost,
            // so the budget errs towards refusing.
            spend(array_cost(d, grown_count(d, record.allocated - 1)), record.allocated);
            grow_array(array, record.allocated - 1);
        }
        // An index of -1 is accepted and means that no element is set; otherwise the index must
        // lie within the allocated elements.
        if (record.highest_set < -1 || record.highest_set >= array->allocated)
            outside_area(script_, "array highest index", record.highest_set);

        // This position moves past the sub-array records or the element words, because the bitmap
        // follows directly after them.
        std::size_t at = record.storage;
        bool embedded = holds_embedded(d);
        if (embedded) {
            for (int32_t i = 0; i < record.allocated; ++i) {
                // The sub-array records lie one after the other, but each has its own storage
                // offset for its data. Their dimensions come from the parent's chain and are not
                // read again.
                vuobj::ArrayObjectRecord child = object_at(data_, at + OBJECT_SIZE * i);
                VuArray *slot =
                    *reinterpret_cast<VuArray **>(array->storage + static_cast<std::size_t>(i) * d->element_size);
                fill(slot, child, depth + 1);
            }
            at += OBJECT_SIZE * static_cast<std::size_t>(record.allocated);
        } else {
            // The storage offset of a sub-array has not been checked before this point. Capping it
            // at the data size keeps the subtraction from wrapping, and an offset past the end
            // leaves room for 0 elements.
            if (record.element_count < 0 || record.element_count > array->element_count ||
                static_cast<uint64_t>(record.element_count) * 4 > data_.size() - std::min(at, data_.size()))
                outside_area(script_, "array element count", record.element_count);
            bool strings = (array->element_type & VU_TYPE_BASE_MASK) == VU_TYPE_STRING;
            for (int32_t i = 0; i < record.element_count; ++i) {
                auto word = static_cast<int32_t>(image_word(data_, at + 4 * static_cast<std::size_t>(i)));
                if (!strings) {
                    int_elements(array)[i] = word;
                } else if (word != 0) {
                    VuString *text = string_constant(script_, word, "array string");
                    // The array holds its own reference to the constant, besides whatever the
                    // script holds.
                    retain_string(text);
                    string_elements(array)[i] = text;
                }
            }
            at += 4 * static_cast<std::size_t>(record.element_count);
        }
        copy_bitmap(array, record, at);
        array->highest_set = record.highest_set;
    }

    void copy_bitmap(VuArray *array, const vuobj::ArrayObjectRecord &record, std::size_t at) {
        uint32_t words = record.bitmap;
        if (at > data_.size() || words > (data_.size() - at) / 4)
            outside_area(script_, "array bitmap", static_cast<long>(words));
        // The file's word count has been checked by now, so a bad count is refused even for an
        // array that has no bitmap to fill.
        if (array->bitmap == nullptr || array->allocated == 0) return;
        // The file may hold more bitmap words than the array has room for; the surplus is ignored.
        uint32_t room = static_cast<uint32_t>(bitmap_words(array->dimension, array->allocated));
        for (uint32_t w = 0; w < words && w < room; ++w) array->bitmap[w] = image_word(data_, at + 4 * w);
    }

    ImageBytes data_;
    ImageBytes objects_;
    LoadedScript &script_;
    // The bytes that arrays may still take. It only goes down, over all arrays of the image.
    uint64_t budget_;
};

}  // namespace

void load_array_constants(const ObjectImage &image, LoadedScript &script) { ArrayBuilder(image, script).run(); }
