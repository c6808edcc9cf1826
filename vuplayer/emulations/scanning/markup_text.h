// Reading HTML tags and header lines without regard to case: finding a
// word, walking a tag's attributes (values quoted with a double or a single
// quote, where a quote after a backslash does not end them) and splitting a
// URL's query into name=value parameters.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "vuplayer/emulations/scanning/response_finds.h"

constexpr std::size_t NOT_FOUND = std::string_view::npos;

bool same_nocase(std::string_view a, std::string_view b);
bool starts_nocase(std::string_view text, std::size_t at, std::string_view word);
// The first place of `word` at or after `from` (before `end`), or NOT_FOUND.
std::size_t find_nocase(std::string_view text, std::string_view word, std::size_t from, std::size_t end = NOT_FOUND);
// The end of the line that holds `from`: its CR or LF, or the text's end.
std::size_t line_end(std::string_view text, std::size_t from);

struct Attribute {
    std::size_t name_start = 0, name_length = 0;
    bool has_value = false, quoted = false;
    std::size_t value_start = 0, value_length = 0;
};
struct Tag {
    std::vector<Attribute> attributes;
    std::size_t end = 0;  // the place of the tag's ">" (the text's end when it has none)
};
// The attributes of the tag whose attribute list starts at `from` (just
// after the tag name), up to the first ">" that stands outside a value.
Tag read_tag(std::string_view text, std::size_t from);
// The first attribute of the tag with the name (any case) at or after
// index `first`, or null.
const Attribute *find_attribute(std::string_view text, const Tag &tag, std::string_view name, std::size_t first = 0);

// The parameters of the URL text in [start, end) as finds of `type`: the
// query after its "?" (after the next "?" when an absolute URL is embedded
// there), pairs separated by "&" or "&amp;". In links (`is_link`) a name
// holding "?" or "/" is skipped. A parameter named "url" whose value holds a
// "?" takes the rest of the text as its value and ends the query.
void split_query(std::string_view text, std::size_t start, std::size_t end, int type, bool is_link,
                 std::vector<Find> &finds);
