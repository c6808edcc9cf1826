/*
 * Decodes backslash escapes in one left-to-right pass: plain characters are copied, and the text
 * after a backslash goes to the single-escape decoder, which moves the scan position on through
 * its out-parameter.
 */
#include "base/escapes.h"

namespace zr {

namespace {

constexpr int kMostOctalDigits = 3;

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

}  // namespace

char escape_letter_value(char letter) {
    switch (letter) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return letter;
    }
}

char decode_escape(const char *at, const char *end, const char **next) {
    if (!is_octal_digit(*at)) {
        *next = at + 1;
        return escape_letter_value(*at);
    }
    unsigned value = 0;
    for (int digits = 0; digits < kMostOctalDigits && at < end && is_octal_digit(*at); ++digits, ++at)
        value = value * 8 + static_cast<unsigned>(*at - '0');
    *next = at;
    // Three digits reach 0777 = 511, more than a byte holds: 511 & 0xFF gives 255.
    return static_cast<char>(value & 0xFFu);
}

std::string decode_escapes(const std::string &text) {
    std::string out;
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        // A final backslash is copied here, which also keeps decode_escape's condition at < end.
        if (*p != '\\' || p + 1 == end) {
            out += *p++;
            continue;
        }
        out += decode_escape(p + 1, end, &p);
    }
    return out;
}

}  // namespace zr
