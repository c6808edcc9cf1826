// VU arrays: dimension defaults, growth by steps, the read checks, fixed
// arrays, views of fixed inner levels sharing their parent's bitmap,
// embedded growing levels, names for messages, copying and release.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/values/vu_array.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Lets a test run calls that end in a fatal error: SetUp installs throw_fatal_exit as the exit
// handler, and error_of catches the FatalExit and hands back what was written to stderr until
// then.
class VuArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
    }
    // The identity in the error line the call ended with, "" when it did not end.
    template <typename F>
    std::string error_of(F call) {
        ::testing::internal::CaptureStderr();
        // Tells a call that ended from one that only wrote to stderr and returned; the second
        // gives "", so an error check on it fails.
        bool ended = false;
        try {
            call();
        } catch (const FatalExit &) {
            ended = true;
        }
        // Reached on both paths, because gtest allows one stderr capture at a time and the next
        // error_of would fail with this one still open.
        std::string text = ::testing::internal::GetCapturedStderr();
        return ended ? text : "";
    }
    // The variable that array_name finds at the top of the parent chain; tests set it as an
    // array's parent so that messages say "grid".
    VuVariable owner{"grid", 0, 0, 0};
};

// The call sits in a lambda that captures by reference, so it may use the test's locals. The id is
// searched as a substring, which lets a test check the bare message number or the text after it as
// well.
#define EXPECT_ERROR(id, call)                                 \
    do {                                                       \
        std::string text_ = error_of([&] { call; });           \
        EXPECT_NE(text_.find(id), std::string::npos) << text_; \
    } while (0)

// Checks what new_dimension fills in for arguments left at -1, then the sizes derived for a
// growing level over a fixed one.
TEST_F(VuArrayTest, DimensionDefaults) {
    struct Case {
        int32_t initial, limit, step;
        int32_t want_initial, want_limit, want_step;
    } cases[] = {
        {-1, 10, -1, 10, 10, 0},       // a limit alone: fixed
        {-1, -1, -1, 0, INT_MAX, 16},  // nothing: grows by 16 without limit
        {5, -1, -1, 5, INT_MAX, 16},
        {-1, 100, 4, 0, 100, 4},
    };
    for (const Case &c : cases) {
        VuDimension *d = new_dimension(c.initial, c.limit, c.step, nullptr, VU_TYPE_INT);
        EXPECT_EQ(d->initial_size, c.want_initial);
        EXPECT_EQ(d->limit, c.want_limit);
        EXPECT_EQ(d->growth_step, c.want_step);
        EXPECT_EQ(d->element_size, 4);
        free_dimensions(d);
    }
    // 40 strings need (40 + 31) / 32 = 2 bitmap words. The outer level stores its rows flattened,
    // so 3 rows need 3 * 2 = 6 words.
    VuDimension *inner = new_dimension(-1, 40, -1, nullptr, VU_TYPE_STRING);
    VuDimension *outer = new_dimension(-1, -1, -1, inner, VU_TYPE_STRING | 0x10);
    EXPECT_EQ(inner->bitmap_words, 2);
    EXPECT_EQ(outer->element_size, static_cast<int32_t>(40 * sizeof(VuString *)));
    EXPECT_EQ(bitmap_words(outer, 3), 6);
    EXPECT_EQ(find_dimension(outer, VU_TYPE_STRING), inner);
    EXPECT_EQ(array_of_type(outer), VU_TYPE_STRING | 0x20);
    // The copy has an inner level of its own, which is why both chains are freed separately below.
    VuDimension *copy = copy_dimensions(outer);
    EXPECT_NE(copy->inner, inner);
    EXPECT_EQ(copy->inner->limit, 40);
    free_dimensions(copy);
    free_dimensions(outer);
    // The level check comes before the allocation in new_dimension, so the refused call leaves
    // nothing to free.
    EXPECT_ERROR("VUP-36-018", new_dimension(-1, -1, -1, nullptr, 0x30));
}

