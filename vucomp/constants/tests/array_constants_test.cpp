// Array constants: dimension rules, literals with repeats filled against a
// declared array or default levels, the file form of a two-dimensional
// constant (objects, data, bitmaps) and its byte-swapped twin.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vucomp/constants/array_constants.h"

namespace {

class ArrayConstants : public testing::Test {
protected:
    void SetUp() override { reset_array_constants(); }
    void TearDown() override { reset_array_constants(); }
};

// A declared chain from (initial, limit, step) per level, outermost first.
struct Shape {
    int32_t initial, limit, step;
};
std::unique_ptr<Dimension> declared(std::initializer_list<Shape> shapes, uint16_t base) {
    std::unique_ptr<Dimension> chain;
    for (const Shape &s : shapes) {
        auto level = new_dimension(s.initial, s.limit, s.step, nullptr, base);
        if (!chain)
            chain = std::move(level);
        else
            add_array_level(chain.get(), std::move(level));
    }
    return chain;
}
constexpr int32_t NG = VU_DIM_NOT_GIVEN;

template <typename Record>
Record record_at(const ArrayData &data, uint32_t offset) {
    Record record;
    EXPECT_LE(offset + sizeof record, data.size());
    std::memcpy(&record, data.data() + offset, sizeof record);
    return record;
}

uint32_t word_at(const ArrayData &data, uint32_t offset) { return record_at<uint32_t>(data, offset); }

TEST_F(ArrayConstants, DimensionRules) {
    struct Case {
        Shape given;
        int32_t initial, limit, step;
    } cases[] = {
        {{NG, NG, NG}, 0, VU_DIM_NO_LIMIT, 16},  // []
        {{NG, 5, NG}, 5, 5, 0},                  // [5]: fixed
        {{5, NG, NG}, 5, VU_DIM_NO_LIMIT, 16},   // [5 ..]
        {{5, 10, NG}, 5, 10, 16},                // [5 .. 10]
        {{NG, 10, 4}, 0, 10, 4},                 // [..10, 4]
        {{2, NG, 3}, 2, VU_DIM_NO_LIMIT, 3},
    };
    for (const Case &c : cases) {
        auto d = new_dimension(c.given.initial, c.given.limit, c.given.step, nullptr, VU_TYPE_INT);
        EXPECT_EQ(d->initial_size, c.initial);
        EXPECT_EQ(d->limit, c.limit);
        EXPECT_EQ(d->growth_step, c.step);
    }

    // int [3][4]: the fixed inner level is flattened into 16-byte elements,
    // and the outer bitmap holds one inner bitmap per element.
    auto fixed2 = declared({{NG, 3, NG}, {NG, 4, NG}}, VU_TYPE_INT);
    EXPECT_EQ(fixed2->element_type, 0x10);
    EXPECT_EQ(fixed2->element_size, 16);
    EXPECT_EQ(fixed2->bitmap_words, 3);
    EXPECT_EQ(fixed2->inner->element_type, VU_TYPE_INT);
    EXPECT_EQ(fixed2->inner->element_size, 4);
    EXPECT_EQ(fixed2->inner->bitmap_words, 1);
    EXPECT_EQ(bitmap_words(*fixed2, 3), 3u);
    // string [][5]: growable outer over a fixed inner level.
    auto grow_fixed = declared({{NG, NG, NG}, {NG, 5, NG}}, VU_TYPE_STRING);
    EXPECT_EQ(grow_fixed->element_type, 0x11);
    EXPECT_EQ(grow_fixed->element_size, 20);
    EXPECT_EQ(bitmap_words(*grow_fixed, 4), 4u);
    // string [2][]: embedded array objects below a fixed level.
    auto fixed_grow = declared({{NG, 2, NG}, {NG, NG, NG}}, VU_TYPE_STRING);
    EXPECT_EQ(fixed_grow->element_size, 44);
    EXPECT_EQ(fixed_grow->bitmap_words, 1);
    EXPECT_EQ(bitmap_words(*fixed_grow->inner, 40), 2u);
    auto three = declared({{NG, NG, NG}, {NG, NG, NG}, {NG, NG, NG}}, VU_TYPE_INT);
    EXPECT_EQ(dimension_levels(three.get()), 3);
    EXPECT_EQ(find_dimension(three.get(), 0x20), three.get());
    EXPECT_EQ(find_dimension(three.get(), VU_TYPE_INT), three->inner->inner.get());
    EXPECT_EQ(find_dimension(three.get(), 0x30), nullptr);
}

// An array declared [5] with { 1 : * } holds five 1s; with { 1, 2 } it
// holds 1 and 2 and three unset elements.
TEST_F(ArrayConstants, RepeatsAgainstADeclaredArray) {
    auto chain = declared({{NG, 5, NG}}, VU_TYPE_INT);
    set_literal_target(chain.get(), "a");
    CompilerArray *all = new_literal_array(VU_TYPE_INT);
    set_elements(all, 1, -1);
    CompilerArray *two = new_literal_array(VU_TYPE_INT);
    set_elements(two, 1, 1);
    set_elements(two, 2, 1);
    // '*' fills the rest up to the initial size, and adds nothing once it
    // is reached.
    set_elements(two, 3, -1);
    set_elements(all, 9, -1);
    clear_literal_target();

    EXPECT_EQ(all->highest_set, 4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(element_word(*all, i), 1);
        EXPECT_TRUE(element_is_set(*all, i));
    }
    EXPECT_EQ(two->allocated, 5);
    EXPECT_EQ(two->highest_set, 4);
    EXPECT_EQ(element_word(*two, 0), 1);
    EXPECT_EQ(element_word(*two, 1), 2);
    EXPECT_EQ(element_word(*two, 2), 3);
    EXPECT_EQ(array_name(*two), "a");
}

TEST_F(ArrayConstants, ListWithoutRepeatLeavesElementsUnset) {
    auto chain = declared({{NG, 5, NG}}, VU_TYPE_INT);
    set_literal_target(chain.get(), "a");
    CompilerArray *two = new_literal_array(VU_TYPE_INT);
    clear_literal_target();
    set_elements(two, 1, 1);
    set_elements(two, 2, 1);
    EXPECT_EQ(two->allocated, 5);
    EXPECT_EQ(two->highest_set, 1);
    EXPECT_EQ(two->bitmap, (std::vector<uint32_t, CompilerAllocator<uint32_t>>{0x3}));

    make_array_constant(two);
    // A fixed array keeps all five elements in the file.
    const VuArrayObjectRecord &object = array_constant_object(-1);
    EXPECT_EQ(object.allocated, 5);
    EXPECT_EQ(object.element_count, 5);
    EXPECT_EQ(object.highest_set, 1);
    EXPECT_EQ(object.flags & VU_ARRAY_FIXED, VU_ARRAY_FIXED);
    EXPECT_EQ(array_data().size(), 32u + 5 * 4 + 4);
}

// A growable array grows by its step and is written only as far as its
// highest set index.
TEST_F(ArrayConstants, GrowableLiteralIsTrimmedInTheFile) {
    CompilerArray *list = new_literal_array(VU_TYPE_INT);
    set_elements(list, 7, 40);
    set_elements(list, 8, 1);
    EXPECT_EQ(list->allocated, 48);
    EXPECT_EQ(list->highest_set, 40);
    EXPECT_EQ(array_name(*list), "INTERNAL");
    EXPECT_EQ(make_array_constant(list), -1);
    const VuArrayObjectRecord &object = array_constant_object(-1);
    EXPECT_EQ(object.allocated, 41);
    EXPECT_EQ(object.element_count, 41);
    EXPECT_EQ(object.bitmap, 2u);
    EXPECT_EQ(object.storage, 32u);
    const ArrayData &data = array_data();
    ASSERT_EQ(data.size(), 32u + 41 * 4 + 2 * 4);
    EXPECT_EQ(word_at(data, 32 + 39 * 4), 7u);
    EXPECT_EQ(word_at(data, 32 + 40 * 4), 8u);
    EXPECT_EQ(word_at(data, 32 + 41 * 4), 0xffffffffu);
    EXPECT_EQ(word_at(data, 32 + 42 * 4), 0x1ffu);
}

// int a[2][3] = { { 7, 8 : 2 } : 2 }: both rows 7 8 8, flattened into
// the outer level's storage with one bitmap word per row.
TEST_F(ArrayConstants, TwoDimensionalFixedConstantWithRepeat) {
    auto chain = declared({{NG, 2, NG}, {NG, 3, NG}}, VU_TYPE_INT);
    set_literal_target(chain.get(), "grid");
    CompilerArray *row = new_literal_array(VU_TYPE_INT);
    set_elements(row, 7, 1);
    set_elements(row, 8, 2);
    CompilerArray *grid = new_literal_array(0x10);
    clear_literal_target();
    set_elements(grid, row, 2);
    release_array(row);

    EXPECT_EQ(empty_array_constant_index(), -1);
    EXPECT_EQ(make_array_constant(grid), -2);
    EXPECT_EQ(empty_array_constant_index(), -1);
    ASSERT_EQ(array_constant_count(), 2u);

    const ArrayData &data = array_data();
    const uint32_t base = 32;  // after the empty constant's single dimension record
    const VuArrayObjectRecord &object = array_constant_object(-2);
    EXPECT_EQ(object.storage, base + 64);
    EXPECT_EQ(object.bitmap, 2u);
    EXPECT_EQ(object.allocated, 2);
    EXPECT_EQ(object.element_count, 6);
    EXPECT_EQ(object.highest_set, 1);
    EXPECT_EQ(object.element_type, VU_TYPE_INT);
    EXPECT_EQ(object.parent_index, -1);
    EXPECT_EQ(object.dimension, 0u);
    EXPECT_EQ(object.parent, 0u);
    EXPECT_EQ(object.flags, VU_ARRAY_FIXED | VU_ARRAY_STORAGE);
    ASSERT_EQ(data.size(), base + 64 + 6 * 4 + 2 * 4);

    // Dimension records outermost first, immediately before the elements.
    auto outer = record_at<VuArrayDimensionRecord>(data, object.storage - 64);
    auto inner = record_at<VuArrayDimensionRecord>(data, object.storage - 32);
    EXPECT_EQ(outer.initial_size, 2);
    EXPECT_EQ(outer.limit, 2);
    EXPECT_EQ(outer.growth_step, 0);
    EXPECT_EQ(outer.element_size, 12);
    EXPECT_EQ(outer.bitmap_words, 2);
    EXPECT_EQ(outer.element_type, 0x10);
    EXPECT_EQ(outer.inner, 0u);
    EXPECT_EQ(inner.limit, 3);
    EXPECT_EQ(inner.element_size, 4);
    EXPECT_EQ(inner.element_type, VU_TYPE_INT);
    EXPECT_EQ(inner.bitmap_words, 1);
    const uint32_t expected_words[] = {7, 8, 8, 7, 8, 8, 0x7, 0x7};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(word_at(data, object.storage + 4 * i), expected_words[i]) << i;
}

// Lists of string lists without a declared array: default levels, so the
// rows are embedded array objects, each with the offset of its own data.
// The swapped twin swaps words, but the 16-bit fields by themselves.
TEST_F(ArrayConstants, EmbeddedRowsAndTheSwappedTwin) {
    CompilerArray *first = new_literal_array(VU_TYPE_STRING);
    set_elements(first, 5, 1);
    set_elements(first, 6, 3);
    CompilerArray *second = new_literal_array(VU_TYPE_STRING);
    set_elements(second, 9, 1);
    CompilerArray *table = new_literal_array(0x11, first);
    set_elements(table, first, 1);
    set_elements(table, second, 1);
    table->owner = "names";
    EXPECT_EQ(array_name(*table->elements[1]), "names[1]");
    EXPECT_EQ(make_array_constant(table), -1);

    const ArrayData &data = array_data();
    const VuArrayObjectRecord &object = array_constant_object(-1);
    EXPECT_EQ(object.storage, 64u);
    EXPECT_EQ(object.allocated, 2);
    EXPECT_EQ(object.element_count, 2);
    EXPECT_EQ(object.bitmap, 1u);
    EXPECT_EQ(object.element_type, 0x11);
    // Two element objects, the outer bitmap word, then each row's words and
    // bitmap.
    ASSERT_EQ(data.size(), 64u + 2 * 44 + 4 + (4 * 4 + 4) + (4 + 4));
    auto row0 = record_at<VuArrayObjectRecord>(data, 64);
    auto row1 = record_at<VuArrayObjectRecord>(data, 64 + 44);
    EXPECT_EQ(row0.storage, 156u);
    EXPECT_EQ(row0.allocated, 4);
    EXPECT_EQ(row0.highest_set, 3);
    EXPECT_EQ(row0.bitmap, 1u);
    EXPECT_EQ(row0.parent_index, 0);
    EXPECT_EQ(row0.element_type, VU_TYPE_STRING);
    EXPECT_EQ(row1.storage, 176u);
    EXPECT_EQ(row1.allocated, 1);
    EXPECT_EQ(row1.parent_index, 1);
    EXPECT_EQ(word_at(data, 156), 5u);
    EXPECT_EQ(word_at(data, 168), 6u);
    EXPECT_EQ(word_at(data, 172), 0xfu);
    EXPECT_EQ(word_at(data, 176), 9u);
    EXPECT_EQ(word_at(data, 180), 0x1u);

    ArrayData swapped = array_data_swapped();
    ASSERT_EQ(swapped.size(), data.size());
    // Dimension word 5: element type 0x11 and fixed length 0, each 16-bit
    // field swapped in place.
    const uint8_t dim_word5[] = {0x00, 0x11, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(swapped.data() + 20, dim_word5, 4), 0);
    EXPECT_EQ(word_at(swapped, 0), vu_swap32(0u));
    EXPECT_EQ(word_at(swapped, 8), vu_swap32(16u));  // growth step
    // Element object: words swapped, element type at 40 swapped alone.
    EXPECT_EQ(word_at(swapped, 64 + 20), vu_swap32(156u));
    const uint8_t type_bytes[] = {0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(swapped.data() + 64 + 40, type_bytes, 4), 0);
    EXPECT_EQ(word_at(swapped, 156), vu_swap32(5u));
    VuArrayObjectRecord back = byte_swapped(record_at<VuArrayObjectRecord>(swapped, 64));
    EXPECT_EQ(std::memcmp(&back, &row0, sizeof back), 0);
}

TEST_F(ArrayConstants, EveryArrayVariableGetsItsOwnConstant) {
    auto chain = declared({{NG, NG, NG}}, VU_TYPE_INT);
    CompilerArray *a = new_array(*chain);
    CompilerArray *b = new_array(*chain);
    EXPECT_EQ(make_array_constant(a), -1);
    EXPECT_EQ(make_array_constant(b), -2);
    EXPECT_EQ(array_constant_object(-2).allocated, 0);
    EXPECT_EQ(array_constant_object(-2).storage, 64u);
    EXPECT_EQ(array_data().size(), 64u);
}

TEST(ArrayConstantsDeathTest, LiteralsThatDoNotFit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto ints = declared({{NG, 5, NG}}, VU_TYPE_INT);
    auto strings = declared({{NG, 3, NG}}, VU_TYPE_STRING);
    struct Case {
        const Dimension *target;
        uint16_t type;
        const char *expected;
    } cases[] = {
        {ints.get(), 0x10, "fatal 3/6/194: array constant for a: .* integer arrays"},
        {ints.get(), VU_TYPE_STRING, "fatal 3/6/198"},
        {strings.get(), VU_TYPE_INT, "fatal 3/6/197"},
        {strings.get(), 0x11, "fatal 3/6/195"},
        {strings.get(), 0x21, "fatal 3/6/196"},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(
            {
                set_literal_target(c.target, "a");
                new_literal_array(c.type);
            },
            testing::ExitedWithCode(255), c.expected);
    // A sixth item for an array declared [5].
    EXPECT_EXIT(
        {
            set_literal_target(ints.get(), "a");
            CompilerArray *list = new_literal_array(VU_TYPE_INT);
            set_elements(list, 1, 6);
        },
        testing::ExitedWithCode(255), "fatal 3/6/19: fixed size array a cannot grow");
    // Past the limit of a growable level.
    EXPECT_EXIT(
        {
            auto limited = declared({{2, 10, 4}}, VU_TYPE_INT);
            CompilerArray *list = new_array(*limited);
            set_elements(list, 1, 11);
        },
        testing::ExitedWithCode(255), "fatal 3/6/20: array INTERNAL cannot hold index 10; its limit is 10");
    // Storage that 32-bit sizes cannot hold makes the array too large, by
    // its name, whatever index it was growing to.
    EXPECT_EXIT(
        {
            auto huge = declared({{NG, 2147483647, NG}}, VU_TYPE_INT);
            new_array(*huge, "big");
        },
        testing::ExitedWithCode(255), "fatal 3/6/23: array big is too large");
    // So are fixed inner levels whose flattened elements pass that size;
    // the chain is built first and checked once the array has its name.
    EXPECT_EXIT(
        {
            auto grid = declared({{NG, NG, NG}, {NG, 100000, NG}, {NG, 100000, NG}}, VU_TYPE_INT);
            init_dimension(grid.get(), VU_TYPE_INT, "grid");
        },
        testing::ExitedWithCode(255), "fatal 3/6/23: array grid is too large");
    // A size past 2147483647 turns negative in 32 bits.
    EXPECT_EXIT(declared({{NG, -5, NG}}, VU_TYPE_INT), testing::ExitedWithCode(255),
                "fatal 3/6/20: array INTERNAL cannot hold index -5; its limit is -5");
    // An array stored where integers belong is the compiler's own fault.
    EXPECT_EXIT(
        {
            CompilerArray *list = new_literal_array(VU_TYPE_INT);
            set_elements(list, list, 1);
        },
        testing::ExitedWithCode(255), "fatal 3/9/18");
    // So is a row of another shape: [4] rows do not fit a [2][3] array.
    EXPECT_EXIT(
        {
            auto grid_shape = declared({{NG, 2, NG}, {NG, 3, NG}}, VU_TYPE_INT);
            auto row_shape = declared({{NG, 4, NG}}, VU_TYPE_INT);
            CompilerArray *grid = new_array(*grid_shape);
            set_elements(grid, new_array(*row_shape), 1);
        },
        testing::ExitedWithCode(255), "fatal 3/9/18: array elements of type 0x10 cannot take");
}

}  // namespace
