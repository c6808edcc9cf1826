// Decimal (or other base) integers read from text with their bounds checked.
#pragma once

#include <optional>

namespace zr {

// The whole text as one integer within [low, high]: strtoll's form (leading
// white space and a sign allowed), at least one digit, nothing after the
// digits, no overflow. Empty for a null text or anything else.
std::optional<long long> parse_bounded_integer(const char *text, long long low, long long high, int base = 10);

}  // namespace zr
