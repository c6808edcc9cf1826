// Character classes of the VU lexer, fixed to the C locale: QM_LOCALE may
// change the process locale, and the token rules must not follow it.
#pragma once

constexpr bool is_vu_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_vu_octal_digit(int c) { return c >= '0' && c <= '7'; }
constexpr bool is_vu_hex_digit(int c) { return is_vu_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_vu_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_vu_name_char(int c) { return is_vu_letter(c) || is_vu_digit(c) || c == '_'; }
// White space between tokens; '\r' is one, so CRLF sources read like LF ones.
constexpr bool is_vu_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