// Reads of a growing array are checked against the highest index set, not against the room
// allocated.
TEST_F(VuArrayTest, GrowableArrayChecksReadsAgainstWhatWasSet) {
    VuDimension *d = new_dimension(0, 100, 16, nullptr, VU_TYPE_INT);
    VuArray *a = new_array(d, 0);
    a->parent = &owner;
    // With a step of 16, index 40 needs three steps: (40 / 16 + 1) * 16 = 48 elements.
    store_element(a, 40, 7);
    EXPECT_EQ(a->allocated, 48);
    EXPECT_EQ(a->highest_set, 40);
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(a, 40, false)), 7);
    EXPECT_ERROR("VUP-36-028: array grid: element 39 was never set", element_ref(a, 39, false));
    // Element 41 has storage, as 48 are allocated, but lies above the highest index set and so
    // gives 27 rather than 28.
    EXPECT_ERROR("VUP-36-027", element_ref(a, 41, false));
    EXPECT_ERROR("VUP-36-026", element_ref(a, -1, false));
    // Whole steps would give (99 / 16 + 1) * 16 = 112 elements, which the limit cuts to 100.
    store_element(a, 99, 1);
    EXPECT_EQ(a->allocated, 100);  // capped at the limit
    EXPECT_ERROR("VUP-36-020", store_element(a, 100, 1));
    EXPECT_ERROR("VUP-36-020", store_element(a, -5, 1));
    free_array_all(a);
}

// A limit alone makes the level fixed, and new_array allocates all 10 elements at once.
TEST_F(VuArrayTest, FixedArraysCannotGrowAndReadsStopAtTheLimit) {
    VuArray *a = new_array(new_dimension(-1, 10, -1, nullptr, VU_TYPE_INT), 0);
    a->parent = &owner;
    EXPECT_EQ(a->allocated, 10);
    EXPECT_NE(a->flags & VU_ARRAY_FIXED, 0u);
    store_element(a, 9, 3);
    store_element(a, 2, 4);  // below the highest: fixed arrays read by bit, not by highest
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(a, 2, false)), 4);
    // Index 10 is past the allocation, so the store tries to grow the array and is refused for its
    // fixed size before the limit is looked at.
    EXPECT_ERROR("VUP-36-019: array grid has a fixed size", store_element(a, 10, 1));
    EXPECT_ERROR("VUP-36-026", element_ref(a, 10, false));
    EXPECT_ERROR("VUP-36-028", element_ref(a, 5, false));
    free_array_all(a);
}

// A row of a fixed inner level has no storage of its own: a write through one view must be seen by
// the next view of the same row.
TEST_F(VuArrayTest, ViewsOfFixedInnerLevelsShareStorageAndBits) {
    // string grid[...][4]
    VuDimension *inner = new_dimension(-1, 4, -1, nullptr, VU_TYPE_STRING);
    VuArray *a = new_array(new_dimension(-1, -1, -1, inner, VU_TYPE_STRING | 0x10), 0);
    a->parent = &owner;
    VuString *s = new_string_copy("cell");
    // Asking for the row in write mode already grows the outer level and raises its highest index
    // to 2, before anything is stored in the row.
    VuArray *row = element_array(a, 2, true);
    EXPECT_NE(row->flags & VU_ARRAY_VIEW, 0u);
    store_element(row, 3, vu_word_of(s));
    EXPECT_STREQ(array_name(row), "grid[2]");
    // Only the view goes here; the string stays held once by the parent's storage.
    free_temp_array(row);
    EXPECT_EQ(s->ref_count, 1u);
    EXPECT_EQ(a->highest_set, 2);
    VuArray *again = element_array(a, 2, false);
    EXPECT_EQ(again->highest_set, 3);  // from the shared bitmap
    EXPECT_EQ(*static_cast<VuString **>(element_ref(again, 3, false)), s);
    EXPECT_ERROR("VUP-36-028: array grid[2]: element 1", element_ref(again, 1, false));
    free_temp_array(again);
    EXPECT_ERROR("VUP-36-026", element_array(a, -1, false));
    free_array_all(a);  // releases the string
}

