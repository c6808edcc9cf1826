// The machine word of the VU player: what a value-stack slot, a variable's
// value and a code operand hold in memory. VU integers are 32-bit with
// wrap-around; a word may also hold the address of a string, array or bank.
#pragma once

#include <cstdint>

using VuWord = intptr_t;

// VU integers live in the low 32 bits of a word, sign-extended.
inline int32_t vu_int(VuWord w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
inline VuWord vu_word(int32_t v) { return static_cast<VuWord>(v); }
inline VuWord vu_word_u(uint32_t v) { return static_cast<VuWord>(static_cast<int32_t>(v)); }

template <typename T>
inline T *vu_ptr(VuWord w) {
    return reinterpret_cast<T *>(w);
}
template <typename T>
inline VuWord vu_word_of(T *p) {
    return reinterpret_cast<VuWord>(p);
}
