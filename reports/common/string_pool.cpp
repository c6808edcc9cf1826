// The string pool: names stored once in first-seen order, each index
// mapped to a name's offset; an index never interned maps to nothing.
#include "reports/common/string_pool.h"

void StringPool::intern(std::string_view name, uint32_t index) {
    std::string key(name.substr(0, name.find('\0')));
    auto found = names_.find(key);
    uint32_t at;
    if (found != names_.end()) {
        at = found->second;
    } else {
        at = static_cast<uint32_t>(buffer_.size());
        buffer_ += key;
        buffer_ += '\0';
        names_.emplace(std::move(key), at);
    }
    indexes_[index] = at;
}

std::optional<std::string_view> StringPool::name(uint32_t index) const {
    std::optional<uint32_t> at = offset(index);
    if (!at) return std::nullopt;
    return std::string_view(buffer_.c_str() + *at);
}

std::optional<uint32_t> StringPool::offset(uint32_t index) const {
    auto it = indexes_.find(index);
    if (it == indexes_.end()) return std::nullopt;
    return it->second;
}
