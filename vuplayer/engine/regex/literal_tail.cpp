// The literal tail of a pattern: the characters at its end that every match
// must end with. A receive command tries the matcher only when input ending
// in them has arrived.
#include <cstring>
#include <string>
#include <vector>

#include "vuplayer/engine/regex/regex_pattern.h"

namespace {

constexpr std::size_t TAIL_LIMIT = 63;

struct PatternChar {
    char decoded;
    bool escaped;
};

char escape_value(char c) {
    switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
    }
}

// The pattern as characters, each escape (an octal one of up to three
// digits included) one escaped character.
std::vector<PatternChar> split(const char *p) {
    std::vector<PatternChar> out;
    while (*p != '\0') {
        if (*p != '\\' || p[1] == '\0') {
            out.push_back({*p++, false});
            continue;
        }
        ++p;
        if (*p >= '0' && *p <= '7') {
            int value = 0;
            for (int k = 0; k < 3 && *p >= '0' && *p <= '7'; ++k)
                value = value * 8 + (*p++ - '0');
            out.push_back({static_cast<char>(value), true});
        } else {
            out.push_back({escape_value(*p++), true});
        }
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
    if (drop_nearest && !reversed.empty())
        reversed.pop_back();
    return std::string(reversed.rbegin(), reversed.rend());
}
