// The text algorithms of the string built-ins, on plain byte strings: the
// positions are 1-based as the VU language counts them, and an invalid
// position or count gives 0 or the empty text, never an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

int32_t text_stoc(std::string_view s, int32_t i);
int32_t text_cindex(std::string_view s, int32_t c);
int32_t text_lcindex(std::string_view s, int32_t c);
int32_t text_sindex(std::string_view s, std::string_view set);
int32_t text_lsindex(std::string_view s, std::string_view set);
int32_t text_strspan(std::string_view s, std::string_view set, int32_t i);
int32_t text_strstr(std::string_view s, std::string_view sought);
std::string text_strset(int32_t i, int32_t j);
std::string text_strneg(std::string_view set);
std::string text_strrep(int32_t c, int32_t n);
std::string text_substr(std::string_view s, int32_t i, int32_t n);
// Field n of the runs of non-separators; a leading separator makes an
// empty first field.
std::string text_subfield(std::string_view s, std::string_view separators, int32_t n);
// trans and sqtrans: a "to" of 2 or more characters, at most as long as
// "from", that ends in "*" repeats its last character up to from's length.
std::string text_trans(std::string_view s, std::string_view from, std::string_view to, bool squeeze);
std::string text_mkprintable(std::string_view s);
std::string text_base64_encode(std::string_view s);
// Empty for a length that is not a multiple of four or a character outside
// the alphabet and "="; the decoded bytes up to the first NUL otherwise.
std::string text_base64_decode(std::string_view s);
