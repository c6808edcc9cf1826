// Backslash escapes in user texts: "\b", "\f", "\n", "\r", "\t", an octal
// byte of one to three digits ("\101", "\0"), and any other character
// standing for itself ("\\", "\"").
#pragma once

#include <cstddef>
#include <string>

namespace zr {

// The character a one-letter escape stands for ('n' gives '\n'; a letter
// with no meaning of its own gives itself).
char escape_letter_value(char letter);

// Decodes the escape whose text (after the backslash) starts at `at`, with
// `end` one past the last character available; at < end. Returns the byte and
// sets *next to the first character after the escape. An octal value above
// 0377 keeps its low eight bits.
char decode_escape(const char *at, const char *end, const char **next);

// The same for a scanner that reads one character at a time: `c` is the
// character after the backslash, `next` yields further characters and
// `unread` gives back the one that ends an octal escape. Returns the byte
// (0-255), or -1 when `c` is no octal digit and none of b, f, n, r, t
// (nothing more has then been read).
template <typename Next, typename Unread>
int decode_streamed_escape(int c, Next &&next, Unread &&unread) {
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int digits = 1; digits < 3; ++digits) {
            int d = next();
            if (d < '0' || d > '7') {  // 8, 9 and any other character end the digits
                unread(d);
                break;
            }
            value = value * 8 + (d - '0');
        }
        return value & 0xff;
    }
    if (c < 0 || c > 0x7F) return -1;
    const char letter = escape_letter_value(static_cast<char>(c));
    return letter == c ? -1 : letter;
}

// A whole text with every escape decoded; a backslash that ends the text
// stays as it is.
std::string decode_escapes(const std::string &text);

}  // namespace zr
