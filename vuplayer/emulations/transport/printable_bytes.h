// The printable form of raw bytes that socket and HTTP scripts read and
// write: printable bytes stand as themselves, a run of other bytes stands as
// lowercase hexadecimal pairs between two backquotes ("`0d0a`").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The bytes a text in printable form stands for (NUL bytes may occur). A
// run that meets a non-digit where a digit is due, or that the text ends
// inside, is given up: everything from its opening backquote on is kept as
// it stands.
std::string decode_hex_escapes(std::string_view text);

// Where one decoded byte stands in its printable text: `at` is its first
// character; a byte of a backquoted run has `in_run` set and `run_open` at
// the run's opening backquote.
struct PrintablePlace {
    std::size_t at;
    bool in_run;
    std::size_t run_open;
};
// decode_hex_escapes that also gives the place of every byte, in order.
std::string decode_hex_escapes(std::string_view text, std::vector<PrintablePlace> &places);

// The printable form of n bytes; the empty text for n = 0 or null data.
std::string escape_bytes(const char *data, std::size_t n);
inline std::string escape_bytes(std::string_view bytes) { return escape_bytes(bytes.data(), bytes.size()); }
