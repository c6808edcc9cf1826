/*
 * Builds 48-byte headers in memory, low byte first, runs them through the reader and compares the
 * status and selected fields. Each field's value depends on its position, so a shifted offset or a
 * reversed byte order changes the result. Section bounds are tested apart, with plain numbers.
 */
#include "formats/vu/object_header_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The vector must already hold at + 4 bytes, since indexing does not grow it.
void put_word(std::vector<uint8_t> &bytes, std::size_t at, uint32_t word) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(word >> (8 * k));
}

// A header whose every field differs in each of its bytes.
std::vector<uint8_t> header_bytes(uint32_t release) {
    std::vector<uint8_t> bytes(sizeof(vuobj::FileHeader));
    put_word(bytes, 0, release);
    // Word 8, at offset 32, becomes 0x01020308, the value expected in s14_size.
    for (std::size_t field = 1; field < 12; ++field)
        put_word(bytes, 4 * field, 0x01020300u + static_cast<uint32_t>(field));
    return bytes;
}

TEST(ObjectHeaderReader, DecodesEveryFieldFromTheFileByteOrder) {
    const uint32_t release = vuobj::RELEASE_WORD | vuobj::COMPAT_RELEASE_2;
    std::vector<uint8_t> bytes = header_bytes(release);
    bytes.push_back(0xff);  // bytes behind the header are not its business
    vuobj::HeaderRead read = vuobj::read_file_header(bytes);
    ASSERT_EQ(read.status, vuobj::HeaderStatus::ok);
    EXPECT_EQ(read.header.release, release);
    EXPECT_EQ(read.header.global_count, 0x01020301u);
    EXPECT_EQ(read.header.s14_size, 0x01020308u);
    EXPECT_EQ(read.header.s20_size, 0x0102030bu);
}

TEST(ObjectHeaderReader, RefusesAShortHeaderAndStrayReleaseBits) {
    std::vector<uint8_t> bytes = header_bytes(vuobj::RELEASE_WORD);
    bytes.pop_back();
    EXPECT_EQ(vuobj::read_file_header(bytes).status, vuobj::HeaderStatus::too_short);
    EXPECT_EQ(vuobj::read_file_header({}).status, vuobj::HeaderStatus::too_short);

    struct Case {
        uint32_t word;
        vuobj::HeaderStatus status;
    };
    // The stray bits 0x40 and 0x4000 are direct neighbours of permitted ones; 0x5fc07fc0 is the
    // complement of RELEASE_VALID_BITS, so it sets every forbidden bit.
    const Case cases[] = {
        {vuobj::RELEASE_WORD | vuobj::OTHER_BYTE_ORDER_FLAG, vuobj::HeaderStatus::ok},
        {vuobj::RELEASE_VALID_BITS, vuobj::HeaderStatus::ok},
        {vuobj::RELEASE_WORD | 0x40u, vuobj::HeaderStatus::bad_release_bits},
        {vuobj::RELEASE_WORD | 0x4000u, vuobj::HeaderStatus::bad_release_bits},
        {0x5fc07fc0u, vuobj::HeaderStatus::bad_release_bits},
    };
    for (const Case &c : cases) {
        vuobj::HeaderRead read = vuobj::read_file_header(header_bytes(c.word));
        EXPECT_EQ(read.status, c.status) << std::hex << c.word;
        // Holds for the refused words too.
        EXPECT_EQ(read.header.release, c.word);
    }
}

TEST(ObjectHeaderReader, SectionFitsOnlyInsideTheFile) {
    EXPECT_TRUE(vuobj::section_fits(100, 0, 100));
    EXPECT_TRUE(vuobj::section_fits(100, 100, 0));
    EXPECT_FALSE(vuobj::section_fits(100, 1, 100));
    EXPECT_FALSE(vuobj::section_fits(100, 101, 0));
    EXPECT_FALSE(vuobj::section_fits(100, 0xffffffffu, 0xffffffffu));
    // 50 + UINT64_MAX would wrap to 49 and seem to fit; comparing the size with the 50 bytes left
    // avoids the sum.
    EXPECT_FALSE(vuobj::section_fits(100, 50, UINT64_MAX));
}

}  // namespace
