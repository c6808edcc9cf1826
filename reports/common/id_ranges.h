// Number-range lists: user numbers ("-u"), source lines ("-s") and
// executable counts ("-x") as "[!]a-b,c,d-" (an open last bound runs to
// every higher id), and logextract's named user ranges ("-U").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IdRange {
    int64_t first = 0;
    int64_t last = 0;  // kOpenRange: no upper bound
};
constexpr int64_t kOpenRange = -1;

struct IdRangeList {
    std::vector<IdRange> ranges;  // sorted by first
    bool include = true;
};

// The list of an option's text; `option_name` ("-u", "-s", "x") is the
// argument of the warnings: 322 (no first number), 323 (a bad range), 324
// (no number after a comma). A bad list gives no list.
std::optional<IdRangeList> parse_user_list(std::string_view text, const char *option_name);

// True when the list selects the id; an empty list selects every id.
bool id_in_ranges(int64_t id, const IdRangeList &list);

// A named user range of logextract: "name" then ranges, cut at '"'.
struct NamedUserRanges {
    std::string name;
    std::vector<IdRange> ranges;  // in the order given
};

// Appends the node of one "-U" text to `list`. A range of other characters
// than "[-0123456789]", or one that holds no number, writes "invalid user
// range\n" to standard error and the node is dropped (false).
bool parse_user_ranges(std::string_view text, std::vector<NamedUserRanges> &list);
