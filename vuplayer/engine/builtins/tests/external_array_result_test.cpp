// Arrays through call_external: a two-level array packed for the routine
// and read back after it, and an array result wrapped over the block the
// routine returns (fixed levels only).
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/builtins/c_array_conversions.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/external/call_external.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Laid out by rows: row 1 starts at index 3, so element (1, 0) is 4.
int32_t table_2x3[6] = {1, 2, 3, 4, 5, 6};
// The address travels as a long, which must be as wide as a pointer here.
long give_table() { return reinterpret_cast<long>(table_2x3); }
// Doubles a 2 x 3 block in place and returns the sum it saw.
long double_grid(int32_t *block) {
    // Adds each element before doubling it, so the sum is that of the values passed in: 1 to 6
    // give 21.
    long sum = 0;
    for (int k = 0; k < 6; ++k) {
        sum += block[k];
        block[k] *= 2;
    }
    return sum;
}

class ExternalArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        reset_stack(m_);
    }
    void TearDown() override { free_stack(m_); }

    // Builds what a call needs: the routine's record with its argument codes packed five to a
    // word, and a variable whose value is the address of that record.
    VuVariable *routine(void *address, std::vector<uint32_t> codes, uint16_t result_type) {
        VuExternalRoutine &r = routines_.emplace_back();
        r.address = address;
        r.has_arguments = true;
        r.argc = static_cast<uint16_t>(codes.size());
        r.arg_types.assign((codes.size() + 4) / 5 + 1, 0);
        for (std::size_t i = 0; i < codes.size(); ++i) r.arg_types[i / 5] |= codes[i] << (6 * (i % 5));
        VuVariable &v = variables_.emplace_back();
        v.name = "routine";
        v.type = result_type;
        v.flags = VU_VAR_REFERENCE | VU_VAR_FUNCTION;
        v.value = vu_word_of(&r);
        return &v;
    }
    // The instruction's operands are two cells, the routine's variable and the argument count. n
    // must match the number of words the test has pushed.
    void call(VuVariable *routine, uint32_t n) {
        cells_[0].pointer = routine;
        cells_[1].word = n;
        m_.script.code = cells_;
        m_.script.code_cells = 2;
        m_.pc = 0;
        op_call_external(m_);
    }
    static int32_t at(VuArray *a, int32_t i, int32_t j) {
        VuArray *row = element_array(a, i, false);
        int32_t value = *static_cast<int32_t *>(element_ref(row, j, false));
        // The row may be a temporary view, so the value is copied out before it is freed.
        free_temp_array(row);
        return value;
    }

    VuMachine m_;
    // Deques, because the variable holds the record's address and the tests hold the variable's;
    // adding to the end of a deque leaves earlier elements where they are, while a vector could
    // move them.
    std::deque<VuExternalRoutine> routines_;
    std::deque<VuVariable> variables_;
    VuCodeCell cells_[2] = {};
};

TEST_F(ExternalArrayTest, TwoLevelArrayGoesAsOneBlockAndComesBack) {
    VuDimension *inner = new_dimension(-1, 3, -1, nullptr, VU_TYPE_INT);
    VuArray *grid = new_array(new_dimension(0, 10, 2, inner, VU_TYPE_INT | VU_TYPE_ARRAY_LEVEL), 0);
    for (int32_t i = 0; i < 2; ++i) {
        VuArray *row = element_array(grid, i, true);
        // Fills the grid with 1 to 6 by rows: (1, 2) gets 1 * 3 + 2 + 1 = 6, which the routine
        // doubles to 12.
        for (int32_t j = 0; j < 3; ++j) *static_cast<int32_t *>(element_ref(row, j, true)) = i * 3 + j + 1;
        free_temp_array(row);
    }
    push_value(m_, vu_word_of(grid));
    call(routine(reinterpret_cast<void *>(&double_grid), {0x20}, VU_TYPE_INT), 1);
    EXPECT_EQ(vu_int(pop_value(m_)), 21);
    EXPECT_EQ(at(grid, 0, 0), 2);
    EXPECT_EQ(at(grid, 1, 2), 12);
    // The flag is clear after the read back, so a later conversion packs the elements afresh
    // instead of reusing the old block.
    EXPECT_EQ(grid->flags & VU_ARRAY_C_BLOCK_CURRENT, 0u);
    free_array_all(grid);
}

TEST_F(ExternalArrayTest, ArrayResultIsWrappedOverTheReturnedBlock) {
    VuVariable *give = routine(reinterpret_cast<void *>(&give_table), {}, VU_TYPE_INT | 0x20);
    // A reference to the record just added, so changes to its dimensions reach the variable built
    // above.
    VuExternalRoutine &r = routines_.back();
    VuExternalDimension outer{}, inner{};
    // Equal initial size and limit, with a growth step of 0, describe a fixed level: 2 rows of 3.
    outer.initial_size = outer.limit = 2;
    inner.initial_size = inner.limit = 3;
    r.dimensions = {outer, inner};
    call(give, 0);
    VuArray *result = vu_ptr<VuArray>(pop_value(m_));
    EXPECT_EQ(at(result, 1, 0), 4);
    EXPECT_EQ(at(result, 0, 2), 3);
    EXPECT_TRUE(array_is_temporary(result));
    // Frees the wrapper alone; the table is static storage and must keep its contents.
    free_array(result);
    EXPECT_EQ(table_2x3[5], 6);  // the routine's block stays the routine's

    r.dimensions[1].growth_step = 4;  // a growing level has no fixed C shape
    EXPECT_THROW(call(give, 0), FatalExit);
}

}  // namespace
