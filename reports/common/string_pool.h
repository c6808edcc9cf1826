// The string pool of names (clients, connections): each distinct name is
// stored once, and a caller's index (a connection number from the log)
// maps to one of them. Indexes are kept in a map, so a large index from a
// damaged log costs nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class StringPool {
public:
    // Maps `index` to the name, storing the name when it is new.
    void intern(std::string_view name, uint32_t index);
    // The name mapped to an index, or none.
    std::optional<std::string_view> name(uint32_t index) const;
    // The name's offset in the pool's buffer (names in first-seen order).
    std::optional<uint32_t> offset(uint32_t index) const;
    std::size_t count() const { return names_.size(); }
    const std::string &buffer() const { return buffer_; }

private:
    std::string buffer_;                               // the names, each ended by a NUL
    std::unordered_map<std::string, uint32_t> names_;  // name -> offset
    std::unordered_map<uint32_t, uint32_t> indexes_;   // index -> offset
};
