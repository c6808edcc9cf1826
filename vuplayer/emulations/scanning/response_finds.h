// What the response scanners find in an HTTP response: named values of
// INPUT fields, link parameters, cookies, Location parameters and the
// directory prefixes of a redirect, each with its place in the scanned text.
// The scanners read the text without changing it; every position is an
// offset into the text they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum FindType : int {
    FIND_INPUT = 1,
    FIND_LINK = 2,
    FIND_COOKIE = 4,
    FIND_LOCATION = 8,
    FIND_REDIRECT_PREFIX = 256,
};
constexpr int FIND_KNOWN_TYPES = FIND_INPUT | FIND_LINK | FIND_COOKIE | FIND_LOCATION | FIND_REDIRECT_PREFIX;

// The name every redirect prefix carries.
constexpr std::string_view REDIRECT_PREFIX_NAME = "RedirectPrefix";

struct Find {
    int type = 0;
    std::size_t name_start = 0, name_length = 0;
    bool has_value = false;
    std::size_t value_start = 0, value_length = 0;
    int depth = 0;  // redirect prefixes: their "/" not counting a leading one

    // Redirect prefixes all carry REDIRECT_PREFIX_NAME and stand where their value does.
    std::string_view name(std::string_view text) const {
        return type == FIND_REDIRECT_PREFIX ? REDIRECT_PREFIX_NAME : text.substr(name_start, name_length);
    }
    std::size_t position() const { return type == FIND_REDIRECT_PREFIX ? value_start : name_start; }
    std::string_view value(std::string_view text) const {
        return has_value ? text.substr(value_start, value_length) : std::string_view();
    }
};

// One scanner a type; each appends its finds in the order of the text.
void scan_input_fields(std::string_view text, std::vector<Find> &finds);
void scan_links(std::string_view text, std::vector<Find> &finds);
void scan_cookies(std::string_view text, std::vector<Find> &finds);
void scan_location_parameters(std::string_view text, std::vector<Find> &finds);
void scan_redirect_prefixes(std::string_view text, std::vector<Find> &finds);

// Every find of the types named in `types` (an OR of FindType), merged in
// the order of their names' positions in the text. A type bit that names no
// scanner prints "all_data(): unknown type: %d\n" on stderr and gives no finds.
std::vector<Find> all_data(std::string_view text, int types);
