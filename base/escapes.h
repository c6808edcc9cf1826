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

// A whole text with every escape decoded; a backslash that ends the text
// stays as it is.
std::string decode_escapes(const std::string &text);

}  // namespace zr
