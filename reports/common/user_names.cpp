// The user-name table and its labels; the first entry of a user number
// gives its label, found through a map rather than a linear search.
#include "reports/common/user_names.h"

#include "reports/common/report_messages.h"

namespace {

constexpr int kUnnamedUserWarning = 243;
constexpr const char *kUnnamed = "AllUsers";
// The table is sized from the log's user count; a damaged count must not
// reserve more than this up front.
constexpr uint32_t kMaxReserved = 100000;

}  // namespace

void UserNameTable::init(uint32_t count) {
    entries_.clear();
    first_entry_.clear();
    unnamed_ = 0;
    entries_.reserve(count < kMaxReserved ? count : kMaxReserved);
}

void UserNameTable::add(uint32_t user_number, std::string_view name, int32_t index) {
    if (unnamed_ > 0) msg_warning(kUnnamedUserWarning);
    std::string stored(name.substr(0, name.find('\0')));
    if (stored.empty()) {
        ++unnamed_;
        stored = kUnnamed;
    }
    first_entry_.emplace(user_number, entries_.size());
    entries_.push_back(Entry{user_number, std::move(stored), index});
}

std::string UserNameTable::label(uint32_t user_number) const {
    auto it = first_entry_.find(user_number);
    if (it == first_entry_.end()) return std::string(kUnnamed) + "[" + std::to_string(user_number) + "]";
    const Entry &e = entries_[it->second];
    return e.name + "[" + std::to_string(e.index) + "]";
}
