// The integer constant table. Lookups are a linear search from index 0, so
// a value keeps the first index it was given; the table grows 25 entries at
// a time.
#include "vucomp/constants/constant_table.h"

#include <vector>

namespace {
constexpr std::size_t CONSTANT_GROWTH = 25;

std::vector<int32_t> &table() {
    static std::vector<int32_t> constants;
    return constants;
}
}  // namespace

void init_constants() {
    std::vector<int32_t> fresh;
    fresh.reserve(CONSTANT_GROWTH);
    fresh.push_back(0);
    fresh.push_back(1);
    fresh.push_back(-1);
    table().swap(fresh);
}

int32_t add_int_constant(int32_t value) {
    std::vector<int32_t> &constants = table();
    if (constants.empty()) init_constants();
    for (std::size_t i = 0; i < constants.size(); ++i)
        if (constants[i] == value) return static_cast<int32_t>(i);
    if (constants.size() == constants.capacity()) constants.reserve(constants.capacity() + CONSTANT_GROWTH);
    constants.push_back(value);
    return static_cast<int32_t>(constants.size() - 1);
}

std::size_t constant_count() { return table().size(); }

int32_t constant_at(std::size_t index) { return table().at(index); }

const int32_t *constant_values() { return table().data(); }

std::size_t constant_capacity() { return table().capacity(); }
