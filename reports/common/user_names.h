// The user-name table: user number, name and index of each user start, and
// the label "name[index]" the reports print ("AllUsers[n]" for a user
// without a name or without an entry).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class UserNameTable {
public:
    // Room for the log's number of users; more can be added.
    void init(uint32_t count);
    // Warning 243 when an unnamed user was added before this one.
    void add(uint32_t user_number, std::string_view name, int32_t index);
    // "%s[%d]" (name, index) of the first entry of the number, else
    // "AllUsers[%d]" (the number).
    std::string label(uint32_t user_number) const;
    std::size_t size() const { return entries_.size(); }
    uint32_t unnamed() const { return unnamed_; }

private:
    struct Entry {
        uint32_t user_number;
        std::string name;
        int32_t index;
    };
    std::vector<Entry> entries_;
    std::unordered_map<uint32_t, std::size_t> first_entry_;  // user number -> entry
    uint32_t unnamed_ = 0;
};
