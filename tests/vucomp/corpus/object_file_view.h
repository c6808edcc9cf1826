// Reads a VU object file written by vucomp into plain tables for the
// corpus tests: the string pool, the constants, the symbol names, the code
// words and the lists, every offset checked against the file's size.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/vu/object_file_layout.h"

namespace corpus {

struct PoolString {
    int16_t kind = 0;
    std::string text;
};

struct ObjectFileView {
    vuobj::FilePrefix prefix{};
    std::vector<PoolString> strings;                 // index 1 first (index 0 unused)
    std::vector<int32_t> constants;                  // by constant index
    std::map<std::string, int32_t> symbol_index;     // name -> global index
    std::map<int32_t, vuobj::SymbolRecord> symbols;  // global index -> record
    std::vector<uint8_t> routines;                   // S6 bytes
    std::vector<uint8_t> datapools;                  // S10 bytes
    std::vector<uint8_t> sync_points;                // S11 bytes
    std::vector<uint8_t> info;                       // S12 bytes
    std::vector<uint8_t> cookies;                    // S13 bytes
    std::vector<uint32_t> code;                      // S14 words
    std::vector<uint8_t> array_objects;              // S17 bytes
    std::vector<uint8_t> array_data;                 // S18 bytes
    std::vector<std::string> shared_names;           // S19 texts

    // The global index of a name; throws when the file has no such symbol.
    int32_t index_of(const std::string &name) const;
    const vuobj::SymbolRecord &symbol(const std::string &name) const;
    // The S6 entry word of a routine symbol.
    uint32_t routine_entry(const std::string &name) const;
};

// Parses the bytes of a native (little-endian) object file; an empty
// optional with `error` set when a size or offset does not fit.
std::optional<ObjectFileView> read_object_file(const std::vector<uint8_t> &bytes, std::string &error);

// Reads the words and length-prefixed strings of a list section (S10 to
// S13) in order; reading past the end throws std::out_of_range.
class ByteCursor {
public:
    explicit ByteCursor(const std::vector<uint8_t> &bytes) : bytes_(bytes) {}
    uint32_t word();
    // {u32 length with NUL, bytes}; a length of 0 is a missing string,
    // returned as "<missing>".
    std::string string();
    bool at_end() const { return at_ == bytes_.size(); }

private:
    const std::vector<uint8_t> &bytes_;
    std::size_t at_ = 0;
};

}  // namespace corpus
