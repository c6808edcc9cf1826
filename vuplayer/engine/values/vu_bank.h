// Banks: a list of strings and a list of integers made by the `bank`
// built-in and freed after use. Each string is held by the bank.
#pragma once

#include <cstdint>

#include "vuplayer/engine/values/vu_string.h"

struct VuBank {
    int32_t hold_count;  // freed only when 0 or less
    uint16_t string_count;
    uint16_t int_count;
    VuString **strings;  // each holding a reference
    int32_t *ints;
};

// An empty bank with room for the given counts (filled by the caller).
VuBank *new_bank(uint16_t string_count, uint16_t int_count);
// Frees the bank unless it is held; its strings lose their reference.
void free_bank(VuBank *bank);
// A new bank: a's strings then b's (each reference raised), the same for ints.
VuBank *concat_banks(const VuBank *a, const VuBank *b);
