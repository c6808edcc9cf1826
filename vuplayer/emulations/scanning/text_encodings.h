// The text conversions of web scripts: URL encoding, and the two forms of
// raw bytes in a VU text: all hexadecimal ("`616263`") and the mixed
// printable form, where printable bytes stand as themselves and runs of
// other bytes as lower-case hexadecimal pairs between backquotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes that http_url_encode encodes unless toggled: everything except
// letters, digits, blank, "*", "-", ".", the at sign and "_". Each byte of
// `toggles` flips its own entry. An encoded byte becomes "%XX" (upper-case
// hex); a blank that is not encoded becomes "+".
std::string url_encode(std::string_view text, std::string_view toggles = {});

// A backquote, every byte as two lower-case hex digits, a backquote. Inside
// a backquoted part of the input the hex pairs are copied as they stand; a
// malformed part is read again from its backquote, which becomes "60". The
// empty text stays empty.
std::string mixed_to_hex(std::string_view text);

// hex2mixedstring's reading of an all-hexadecimal text; the bytes are then
// shown in the mixed form by the transport's escape_bytes (printable_bytes.h).
struct HexDecode {
    enum Status { OK, NO_LEADING_BACKQUOTE, NO_TRAILING_BACKQUOTE, BAD_DIGIT } status = OK;
    std::size_t position = 0;  // BAD_DIGIT: offset of the digit in the text
    char digit = 0;
    std::string bytes;
};
HexDecode decode_hex_text(std::string_view text);
