// Argument descriptors: the number of arguments of a routine or a call and
// one 6-bit type code per argument, packed five to a 32-bit word (argument
// i, from 1, in word (i - 1) / 5 at bit 6 x ((i - 1) % 5)).
#pragma once

#include <cstdint>
#include <vector>

// At most this many arguments in a declaration or a call.
constexpr int MAX_CALL_ARGUMENTS = 64;
constexpr int ARG_CODES_PER_WORD = 5;
constexpr int ARG_CODE_BITS = 6;
constexpr uint32_t ARG_CODE_MASK = 0x3f;

// Codes: bits 0-1 the base type (0 int, 1 string, 2 int by reference,
// 3 string by reference), bits 4-5 the number of array dimensions.
constexpr uint32_t ARG_INT = 0;
constexpr uint32_t ARG_STRING = 1;
constexpr uint32_t ARG_INT_ADDRESS = 2;
constexpr uint32_t ARG_STRING_ADDRESS = 3;

struct ArgDescriptor {
    uint16_t argc = 0;           // number of arguments
    uint16_t argm = 0;           // code slots allocated, a multiple of 5
    std::vector<uint32_t> argt;  // argm / 5 packed words
};

// Number of packed words that hold `count` codes.
constexpr int arg_code_words(int count) { return (count + ARG_CODES_PER_WORD - 1) / ARG_CODES_PER_WORD; }

// Count 0: an empty descriptor; else codes for `count` arguments from the
// signature letters (i s I S, each optionally after a dimension digit 0-3;
// a digit above 3 is program error 7, another letter program error 8).
// Letters beyond the count are ignored. Returns the last character examined.
char parse_signature(ArgDescriptor &descriptor, int count, const char *signature);

// Capacity for `count` codes (rounded up to a multiple of 5), all zero;
// argc is left as it was.
void alloc_arg_codes(ArgDescriptor &descriptor, int count);
// Grows the capacity to hold `count` codes, zeroing the new words.
void grow_arg_codes(ArgDescriptor &descriptor, int count);
// One word, argc 1, code 1 set.
void set_first_arg_code(ArgDescriptor &descriptor, uint32_t code);
// argc + 1 (growing past argm) with the new slot set to the code.
void append_arg_code(ArgDescriptor &descriptor, uint32_t code);
void free_arg_codes(ArgDescriptor &descriptor);

// Code of argument i (from 1); 0 for a slot beyond the capacity.
uint32_t arg_code(const ArgDescriptor &descriptor, int i);
// ORs a code into the slot of argument i (an argument declaration).
void or_arg_code(ArgDescriptor &descriptor, int i, uint32_t code);
