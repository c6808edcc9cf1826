// The conversion state kept for the run, and find_group_by_name.
#include "runmaster/workload/conversion/conversion_state.h"

#include <algorithm>

#include "runmaster/workload/registry/install_registry.h"

namespace {
// Keeps the single conversion state that conversion() hands out and the other steps fill. The name
// lookup returns a pointer into that state's groups, so a reset or a change to the group vector
// leaves it dangling.
ConversionState &state = *new ConversionState;
}  // namespace

std::uint8_t &GroupConversion::source_byte(int source_number) {
    // Covers the larger of the installed sources and the wanted number: with 3 sources, number 5
    // gives 6 bytes, new ones zero.
    const std::size_t wanted = static_cast<std::size_t>(std::max(source_number + 1, source_count()));
    if (source_bytes.size() < wanted) source_bytes.resize(wanted, 0);
    return source_bytes[static_cast<std::size_t>(source_number)];
}

ConversionState &conversion() { return state; }

GroupConversion *find_group_by_name(const std::string &name) {
    for (SuiteGroup &group : state.groups)
        if (group.suite_name == name) return &group.conversion;
    return nullptr;
}

void reset_suite_conversion() { state = ConversionState{}; }

std::string file_flag_letters(int flags) {
    std::string letters;
    if (flags & 2) letters += 'u';
    if (flags & 4) letters += 'e';
    if (flags & 8) letters += 'd';
    if (flags & 1) letters += 'o';
    return letters;
}
