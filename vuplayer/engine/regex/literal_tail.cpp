// The literal tail of a pattern: the characters at its end that every match
// must end with. A receive command tries the matcher only when input ending
// in them has arrived.
#include <cstring>
#include <string>
#include <vector>

#include "base/escapes.h"
#include "vuplayer/engine/regex/regex_pattern.h"

namespace {

constexpr std::size_t TAIL_LIMIT = 63;

struct PatternChar {
    char decoded;
    bool escaped;
};

// The pattern as characters, each escape (an octal one of up to three
// digits included) one escaped character.
std::vector<PatternChar> split(const char *p) {
    std::vector<PatternChar> out;
    const char *end = p + std::strlen(p);
    while (*p != '\0') {
        if (*p != '\\' || p[1] == '\0') {
            out.push_back({*p++, false});
            continue;
        }
        out.push_back({zr::decode_escape(p + 1, end, &p), true});
    }
    return out;
}

}  // namespace

std::string literal_tail(const char *pattern) {
    std::vector<PatternChar> chars = split(pattern != nullptr ? pattern : "");
    std::string reversed;
    bool drop_nearest = false;
    for (std::size_t i = chars.size(); i-- > 0 && reversed.size() < TAIL_LIMIT;) {
        const PatternChar &c = chars[i];
        if (!c.escaped && std::strchr("]}).*+$?|", c.decoded) != nullptr) {
            bool edge_bar = c.decoded == '|' && (i == 0 || i + 1 == chars.size());
            if (!edge_bar) {
                drop_nearest = c.decoded == '|' ||
                               (c.decoded == '$' && i > 0 && !chars[i - 1].escaped && chars[i - 1].decoded == ')');
                break;
            }
        }
        reversed.push_back(c.decoded);
    }
    if (drop_nearest && !reversed.empty()) reversed.pop_back();
    return std::string(reversed.rbegin(), reversed.rend());
}