// The middle level grows, so each plane is an object of its own; lines are views into a plane's
// storage.
TEST_F(VuArrayTest, EmbeddedGrowingLevelsAndTheirNames) {
    // int cube[][][4]: the middle level grows, the inner is fixed
    VuDimension *d3 = new_dimension(-1, 4, -1, nullptr, VU_TYPE_INT);
    VuDimension *d2 = new_dimension(0, -1, 2, d3, 0x10);
    VuDimension *d1 = new_dimension(0, -1, 2, d2, 0x20);
    VuArray *cube = new_array(d1, 0);
    cube->parent = &owner;
    // Index 2 with a step of 2 allocates four slots, each with an empty plane object.
    VuArray *plane = element_array(cube, 2, true);
    EXPECT_EQ(plane->flags & VU_ARRAY_VIEW, 0u);  // an embedded object
    VuArray *line = element_array(plane, 3, true);
    store_element(line, 1, 11);
    EXPECT_STREQ(array_name(line), "grid[2][3]");
    free_temp_array(line);
    // Growing the outer level keeps the embedded object where it is.
    element_array(cube, 30, true);
    // Index 30 reallocates the outer storage to 32 slots, but what moves are the addresses of the
    // planes, not the planes.
    EXPECT_EQ(element_array(cube, 2, false), plane);
    EXPECT_STREQ(array_name(plane), "grid[2]");
    VuArray *read = element_array(plane, 3, false);
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(read, 1, false)), 11);
    free_temp_array(read);
    // Without an owning variable the name starts with INTERNAL and the subscripts stay.
    cube->parent = nullptr;
    EXPECT_STREQ(array_name(plane), "INTERNAL[2]");
    free_array_all(cube);
}

// Unset elements must stay unset in the copy, and each copied string gains one holder.
TEST_F(VuArrayTest, AssignAndAppendCopyElementsAndBits) {
    VuArray *a = new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_STRING), 0);
    VuArray *b = new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_STRING), 0);
    VuString *x = new_string_copy("x");
    store_element(a, 0, vu_word_of(x));
    store_element(a, 2, vu_word_of(x));
    // Elements 0 and 2 are copied, so x goes from two holders to four.
    assign_array(b, a);
    EXPECT_EQ(b->highest_set, 2);
    EXPECT_TRUE(element_is_set(b, 2));
    EXPECT_FALSE(element_is_set(b, 1));
    EXPECT_EQ(x->ref_count, 4u);
    // The count of 3 is taken before copying, so elements 0 to 2 land on 3 to 5 and the hole at 1
    // reappears at 4.
    append_array(b, b);  // onto itself
    EXPECT_EQ(b->highest_set, 5);
    EXPECT_TRUE(element_is_set(b, 3));
    EXPECT_FALSE(element_is_set(b, 4));
    EXPECT_EQ(x->ref_count, 6u);

    VuArray *ints = new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_INT), 0);
    VuArray *more = new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_INT), 0);
    for (int i = 0; i < 40; ++i) store_element(ints, i, i * i);
    // Target index 32 is the last of the 30 and comes from source index 5 + 29 = 34.
    copy_elements(more, 3, ints, 5, 30);
    EXPECT_EQ(more->highest_set, 32);
    EXPECT_EQ(*static_cast<int32_t *>(element_ref(more, 32, false)), 34 * 34);
    EXPECT_FALSE(element_is_set(more, 2));
    free_array_all(ints);
    free_array_all(more);
    free_array_all(a);
    EXPECT_EQ(x->ref_count, 4u);
    free_array_all(b);  // frees x with its last holder
}

// The keep flag outweighs the plain temporary flag, so free_temp_array leaves such an array
// usable.
TEST_F(VuArrayTest, TemporariesAndViewsAreFreedOnlyWhenTheyShouldBe) {
    VuArray *kept = new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_INT), VU_ARRAY_TEMPORARY | VU_ARRAY_KEEP);
    EXPECT_FALSE(array_is_temporary(kept));
    free_temp_array(kept);  // stays
    store_element(kept, 0, 1);
    // The temporary gets its own copy of the dimensions, so freeing it leaves those of the kept
    // array intact.
    VuArray *temp = new_temporary_array_like(kept);
    EXPECT_TRUE(array_is_temporary(temp));
    free_temp_array(temp);
    free_array_all(kept);
}

}  // namespace
