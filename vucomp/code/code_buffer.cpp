// The in-memory code of a compilation: words are appended as the parser's
// actions emit them, and control statements patch their placeholders once
// the offsets of their blocks are known.
#include "vucomp/code/code_buffer.h"

#include "vucomp/driver/diagnostics.h"

namespace {
constexpr int SET_VU = 3;
constexpr int USER_CODE_TOO_LARGE = 14;
constexpr int PROGRAM_PATCH_OUTSIDE_CODE = 223;
}  // namespace

uint32_t CodeBuffer::emit_word(uint32_t word) {
    uint32_t offset = size();
    if (offset >= limit_) user_error(SET_VU, USER_CODE_TOO_LARGE);
    words_.push_back(word);
    return offset;
}

void CodeBuffer::patch_word(uint32_t instruction_offset, int operand, uint32_t value) {
    uint64_t target = static_cast<uint64_t>(instruction_offset) + 4 * static_cast<int64_t>(operand);
    if (operand < 0 || instruction_offset % 4 != 0 || target >= size())
        program_error(SET_VU, PROGRAM_PATCH_OUTSIDE_CODE, static_cast<unsigned>(instruction_offset), operand,
                      static_cast<unsigned>(size()));
    words_[target / 4] = value;
}

uint32_t CodeBuffer::word_at(uint32_t offset) const {
    if (offset % 4 != 0 || offset >= size())
        program_error(SET_VU, PROGRAM_PATCH_OUTSIDE_CODE, static_cast<unsigned>(offset), 0,
                      static_cast<unsigned>(size()));
    return words_[offset / 4];
}

CodeBuffer &compiled_code() {
    static CodeBuffer code;
    return code;
}

uint32_t emit_word(uint32_t word) { return compiled_code().emit_word(word); }

void patch_word(uint32_t instruction_offset, int operand, uint32_t value) {
    compiled_code().patch_word(instruction_offset, operand, value);
}

uint32_t code_size() { return compiled_code().size(); }
