// VU arrays as C blocks: row-major packing of two-level arrays with growing
// and fixed levels, extents over ragged sub-arrays, reuse of a current
// block, values written by a routine coming back, and arrays over a block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/builtins/c_array_conversions.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

class CArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
    }
    template <typename F>
    std::string error_of(F call) {
        ::testing::internal::CaptureStderr();
        bool ended = false;
        try {
            call();
        } catch (const FatalExit &) {
            ended = true;
        }
        std::string text = ::testing::internal::GetCapturedStderr();
        return ended ? text : "";
    }
    static void set_int(VuArray *a, int32_t i, int32_t j, int32_t value) {
        VuArray *row = element_array(a, i, true);
        *static_cast<int32_t *>(element_ref(row, j, true)) = value;
        free_temp_array(row);
    }
    static int32_t get_int(VuArray *a, int32_t i, int32_t j) {
        VuArray *row = element_array(a, i, false);
        int32_t value = *static_cast<int32_t *>(element_ref(row, j, false));
        free_temp_array(row);
        return value;
    }
    static void set_string(VuArray *a, int32_t i, const char *text) {
        VuString *s = new_string_copy(text);
        retain_string(s);
        *static_cast<VuString **>(element_ref(a, i, true)) = s;
    }
};

// Growing outer and inner levels: the inner extent is the longest row, so
// shorter rows are padded with zeros at their place in the block.
TEST_F(CArrayTest, RaggedGrowingRowsPackRowMajor) {
    VuDimension *inner = new_dimension(0, 100, 4, nullptr, VU_TYPE_INT);
    VuArray *a = new_array(new_dimension(0, 100, 4, inner, VU_TYPE_INT | VU_TYPE_ARRAY_LEVEL), 0);
    set_int(a, 0, 0, 1);
    set_int(a, 0, 1, 2);
    set_int(a, 1, 0, 3);
    set_int(a, 2, 2, 9);
    int32_t extents[VU_MAX_ARRAY_LEVELS];
    ASSERT_EQ(c_extent(a, extents), 2);
    EXPECT_EQ(extents[0], 3);
    EXPECT_EQ(extents[1], 3);
    auto *block = static_cast<int32_t *>(to_c_array(a));
    const int32_t want[] = {1, 2, 0, 3, 0, 0, 0, 0, 9};
    EXPECT_EQ(std::memcmp(block, want, sizeof want), 0);
    EXPECT_EQ(to_c_array(a), block);  // still current: the same block

    block[4] = 44;  // what a routine leaves behind
    from_c_array(a);
    EXPECT_EQ(get_int(a, 1, 1), 44);
    EXPECT_EQ(get_int(a, 1, 2), 0);  // padding counts as set now
    EXPECT_EQ(a->flags & VU_ARRAY_C_BLOCK_CURRENT, 0u);
    free_array_all(a);
}

// A fixed inner level is flattened into its parent: its extent is its size
// whatever was set, and a growing outer level packs only its used rows.
TEST_F(CArrayTest, FixedInnerLevelUsesItsSize) {
    VuDimension *inner = new_dimension(-1, 3, -1, nullptr, VU_TYPE_INT);
    VuArray *a = new_array(new_dimension(0, 10, 2, inner, VU_TYPE_INT | VU_TYPE_ARRAY_LEVEL), 0);
    set_int(a, 1, 2, 7);
    auto *block = static_cast<int32_t *>(to_c_array(a));
    const int32_t want[] = {0, 0, 0, 0, 0, 7};
    EXPECT_EQ(std::memcmp(block, want, sizeof want), 0);
    block[0] = 5;
    from_c_array(a);
    EXPECT_EQ(get_int(a, 0, 0), 5);
    EXPECT_EQ(get_int(a, 1, 2), 7);
    free_array_all(a);
}

// A one-level integer array is its own block; unset elements become 0 and
// count as set afterwards.
TEST_F(CArrayTest, OneLevelIntegersUseTheirStorage) {
    VuArray *a = new_array(new_dimension(0, 50, 8, nullptr, VU_TYPE_INT), 0);
    *static_cast<int32_t *>(element_ref(a, 2, true)) = 6;
    auto *block = static_cast<int32_t *>(to_c_array(a));
    EXPECT_EQ(static_cast<void *>(block), a->storage);
    EXPECT_EQ(block[0], 0);
    block[1] = 8;
    from_c_array(a);
    EXPECT_EQ(a->highest_set, 2);
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(a, 1, false)), 8);
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(a, 0, false)), 0);
    free_array_all(a);
}

// Strings go as text addresses (null for unset ones); a null left by the
// routine unsets the element, a new text becomes the element's own copy.
TEST_F(CArrayTest, StringElementsComeBackFromTheBlock) {
    VuArray *a = new_array(new_dimension(0, 10, 4, nullptr, VU_TYPE_STRING), 0);
    set_string(a, 0, "keep");
    set_string(a, 1, "drop");
    set_string(a, 3, "last");
    auto **texts = static_cast<char **>(to_c_array(a));
    EXPECT_STREQ(texts[0], "keep");
    EXPECT_EQ(texts[2], nullptr);
    char *kept = texts[0];
    char routine_text[] = "new";
    texts[1] = nullptr;
    texts[2] = routine_text;
    texts[3] = nullptr;
    from_c_array(a);
    EXPECT_EQ(string_elements(a)[0]->text, kept);
    EXPECT_FALSE(element_is_set(a, 1));
    EXPECT_TRUE(element_is_set(a, 2));
    std::strcpy(routine_text, "xyz");  // the element holds its own copy
    EXPECT_STREQ(string_elements(a)[2]->text, "new");
    EXPECT_EQ(a->highest_set, 2);
    free_array_all(a);
}

TEST_F(CArrayTest, BorrowedStorageIsItsOwnBlock) {
    int32_t data[4] = {1, 2, 3, 4};
    VuDimension *d = new_dimension(-1, 4, -1, nullptr, VU_TYPE_INT);
    VuArray *a = wrap_c_array(d, data);
    EXPECT_EQ(to_c_array(a), static_cast<void *>(data));
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(a, 3, false)), 4);
    EXPECT_EQ(a->highest_set, 3);
    free_array_all(a);
    EXPECT_EQ(data[2], 3);  // the routine's block is not ours to free
}

TEST_F(CArrayTest, WrappedTwoLevelStrings) {
    const char *texts[] = {"a", "b", "c", nullptr};
    VuDimension *inner = new_dimension(-1, 2, -1, nullptr, VU_TYPE_STRING);
    VuDimension *outer = new_dimension(-1, 2, -1, inner, VU_TYPE_STRING | VU_TYPE_ARRAY_LEVEL);
    VuArray *a = wrap_c_array(outer, const_cast<char **>(texts));
    VuArray *row = element_array(a, 1, false);
    EXPECT_STREQ(string_text(*static_cast<VuString **>(element_ref(row, 0, false))), "c");
    EXPECT_STREQ(string_text(*static_cast<VuString **>(element_ref(row, 1, false))), "");
    free_temp_array(row);
    free_array_all(a);
}

TEST_F(CArrayTest, GrowingDescriptorCannotBeWrapped) {
    int32_t data[1] = {0};
    VuDimension *d = new_dimension(0, 10, 2, nullptr, VU_TYPE_INT);
    EXPECT_NE(error_of([&] { wrap_c_array(d, data); }).find("VUP-39-023"), std::string::npos);
    free_dimensions(d);
}

}  // namespace
