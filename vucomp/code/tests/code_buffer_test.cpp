// Emitting and patching code words: offsets, placeholders patched once a
// block's offset is known, and the size limit.
#include <gtest/gtest.h>

#include <vector>

#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"

namespace {

TEST(CodeBuffer, EmitAndPatchAWhileLoop) {
    CodeBuffer code;
    // while: 11 cond exit <cond> 0 <body> 0, the two offsets patched later.
    uint32_t loop = code.emit_word(OP_while_loop);
    EXPECT_EQ(code.emit_word(0), 4u);
    EXPECT_EQ(code.emit_word(0), 8u);
    uint32_t cond = code.emit_word(OP_push_int_var);
    code.emit_word(7);
    code.emit_word(OP_end);
    code.patch_word(loop, 1, cond);
    EXPECT_EQ(code.size(), 24u);
    // Patching does not move the end: the next word is appended.
    EXPECT_EQ(code.emit_word(OP_end), 24u);
    code.patch_word(loop, 2, code.size());
    EXPECT_EQ(code.words(), (std::vector<uint32_t>{OP_while_loop, 12, 28, OP_push_int_var, 7, OP_end, OP_end}));
    EXPECT_EQ(code.word_at(8), 28u);
    // The patched offsets are multiples of 4 inside the code.
    EXPECT_EQ(code.word_at(4) % 4, 0u);
    EXPECT_LT(code.word_at(4), code.size());
}

TEST(CodeBuffer, GlobalCodeOfTheCompilation) {
    compiled_code().clear();
    EXPECT_EQ(emit_word(OP_if_else), 0u);
    emit_word(0);
    emit_word(0);
    emit_word(0);
    patch_word(0, 3, 99);
    EXPECT_EQ(code_size(), 16u);
    EXPECT_EQ(compiled_code().word_at(12), 99u);
    compiled_code().clear();
    EXPECT_EQ(code_size(), 0u);
}

TEST(CodeBufferDeathTest, SizeLimitAndPatchesOutsideTheCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is in bytes: three words fit under 12, the fourth is refused.
    EXPECT_EXIT(
        {
            CodeBuffer small(12);
            for (int i = 0; i < 3; ++i) small.emit_word(0);
            small.emit_word(0);
        },
        testing::ExitedWithCode(255), "fatal 3/6/14: the compiled code exceeds");
    EXPECT_EXIT(
        {
            CodeBuffer code;
            code.emit_word(OP_while_loop);
            code.emit_word(0);
            code.patch_word(0, 2, 1);
        },
        testing::ExitedWithCode(255), "fatal 3/9/223: code offset 0 operand 2 lies outside the 8 ");
    EXPECT_EXIT(
        {
            CodeBuffer code;
            code.emit_word(0);
            code.emit_word(0);
            code.patch_word(2, 0, 1);
        },
        testing::ExitedWithCode(255), "fatal 3/9/223");
}

}  // namespace
