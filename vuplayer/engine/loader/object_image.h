// The VU object file as read from disk: the header and the descriptor
// blocks its release carries, checked, and every section as a byte range
// inside the file's bytes (docs/formats/vu-object-file.md). Nothing here
// interprets a section's records; the loader's passes do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "formats/vu/object_file_layout.h"
#include "formats/vu/object_header_reader.h"

using ImageBytes = std::span<const uint8_t>;

// The release number's bits of the release word; a file in the other byte
// order is not supported.
constexpr uint32_t RELEASE_NUMBER_MASK = 0xa000003fu;
constexpr uint32_t RELEASE_BASE = 0xa0000000u;
constexpr uint32_t HEADER_UNSUPPORTED_FLAG = vuobj::OTHER_BYTE_ORDER_FLAG;

struct ImageHeader {
    vuobj::FilePrefix prefix{};  // blocks the release does not carry stay 0
    uint32_t release = 0;        // R
    unsigned compat = 0;         // VuImageCompat bits
    bool old_format = false;
    bool source_positions = false;
    uint32_t prefix_size = 0;  // bytes of header and blocks in the file
};

struct ObjectImage {
    std::string path;
    std::vector<uint8_t> file;
    ImageHeader header;
    ImageBytes string_descriptors;   // S1
    ImageBytes string_area;          // S2
    ImageBytes reserved_arrays;      // S3
    ImageBytes reserved_array_data;  // S4
    ImageBytes constants;            // S5
    ImageBytes routines;             // S6
    ImageBytes symbols;              // S7
    ImageBytes libraries;            // S8
    ImageBytes declarations;         // S9
    ImageBytes datapools;            // S10
    ImageBytes sync_points;          // S11
    ImageBytes info;                 // S12
    ImageBytes cookies;              // S13
    ImageBytes code;                 // S14
    ImageBytes second_descriptors;   // S15
    ImageBytes second_texts;         // S16
    ImageBytes array_objects;        // S17
    ImageBytes array_data;           // S18
    ImageBytes shared_names;         // S19
    ImageBytes line_table;           // S20
};

// read_image_header: opens the file (a busy file is retried a bounded
// number of times; any failure is system error 39) and checks the header.
ImageHeader read_image_header(const char *path);
// The header checks over bytes already read (user errors 174-180, system
// error 40 for a file shorter than its header).
ImageHeader parse_image_header(ImageBytes file, const std::string &path);
// The whole file, header checked and sections sliced.
ObjectImage read_object_image(const char *path);
ObjectImage parse_object_image(std::vector<uint8_t> file, const std::string &path);

// Little-endian field access for records inside checked ranges.
inline uint32_t image_word(ImageBytes bytes, std::size_t offset) { return zr::load_u32(bytes.data() + offset, false); }
inline uint16_t image_half(ImageBytes bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
