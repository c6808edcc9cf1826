// call_external against a real library: integers and texts by value and by
// reference, a text result, an integer array as a C block, and the
// argument descriptions the compiler never writes.
#include "vuplayer/engine/external/call_external.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/external/external_library.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Runs op_call_external directly on a small machine, with routines taken from a real test library.
// A test pushes its arguments in order, routine() builds the routine variable with its packed
// argument codes, and call() lays out the two operands and starts the handler. The first lookup
// opens the library through library_, later ones reuse the handle, and TearDown closes it. Fatal
// errors throw FatalExit, so refused calls can be checked too.
class CallExternalTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        reset_stack(m_);
        library_.path = EXTERNAL_TEST_LIB;
    }
    void TearDown() override {
        free_stack(m_);
        close_library(library_.handle);
    }

    // A routine variable for the named C routine with the given argument
    // codes (none: no argument description).
    VuVariable *routine(const char *name, std::vector<uint32_t> codes, uint16_t result_type, bool has_result,
                        bool described = true) {
        // The deque does not move its elements when it grows, so the addresses stored in variables
        // and on the stack stay valid.
        VuExternalRoutine &r = routines_.emplace_back();
        std::string error;
        r.address = lookup_external_symbol(name, library_, false, &error);
        EXPECT_NE(r.address, nullptr) << error;
        r.has_arguments = described;
        r.argc = static_cast<uint16_t>(codes.size());
        // Five codes fit in a word; the count is rounded up and one word added, so no codes give
        // one word and two codes give two.
        r.arg_types.assign((codes.size() + 4) / 5 + 1, 0);
        // Each code takes six bits, lowest first: the second code starts at bit 6, and the sixth
        // opens the next word.
        for (std::size_t i = 0; i < codes.size(); ++i) r.arg_types[i / 5] |= codes[i] << (6 * (i % 5));
        VuVariable &v = variables_.emplace_back();
        v.name = name;
        v.type = result_type;
        v.flags = VU_VAR_REFERENCE | (has_result ? VU_VAR_FUNCTION : VU_VAR_PROCEDURE);
        v.value = vu_word_of(&r);
        return &v;
    }

    void call(VuVariable *routine, uint32_t n) {
        // Only the operands are laid out, routine variable first and then the count. The opcode is
        // absent because the handler is called directly with pc at its first operand.
        cells_[0].pointer = routine;
        cells_[1].word = n;
        m_.script.code = cells_;
        m_.script.code_cells = 2;
        m_.pc = 0;
        op_call_external(m_);
    }

    VuVariable *variable(uint16_t type, uint32_t flags, VuWord value) {
        VuVariable &v = variables_.emplace_back();
        v.name = "v";
        v.type = type;
        v.flags = flags;
        v.value = value;
        return &v;
    }

    VuMachine m_;
    VuLibrary library_;
    std::deque<VuExternalRoutine> routines_;
    std::deque<VuVariable> variables_;
    VuCodeCell cells_[2] = {};
};

TEST_F(CallExternalTest, IntegersAndTextsByValue) {
    push_value(m_, vu_word(2));
    push_value(m_, vu_word(-5));
    call(routine("ext_add", {0, 0}, VU_TYPE_INT, true), 2);
    // Two arguments went in and one result came out, so the stack holds a single cell.
    ASSERT_EQ(m_.top, 1u);
    EXPECT_EQ(vu_int(pop_value(m_)), -3);

    // A text the script still holds is copied before the routine may change it.
    VuString *held = new_string_copy("abc");
    // This reference stands for the script's own hold on the text; it is why the routine must get
    // a copy, and it is dropped at the end.
    retain_string(held);
    push_value(m_, vu_word_of(held));
    call(routine("ext_upcase", {1}, VU_TYPE_INT, false), 1);
    EXPECT_EQ(m_.top, 0u);
    EXPECT_STREQ(held->text, "abc");
    drop_string(held);

    // Nobody else holds this string, so the call itself has to release it.
    push_value(m_, vu_word_of(new_string_copy("four")));
    call(routine("ext_length", {1}, VU_TYPE_INT, true), 1);
    EXPECT_EQ(vu_int(pop_value(m_)), 4);

    call(routine("ext_greeting", {}, VU_TYPE_STRING, true, false), 0);
    auto *greeting = vu_ptr<VuString>(pop_value(m_));
    EXPECT_STREQ(greeting->text, "hello");
    EXPECT_NE(greeting->flags & VU_STRING_BORROWED, 0);
    release_string(greeting);
}

