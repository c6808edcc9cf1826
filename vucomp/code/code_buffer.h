// The code being compiled: 32-bit VU code words in memory, in the
// compiler's byte order. The object-file writer swaps them for the swapped
// twin when it writes; a patched word is therefore patched in both files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The code may not reach this many bytes (fatal user error 14).
constexpr uint32_t CODE_SIZE_LIMIT = 0x7ffffffe;

class CodeBuffer {
public:
    explicit CodeBuffer(uint32_t size_limit = CODE_SIZE_LIMIT) : limit_(size_limit) {}

    // Appends the word; returns its code offset (a byte offset, a multiple
    // of 4). Fatal user error 14 once the code has reached the limit.
    uint32_t emit_word(uint32_t word);
    // Rewrites operand k (1 = the word after the opcode) of the instruction
    // at the offset. The offset must be a multiple of 4 and the word inside
    // the code (program error 223 otherwise: the compiler's own fault).
    void patch_word(uint32_t instruction_offset, int operand, uint32_t value);

    uint32_t size() const { return static_cast<uint32_t>(words_.size() * 4); }
    const std::vector<uint32_t> &words() const { return words_; }
    // The word at a code offset (a multiple of 4 inside the code).
    uint32_t word_at(uint32_t offset) const;
    void clear() { words_.clear(); }

private:
    uint32_t limit_;
    std::vector<uint32_t> words_;
};

// The compilation's code.
CodeBuffer &compiled_code();

uint32_t emit_word(uint32_t word);
void patch_word(uint32_t instruction_offset, int operand, uint32_t value);
uint32_t code_size();
