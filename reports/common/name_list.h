// Name-pattern lists of the "-c", "-e" and "-w" options: patterns separated
// by commas, a leading "!" for an exclusion list, one [a-b] range per
// pattern expanded into one pattern per character. "?" matches one
// character and "*" any run; a pattern matches the whole name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NameList {
    std::vector<std::string> patterns;
    bool include = true;  // false when the option began with "!"
};

bool wildcard_match(std::string_view pattern, std::string_view name);

// The list of an option's text; for letter 'c', "ALL" is "*,~*". A bad
// range is warning 333, 334 or 335 (with the letter) and no list.
std::optional<NameList> parse_name_list(std::string_view text, char letter);

// True when the list selects the name; an empty list selects every name.
// With the tilde rule, a name beginning with "~" is tried only against
// patterns beginning with "~". For letter 'e', a name "./x" is also tried
// as "x".
bool match_name_list(std::string_view name, const NameList &list, bool tilde_rule, char letter);
