// Stable least-significant-digit radix sorts for the report's large
// arrays: packed 64-bit record keys, and plain response times. Both run in
// a few linear passes and skip the digits that no value differs in.
#pragma once

#include <cstdint>
#include <vector>

// Sorts `keys` ascending by their bits from `low_bit` up; the bits below
// low_bit are ignored, so keys that agree above them keep their order.
// `scratch` is working room (resized as needed).
void radix_sort_keys(std::vector<uint64_t> &keys, std::vector<uint64_t> &scratch, unsigned low_bit);

// Sorts signed 32-bit values ascending.
void radix_sort_values(std::vector<int32_t> &values);

// The number of bits needed to hold every value from 0 to `max`.
unsigned bit_width_of(uint64_t max);
