// Name/value lists from NUL-separated texts.
#include "runmaster/workload/csv/config_pairs.h"

#include <cstring>
#include <string>

// Walks the block with one offset that steps past each NUL. Empty texts are valid, and a count of
// 0 gives an empty configuration.
std::optional<ComputerConfiguration> config_from_pairs(const char *text, std::size_t length, int count) {
    ComputerConfiguration config;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        std::string parts[2];
        for (std::string &part : parts) {
            if (text == nullptr || at >= length) return std::nullopt;
            std::size_t n = strnlen(text + at, length - at);
            // No NUL was found in the remaining bytes, so the text is cut off.
            if (n == length - at) return std::nullopt;
            part.assign(text + at, n);
            at += n + 1;
        }
        config.pairs.push_back({std::move(parts[0]), std::move(parts[1])});
    }
    return config;
}
