// Banks of strings and integers: creation, freeing and concatenation.
#include "vuplayer/engine/values/vu_bank.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

// Both arrays get one spare slot, so a count of 0 still asks for a non-empty block. The zeroed
// slots matter too: free_bank passes each one to drop_string, which ignores null, so a partly
// filled bank can be freed.
VuBank *new_bank(uint16_t string_count, uint16_t int_count) {
    VuBank *bank = static_cast<VuBank *>(safe_calloc(1, sizeof(VuBank)));
    bank->string_count = string_count;
    bank->int_count = int_count;
    bank->strings = static_cast<VuString **>(safe_calloc(string_count + 1u, sizeof(VuString *)));
    bank->ints = static_cast<int32_t *>(safe_calloc(int_count + 1u, sizeof(int32_t)));
    return bank;
}

// A zeroed hold_count lets a new bank go on the first call. Each slot gives up one reference, so a
// string listed twice is dropped twice.
void free_bank(VuBank *bank) {
    if (bank == nullptr || bank->hold_count > 0) return;
    for (uint16_t i = 0; i < bank->string_count; ++i) drop_string(bank->strings[i]);
    std::free(bank->strings);
    std::free(bank->ints);
    std::free(bank);
}

VuBank *concat_banks(const VuBank *a, const VuBank *b) {
    uint32_t strings = uint32_t{a->string_count} + b->string_count;
    uint32_t ints = uint32_t{a->int_count} + b->int_count;
    // The counts are 16-bit, as the services' list form has them.
    if (strings > 0xffff || ints > 0xffff) user_error(29, "bank", static_cast<int>(strings > 0xffff ? strings : ints));
    VuBank *bank = new_bank(static_cast<uint16_t>(strings), static_cast<uint16_t>(ints));
    for (uint16_t i = 0; i < a->string_count; ++i) bank->strings[i] = a->strings[i];
    // b's strings follow a's: with 2 strings in a, b's first lands in slot 2.
    for (uint16_t i = 0; i < b->string_count; ++i) bank->strings[a->string_count + i] = b->strings[i];
    // Counting per slot matches the drop per slot in free_bank.
    for (uint32_t i = 0; i < strings; ++i)
        if (bank->strings[i] != nullptr) retain_string(bank->strings[i]);
    if (a->int_count) std::memcpy(bank->ints, a->ints, a->int_count * sizeof(int32_t));
    if (b->int_count) std::memcpy(bank->ints + a->int_count, b->ints, b->int_count * sizeof(int32_t));
    return bank;
}
