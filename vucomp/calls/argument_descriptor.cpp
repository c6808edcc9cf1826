// Building, growing and emitting argument descriptors, and reading a
// built-in's signature string into one.
#include "vucomp/calls/argument_descriptor.h"

#include "vucomp/driver/diagnostics.h"

namespace {

// Subtracting 1 maps argument numbers, which start at 1, onto zero-based slots: argument 7 lands
// in word 1 at shift 6. An argument number below 1 would give a negative shift, so arg_code and
// or_arg_code reject it first.
constexpr int slot_word(int i) { return (i - 1) / ARG_CODES_PER_WORD; }
constexpr int slot_shift(int i) { return ARG_CODE_BITS * ((i - 1) % ARG_CODES_PER_WORD); }

// Clears the old code before writing the new one, so neighbouring slots in the word survive. There
// is no bounds check: the caller must have made room for slot i.
void set_slot(ArgDescriptor &descriptor, int i, uint32_t code) {
    uint32_t &word = descriptor.argt[slot_word(i)];
    word &= ~(ARG_CODE_MASK << slot_shift(i));
    word |= (code & ARG_CODE_MASK) << slot_shift(i);
}

}  // namespace

void alloc_arg_codes(ArgDescriptor &descriptor, int count) {
    int words = arg_code_words(count);
    descriptor.argt.assign(words, 0);
    descriptor.argm = static_cast<uint16_t>(words * ARG_CODES_PER_WORD);
}

// Never shrinks, and codes already stored keep their place. argm is recomputed from the vector's
// real size, so the two stay in step even when nothing grew.
void grow_arg_codes(ArgDescriptor &descriptor, int count) {
    int words = arg_code_words(count);
    if (words > static_cast<int>(descriptor.argt.size())) descriptor.argt.resize(words, 0);
    descriptor.argm = static_cast<uint16_t>(descriptor.argt.size() * ARG_CODES_PER_WORD);
}

char parse_signature(ArgDescriptor &descriptor, int count, const char *signature) {
    free_arg_codes(descriptor);
    if (count <= 0) return signature ? *signature : '\0';
    alloc_arg_codes(descriptor, count);
    descriptor.argc = static_cast<uint16_t>(count);
    const char *p = signature ? signature : "";
    // The bound is the capacity, not the count: with count 2, argm is 5, so letters three to five
    // are still parsed and stored while argc stays 2.
    for (int slot = 1; *p != '\0' && slot <= descriptor.argm; ++slot, ++p) {
        uint32_t dimensions = 0;
        // A digit that ends the string leaves p on the terminator, which then falls to the default
        // case below.
        if (*p >= '0' && *p <= '9') {
            dimensions = static_cast<uint32_t>(*p - '0');
            if (dimensions > 3) program_error(3, 7, static_cast<int>(dimensions));
            ++p;
        }
        uint32_t base;
        switch (*p) {
        case 'i': base = ARG_INT; break;
        case 's': base = ARG_STRING; break;
        case 'I': base = ARG_INT_ADDRESS; break;
        case 'S': base = ARG_STRING_ADDRESS; break;
        default: program_error(3, 8, static_cast<int>(static_cast<unsigned char>(*p)));
        }
        // "2S" gives 3 | (2 << 4), which is 0x23.
        set_slot(descriptor, slot, base | (dimensions << 4));
    }
    return *p;
}

void set_first_arg_code(ArgDescriptor &descriptor, uint32_t code) {
    alloc_arg_codes(descriptor, 1);
    descriptor.argc = 1;
    set_slot(descriptor, 1, code);
}

void append_arg_code(ArgDescriptor &descriptor, uint32_t code) {
    // The count saturates rather than wrap, so an absurd call still fails the
    // 64-argument check.
    if (descriptor.argc == UINT16_MAX) return;
    int i = descriptor.argc + 1;
    // Capacity grows one word at a time: the sixth argument takes argm from 5 to 10.
    if (i > descriptor.argm) grow_arg_codes(descriptor, i);
    descriptor.argc = static_cast<uint16_t>(i);
    set_slot(descriptor, i, code);
}

void free_arg_codes(ArgDescriptor &descriptor) {
    descriptor.argt.clear();
    descriptor.argt.shrink_to_fit();
    descriptor.argc = 0;
    descriptor.argm = 0;
}

// An unset slot within the capacity also reads as 0, the same value as ARG_INT, so only argc tells
// whether an argument is really there.
uint32_t arg_code(const ArgDescriptor &descriptor, int i) {
    if (i < 1 || slot_word(i) >= static_cast<int>(descriptor.argt.size())) return 0;
    return (descriptor.argt[slot_word(i)] >> slot_shift(i)) & ARG_CODE_MASK;
}

// Bits accumulate: 0x01 already in the slot and 0x10 passed in leave 0x11. argc does not change,
// even when the slot lies beyond it.
void or_arg_code(ArgDescriptor &descriptor, int i, uint32_t code) {
    if (i < 1) return;
    if (i > descriptor.argm) grow_arg_codes(descriptor, i);
    set_slot(descriptor, i, arg_code(descriptor, i) | code);
}