TEST_F(CallExternalTest, ReferencesComeBackAssigned) {
    // Starting unassigned shows that the call both stores the value and clears the flag.
    VuVariable *target = variable(VU_TYPE_INT, VU_VAR_NOT_ASSIGNED, 0);
    push_value(m_, vu_word_of(target));
    push_value(m_, vu_word(42));
    call(routine("ext_set_int", {2, 0}, VU_TYPE_INT, false), 2);
    EXPECT_EQ(vu_int(target->value), 42);
    EXPECT_EQ(target->flags & VU_VAR_NOT_ASSIGNED, 0u);

    VuVariable *text = variable(VU_TYPE_STRING, VU_VAR_NOT_ASSIGNED, 0);
    push_value(m_, vu_word_of(text));
    // The routine points the text elsewhere, so the value read below is the copy made by
    // take_back.
    call(routine("ext_point_text", {3}, VU_TYPE_INT, false), 1);
    auto *value = vu_ptr<VuString>(text->value);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->text, "from the library");
    EXPECT_EQ(text->flags & VU_VAR_NOT_ASSIGNED, 0u);

    // A routine that leaves the text null leaves the variable unassigned.
    push_value(m_, vu_word_of(text));
    // The variable now holds the text from the previous call, so this covers the way back from
    // assigned to unassigned.
    call(routine("ext_clear_text", {3}, VU_TYPE_INT, false), 1);
    EXPECT_EQ(text->value, 0);
    EXPECT_NE(text->flags & VU_VAR_NOT_ASSIGNED, 0u);
}

TEST_F(CallExternalTest, IntegerArrayAsCBlock) {
    VuArray *array = new_array(new_dimension(-1, 4, -1, nullptr, VU_TYPE_INT), 0);
    // The elements are 1 to 4, which makes the expected sum 10.
    for (int32_t i = 0; i < 4; ++i) *static_cast<int32_t *>(element_ref(array, i, true)) = i + 1;
    push_value(m_, vu_word_of(array));
    push_value(m_, vu_word(4));
    // 0x10 describes a one-level integer array; the second argument gives the routine its length.
    call(routine("ext_sum", {0x10, 0}, VU_TYPE_INT, true), 2);
    EXPECT_EQ(vu_int(pop_value(m_)), 10);
    free_array_all(array);
}

// String elements go as a block of text pointers; what the routine puts
// there comes back as the array's own copies.
TEST_F(CallExternalTest, StringArrayAsBlockOfTexts) {
    VuArray *array = new_array(new_dimension(-1, 2, -1, nullptr, VU_TYPE_STRING), 0);
    const char *texts[] = {"ab", "cde"};
    for (int32_t i = 0; i < 2; ++i) {
        VuString *s = new_string_copy(texts[i]);
        retain_string(s);
        *static_cast<VuString **>(element_ref(array, i, true)) = s;
    }
    push_value(m_, vu_word_of(array));
    push_value(m_, vu_word(2));
    call(routine("ext_total_length", {0x11, 0}, VU_TYPE_INT, true), 2);
    // "ab" and "cde" have 2 + 3 characters.
    EXPECT_EQ(vu_int(pop_value(m_)), 5);

    // The same array is passed again, so the first call must have left its elements usable.
    push_value(m_, vu_word_of(array));
    call(routine("ext_rename_first", {0x11}, VU_TYPE_INT, false), 1);
    EXPECT_STREQ(string_elements(array)[0]->text, "renamed");
    // The heap flag shows that the new text is the array's own copy and not the pointer the
    // routine stored.
    EXPECT_NE(string_elements(array)[0]->flags & VU_STRING_HEAP_TEXT, 0);
    EXPECT_STREQ(string_elements(array)[1]->text, "cde");
    free_array_all(array);
}

TEST_F(CallExternalTest, DescriptionsTheCompilerNeverWrites) {
    push_value(m_, vu_word(1));
    // One argument for a routine without an argument description is refused before anything is
    // converted.
    EXPECT_THROW(call(routine("ext_greeting", {}, VU_TYPE_STRING, true, false), 1), FatalExit);
    // The throw leaves the handler before it cuts the stack, so the pushed word is removed by hand
    // here and after the next case.
    m_.top = 0;
    push_value(m_, vu_word(1));
    // Code 5 is neither one of the four simple types nor an array, so pass_argument rejects it.
    EXPECT_THROW(call(routine("ext_length", {5}, VU_TYPE_INT, true), 1), FatalExit);
    m_.top = 0;
    VuVariable *shared = variable(VU_TYPE_INT, VU_VAR_SHARED, 0);
    push_value(m_, vu_word_of(shared));
    push_value(m_, vu_word(1));
    // A shared variable may not be passed by reference. The check fails on the first argument, so
    // the routine is not entered.
    EXPECT_THROW(call(routine("ext_set_int", {2, 0}, VU_TYPE_INT, false), 2), FatalExit);
}

}  // namespace
