// Reading built-in arguments and releasing the strings a built-in consumes.
#include "vuplayer/engine/builtins/builtin_arguments.h"

#include "vuplayer/engine/machine/vu_machine.h"

// Positions count from 1. One outside the call, or a call without type codes, reads as ARG_INT.
uint32_t builtin_arg_type(const VuBuiltinCall &call, uint32_t position) {
    if (call.types == nullptr || position < 1 || position > call.count) return ARG_INT;
    if (call.machine.script.old_format) {
        // One word of two-bit codes, sixteen arguments at most.
        if (position > 16) return ARG_INT;
        // Position 1 sits in the lowest two bits: the word 0x9 gives 1 for position 1 and 2 for
        // position 2.
        return (call.types[0] >> (2 * (position - 1))) & 0x3;
    }
    return packed_arg_type(call.types, position);
}

BuiltinArgs::~BuiltinArgs() {
    for (uint32_t i = 0; i < string_count_; ++i)
        if (strings_[i] != nullptr) release_string(strings_[i]);
}

VuString *BuiltinArgs::string(uint32_t i) {
    VuString *s = vu_ptr<VuString>(call_.arg(i));
    if (s == nullptr) return empty_string_constant();
    // A value passed twice is recorded once, so the destructor does not release it twice.
    for (uint32_t k = 0; k < string_count_; ++k)
        if (strings_[k] == s) return s;
    if (string_count_ < strings_.size()) strings_[string_count_++] = s;
    return s;
}

void BuiltinArgs::keep(VuString *s) {
    // Call this after the last read: string() would record the value again, as its slot is now
    // null.
    for (uint32_t k = 0; k < string_count_; ++k)
        if (strings_[k] == s) strings_[k] = nullptr;
}

VuWord string_result(std::string_view text) {
    if (text.empty()) return vu_word_of(empty_string_constant());
    return vu_word_of(new_string_bytes(text.data(), static_cast<uint32_t>(text.size())));
}
