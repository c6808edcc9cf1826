// Object files of the releases whose emulation opcodes carry a source
// position operand (file symbol and line), for the script tests: the
// fixture builder writes a current-release image, which becomes a
// release-21 one by its release word and the descriptor blocks that
// release does not have.
#pragma once

#include <string>
#include <vector>

#include "tests/fixtures/vu_object_builder.h"

inline void write_release21_image(VuObjectBuilder &builder, const std::string &path) {
    builder.write(path);
    std::vector<uint8_t> bytes = read_file_bytes(path);
    put_word(bytes, 0, 0xa0000015);
    // Release 21 reads blocks A to C only: blocks D, E and F (48 bytes) go.
    bytes.erase(bytes.begin() + 84, bytes.begin() + 132);
    write_file_bytes(path, bytes);
}
