// Lays out the sections S1 to S20 of a VU object file from its contents,
// in both byte orders, and computes the header and descriptor blocks that
// describe them. No file is touched here; the writer puts the bytes out.
#pragma once

#include <array>

#include "vucomp/objfile/dual_bytes.h"
#include "vucomp/objfile/object_file_writer.h"

namespace vuobj {

constexpr int SECTION_COUNT = 20;

struct ObjectFileImage {
    FilePrefix prefix{};                               // final header and blocks
    std::array<DualBytes, SECTION_COUNT + 1> section;  // section[1] is S1 ... section[20] is S20
};

// The sections in file order and the prefix that describes them. A file
// that would not fit 32-bit offsets gives false (and errno EFBIG).
bool build_object_image(const ObjectFileContents &contents, ObjectFileImage &image);

// The prefix as 33 words in both byte orders.
DualBytes encode_prefix(const FilePrefix &prefix);

}  // namespace vuobj
