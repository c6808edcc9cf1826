/*
 * Decodes the first 48 bytes before judging the release word, so a header refused for stray bits
 * still carries its fields.
 */
#include "formats/vu/object_header_reader.h"

namespace vuobj {

HeaderRead read_file_header(std::span<const uint8_t> bytes) {
    HeaderRead result;
    if (bytes.size() < sizeof(FileHeader)) return result;
    result.header = decode_block<FileHeader>(bytes.data());
    result.status = release_word_valid(result.header.release) ? HeaderStatus::ok : HeaderStatus::bad_release_bits;
    return result;
}

}  // namespace vuobj
