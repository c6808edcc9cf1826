// LSD radix sorts with 11-bit digits: one counting pass per digit, each
// stable, so the passes together sort by the whole key. A digit in which
// every key agrees (for response times the high bits, usually) costs only
// the look at its difference mask.
#include "reports/resprep/radix_sort.h"

#include <array>

namespace {

constexpr unsigned kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

template <class T>
void sort_by_digits(std::vector<T> &keys, std::vector<T> &scratch, unsigned low_bit, unsigned high_bit) {
    const std::size_t n = keys.size();
    if (n < 2) return;
    T differing = 0;
    for (std::size_t i = 1; i < n; ++i) differing |= keys[i] ^ keys[0];
    scratch.resize(n);
    std::array<std::size_t, kBuckets> count;
    for (unsigned shift = low_bit; shift < high_bit; shift += kDigitBits) {
        const T mask = static_cast<T>(kBuckets - 1);
        if (((differing >> shift) & mask) == 0) continue;
        count.fill(0);
        for (std::size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & mask];
        std::size_t sum = 0;
        for (std::size_t &c : count) {
            const std::size_t here = c;
            c = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i) scratch[count[(keys[i] >> shift) & mask]++] = keys[i];
        keys.swap(scratch);
    }
}

}  // namespace

void radix_sort_keys(std::vector<uint64_t> &keys, std::vector<uint64_t> &scratch, unsigned low_bit) {
    sort_by_digits(keys, scratch, low_bit, 64);
}

void radix_sort_values(std::vector<int32_t> &values) {
    // Flipping the sign bit turns signed order into unsigned order.
    std::vector<uint32_t> keys(values.size()), scratch;
    for (std::size_t i = 0; i < values.size(); ++i) keys[i] = static_cast<uint32_t>(values[i]) ^ 0x80000000u;
    sort_by_digits(keys, scratch, 0, 32);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(keys[i] ^ 0x80000000u);
}

unsigned bit_width_of(uint64_t max) {
    unsigned bits = 0;
    while (bits < 64 && (max >> bits) != 0) ++bits;
    return bits;
}
