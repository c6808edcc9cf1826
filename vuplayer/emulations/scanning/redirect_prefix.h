// Following a redirect: the request directory of a sent request and the
// resolution of a redirect prefix against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The directory part of a request text (the printable form of what was
// sent): from its first "/" up to the first blank, tab or "?", at least two
// characters, cut at its last "/"; none when that "/" is the first character.
std::optional<std::string> request_directory(std::string_view request);

// A prefix beginning with "http" and longer than 7 characters, or with "/".
bool prefix_is_absolute(std::string_view prefix);

// An absolute prefix as it stands. A prefix of leading "../" parts removes
// one trailing directory of the request directory per part and appends the
// rest (none without a request directory or a directory left to remove);
// any other prefix is appended to the request directory ("" without one)
// with a "/".
std::optional<std::string> resolve_redirect_prefix(std::string_view prefix,
                                                   const std::optional<std::string> &directory);
