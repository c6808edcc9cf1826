// Helpers of the evlog tests: a private temporary folder, whole-file reads
// and writes, and little-endian field reads out of a byte image.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/temp_folder.h"

namespace evlog_test {

using zrtest::TempDir;

std::vector<uint8_t> read_bytes(const std::string &path);
void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes);

inline uint16_t le16(const std::vector<uint8_t> &b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
inline uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace evlog_test
